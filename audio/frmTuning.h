#pragma once

#include "audio/TuningDevices.h"

#include <QDialog>

class QAudioSource;
class QComboBox;
class QIODevice;
class QProgressBar;
class QPushButton;

// The audio tuning wizard: which speaker, microphone and ringer the phone uses,
// a test tone on the chosen speaker and the microphone's live level.
class frmTuning : public QDialog {
    Q_OBJECT
public:
    frmTuning(ITuningBackend& backend, QWidget* parent = nullptr);
    ~frmTuning() override;

    QComboBox* speaker() const { return m_speaker; }
    QComboBox* microphone() const { return m_microphone; }
    QComboBox* ringer() const { return m_ringer; }
    QPushButton* testTone() const { return m_test; }
    QProgressBar* level() const { return m_level; }

    // 0..100 from 16-bit samples: the loudest sample, as a meter shows it.
    static int levelOf(const QByteArray& pcm16);

private:
    void startMeter();
    void onOk();

    ITuningBackend& m_backend;
    QComboBox* m_speaker;
    QComboBox* m_microphone;
    QComboBox* m_ringer;
    QPushButton* m_test;
    QProgressBar* m_level;
    QAudioSource* m_source = nullptr;
    QIODevice* m_input = nullptr;
};
