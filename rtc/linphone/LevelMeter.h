#pragma once

#include <QAudioDevice>
#include <QObject>

#include <functional>

class QAudioSource;
class QIODevice;

// The live level of one desktop microphone, for the tuning wizard: 16 kHz mono
// 16-bit, each block read reported as its loudest sample. Stops when destroyed.
class LevelMeter final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(int level)>;

    LevelMeter(const QAudioDevice& input, Handler onLevel, QObject* parent = nullptr);
    ~LevelMeter() override;

    bool running() const { return m_input != nullptr; }

    // 0..100 from little-endian 16-bit samples: the loudest one, as a meter shows it.
    static int levelOf(const QByteArray& pcm16);

private:
    QAudioSource* m_source = nullptr;
    QIODevice* m_input = nullptr;
    Handler m_onLevel;
};
