#pragma once

#include <QString>

// The local address the machine's default route leaves from, as the engine
// takes it for its own: what a change of network changes. Sampled when made
// and at each changed().
class LocalRoute {
public:
    LocalRoute();
    // True when the address differs from the one seen last (and keeps the new one).
    bool changed();
    QString address() const { return m_address; }

    // Empty when there is no IPv4 default route.
    static QString now();

private:
    QString m_address;
};
