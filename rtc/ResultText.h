#pragma once

#include "rtc/RtcTypes.h"

#include <QString>

namespace rtc {

// A sentence for a result code, as the end-call handler shows it.
QString describeResult(Result code);

}  // namespace rtc
