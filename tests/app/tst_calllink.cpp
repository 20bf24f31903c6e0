// SPDX-License-Identifier: GPL-3.0-or-later
// What a number or link from outside puts into the number box, and what the
// command line asks for, read without a display.
#include "desktop/CallLink.h"
#include "desktop/CallLinkOpener.h"
#include "app/CommandLine.h"
#include "app/DesktopSession.h"
#include "tests/support/PhoneKit.h"
#include "skin/ImageButton.h"
#include "skin/TrayIcon.h"

#include <QComboBox>
#include <QProcessEnvironment>
#include <QTest>

// Each _data slot fills a table whose rows run the slot of the same name once each, with columns
// fetched by name; the opener tests instead build a fake phone with a window and drive it step by
// step.
class TestCallLink : public QObject {
    Q_OBJECT
private slots:
    // An accepted row gives the bare number, and every refused row expects an empty number, so a
    // refusal must leave nothing behind in number as well as clear accepted.
    void parse_data()
    {
        // Column names must match the QFETCH names in parse exactly, or the fetch fails at run
        // time.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("number");
        QTest::newRow("plain number") << "0123456789" << true << "0123456789";
        QTest::newRow("star and pound") << "*21#" << true << "*21#";
        // Only the user part before "@" is kept; the host is dropped.
        QTest::newRow("sip user at host") << "sip:600@sip.example.net" << true << "600";
        // Parameters after ";" and headers after "?" are cut off before the user part is checked.
        QTest::newRow("sips with parameters") << "sips:5551234@host;transport=tls?subject=x" << true << "5551234";
        QTest::newRow("scheme in capitals") << "SIP:600@host" << true << "600";
        // Dashes and dots are separators and are dropped: "555-01.23" becomes "5550123".
        QTest::newRow("tel with separators") << "tel:555-01.23" << true << "5550123";
        QTest::newRow("tel with parameters") << "tel:5550123;phone-context=example.com" << true << "5550123";
        QTest::newRow("callto with slashes") << "callto://5550123" << true << "5550123";
        // Percent-decoding comes before the character check, so "%23" is kept as "#", while "%41"
        // in the last row still decodes to a letter and is refused.
        QTest::newRow("pound percent-encoded") << "tel:*31%23" << true << "*31#";
        QTest::newRow("surrounding blanks") << "  5550123 \n" << true << "5550123";
        // A user part that is not a number refuses the whole link; there is no fallback to a name.
        QTest::newRow("name instead of number") << "sip:alice@example.net" << false << "";
        // With no prefix given, a leading plus becomes "00": "+1-555-0199" loses its dashes and
        // gives "00" + "15550199".
        QTest::newRow("global tel") << "tel:+1-555-0199" << true << "0015550199";
        // Blanks and brackets are separators too: "+44 (20) 7946.0000" gives "00" +
        // "442079460000".
        QTest::newRow("global, blanks and brackets") << "+44 (20) 7946.0000" << true << "00442079460000";
        // A plus is taken only once, only at the start and only when digits follow it.
        QTest::newRow("plus alone") << "tel:+" << false << "";
        QTest::newRow("plus inside") << "tel:555+0123" << false << "";
        QTest::newRow("two pluses") << "++15550123" << false << "";
        QTest::newRow("letters") << "55501ab" << false << "";
        // Schemes other than sip, sips, tel and callto, as in the rows above, are refused.
        QTest::newRow("other scheme") << "http:5550123" << false << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << false << "";
        QTest::newRow("empty user") << "sip:@host" << false << "";
        // Separators alone leave an empty number, which counts as refused.
        QTest::newRow("only separators") << "tel:--" << false << "";
        QTest::newRow("encoded letters") << "tel:555%41" << false << "";
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(QString, number);
        const CallLink link = CallLink::parse(text);
        QCOMPARE(link.accepted, accepted);
        QCOMPARE(link.number, number);
    }

