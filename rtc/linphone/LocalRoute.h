#pragma once

#include <QString>

// The local addresses the machine's default routes leave from (IPv4 and IPv6),
// as the engine takes them for its own: what a change of network changes.
// Sampled when made and at each changed().
//
// Sampling opens a socket per family; so that nobody samples on a timer, a
// route watch (the kernel's routing messages, one socket for the object's
// life) says when there is something to sample: routesMoved().
class LocalRoute {
public:
    LocalRoute();
    ~LocalRoute();
    LocalRoute(const LocalRoute&) = delete;
    LocalRoute& operator=(const LocalRoute&) = delete;

    // True when an address differs from the one seen last (and keeps the new ones).
    bool changed();
    // "<IPv4> <IPv6>", either part empty when there is no such default route.
    QString address() const { return m_v4 + QLatin1Char(' ') + m_v6; }
    QString v4() const { return m_v4; }
    QString v6() const { return m_v6; }
    // A default route of either family: the network can be reached.
    bool reachable() const { return !m_v4.isEmpty() || !m_v6.isEmpty(); }

    // The route watch's descriptor, readable when an address or a route came
    // or went; -1 when the kernel's routing messages cannot be read (then only
    // sampling tells).
    int watchDescriptor() const { return m_watch; }
    // Reads what the route watch holds, without waiting: true when an address
    // or a route came or went since the last call (or messages were lost).
    bool routesMoved();

    // Empty when there is no default route of that family.
    static QString now();
    static QString nowV6();

private:
    QString m_v4;
    QString m_v6;
    int m_watch = -1;
};
