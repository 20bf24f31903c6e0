/*
 * Implements the client interface by building the engine runner and the parts around it, then
 * routing the engine listener's registration and call callbacks to account provisioning and the
 * call tracker. Queued events are flushed to the phone's handler after every engine run, and sound
 * news from the media thread is requeued onto this object's thread. Several interface calls return
 * NotInitialized until Initialize has started the core. Teardown drops the sound listener and the
 * handler before the engine stops.
 */
#include "rtc/linphone/LinphoneClient.h"

#include "rtc/linphone/AccountProvisioning.h"
#include "rtc/linphone/CallTracker.h"
#include "rtc/linphone/EngineListener.h"
#include "rtc/linphone/EngineRunner.h"
#include "rtc/linphone/EventQueue.h"
#include "rtc/linphone/LinphoneSession.h"
#include "rtc/linphone/RingPlayer.h"
#include "rtc/linphone/SoundDevices.h"
#include "rtc/linphone/card/DesktopCard.h"

#include <linphone++/linphone.hh>

void LinphoneClient::prepare()
{
    EngineRunner::prepare();
}

LinphoneClient::LinphoneClient() : LinphoneClient(Options{}) {}

// Members start in declaration order, which this list follows: m_options first because the runner
// keeps a reference to it, then each part after those it is handed.
LinphoneClient::LinphoneClient(Options options)
    : m_options(std::move(options)), m_engine(std::make_unique<EngineRunner>(m_options)),
      m_events(std::make_unique<EventQueue>([this] { m_engine->busyNow(); })), m_rings(std::make_unique<RingPlayer>()),
      m_sound(std::make_unique<SoundDevices>(*m_engine, *m_rings, m_options.ringResource)),
      m_calls(std::make_unique<CallTracker>(*m_engine, *m_events, *m_rings, *m_sound)),
      m_accounts(std::make_unique<AccountProvisioning>(*m_engine, *m_events)),
      m_listener(std::make_shared<EngineListener>())
{
    // Events queued during an engine run reach the handler only when that run ends, oldest first.
    m_engine->setAfterRun([this] { m_events->flush(); });
    m_listener->onRegistration = [this](const std::shared_ptr<linphone::Account>& account,
                                        linphone::RegistrationState state, linphone::Reason reason) {
        m_accounts->onRegistration(account, state, reason);
    };
    m_listener->onCallState = [this](const std::shared_ptr<linphone::Call>& call, linphone::Call::State state) {
        m_calls->onCallState(call, state);
    };
    m_listener->onCallEncryption = [this](const std::shared_ptr<linphone::Call>& call, bool encrypted) {
        m_calls->onCallEncryption(call, encrypted);
    };
    // The call's sound is followed on the media clock's thread; its news reach
    // the call tracker on this one.
    card::setSoundListener(this, [this](card::SoundNews news) {
        QMetaObject::invokeMethod(
            this, [this, news] { m_calls->onSoundNews(news); }, Qt::QueuedConnection);
    });
}

LinphoneClient::~LinphoneClient()
{
    // The sound listener is dropped first so the media thread queues no more news here, and the
    // handler is cleared so events raised while the engine stops reach no one.
    card::setSoundListener(this, nullptr);
    m_events->setHandler(nullptr);
    m_engine->stop();
}

rtc::Result LinphoneClient::Initialize()
{
    // A second call once the core exists succeeds without doing anything.
    if (m_engine->core())
        return rtc::result::Ok;
    if (!m_engine->start(m_listener))
        return rtc::result::Fail;
    // Ring sounds and devices are set on the started core before run() lets it iterate.
    m_rings->load(m_options.ringResource, m_options.ringbackResource);
    m_sound->apply(m_options.devices);
    m_engine->run();
    return rtc::result::Ok;
}

rtc::Result LinphoneClient::put_EventFilter(int filter)
{
    if (!m_engine->core())
        return rtc::result::NotInitialized;
    // Until set, the filter is 0 and the queue drops every event.
    m_events->setFilter(filter);
    return rtc::result::Ok;
}

