#include "audio/DingPlayer.h"

#include <QApplication>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

DingPlayer::DingPlayer(QObject* parent) : QObject(parent), m_effect(new QSoundEffect(this)) {}

void DingPlayer::playNoStop(const QString& path)
{
    if (m_effect->isPlaying())
        return;
    if (!QFileInfo(path).isReadable()) {
        QApplication::beep();
        return;
    }
    if (m_loaded != path) {
        m_effect->setSource(QUrl::fromLocalFile(path));
        m_loaded = path;
    }
    m_effect->play();
}
