/*
 * Captures the given microphone at 16 kHz mono 16-bit and hands the handler each arriving block's
 * peak, scaled to 0..100.
 */
#include "rtc/linphone/LevelMeter.h"

#include <QAudioFormat>
#include <QAudioSource>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>

LevelMeter::LevelMeter(const QAudioDevice& input, Handler onLevel, QObject* parent)
    : QObject(parent), m_onLevel(std::move(onLevel))
{
    // A null device or a capture that fails to start leaves the meter not running and silent.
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
        if (m_input && m_onLevel)
            m_onLevel(levelOf(m_input->readAll()));
    });
}

LevelMeter::~LevelMeter()
{
    if (m_source)
        m_source->stop();
}

int LevelMeter::levelOf(const QByteArray& pcm16)
{
    int peak = 0;
    // A trailing odd byte is skipped; 32767 gives 99 and -32768 gives 100.
    for (qsizetype i = 0; i + 1 < pcm16.size(); i += 2)
        peak = std::max(peak, std::abs(static_cast<int>(qFromLittleEndian<qint16>(pcm16.constData() + i))));
    return peak * 100 / 32768;
}
