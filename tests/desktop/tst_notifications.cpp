// SPDX-License-Identifier: GPL-3.0-or-later
// The incoming-call notification against a small notification server on a
// private session bus (the test runs inside dbus-run-session), driven by the
// fake engine.
#include "desktop/IncomingCallNotifier.h"
#include "tests/support/PhoneKit.h"
#include "skin/ImageButton.h"
#include "skin/TrayIcon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QTest>

namespace {

// One Notify call as the server received it, with id being the value Notify returned.
struct Shown {
    uint id;
    QString appName, icon, summary, body;
    QStringList actions;
    QVariantMap hints;
    int timeout;
};

// Just enough of org.freedesktop.Notifications: keeps what it was asked to show
// and can play the person's click on an action.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Every Notify in order of arrival; init() clears it before each test.
    QVector<Shown> shown;
    QList<uint> closed;  // by CloseNotification
    // Notify pre-increments this, so the first id is 42. init() does not reset it, so ids keep
    // rising across tests and never repeat within a run.
    uint nextId = 41;
    // By default body-markup is advertised, so the notifier escapes markup in the body.
    // plainTextServerGetsTheNameUnescaped changes this list and puts it back.
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        // Each call becomes a new entry with a new id, even when the caller asks to replace an
        // earlier one.
        Q_UNUSED(replacesId);
        // With nextId at 41, the entry gets 42 and the call returns 42.
        shown.append({++nextId, appName, icon, summary, body, actions, hints, timeout});
        return nextId;
    }
    void CloseNotification(uint id)
    {
        closed.append(id);
        // Sends the closed signal back, as a server would, so the notifier learns that its
        // notification has ended.
        emit NotificationClosed(id, 3);
    }
    QStringList GetCapabilities() { return capabilities; }

signals:
    void NotificationClosed(uint id, uint reason);
    // No slot here emits this. Tests emit it themselves to play a click on an action.
    void ActionInvoked(uint id, const QString& action);
};

}  // namespace

class TestNotifications : public QObject {
    Q_OBJECT

    struct Ringing : fake::PhoneWithWindow {
        // Held by pointer so it is made only after userLogsIn, once phone and window exist.
        std::unique_ptr<IncomingCallNotifier> notifier;

        // The notifier is created before the window starts up. The window ends up shown, so each
        // test chooses for itself whether to send it away.
        Ringing()
        {
            userLogsIn("1001", "pw");
            // The notifier talks over the process's own session bus, while the server sits on the
            // separate "server" connection, so calls really travel over the bus. The last argument
            // comes back as the desktop-entry hint.
            notifier = std::make_unique<IncomingCallNotifier>(*phone, *w, QDBusConnection::sessionBus(),
                                                              "com.quorvix.Softphone");
            w->startUp();
            // The phone counts as registered before any call rings.
            engine.raiseRegistration(rtc::RegistrationState::Registered);
            engine.deliver();
            w->show();
        }
        void hideInTray()
        {
            w->button("Picture41")->click();
            // The tests that rely on the window being away check this flag first.
            QVERIFY(w->tray()->blnInTray());
        }
        // Builds an incoming session, adds it to the engine's sessions and raises it. The session
        // is returned so the test can drive its later states.
        std::shared_ptr<fake::FakeSession> ring(const QString& name, const QString& uri)
        {
            auto session = std::make_shared<fake::FakeSession>(engine, rtc::SessionState::Incoming);
            session->callerName = name;
            session->callerUri = uri;
            engine.sessions.append(session);
            engine.raiseSession(session, rtc::SessionState::Incoming);
            engine.deliver();
            return session;
        }
    };

    // This connection is separate from the notifier's, so ownership of the service name and the
    // exported object sit on a different peer.
    QDBusConnection m_serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "server");
    NotificationServer m_server;

