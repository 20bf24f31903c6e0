#pragma once

#include "rtc/IRTCTuning.h"

#include <QDialog>

class QComboBox;
class QProgressBar;
class QPushButton;

// The audio tuning wizard: which speaker, microphone and ringer the phone uses,
// a test tone on the chosen speaker and the microphone's live level, all through
// the engine. OK applies the choice to the engine; keeping it is the caller's.
class frmTuning : public QDialog {
    Q_OBJECT
public:
    explicit frmTuning(rtc::IRTCTuning& tuning, QWidget* parent = nullptr);
    ~frmTuning() override;

    QComboBox* speaker() const { return m_speaker; }
    QComboBox* microphone() const { return m_microphone; }
    QComboBox* ringer() const { return m_ringer; }
    QPushButton* testTone() const { return m_test; }
    QProgressBar* level() const { return m_level; }
    // What the boxes show now: after OK, what was applied.
    rtc::SoundChoice choice() const;

private:
    void startMeter();
    void onOk();

    rtc::IRTCTuning& m_tuning;
    QComboBox* m_speaker;
    QComboBox* m_microphone;
    QComboBox* m_ringer;
    QPushButton* m_test;
    QProgressBar* m_level;
};
