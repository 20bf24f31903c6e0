#pragma once

#include <QAudioDevice>
#include <QList>
#include <QString>

// The engine's sound-device names and the desktop's differ in places: the
// desktop's device whose name matches the engine's, else the fallback.
namespace desktopaudio {

inline QAudioDevice matching(const QString& engineName, const QList<QAudioDevice>& devices,
                             const QAudioDevice& fallback)
{
    if (engineName.isEmpty())
        return fallback;
    for (const QAudioDevice& d : devices)
        if (engineName.contains(d.description()) || d.description().contains(engineName))
            return d;
    return fallback;
}

}  // namespace desktopaudio
