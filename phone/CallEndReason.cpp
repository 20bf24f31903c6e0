/*
 * Turns how a call ended into one sentence for the person, and holds the fixed sentences about the
 * call's sound. The final status is looked up first, and only when it tells nothing is the
 * engine's reason read. For a call that came in, sentence then keeps only the network's and the
 * media's sentences. The other functions return fixed texts and keep no state.
 */
#include "phone/CallEndReason.h"

namespace callend {

namespace {

const QString kNoCredit = QStringLiteral("No credit left on your account: top it up, then call again.");
const QString kNotFound = QStringLiteral("Number not found or incomplete: check it, with its country code.");
const QString kBusy = QStringLiteral("The line is busy: try again later.");
const QString kNoAnswer = QStringLiteral("No answer: the person you called is not available now.");
const QString kUnavailable = QStringLiteral("The calling service is unavailable right now: try again in a moment.");
const QString kDeclined = QStringLiteral("The other side declined the call.");
const QString kRefused = QStringLiteral("The calling service refused this call.");
const QString kMedia = QStringLiteral("The other side could not take the call's sound or its encryption.");
const QString kNetwork = QStringLiteral("The network dropped the call.");
const QString kLogin = QStringLiteral("The calling service did not accept your login for this call.");

// Listed codes map to their sentence. Any other code from 500 to 599 reads as the service being
// unavailable, any other code from 400 up as refused, and anything below 400, such as 0 or 200,
// gives nothing, which lets the engine's reason speak. Example: 599 is not listed, so it falls to
// the range test and gives kUnavailable; 420 gives kRefused.
QString fromStatus(int status)
{
    switch (status) {
    case 402:
        return kNoCredit;
    case 404:
    case 410:
    case 484:
    case 485:
    case 604:
        return kNotFound;
    case 486:
    case 600:
        return kBusy;
    case 408:
    case 480:
        return kNoAnswer;
    case 500:
    case 502:
    case 503:
    case 504:
        return kUnavailable;
    case 603:
        return kDeclined;
    case 401:
    case 407:
        return kLogin;
    case 403:
        return kRefused;
    case 488:
    case 606:
        return kMedia;
    default:
        break;
    }
    if (status >= 500 && status < 600)
        return kUnavailable;
    if (status >= 400)
        return kRefused;
    return QString();
}

// What the engine decided itself, with no final reply to go by.
QString fromReason(const QString& reason)
{
    // Trimmed and lower-cased first, so " Busy " matches "busy"; a reason not listed below gives
    // nothing.
    const QString r = reason.trimmed().toLower();
    if (r.isEmpty())
        return QString();
    if (r == QLatin1String("io error") || r == QLatin1String("no response") || r == QLatin1String("server timeout"))
        return kNetwork;
    if (r == QLatin1String("not answered") || r == QLatin1String("temporarily unavailable"))
        return kNoAnswer;
    if (r == QLatin1String("busy"))
        return kBusy;
    if (r == QLatin1String("declined") || r == QLatin1String("do not disturb"))
        return kDeclined;
    if (r == QLatin1String("not found") || r == QLatin1String("address incomplete"))
        return kNotFound;
    if (r == QLatin1String("incompatible media parameters"))
        return kMedia;
    if (r == QLatin1String("unauthorized"))
        return kLogin;
    return QString();
}

}  // namespace

QString sentence(int sipStatus, const QString& engineReason, bool outgoing)
{
    const QString byStatus = fromStatus(sipStatus);
    // A status sentence always wins over the engine's reason. Example: an incoming call ending
    // with 486 gives kBusy, which is neither network nor media, so nothing is told. Status 0 with
    // reason "io error" gives kNetwork, which is told whichever way the call went.
    QString told = byStatus.isEmpty() ? fromReason(engineReason) : byStatus;
    if (!outgoing && told != kNetwork && told != kMedia)
        return QString();
    return told;
}

QString noSound()
{
    return QStringLiteral("This call has no sound: no sound server answers on this desktop.");
}

QString farEndUnheard()
{
    return QStringLiteral("The other side cannot be heard: your network blocks their sound.");
}

QString heldByPeer()
{
    return QStringLiteral("The other side has put the call on hold.");
}

QString onHold()
{
    return QStringLiteral("On hold: the other side does not hear you.");
}

QString badLine(float lossPercent)
{
    return QStringLiteral("The line is bad: %1 % of the sound is lost, and the voice breaks up.")
        .arg(qRound(lossPercent));
}

QString soundLost()
{
    return QStringLiteral("The call's sound stopped: the desktop's sound server went away.");
}

}  // namespace callend
