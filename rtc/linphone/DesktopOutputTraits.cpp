/*
 * Turns what card::outputFormOf reports for an engine card name into OutputTraits, or nothing when
 * it reports nothing.
 */
#include "rtc/linphone/DesktopOutputTraits.h"

#include "rtc/linphone/card/OutputForm.h"

std::optional<OutputTraits> DesktopOutputTraits::traitsOf(const QString& cardName)
{
    const std::optional<card::OutputForm> form = card::outputFormOf(cardName.toStdString());
    if (!form)
        return std::nullopt;
    return OutputTraits{QString::fromStdString(form->formFactor), QString::fromStdString(form->portType)};
}
