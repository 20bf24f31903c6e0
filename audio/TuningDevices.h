#pragma once

#include <QString>
#include <QVector>

// What the tuning dialog needs of the calling engine's sound devices.
struct SoundDevice {
    QString id;
    QString name;
    bool canPlay = false;
    bool canRecord = false;
};

struct SoundChoice {
    QString playback;
    QString capture;
    QString ring;
};

class ITuningBackend {
public:
    virtual ~ITuningBackend() = default;
    virtual QVector<SoundDevice> devices() = 0;
    virtual SoundChoice current() = 0;
    virtual bool playTestTone(const QString& playbackId) = 0;
    // Applies the choice now and keeps it for every later start.
    virtual void apply(const SoundChoice& choice) = 0;
};