    // A leading "+" stands for the service's international prefix, a setting;
    // one that is no prefix falls back to "00".
    void internationalPrefix_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("number");
        // An empty setting falls back to "00".
        QTest::newRow("unset") << ""
                               << "0015550123";
        QTest::newRow("North American") << "011"
                                        << "01115550123";
        // Blanks around the setting are trimmed before it is used.
        QTest::newRow("with blanks around") << " 011 "
                                            << "01115550123";
        // A setting holding anything but digits, like this one or a plus, is no prefix and falls
        // back to "00".
        QTest::newRow("not a prefix") << "0x0"
                                      << "0015550123";
        QTest::newRow("a plus") << "+"
                                << "0015550123";
    }
    void internationalPrefix()
    {
        QFETCH(QString, setting);
        QFETCH(QString, number);
        // prefixOrDefault turns the raw setting into a prefix first; parse then puts that prefix
        // in place of the plus, so "tel:+1-555-0123" with "011" gives "011" + "15550123".
        const CallLink link =
            CallLink::parse(QStringLiteral("tel:+1-555-0123"), writtennumber::prefixOrDefault(setting));
        QVERIFY(link.accepted);
        QCOMPARE(link.number, number);
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        // The action is kept as an int so the column needs no metatype for the enum.
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("server");
        using A = LaunchOptions::Action;
        QTest::newRow("nothing") << QStringList{} << int(A::Run) << ""
                                 << "";
        QTest::newRow("help") << QStringList{"--help"} << int(A::Help) << ""
                              << "";
        QTest::newRow("short help") << QStringList{"-h"} << int(A::Help) << ""
                                    << "";
        QTest::newRow("version") << QStringList{"--version"} << int(A::Version) << ""
                                 << "";
        QTest::newRow("link and server") << QStringList{"--server", "127.0.0.1:5070", "tel:555"} << int(A::Run)
                                         << "tel:555"
                                         << "127.0.0.1:5070";
        // Qt's own "-platform offscreen" is consumed as an option with its value, so "555" is
        // still the one link and no error arises.
        QTest::newRow("Qt's own options pass") << QStringList{"-platform", "offscreen", "555"} << int(A::Run) << "555"
                                               << "";
        // An unknown option or a second link stops the start with Error and an empty link.
        QTest::newRow("unknown option") << QStringList{"--dial-now"} << int(A::Error) << ""
                                        << "";
        QTest::newRow("two links") << QStringList{"555", "666"} << int(A::Error) << ""
                                   << "";
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, action);
        QFETCH(QString, link);
        QFETCH(QString, server);
        // As in argv, the first entry must be the program name, so each row's arguments are given
        // one.
        args.prepend(QStringLiteral("softphone"));
        const LaunchOptions options = LaunchOptions::parse(args);
        QCOMPARE(int(options.action), action);
        QCOMPARE(options.link, link);
        QCOMPARE(options.server, server);
        // An Error always carries a message for the user.
        if (options.action == LaunchOptions::Action::Error)
            QVERIFY(!options.error.isEmpty());
    }

    void stunOption_data()
    {
        QTest::addColumn<QStringList>("args");
        // The optional tells "not given" apart from "given empty", which a plain string could not.
        QTest::addColumn<bool>("given");
        QTest::addColumn<QString>("stun");
        QTest::newRow("not given") << QStringList{"555"} << false << "";
        QTest::newRow("given") << QStringList{"--stun", "10.0.0.1:3478"} << true << "10.0.0.1:3478";
        // An empty value still counts as given, in both the separate and the equals form.
        QTest::newRow("given empty") << QStringList{"--stun", ""} << true << "";
        QTest::newRow("given empty, equals form") << QStringList{"--stun="} << true << "";
    }
    void stunOption()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, given);
        QFETCH(QString, stun);
        args.prepend(QStringLiteral("softphone"));
        const LaunchOptions options = LaunchOptions::parse(args);
        QCOMPARE(int(options.action), int(LaunchOptions::Action::Run));
        QCOMPARE(options.stun.has_value(), given);
        QCOMPARE(options.stun.value_or(QString()), stun);
    }

    // Any case taken, written back in lower case; anything else stops the start.
    void transportOption_data()
    {
        // A refused transport is still written back as given ("sctp"), so only action tells
        // whether it was accepted.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("transport");
        using A = LaunchOptions::Action;
        QTest::newRow("not given") << QStringList{"555"} << int(A::Run) << "";
        QTest::newRow("tls") << QStringList{"--transport", "tls"} << int(A::Run) << "tls";
        QTest::newRow("TCP, equals form") << QStringList{"--transport=TCP"} << int(A::Run) << "tcp";
        QTest::newRow("udp") << QStringList{"--transport", "udp", "555"} << int(A::Run) << "udp";
        QTest::newRow("unknown") << QStringList{"--transport", "sctp"} << int(A::Error) << "sctp";
        QTest::newRow("empty") << QStringList{"--transport="} << int(A::Error) << "";
    }
    void transportOption()
    {
        QFETCH(QStringList, args);
        QFETCH(int, action);
        QFETCH(QString, transport);
        args.prepend(QStringLiteral("softphone"));
        const LaunchOptions options = LaunchOptions::parse(args);
        QCOMPARE(int(options.action), action);
        QCOMPARE(options.transport, transport);
        if (options.action == LaunchOptions::Action::Error)
            QVERIFY(options.error.contains(QStringLiteral("--transport")));
    }

    void displayDetection_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<bool>("platformOption");
        // lacks is true when nothing shows that a display is there.
        QTest::addColumn<bool>("lacks");
        QTest::newRow("nothing") << QStringList{} << false << true;
        // A DISPLAY that is set but empty counts as no display.
        QTest::newRow("empty DISPLAY") << QStringList{"DISPLAY="} << false << true;
        QTest::newRow("X11") << QStringList{"DISPLAY=:0"} << false << false;
        QTest::newRow("Wayland") << QStringList{"WAYLAND_DISPLAY=wayland-0"} << false << false;
        // An explicitly chosen Qt platform or the -platform option counts as a display even with
        // no DISPLAY or WAYLAND_DISPLAY.
        QTest::newRow("platform chosen") << QStringList{"QT_QPA_PLATFORM=offscreen"} << false << false;
        QTest::newRow("-platform") << QStringList{} << true << false;
    }
    void displayDetection()
    {
        QFETCH(QStringList, variables);
        QFETCH(bool, platformOption);
        QFETCH(bool, lacks);
        // A default-constructed QProcessEnvironment is empty, so only the row's variables exist,
        // whatever the machine running the test has set.
        QProcessEnvironment env;
        for (const QString& v : variables)
            env.insert(v.section('=', 0, 0), v.section('=', 1));
        QCOMPARE(desktopsession::lacksDisplay(env, platformOption), lacks);
    }

    // A link puts its number in the box and brings the window back from the
    // tray; it never dials, and a refused one says what the box takes.
    void openerPutsTheNumberInTheBox()
    {
        fake::PhoneWithWindow p;
        p.userLogsIn("1001", "pw");
        QVERIFY(p.w->startUp());
        p.engine.raiseRegistration(rtc::RegistrationState::Registered);
        p.engine.deliver();
        p.w->show();
        // Clicking this button puts the window in the tray, checked first so that the later
        // bring-back means something.
        p.w->button("Picture41")->click();
        QVERIFY(p.w->tray()->blnInTray());
        CallLinkOpener opener(*p.phone, *p.w, p.notifier, p.w.get());

        opener.open(QStringLiteral("sip:5550123@example.net"));
        QCOMPARE(p.phone->number(), QStringLiteral("5550123"));
        // The number reaches both the phone and the window's combo box.
        QCOMPARE(p.w->cmbPhoneNo1()->currentText(), QStringLiteral("5550123"));
        QVERIFY(!p.w->tray()->blnInTray());
        QVERIFY(p.w->isVisible() && !p.w->isMinimized());
        // sessionsCreated staying empty shows open never dials.
        QVERIFY(p.engine.sessionsCreated.isEmpty());  // nothing dialled
        QVERIFY(p.notifier.notices.isEmpty());

        // A refused link leaves the previous number in place and raises exactly one notice, owned
        // by the window.
        opener.open(QStringLiteral("sip:alice@example.net"));
        QCOMPARE(p.phone->number(), QStringLiteral("5550123"));
        QCOMPARE(p.notifier.notices.size(), 1);
        QCOMPARE(p.notifier.notices.first().text, QStringLiteral("Numbers 0 to 9 only, please!"));
        QCOMPARE(p.notifier.notices.first().caption, QStringLiteral("Input Error"));
        QCOMPARE(p.notifier.notices.first().owner, p.w.get());  // in front of the window
    }

    // During a call the box holds the number the history records.
    // During a call the box keeps the call's number; the link's number goes in
    // when the call has ended.
    void openerKeepsANumberUntilTheCallEnds()
    {
        fake::PhoneWithWindow p;
        p.userLogsIn("1001", "pw");
        QVERIFY(p.w->startUp());
        p.engine.raiseRegistration(rtc::RegistrationState::Registered);
        p.engine.deliver();
        p.w->show();
        auto call = p.engine.raiseIncoming();
        p.engine.deliver();
        QCOMPARE(p.phone->status(), QStringLiteral("Incoming"));
        // "777" stands for the call's number, which a link must not replace while the call is up.
        p.phone->setNumber(QStringLiteral("777"));
        CallLinkOpener opener(*p.phone, *p.w, p.notifier, p.w.get());
        opener.open(QStringLiteral("tel:+1-555-0123"));
        QCOMPARE(p.phone->number(), QStringLiteral("777"));
        QVERIFY(p.notifier.texts().isEmpty());
        // Once the call's end is delivered, the held link number goes in, its plus turned into
        // "00": "0015550123".
        p.engine.raiseSession(call, rtc::SessionState::Disconnected);
        p.engine.deliver();
        QCOMPARE(p.phone->number(), QStringLiteral("0015550123"));
    }

    // A sips: link is a call private to the server: taken when SIP goes over
    // TLS, refused with a word otherwise (over UDP it would go in the clear).
    void privateLink_data()
    {
        QTest::addColumn<bool>("overTls");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("number");
        QTest::newRow("sips, TLS") << true << "sips:5550123@example.net"
                                   << "5550123";
        QTest::newRow("SIPS in capitals, TLS") << true << "SIPS:5550123@example.net"
                                               << "5550123";
        QTest::newRow("sips, UDP") << false << "sips:5550123@example.net"
                                   << "";
        QTest::newRow("sip, UDP") << false << "sip:5550123@example.net"
                                  << "5550123";
        QTest::newRow("sip, TLS") << true << "sip:5550123@example.net"
                                  << "5550123";
    }
    void privateLink()
    {
        QFETCH(bool, overTls);
        QFETCH(QString, link);
        QFETCH(QString, number);
        // The second argument edits the phone's services; here it sets callsOverTls from the row.
        fake::PhoneWithWindow p(
            QStringLiteral("sip.test.invalid"),
            [overTls](Phone::Services& services, WindowServices&) { services.callsOverTls = overTls; });
        p.userLogsIn("1001", "pw");
        QVERIFY(p.w->startUp());
        // No registration is needed: the link is judged before anything is dialled.
        p.w->show();
        CallLinkOpener opener(*p.phone, *p.w, p.notifier, p.w.get());
        opener.open(link);
        QCOMPARE(p.phone->number(), number);
        QVERIFY(p.engine.sessionsCreated.isEmpty());
        // A refused sips link raises exactly one notice with privatelink::Text; any accepted link
        // raises none.
        QCOMPARE(p.notifier.texts(), number.isEmpty() ? QStringList{privatelink::Text} : QStringList{});
    }
};

QTEST_MAIN(TestCallLink)
#include "tst_calllink.moc"
