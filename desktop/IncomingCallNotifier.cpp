// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/IncomingCallNotifier.h"

#include "phone/Phone.h"
#include "window/IPhoneWindow.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QUrl>
#include <QVariantMap>

// QtWarningMsg is the category's default threshold, so the info message logged when a Notify call
// fails stays hidden unless logging rules enable it.
Q_LOGGING_CATEGORY(lcNotify, "softphone.app.notify", QtWarningMsg)

const QString IncomingCallNotifier::Service = QStringLiteral("org.freedesktop.Notifications");
// Every method call and signal subscription below goes to this object path and interface of the
// desktop notification service.
const QString IncomingCallNotifier::Path = QStringLiteral("/org/freedesktop/Notifications");
const QString IncomingCallNotifier::Interface = QStringLiteral("org.freedesktop.Notifications");

namespace {

// Action keys go to Notify as key/label pairs, and ActionInvoked returns the same key, which
// onActionInvoked compares against these.
const QString kAnswer = QStringLiteral("answer");
const QString kDecline = QStringLiteral("decline");
const QString kCallBack = QStringLiteral("call-back");

}  // namespace

IncomingCallNotifier::IncomingCallNotifier(Phone& phone, IPhoneWindow& window, const QDBusConnection& bus,
                                           const QString& desktopEntry)
    : m_phone(phone), m_window(window), m_bus(bus), m_desktopEntry(desktopEntry)
{
    connect(&phone, &Phone::incomingCall, this, &IncomingCallNotifier::onIncomingCall);
    connect(&phone, &Phone::callStateChanged, this, &IncomingCallNotifier::onCallStateChanged);
    connect(&phone, &Phone::missedCall, this, &IncomingCallNotifier::onMissedCall);
    connect(&phone, &Phone::noticeChanged, this, &IncomingCallNotifier::onNotice);
    // The subscriptions hear these signals for every application's notifications, so both handlers
    // match the id against the ones this object holds; the SLOT signatures must match the signal
    // arguments exactly or the connection silently fails.
    m_bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
    // Servers that read markup in the body need the caller's name escaped; the
    // others would show the escapes.
    const QDBusMessage capabilities =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("GetCapabilities"));
    // The reply arrives asynchronously; until then m_bodyMarkup keeps its earlier value, so a
    // notification sent first is not escaped by this reply's result.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(capabilities), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        // A failed call or a server without body-markup leaves bodies as plain text.
        m_bodyMarkup = !reply.isError() && reply.value().contains(QStringLiteral("body-markup"));
    });
}

IncomingCallNotifier::~IncomingCallNotifier()
{
    // Closes the ringing notification so its Answer and Decline buttons do not outlive the object
    // they would call back into.
    close();
}

QString IncomingCallNotifier::userOf(const QString& uri)
{
    QString number = uri;
    const int colon = number.indexOf(QLatin1Char(':'));
    if (colon >= 0 && number.left(colon).toLower().startsWith(QLatin1String("sip")))
        number = number.mid(colon + 1).section(QLatin1Char('@'), 0, 0);
    return QUrl::fromPercentEncoding(number.toUtf8());
}

// Name "Alice" with "sip:100@host" gives "Alice (100)"; name "100" gives just "100"; an empty name
// and number give "Unknown caller".
QString IncomingCallNotifier::callerText(const QString& name, const QString& uri)
{
    const QString number = userOf(uri);
    const QString shown = name.trimmed();
    if (shown.isEmpty() || shown == number)
        return number.isEmpty() ? QStringLiteral("Unknown caller") : number;
    return number.isEmpty() ? shown : QStringLiteral("%1 (%2)").arg(shown, number);
}

void IncomingCallNotifier::onIncomingCall(const QString& name, const QString& uri)
{
    // Set even when no notification is sent, so a Notify reply arriving later can tell whether the
    // call is still ringing.
    m_ringing = true;
    if (m_window.inView() || showing())
        return;
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2)));  // critical: stays until acted on
    hints.insert(QStringLiteral("category"), QStringLiteral("call.incoming"));
    hints.insert(QStringLiteral("desktop-entry"), m_desktopEntry);
    // The phone's own ring is playing; the server need not sound one of its own.
    hints.insert(QStringLiteral("suppress-sound"), true);
    const QString caller = m_bodyMarkup ? callerText(name, uri).toHtmlEscaped() : callerText(name, uri);
    // The id is unknown until the server replies, so close() cannot remove it yet; the callback
    // closes it if ringing stopped meanwhile, and a failed reply gives id 0, which close()
    // ignores.
    m_pending = true;
    send(QStringLiteral("Incoming call"), caller,
         QStringList{kAnswer, QStringLiteral("Answer"), kDecline, QStringLiteral("Decline")}, hints, 0,
         [this](uint id) {
             m_pending = false;
             m_id = id;
             if (!m_ringing)  // the call stopped ringing while the server was answering
                 close();
         });
}

