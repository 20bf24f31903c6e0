#pragma once

#include <QString>

// Texts of the status line. They are only shown: the phone's state is kept as
// values (PhoneState.h), and the status line's text is made from it.
namespace status {

inline const QString NotLoggedIn = QStringLiteral("Not logged in...");
inline const QString NotRegistered = QStringLiteral("Not Registered");
inline const QString Registering = QStringLiteral("Registering");
inline const QString ReadyToCall = QStringLiteral("Ready To Call ...");        // registered
inline const QString ReadyToCallCleared = QStringLiteral("Ready To Call...");  // number cleared
inline const QString Rejected = QStringLiteral("Rejected");
inline const QString LoggedOff = QStringLiteral("Logged Off.");

inline const QString Idle = QStringLiteral("Idle");
inline const QString Incoming = QStringLiteral("Incoming");
inline const QString Answering = QStringLiteral("Answering");
inline const QString InProgress = QStringLiteral("Inprogress");
inline const QString Connected = QStringLiteral("Connected");
inline const QString Disconnected = QStringLiteral("Disconnected");

inline const QString ErrorPrefix = QStringLiteral("Error:  ");

}  // namespace status

// Registration state codes the main window keeps; calls need "REGISTERED".
namespace regstate {
inline const QString NotRegistered = QStringLiteral("NOTREGISTERED");
inline const QString Registering = QStringLiteral("REGISTERING");
inline const QString Registered = QStringLiteral("REGISTERED");
inline const QString Rejected = QStringLiteral("REJECTED");
inline const QString LoggedOff = QStringLiteral("LOGGEDOFF");
}  // namespace regstate
