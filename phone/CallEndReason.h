#pragma once

#include <QString>

// Why a call ended, in one plain sentence a person understands, from the final
// SIP status the call ended with and the engine's short reason. Empty when there
// is nothing to tell (a call hung up by either side in the usual way).
namespace callend {

// `outgoing`: the person placed the call. Of a call that came in, only what the
// network or the other side's equipment did is told (the rest is the caller's).
QString sentence(int sipStatus, const QString& engineReason, bool outgoing);

// What the call's sound has to tell while it goes on.
QString noSound();                   // no sound server answers for the call
QString soundLost();                 // the sound server went away during the call
QString farEndUnheard();             // nothing of the far end's audio arrives
QString heldByPeer();                // the far end holds the call
QString onHold();                    // the person holds the call
QString badLine(float lossPercent);  // so much is lost that it is heard

}  // namespace callend
