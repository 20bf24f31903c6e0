/*
 * Maps an engine result code to a fixed English sentence; codes without a case of their own get a
 * generic sentence carrying the number.
 */
#include "rtc/ResultText.h"

namespace rtc {

QString describeResult(Result code)
{
    switch (code) {
    case result::Ok:
        return QStringLiteral("The operation completed successfully.");
    case result::NoObject:
        return QStringLiteral("There is no call to act on.");
    case result::InvalidArg:
        return QStringLiteral("An argument is not valid.");
    case result::NotInitialized:
        return QStringLiteral("The calling engine is not started.");
    case result::InvalidProfile:
        return QStringLiteral("The account profile is not valid.");
    case result::InvalidSessionState:
        return QStringLiteral("The call is not in a state that allows this.");
    case result::NotAvailable:
        return QStringLiteral("No calling engine is available.");
    default:
        break;
    }
    // Fail has no case and lands here; arg prints the code as signed decimal, so failures show
    // negative.
    return QStringLiteral("Unspecified error (%1).").arg(code);
}

}  // namespace rtc
