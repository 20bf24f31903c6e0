#pragma once

#include "rtc/RtcTypes.h"

#include <QChar>
#include <QString>

#include <optional>

// The twelve keys: their tone names, the sound resources that hold the tones and
// the DTMF codes sent for them during a connected call.
namespace keytones {

// "Tone0.wav" ... "Tone9.wav", "Tonestar.wav", "Tonepnd.wav"; empty for other characters.
QString toneNameFor(QChar key);

// Exact, case-sensitive match of a tone name.
std::optional<rtc::DtmfTone> dtmfFor(const QString& toneName);

// Resource names compare without regard to case: "Tone0.wav" is ":/tones/TONE0.WAV".
QString resourceFor(const QString& toneName);

bool isKeyCharacter(QChar c);  // 0-9, * and #

}  // namespace keytones
