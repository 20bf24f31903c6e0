#pragma once

#include "audio/ISoundPlayer.h"

#include <QObject>

class QSoundEffect;

class DingPlayer final : public QObject, public ISoundPlayer {
    Q_OBJECT
public:
    explicit DingPlayer(QObject* parent = nullptr);
    void playNoStop(const QString& path) override;

private:
    QSoundEffect* m_effect = nullptr;
    QString m_loaded;
};
