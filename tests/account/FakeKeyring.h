#pragma once

#include "account/MemorySecretStore.h"

// A keyring that a test can take down or lock between runs of the phone: its
// secrets live in a Shared that outlives each settings store (one store is one
// run). Locked behaves as a keyring whose unlock prompt the person dismisses: it
// takes nothing, finds only that something is there, and drops nothing.
class FakeKeyring final : public ISecretStore {
public:
    enum class State { Answers, Down, Locked };
    struct Shared {
        MemorySecretStore secrets;
        State state = State::Answers;
    };

    explicit FakeKeyring(Shared& shared) : m_shared(shared) {}

    Stored store(const SecretKey& key, const QString& secret) override
    {
        switch (m_shared.state) {
        case State::Answers:
            return m_shared.secrets.store(key, secret);
        case State::Down:
            return Stored::Unavailable;
        case State::Locked:
            break;
        }
        return Stored::Declined;
    }
    Lookup lookup(const SecretKey& key) override
    {
        switch (m_shared.state) {
        case State::Answers:
            return m_shared.secrets.lookup(key);
        case State::Down:
            return Lookup{Found::Unavailable, QString()};
        case State::Locked:
            break;
        }
        const bool there = m_shared.secrets.lookup(key).found == Found::Yes;
        return Lookup{there ? Found::Locked : Found::No, QString()};
    }
    bool clear(const SecretKey& key) override
    {
        switch (m_shared.state) {
        case State::Answers:
            return m_shared.secrets.clear(key);
        case State::Down:
            return false;
        case State::Locked:
            break;
        }
        return m_shared.secrets.lookup(key).found == Found::No;
    }
    bool clearAll(const QString& name) override
    {
        if (m_shared.state == State::Answers)
            m_shared.secrets.clearAll(name);
        return m_shared.state != State::Down;
    }

private:
    Shared& m_shared;
};
