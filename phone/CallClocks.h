#pragma once

#include <QString>
#include <QtGlobal>

// How long the current call has lasted, counted up once a second while it is
// connected. Written into the call history when the user ends the call.
struct CallDuration {
    qint16 timehr = 0;
    qint16 timemin = 0;              // 0 to 59
    qint16 intConnectedSeconds = 0;  // 0 to 59

    void tick();
    bool operator==(const CallDuration& o) const
    {
        return timehr == o.timehr && timemin == o.timemin && intConnectedSeconds == o.intConnectedSeconds;
    }
};

// The remaining credit, counted down once a second while a call is connected; it
// stops at zero without ending the call.
struct CreditClock {
    qint16 timehr1 = 0;
    qint16 timemin1 = 0;  // 0 to 59
    qint16 timesec = 0;   // 0 to 59

    // Starts from the credit text in whole seconds. Text that is no 16-bit number
    // leaves the seconds as they stand and splits those.
    void start(const QString& creditSeconds);
    void tick();
    // "Credit Time hh:mm:ss", each part two digits at least.
    QString caption() const;
};
