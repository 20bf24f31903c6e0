#pragma once

#include <QLoggingCategory>

// The adapter's own messages.
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
// What liblinphone and its libraries say, forwarded by EngineLogForwarder.
Q_DECLARE_LOGGING_CATEGORY(lcEngineLibrary)
