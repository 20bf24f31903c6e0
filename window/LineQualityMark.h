#pragma once

#include "rtc/RtcTypes.h"

#include <QWidget>

// Four small bars on the display, beside the status line, while a call is
// connected: how the line fares from the engine's own rating (all four good, one
// bad), grey until the first report. The accessible name says it in words.
class LineQualityMark : public QWidget {
    Q_OBJECT
public:
    explicit LineQualityMark(QWidget* parent = nullptr);

    void showQuality(const rtc::CallQuality& quality);
    // 0 unknown, 1 bad to 4 good.
    int bars() const { return m_bars; }
    static int barsFor(const rtc::CallQuality& quality);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_bars = 0;
};
