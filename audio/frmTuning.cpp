/*
 * Builds the audio tuning dialog: speaker, microphone and ringer boxes filled from the engine's
 * device list, a test-tone button and a microphone level bar fed by the engine's level meter. The
 * constructor reads the devices and the current choice once, preselects them, then starts the
 * meter. Each microphone change restarts the meter, and the destructor stops it because its
 * callback writes into m_level. OK applies choice() to the engine before accepting, while Cancel
 * only rejects.
 */
#include "audio/frmTuning.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Adds each device that can play (play true) or record, in list order, with its id as item data.
// The first item added becomes current, so an id in selected that matches no entry leaves the
// first device chosen.
void fill(QComboBox* box, const QVector<rtc::SoundDevice>& devices, bool play, const QString& selected)
{
    for (const rtc::SoundDevice& d : devices) {
        if (play ? d.canPlay : d.canRecord)
            box->addItem(d.name, d.id);
    }
    const int at = box->findData(selected);
    if (at >= 0)
        box->setCurrentIndex(at);
}

}  // namespace

frmTuning::frmTuning(rtc::IRTCTuning& tuning, QWidget* parent) : QDialog(parent), m_tuning(tuning)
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
    // Tab goes down the form as it reads, the test tone right after its speaker.
    setTabOrder(m_speaker, m_test);
    setTabOrder(m_test, m_microphone);
    setTabOrder(m_microphone, m_ringer);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &frmTuning::onOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_test, &QPushButton::clicked, this,
            [this] { m_tuning.playTestTone(m_speaker->currentData().toString()); });

    const QVector<rtc::SoundDevice> devices = m_tuning.devices();
    const rtc::SoundChoice now = m_tuning.current();
    fill(m_speaker, devices, true, now.playback);
    fill(m_microphone, devices, false, now.capture);
    // The ringer takes playback-capable devices, the same filter as the speaker.
    fill(m_ringer, devices, true, now.ring);
    // With no playback device the speaker box has no current data, so the button is disabled
    // rather than sending an empty id.
    m_test->setEnabled(m_speaker->count() > 0);
    // Connected only after filling, so fill's own index changes start no meter; the explicit call
    // below starts the first one.
    connect(m_microphone, &QComboBox::currentIndexChanged, this, &frmTuning::startMeter);
    startMeter();
}

// The meter calls back into this dialog: it stops before the dialog goes.
frmTuning::~frmTuning()
{
    m_tuning.stopLevelMeter();
}

rtc::SoundChoice frmTuning::choice() const
{
    return {m_speaker->currentData().toString(), m_microphone->currentData().toString(),
            m_ringer->currentData().toString()};
}

// Reset to 0 so the previous microphone's level does not linger on the bar. When startLevelMeter
// returns false, stopLevelMeter is called.
void frmTuning::startMeter()
{
    m_level->setValue(0);
    if (!m_tuning.startLevelMeter(m_microphone->currentData().toString(),
                                  [this](int level) { m_level->setValue(level); }))
        m_tuning.stopLevelMeter();
}

void frmTuning::onOk()
{
    // Applied before accept() so the engine holds the choice by the time exec() returns; choice()
    // still reads the boxes afterwards.
    m_tuning.apply(choice());
    accept();
}
