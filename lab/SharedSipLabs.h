#pragma once

#include "lab/SipLab.h"

#include <QString>

#include <map>
#include <memory>

// The calling services a test program's rows share, so that a program of many
// rows starts kamailio and baresip once instead of once a row: one SipLab per
// set of options, started by the first row that asks for it and kept until the
// program ends (or clear()).
//
// A row that takes a shared lab leaves it as it found it: the registrar running
// with its usual expiry and its users, the peers' settings untouched. A row that
// stops the registrar, shortens registrations or changes a peer's settings makes
// a SipLab of its own. A row may leave a call behind when it fails half-way:
// settle(), run between rows (the test's cleanup()), ends what the peers still
// have and forgets their events, and drops a lab whose servers have gone.
class SharedSipLabs {
public:
    SharedSipLabs() = default;
    SharedSipLabs(const SharedSipLabs&) = delete;
    SharedSipLabs& operator=(const SharedSipLabs&) = delete;

    // The lab for these options, started if it is not; nullptr with error() set
    // when it cannot start.
    SipLab* get(const SipLab::Options& options = SipLab::Options());
    QString error() const { return m_error; }

    void settle();
    void clear() { m_labs.clear(); }

private:
    static QString keyOf(const SipLab::Options& options);

    std::map<QString, std::unique_ptr<SipLab>> m_labs;
    QString m_error;
};
