#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

// Tells when a connected call hears nothing from the far end: the count of
// audio packets received has not grown for SilentMs. Said once per silent
// stretch; packets coming again re-arm it. Knows nothing of the engine: it is
// handed a way to read the count. Owned by the call tracker, GUI thread.
class IncomingAudioWatch final : public QObject {
    Q_OBJECT
public:
    static constexpr int SilentMs = 5000;
    static constexpr int LookMs = 1000;

    explicit IncomingAudioWatch(QObject* parent = nullptr);

    void start(std::function<std::uint64_t()> packetsReceived);
    void stop();
    bool watching() const { return m_timer.isActive(); }

    std::function<void()> onSilent;

private:
    void look();

    QTimer m_timer;
    std::function<std::uint64_t()> m_count;
    std::uint64_t m_last = 0;
    int m_silentMs = 0;
    bool m_told = false;
};
