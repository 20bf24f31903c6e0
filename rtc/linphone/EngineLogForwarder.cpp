/*
 * Defines both logging categories, each showing warnings and above by default, and routes
 * liblinphone's log into lcEngineLibrary. Only the first install() adds a listener; every call
 * resets the library's level.
 */
#include "rtc/linphone/EngineLogForwarder.h"

#include "rtc/linphone/EngineLog.h"

Q_LOGGING_CATEGORY(lcEngine, "softphone.rtc.engine", QtWarningMsg)
Q_LOGGING_CATEGORY(lcEngineLibrary, "softphone.rtc.engine.library", QtWarningMsg)

void EngineLogForwarder::install(bool verbose, bool traceSip)
{
    // A function-local static: made and added once per process, then kept alive.
    static const auto forwarder = [] {
        auto f = std::make_shared<EngineLogForwarder>();
        linphone::LoggingService::get()->addListener(f);
        return f;
    }();
    Q_UNUSED(forwarder);
    // traceSip wins over verbose when both are set.
    linphone::LoggingService::get()->setLogLevel(traceSip  ? linphone::LogLevel::Message
                                                 : verbose ? linphone::LogLevel::Warning
                                                           : linphone::LogLevel::Error);
}

void EngineLogForwarder::onLogMessageWritten(const std::shared_ptr<linphone::LoggingService>&,
                                             const std::string& domain, linphone::LogLevel level,
                                             const std::string& message)
{
    switch (level) {
    case linphone::LogLevel::Fatal:
        qCCritical(lcEngineLibrary, "%s: %s", domain.c_str(), message.c_str());
        break;
    // Info sits below the categories' warning default, so library errors stay hidden until info is
    // enabled.
    case linphone::LogLevel::Error:
    case linphone::LogLevel::Warning:
        qCInfo(lcEngineLibrary, "%s: %s", domain.c_str(), message.c_str());
        break;
    default:
        qCDebug(lcEngineLibrary, "%s: %s", domain.c_str(), message.c_str());
        break;
    }
}
