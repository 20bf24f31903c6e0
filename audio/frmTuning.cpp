#include "audio/frmTuning.h"

#include "audio/DesktopAudio.h"

#include <QAudioSource>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtEndian>

#include <cstdlib>

namespace {

void fill(QComboBox* box, const QVector<SoundDevice>& devices, bool play, const QString& selected)
{
    for (const SoundDevice& d : devices) {
        if (play ? d.canPlay : d.canRecord)
            box->addItem(d.name, d.id);
    }
    const int at = box->findData(selected);
    if (at >= 0)
        box->setCurrentIndex(at);
}

}  // namespace

frmTuning::frmTuning(ITuningBackend& backend, QWidget* parent) : QDialog(parent), m_backend(backend)
{
    setObjectName(QStringLiteral("frmTuning"));
    setWindowTitle(QStringLiteral("Tuning Wizard"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("Choose the speaker, microphone and ringer for calls. Play the test "
                                            "tone, and speak to see the microphone's level."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* form = new QFormLayout;
    m_speaker = new QComboBox(this);
    m_microphone = new QComboBox(this);
    m_ringer = new QComboBox(this);
    m_test = new QPushButton(QStringLiteral("Play test tone"), this);
    m_level = new QProgressBar(this);
    m_level->setRange(0, 100);
    m_level->setTextVisible(false);
    m_level->setAccessibleName(QStringLiteral("Microphone level"));
    form->addRow(QStringLiteral("&Speaker:"), m_speaker);
    form->addRow(QString(), m_test);
    form->addRow(QStringLiteral("&Microphone:"), m_microphone);
    form->addRow(QStringLiteral("Level:"), m_level);
    form->addRow(QStringLiteral("&Ringer:"), m_ringer);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &frmTuning::onOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_test, &QPushButton::clicked, this, [this] { m_backend.playTestTone(m_speaker->currentData().toString()); });

    const QVector<SoundDevice> devices = m_backend.devices();
    const SoundChoice now = m_backend.current();
    fill(m_speaker, devices, true, now.playback);
    fill(m_microphone, devices, false, now.capture);
    fill(m_ringer, devices, true, now.ring);
    m_test->setEnabled(m_speaker->count() > 0);
    connect(m_microphone, &QComboBox::currentIndexChanged, this, &frmTuning::startMeter);
    startMeter();
}

frmTuning::~frmTuning()
{
    if (m_source)
        m_source->stop();
}

int frmTuning::levelOf(const QByteArray& pcm16)
{
    int peak = 0;
    for (qsizetype i = 0; i + 1 < pcm16.size(); i += 2)
        peak = std::max(peak, std::abs(static_cast<int>(qFromLittleEndian<qint16>(pcm16.constData() + i))));
    return peak * 100 / 32768;
}

void frmTuning::startMeter()
{
    if (m_source) {
        m_source->stop();
        m_source->deleteLater();
        m_source = nullptr;
    }
    const QAudioDevice input = desktopaudio::matching(m_microphone->currentText(), QMediaDevices::audioInputs(),
                                                      QMediaDevices::defaultAudioInput());
    if (input.isNull())
        return;
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    m_source = new QAudioSource(input, format, this);
    m_input = m_source->start();
    if (!m_input)
        return;
    connect(m_input, &QIODevice::readyRead, this, [this] {
        if (m_input)
            m_level->setValue(levelOf(m_input->readAll()));
    });
}

void frmTuning::onOk()
{
    m_backend.apply({m_speaker->currentData().toString(), m_microphone->currentData().toString(),
                     m_ringer->currentData().toString()});
    accept();
}