void IncomingCallNotifier::send(const QString& summary, const QString& body, const QStringList& actions,
                                const QVariantMap& hints, int expireMs, std::function<void(uint)> done)
{
    QDBusMessage notify = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // Replaces id 0 asks for a new notification; expireMs 0 keeps it until acted on, -1 leaves the
    // timeout to the server.
    notify << QStringLiteral("Softphone") << uint(0) << m_desktopEntry << summary << body << actions << hints
           << expireMs;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done = std::move(done)](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError())
            qCInfo(lcNotify) << "no notification:" << reply.error().message();
        if (done)
            done(reply.isError() ? 0 : reply.value());
    });
}

void IncomingCallNotifier::onMissedCall(const QString& name, const QString& uri)
{
    if (m_window.inView())
        return;
    const QString caller = callerText(name, uri);
    // Call back dials the caller's number when it is one the number box takes.
    m_missedNumber = m_phone.numberFromWritten(userOf(uri)).value_or(QString());
    QStringList actions;
    if (!m_missedNumber.isEmpty())
        actions << kCallBack << QStringLiteral("Call back");
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QStringLiteral("call.unanswered"));
    hints.insert(QStringLiteral("desktop-entry"), m_desktopEntry);
    // Each missed call opens a new notification, and m_missedId keeps only the latest, so Call
    // back on an older one is ignored.
    send(QStringLiteral("Missed call"), m_bodyMarkup ? caller.toHtmlEscaped() : caller, actions, hints, -1,
         [this](uint id) { m_missedId = id; });
}

void IncomingCallNotifier::onNotice(const QString& text)
{
    // During a call a notice says its sound is gone, which the window cannot
    // show a person who is listening rather than looking: told in any case. Why
    // a call ended is told only while the window is away.
    if (text.isEmpty() || (m_window.inView() && !m_phone.inCall()))
        return;
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QStringLiteral("call"));
    hints.insert(QStringLiteral("desktop-entry"), m_desktopEntry);
    send(QStringLiteral("Call"), m_bodyMarkup ? text.toHtmlEscaped() : text, {}, hints, -1, {});
}

void IncomingCallNotifier::onCallStateChanged(CallState state)
{
    // Any state other than Ringing means the call was answered, declined or dropped.
    if (state == CallState::Ringing)
        return;
    m_ringing = false;
    close();
}

void IncomingCallNotifier::close()
{
    if (m_id == 0)
        return;
    QDBusMessage message =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("CloseNotification"));
    message << m_id;
    // Cleared before the asynchronous call, so a second close() does nothing; the reply is not
    // awaited.
    m_id = 0;
    m_bus.asyncCall(message);
}

void IncomingCallNotifier::onActionInvoked(uint id, const QString& action)
{
    // Checked before the ringing id; id 0 is excluded because 0 stands for no notification.
    if (id != 0 && id == m_missedId && action == kCallBack) {
        m_missedId = 0;
        m_window.bringForward();
        // With a call under way, Call back only brings the window forward and dials nothing.
        if (m_phone.callState() != CallState::None || m_missedNumber.isEmpty())
            return;
        m_phone.setNumber(m_missedNumber);
        m_phone.MakeCall();
        return;
    }
    if (id == 0 || id != m_id)
        return;
    if (action == kAnswer) {
        // The person will talk: the window with the call's controls comes forward.
        m_window.bringForward();
        m_phone.answerCall();
    } else if (action == kDecline) {
        m_phone.declineCall();
    }
}

void IncomingCallNotifier::onNotificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason);
    // Whether the person dismissed it or it expired, only the matching id is forgotten.
    if (id != 0 && id == m_id)
        m_id = 0;  // gone from the screen; the call keeps ringing in the window
    if (id != 0 && id == m_missedId)
        m_missedId = 0;
}