rtc::Result LinphoneClient::put_ListenForIncomingSessions(rtc::ListenMode mode)
{
    if (!m_engine->core())
        return rtc::result::NotInitialized;
    m_calls->setListenMode(mode);
    return rtc::result::Ok;
}

rtc::Result LinphoneClient::SetPreferredMediaTypes(int mediaTypes, bool)
{
    if (!m_engine->core())
        return rtc::result::NotInitialized;
    // Audio only: video is never offered or accepted.
    if ((mediaTypes & (rtc::mediatype::AudioSend | rtc::mediatype::AudioReceive)) == 0)
        return rtc::result::InvalidArg;
    // A mask with either audio bit passes; one with only video bits is InvalidArg.
    return rtc::result::Ok;
}

rtc::IRTCClientProvisioning* LinphoneClient::provisioning()
{
    return m_accounts.get();
}

void LinphoneClient::setEventHandler(rtc::EventHandler handler)
{
    m_events->setHandler(std::move(handler));
}

rtc::Result LinphoneClient::CreateSession(rtc::SessionType type, const QString&,
                                          const std::shared_ptr<rtc::IRTCProfile>& profile, int flags,
                                          std::shared_ptr<rtc::IRTCSession>& session)
{
    if (!m_engine->core())
        return rtc::result::NotInitialized;
    // Only a PC-to-phone session flagged to use a profile needs one; any other type and flag mix
    // gets an outgoing session.
    if (type == rtc::SessionType::PcToPhone && (flags & rtc::SessionFlagUseProfile) && !profile)
        return rtc::result::InvalidProfile;
    session = m_calls->createOutgoing();
    return rtc::result::Ok;
}

rtc::Result LinphoneClient::PlayRing(rtc::RingType, bool play)
{
    // Checks the ring sounds rather than the core: Initialize loads them after starting it.
    if (!m_rings->loaded())
        return rtc::result::NotInitialized;
    m_rings->playRing(play);
    return rtc::result::Ok;
}

rtc::Result LinphoneClient::SendDTMF(rtc::DtmfTone tone)
{
    // Tone codes 0..11 index this table, so 10 sends '*' and 11 sends '#'.
    static const char kChars[] = "0123456789*#";
    const int code = static_cast<int>(tone);
    if (code < 0 || code > 11)
        return rtc::result::InvalidArg;
    const std::shared_ptr<linphone::Call> call = currentCall();
    // Sending on a call that is not streaming crashes the engine later on.
    if (!call || call->getState() != linphone::Call::State::StreamsRunning)
        return rtc::result::InvalidSessionState;
    // sendDtmf returns 0 on success; anything else is reported as Fail.
    return call->sendDtmf(kChars[code]) == 0 ? rtc::result::Ok : rtc::result::Fail;
}

rtc::Result LinphoneClient::InvokeTuningWizard(quintptr parentWindow)
{
    if (!m_engine->core())
        return rtc::result::NotInitialized;
    if (!m_options.tuningWizard)
        return rtc::result::NotAvailable;
    // Once the wizard callback returns, any level meter left running is stopped.
    m_options.tuningWizard(*m_sound, parentWindow);
    m_sound->stopLevelMeter();
    return rtc::result::Ok;
}

rtc::IRTCTuning& LinphoneClient::tuning()
{
    return *m_sound;
}

std::shared_ptr<linphone::Core> LinphoneClient::core() const
{
    return m_engine->core();
}

std::shared_ptr<linphone::Call> LinphoneClient::currentCall() const
{
    const std::shared_ptr<linphone::Core>& core = m_engine->core();
    // Null before Initialize and while the core has no current call.
    return core ? core->getCurrentCall() : nullptr;
}

quint64 LinphoneClient::refusedDatagrams() const
{
    return m_engine->refusedDatagrams();
}

bool LinphoneClient::ringbackPlaying() const
{
    return m_rings->ringbackPlaying();
}

std::size_t LinphoneClient::trackedCalls() const
{
    return m_calls->tracked();
}

int LinphoneClient::iterateInterval() const
{
    return m_engine->iterateInterval();
}

void LinphoneClient::networkChanged()
{
    m_engine->networkChanged();
}
