/*
 * Decides per card whether echo cancellation runs: the person's off returns before any traits are
 * asked, and an output is classed by port type first, form factor second.
 */
#include "rtc/linphone/EchoChoice.h"

#include <QStringList>

namespace {

const QStringList& wornPorts()
{
    static const QStringList ports{QStringLiteral("headphones"), QStringLiteral("headset"), QStringLiteral("handset"),
                                   QStringLiteral("earpiece")};
    return ports;
}

const QStringList& wornForms()
{
    static const QStringList forms{QStringLiteral("headset"), QStringLiteral("headphone"), QStringLiteral("handset")};
    return forms;
}

}  // namespace

EchoChoice::Output EchoChoice::outputOf(const OutputTraits& traits)
{
    const QString port = traits.portType.trimmed().toLower();
    const QString form = traits.formFactor.trimmed().toLower();
    if (wornPorts().contains(port))
        return Output::Worn;
    if (port == QLatin1String("speaker"))
        return Output::Open;
    if (wornForms().contains(form))
        return Output::Worn;
    // An unlisted port or form, such as port "line-out", is Open; only both empty gives Unknown.
    if (!form.isEmpty() || !port.isEmpty())
        return Output::Open;
    return Output::Unknown;
}

bool EchoChoice::forCard(const QString& cardName) const
{
    if (!m_wanted)
        return false;
    const std::optional<OutputTraits> traits = m_traits.traitsOf(cardName);
    // Missing traits, Open and Unknown all keep the canceller on.
    return !traits || outputOf(*traits) != Output::Worn;
}
