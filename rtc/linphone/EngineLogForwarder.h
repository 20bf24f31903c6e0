#pragma once

#include <linphone++/linphone.hh>

// Everything liblinphone, mediastreamer and belle-sip log reaches our category
// (lcEngineLibrary), from whichever thread logs it: its warnings and errors at
// info level, so that a normal run is quiet and --verbose shows them. Adding a
// listener also takes away the library's own writer to standard output.
class EngineLogForwarder final : public linphone::LoggingServiceListener {
public:
    // Installs the one forwarder of the process (the first time) and sets how
    // much the engine says: errors only; warnings when verbose; everything,
    // whole SIP messages among it, when tracing.
    static void install(bool verbose, bool traceSip);

    void onLogMessageWritten(const std::shared_ptr<linphone::LoggingService>& service, const std::string& domain,
                             linphone::LogLevel level, const std::string& message) override;
};
