#include "rtc/linphone/LinphoneSession.h"

#include "rtc/Participant.h"
#include "rtc/linphone/AdvertisedAddress.h"
#include "rtc/linphone/SipUserPart.h"

#include <linphone++/linphone.hh>

#include <algorithm>

LinphoneSession::LinphoneSession(std::weak_ptr<linphone::Core> core, std::shared_ptr<linphone::Call> call)
    : m_core(std::move(core)), m_call(std::move(call))
{}

LinphoneSession::~LinphoneSession()
{
    // The phone has let go of this session: a call nobody follows any more must
    // not go on (a microphone streaming behind a window that says it is over).
    if (!m_call || m_ended || !m_core.lock())
        return;
    const linphone::Call::State s = m_call->getState();
    if (s == linphone::Call::State::End || s == linphone::Call::State::Released || s == linphone::Call::State::Error)
        return;
    const bool ringing = s == linphone::Call::State::IncomingReceived || s == linphone::Call::State::IncomingEarlyMedia;
    if (ringing)
        m_call->decline(linphone::Reason::Busy);
    else
        m_call->terminate();
}

bool LinphoneSession::advanceTo(rtc::SessionState state)
{
    if (m_reportedAny && static_cast<int>(state) <= static_cast<int>(m_state))
        return false;
    m_reportedAny = true;
    m_state = state;
    return true;
}

rtc::Result LinphoneSession::AddParticipant(const QString& uri, const QString& name,
                                            std::shared_ptr<rtc::IRTCParticipant>& participant)
{
    const std::shared_ptr<linphone::Core> core = m_core.lock();
    if (!core)
        return rtc::result::NotInitialized;
    if (m_call)
        return rtc::result::InvalidSessionState;  // one far end per session
    // The phone writes the number into the URI as typed; on the wire its user part
    // is escaped (a '#' unescaped makes the engine refuse the address).
    const std::shared_ptr<linphone::Address> address = core->createAddress(sipuserpart::escapeInUri(uri).toStdString());
    if (!address || address->getUsername().empty())
        return rtc::result::InvalidArg;
    address->setDisplayName(name.toStdString());
    const std::shared_ptr<linphone::CallParams> params = core->createCallParams(nullptr);
    if (!params)
        return rtc::result::Fail;
    params->enableVideo(false);
    if (beforeMedia)
        beforeMedia();
    // Both kinds of session go out through the account's proxy: a call without the
    // account's credentials is refused by the service.
    const auto invite = [&] { m_call = core->inviteAddressWithParams(address, params); };
    if (placing)
        placing(invite);
    else
        invite();
    if (!m_call)
        return rtc::result::Fail;
    if (onCallPlaced)
        onCallPlaced(m_call);
    participant = std::make_shared<rtc::Participant>(uri, name);
    return rtc::result::Ok;
}

rtc::Result LinphoneSession::Answer()
{
    const std::shared_ptr<linphone::Core> core = m_core.lock();
    if (!core || !m_call)
        return rtc::result::NoObject;
    if (m_call->getState() != linphone::Call::State::IncomingReceived
        && m_call->getState() != linphone::Call::State::IncomingEarlyMedia)
        return rtc::result::InvalidSessionState;
    const std::shared_ptr<linphone::CallParams> params = core->createCallParams(m_call);
    if (params)
        params->enableVideo(false);
    if (beforeMedia)
        beforeMedia();
    if (onLocalState)
        onLocalState(rtc::SessionState::Answering);
    // The answer is made inside acceptWithParams; the call's RTP socket exists by now.
    const AdvertisedAddress advertised(core->getConfig(), answerAddress ? answerAddress() : QString());
    return m_call->acceptWithParams(params) == 0 ? rtc::result::Ok : rtc::result::Fail;
}

rtc::Result LinphoneSession::get_State(rtc::SessionState& state) const
{
    state = m_state;
    return rtc::result::Ok;
}

rtc::Result LinphoneSession::Terminate(rtc::TerminateReason reason)
{
    if (!m_call)
        return rtc::result::InvalidSessionState;
    const linphone::Call::State s = m_call->getState();
    if (s == linphone::Call::State::End || s == linphone::Call::State::Released || s == linphone::Call::State::Error)
        return rtc::result::InvalidSessionState;
    const bool ringing = s == linphone::Call::State::IncomingReceived || s == linphone::Call::State::IncomingEarlyMedia;
    int failed = 0;
    if (reason == rtc::TerminateReason::Reject && ringing)
        failed = m_call->decline(linphone::Reason::Declined);
    else if (reason == rtc::TerminateReason::Busy && ringing)
        failed = m_call->decline(linphone::Reason::Busy);
    else
        failed = m_call->terminate();
    if (failed != 0)
        return rtc::result::Fail;
    m_ended = true;
    return rtc::result::Ok;
}

QString LinphoneSession::remoteName() const
{
    const auto address = m_call ? m_call->getRemoteAddress() : nullptr;
    return address ? QString::fromStdString(address->getDisplayName()) : QString();
}

QString LinphoneSession::remoteUri() const
{
    const auto address = m_call ? m_call->getRemoteAddress() : nullptr;
    return address ? QString::fromStdString(address->asStringUriOnly()) : QString();
}

rtc::Result LinphoneSession::SetMicrophoneMuted(bool muted)
{
    if (!m_call || m_ended)
        return rtc::result::InvalidSessionState;
    // The capture goes on and silence is sent: the far end keeps the call.
    m_call->setMicrophoneMuted(muted);
    return rtc::result::Ok;
}

rtc::Result LinphoneSession::Hold(bool hold)
{
    if (!m_call || m_ended)
        return rtc::result::InvalidSessionState;
    using S = linphone::Call::State;
    const S s = m_call->getState();
    if (hold) {
        if (s == S::Paused || s == S::Pausing)
            return rtc::result::Ok;
        if (s != S::StreamsRunning && s != S::PausedByRemote && s != S::Connected)
            return rtc::result::InvalidSessionState;
        return m_call->pause() == 0 ? rtc::result::Ok : rtc::result::Fail;
    }
    if (s != S::Paused)
        return s == S::Resuming || s == S::StreamsRunning ? rtc::result::Ok : rtc::result::InvalidSessionState;
    return m_call->resume() == 0 ? rtc::result::Ok : rtc::result::Fail;
}

rtc::CallQuality LinphoneSession::quality() const
{
    rtc::CallQuality q;
    if (!m_call)
        return q;
    const std::shared_ptr<linphone::CallStats> stats = m_call->getAudioStats();
    if (!stats)
        return q;
    q.known = true;
    // Loss here (of the far end's packets) and there (of ours, from its reports), in per cent.
    q.lossPercent = std::max(stats->getLocalLossRate(), stats->getReceiverLossRate());
    q.jitterMs = stats->getReceiverInterarrivalJitter() * 1000.0F;  // the engine gives seconds
    q.roundTripMs = std::max(0.0F, stats->getRoundTripDelay() * 1000.0F);
    q.rating = std::max(0.0F, m_call->getCurrentQuality());
    return q;
}
