#pragma once

#include "rtc/IRTCSession.h"

// A far end as a value: the address it was invited with and its display name.
namespace rtc {

class Participant final : public IRTCParticipant {
public:
    Participant(QString uri, QString name) : m_uri(std::move(uri)), m_name(std::move(name)) {}
    QString uri() const override { return m_uri; }
    QString name() const override { return m_name; }

private:
    QString m_uri;
    QString m_name;
};

}  // namespace rtc
