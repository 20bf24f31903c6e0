/*
 * Keeps started SipLabs keyed by their options so runs with equal options reuse one lab. get()
 * replaces a lab that stopped; settle() hangs up any call a peer left open and drops a lab that is
 * not running or will not hang up, so the next get() starts it fresh.
 */
#include "lab/SharedSipLabs.h"

#include <QStringList>

namespace {

constexpr int kCallEndMs = 5000;

// Whether the peer's last call, as its events tell, has not ended.
bool callOpen(const QStringList& seen)
{
    // Replays the events in order: any CALL_ event but the DTMF ones opens, CALL_CLOSED closes;
    // "CALL_INCOMING", "CALL_CLOSED", "CALL_RINGING" ends open.
    bool open = false;
    for (const QString& event : seen) {
        const QString type = event.section(QLatin1Char(' '), 0, 0);
        if (type == QLatin1String("CALL_CLOSED"))
            open = false;
        else if (type.startsWith(QLatin1String("CALL_")) && type != QLatin1String("CALL_DTMF_START")
                 && type != QLatin1String("CALL_DTMF_END"))
            open = true;
    }
    return open;
}

}  // namespace

QString SharedSipLabs::keyOf(const SipLab::Options& o)
{
    // Joined with NUL so fields cannot run into each other: "ab","c" and "a","bc" give different
    // keys.
    return QStringList{o.phoneUser,
                       o.phonePassword,
                       o.peerUser,
                       o.peerPassword,
                       QString::number(o.echo),
                       QString::number(o.peerAnswers),
                       QString::number(o.secondPeer),
                       o.sourceFile,
                       o.player,
                       o.rtpPorts,
                       QString::number(o.tls),
                       o.peerMediaEncryption}
        .join(QChar(0));
}

SipLab* SharedSipLabs::get(const SipLab::Options& options)
{
    const QString key = keyOf(options);
    auto it = m_labs.find(key);
    if (it != m_labs.end() && it->second->running())
        return it->second.get();
    if (it != m_labs.end())
        m_labs.erase(it);
    auto lab = std::make_unique<SipLab>(options);
    // A lab that fails to start is not kept; its error is kept in m_error.
    if (!lab->start()) {
        m_error = lab->error();
        return nullptr;
    }
    return m_labs.emplace(key, std::move(lab)).first->second.get();
}

void SharedSipLabs::settle()
{
    for (auto it = m_labs.begin(); it != m_labs.end();) {
        SipLab& lab = *it->second;
        bool idle = lab.running();
        for (int i = 0; idle && i < lab.peerCount(); ++i) {
            const auto peer = static_cast<SipLab::PeerIndex>(i);
            if (!callOpen(lab.eventsSeen(peer)))
                continue;
            // Old events are cleared first so the wait below can only match the CALL_CLOSED this
            // hangup produces.
            lab.clearEvents(peer);
            idle = lab.command(QStringLiteral("hangup"), QString(), peer)
                && lab.waitEvent(QStringLiteral("CALL_CLOSED"), kCallEndMs, nullptr, peer);
        }
        if (!idle) {
            it = m_labs.erase(it);
            continue;
        }
        lab.forgetEvents();
        ++it;
    }
}
