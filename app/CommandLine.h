// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>
#include <QStringList>

// What the command line asks for. Read before any window-system connection is
// made, so --help and --version work without a display.
struct LaunchOptions {
    enum class Action { Run, Help, Version, Error };

    Action action = Action::Run;
    QString error;                // with Action::Error: one line for the terminal
    QString server;               // empty: not given
    QString webPage;              // empty: not given
    std::optional<QString> stun;  // not given; given empty: no STUN server
    QString transport;            // "udp", "tcp" or "tls" (lower case); empty: not given
    QString link;                 // a number or sip:/sips:/tel:/callto: address; empty: none
    bool verbose = false;

    // arguments includes the program name first, as argv does. Qt's own window
    // system options (-platform, -display, ...) are accepted and left for Qt.
    static LaunchOptions parse(const QStringList& arguments);
    static QString helpText();
    static QString versionText();
};
