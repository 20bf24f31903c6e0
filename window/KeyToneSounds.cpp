/*
 * Walks the twelve keys 0 to 9, * and #, registering each tone under its own resource name and
 * preparing it.
 */
#include "window/KeyToneSounds.h"

#include "phone/KeyTones.h"
#include "sound/SoundPlayer.h"

void keytonesounds::addTo(SoundPlayer& player)
{
    for (const QChar key : QStringLiteral("0123456789*#")) {
        const QString resource = keytones::resourceFor(keytones::toneNameFor(key));
        player.add(resource, resource);
        player.prepare(resource);
    }
}
