#pragma once

#include <QString>

#include <memory>

class OwnSound;

// The ring of an incoming call and the ring-back of an outgoing one, played on
// this computer by our own sound output (the engine plays none of its own).
class RingPlayer {
public:
    RingPlayer();
    ~RingPlayer();

    // Decodes both sounds now, so that the first ring sounds at once. An empty
    // ring-back resource: no ring-back.
    void load(const QString& ringResource, const QString& ringbackResource);
    bool loaded() const { return m_ring != nullptr; }

    // Loops until told to stop; asking again while it plays changes nothing.
    void playRing(bool play);
    void playRingback(bool play);
    bool ringbackPlaying() const;

    // The sound server's device for each (its sink's name); empty: its default.
    void setRingSink(const QString& sink);
    void setRingbackSink(const QString& sink);

private:
    std::unique_ptr<OwnSound> m_ring;
    std::unique_ptr<OwnSound> m_ringback;
};
