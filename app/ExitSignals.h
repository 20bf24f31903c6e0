// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a kill, Ctrl+C, the terminal or the session going
// away) as a Qt signal on the GUI thread, so that they leave the program the way
// its close button does. The handler itself only writes the signal's number
// into a socket pair, which is all that is safe inside a handler; the event
// loop reads it. Once the program is leaving (from the first of these signals
// on, or after markLeaving()), another one ends the process at once with
// 128 + its number: a person who presses Ctrl+C twice means it.
//
// One object at a time per process; it puts the previous handlers back when it goes.
class ExitSignals : public QObject {
    Q_OBJECT
public:
    explicit ExitSignals(QObject* parent = nullptr);
    ~ExitSignals() override;
    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

    // False when the socket pair or a handler could not be set up; the signals
    // then keep their default action.
    bool installed() const { return m_installed; }

    // The program is leaving by another way (the close button): a signal from
    // now on ends it at once.
    static void markLeaving();

    static QList<int> handled();

signals:
    void received(int signalNumber);

private:
    void readPending();

    QSocketNotifier* m_notifier = nullptr;
    bool m_installed = false;
};