private slots:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run inside dbus-run-session");
        // All slots and signals are exported at the path the notifier calls, so Notify,
        // CloseNotification and GetCapabilities can be called over D-Bus, and an emitted
        // ActionInvoked reaches the notifier.
        QVERIFY(m_serverBus.registerObject(IncomingCallNotifier::Path, &m_server,
                                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        // Owning this name routes the notifier's calls to m_server.
        QVERIFY(m_serverBus.registerService(IncomingCallNotifier::Service));
    }

    void init()
    {
        // capabilities and nextId are deliberately left alone here.
        m_server.shown.clear();
        m_server.closed.clear();
    }

    void callerText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("text");
        // The number is the user part of the URI. A name is followed by the number in brackets,
        // unless the name is the number itself (the sips: URI still gives "600"). With neither
        // name nor number, the text is "Unknown caller".
        QTest::newRow("name and number") << "Ada"
                                         << "sip:600@example.net"
                                         << "Ada (600)";
        QTest::newRow("number only") << ""
                                     << "sip:5550123@example.net"
                                     << "5550123";
        QTest::newRow("name is the number") << "600"
                                            << "sips:600@example.net"
                                            << "600";
        QTest::newRow("nothing known") << ""
                                       << ""
                                       << "Unknown caller";
    }
    void callerText()
    {
        QFETCH(QString, name);
        QFETCH(QString, uri);
        QFETCH(QString, text);
        QCOMPARE(IncomingCallNotifier::callerText(name, uri), text);
    }

    // The notification names the caller and offers both actions; each action
    // does what its button does, and the notification goes away after it.
    void actionsActLikeTheButtons_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("status");
        QTest::newRow("answer") << "answer"
                                << "Answering";
        QTest::newRow("decline") << "decline"
                                 << "Disconnected";
    }
    void actionsActLikeTheButtons()
    {
        QFETCH(QString, action);
        QFETCH(QString, status);
        Ringing p;
        p.hideInTray();
        // The tags in the name check that the body is escaped, because the default capabilities
        // offer body-markup.
        auto session = p.ring(QStringLiteral("Ada <b>L</b>"), QStringLiteral("sip:600@sip.test.invalid"));
        QTRY_COMPARE(m_server.shown.size(), 1);
        const Shown n = m_server.shown.first();
        QCOMPARE(n.summary, QStringLiteral("Incoming call"));
        QCOMPARE(n.body, QStringLiteral("Ada &lt;b&gt;L&lt;/b&gt; (600)"));
        // Actions come as pairs of key and label.
        QCOMPARE(n.actions, (QStringList{"answer", "Answer", "decline", "Decline"}));
        QCOMPARE(n.hints.value("desktop-entry").toString(), QStringLiteral("com.quorvix.Softphone"));
        QCOMPARE(n.hints.value("category").toString(), QStringLiteral("call.incoming"));
        // A timeout of 0 asks the server never to expire the notification, since a ringing call
        // stays until dealt with.
        QCOMPARE(n.timeout, 0);
        // showing() is true only once the server has answered, hence the wait.
        QTRY_VERIFY(p.notifier->showing());

        // An id that is not the notifier's must be ignored. The 50 ms wait gives the signal time
        // to arrive before the status is checked.
        emit m_server.ActionInvoked(n.id + 1000, action);  // someone else's notification
        QTest::qWait(50);
        QCOMPARE(p.phone->status(), QStringLiteral("Incoming"));

        emit m_server.ActionInvoked(n.id, action);
        if (action == QLatin1String("answer")) {
            QTRY_COMPARE(session->answered, 1);
            QVERIFY(!p.w->tray()->blnInTray());                            // the call's controls come forward
            // The status changes only once the engine reports the answer, not at the click itself.
            p.engine.raiseSession(session, rtc::SessionState::Answering);  // as the engine reports it
            p.engine.deliver();
        } else {
            QTRY_COMPARE(session->terminations.size(), 1);
            p.engine.raiseSession(session, rtc::SessionState::Disconnected);
            p.engine.deliver();
        }
        QCOMPARE(p.phone->status(), status);
        // The notifier closes its notification by id through CloseNotification.
        QTRY_VERIFY(m_server.closed.contains(n.id));
        QVERIFY(!p.notifier->showing());
    }

    // A server that shows the body as plain text gets the name as it is.
    void plainTextServerGetsTheNameUnescaped()
    {
        // This must be set before the notifier exists, so that its GetCapabilities query sees the
        // list without body-markup.
        m_server.capabilities = QStringList{QStringLiteral("actions"), QStringLiteral("body")};
        Ringing p;
        p.hideInTray();
        // Waits for the capabilities answer before ringing; otherwise the notifier could still
        // assume markup and escape the ampersand.
        QTRY_VERIFY(!p.notifier->bodyMarkup());  // the server's answer has come
        p.ring(QStringLiteral("Ada & Co"), QStringLiteral("sip:600@sip.test.invalid"));
        // body-markup is put back for later tests, because init() does not reset capabilities; the
        // notifier has already read its answer.
        m_server.capabilities.append(QStringLiteral("body-markup"));
        QTRY_COMPARE(m_server.shown.size(), 1);
        QCOMPARE(m_server.shown.first().body, QStringLiteral("Ada & Co (600)"));
    }

    // A caller who hangs up first takes the notification with them.
    void callerHangingUpClosesIt()
    {
        Ringing p;
        p.hideInTray();
        // With no name, the body is the number alone.
        auto session = p.ring(QString(), QStringLiteral("sip:5550123@sip.test.invalid"));
        QTRY_COMPARE(m_server.shown.size(), 1);
        QCOMPARE(m_server.shown.first().body, QStringLiteral("5550123"));
        QTRY_VERIFY(p.notifier->showing());
        p.engine.raiseSession(session, rtc::SessionState::Disconnected);
        p.engine.deliver();
        QTRY_VERIFY(m_server.closed.contains(m_server.shown.first().id));
        QVERIFY(!p.notifier->showing());
    }

    // The caller gave up while the window was away: a missed call, named, whose
    // Call back puts the number in the box and places the call.
    void missedCallOffersCallBack()
    {
        Ringing p;
        p.hideInTray();
        auto session = p.ring(QStringLiteral("Alice"), QStringLiteral("sip:5550123@sip.test.invalid"));
        QTRY_VERIFY(p.notifier->showing());
        // A caller giving up while the window is away yields a second notification, so the count
        // becomes 2.
        p.engine.raiseSession(session, rtc::SessionState::Disconnected);
        p.engine.deliver();
        QTRY_COMPARE(m_server.shown.size(), 2);
        const Shown missed = m_server.shown.last();
        QCOMPARE(missed.summary, QStringLiteral("Missed call"));
        QCOMPARE(missed.body, QStringLiteral("Alice (5550123)"));
        QCOMPARE(missed.actions, (QStringList{"call-back", "Call back"}));
        QCOMPARE(p.w->tray()->icon().toolTip(), QStringLiteral("Softphone: 1 missed call"));
        // Plays the click on Call back, which brings the window out of the tray and creates a new
        // outgoing session.
        emit m_server.ActionInvoked(missed.id, QStringLiteral("call-back"));
        QTRY_VERIFY(!p.w->tray()->blnInTray());
        QTRY_VERIFY(!p.engine.sessionsCreated.isEmpty());
        QTRY_VERIFY(!p.engine.sessions.last()->participants.isEmpty());
        // The session's first participant is the missed caller's number at whatever host the phone
        // adds.
        QVERIFY(p.engine.sessions.last()->participants.first().startsWith("sip:5550123@"));
    }

    // Why a call ended reaches a person whose window is away.
    void whyACallEndedIsToldWhileAway()
    {
        Ringing p;
        p.w->setNumber(QStringLiteral("0044201234567"));
        p.w->button("Picture6")->click();
        // Once dialling() is false, the last session in the engine is taken as this call.
        QTRY_VERIFY(!p.phone->dialling());
        auto session = p.engine.sessions.last();
        p.hideInTray();
        // The event is built by hand and passed straight to the handler, because only this way
        // does it carry disconnectStatus. 486 is SIP's Busy Here, which gives the busy text
        // checked below.
        rtc::Event end;
        end.type = rtc::EventType::SessionStateChange;
        end.sessionState = rtc::SessionState::Disconnected;
        end.session = session;
        end.disconnectStatus = 486;
        // The session's own state is set to match the event.
        session->state = rtc::SessionState::Disconnected;
        p.engine.handler(end);
        QTRY_COMPARE(m_server.shown.size(), 1);
        QCOMPARE(m_server.shown.first().body, QStringLiteral("The line is busy: try again later."));
    }

    // A call that has lost its sound says so even with the window in view: a
    // person listening does not look at a tooltip.
    void lostSoundIsToldInAnyCase()
    {
        Ringing p;
        // The window is active, yet the lost sound must still be notified.
        p.w->activateWindow();
        auto session = p.ring(QString(), QStringLiteral("sip:5550123@sip.test.invalid"));
        p.w->button("Picture6")->click();
        p.engine.raiseSession(session, rtc::SessionState::Connected);
        p.engine.deliver();
        // Sound is lost in both directions at once.
        p.engine.raiseMedia(rtc::MediaEventType::SoundLost, rtc::mediatype::AudioSend | rtc::mediatype::AudioReceive);
        p.engine.deliver();
        // Scans every notification shown rather than just the last one, so that other
        // notifications do not hide this one.
        const auto told = [this] {
            for (const Shown& n : m_server.shown)
                if (n.summary == QStringLiteral("Call") && n.body.contains(QStringLiteral("sound")))
                    return true;
            return false;
        };
        QTRY_VERIFY(told());
        QVERIFY(p.w->lblMsg()->toolTip().contains(QStringLiteral("sound server")));
        // The label keeps the call state; the detail about the sound server appears only in its
        // tooltip.
        QCOMPARE(p.w->lblMsg()->text(), QStringLiteral("Connected"));
    }

    // The call is answered in the window: the notification closes too.
    void answeringInTheWindowClosesIt()
    {
        Ringing p;
        // A minimized window counts as away, just as one in the tray does.
        p.w->showMinimized();
        QTRY_VERIFY(p.w->isMinimized());
        auto session = p.ring(QString(), QStringLiteral("sip:600@sip.test.invalid"));
        QTRY_COMPARE(m_server.shown.size(), 1);
        QTRY_VERIFY(p.notifier->showing());
        // Answers through the phone itself, not through the notification.
        p.phone->answerCall();
        QCOMPARE(session->answered, 1);
        p.engine.raiseSession(session, rtc::SessionState::Answering);
        p.engine.deliver();
        QTRY_VERIFY(m_server.closed.contains(m_server.shown.first().id));
    }

    // A window in front of the person needs no notification.
    void noNotificationWhileTheWindowHasFocus()
    {
        Ringing p;
        p.w->activateWindow();
        // The window must really be active before the call rings, or the notifier would count it
        // as away.
        QVERIFY(QTest::qWaitForWindowActive(p.w.get()));
        p.ring(QString(), QStringLiteral("sip:600@sip.test.invalid"));
        // No notification is expected, so a fixed 200 ms gives a wrong Notify time to arrive.
        QTest::qWait(200);
        QVERIFY(m_server.shown.isEmpty());
        QVERIFY(!p.notifier->showing());
    }
};

QTEST_MAIN(TestNotifications)
#include "tst_notifications.moc"
