// What the sound server says of the sink a card plays on (with-pulse.sh: a
// private PulseAudio): the default sink of the moment for the card that
// follows it, a sink by its description for a card named after it.
#include "rtc/linphone/card/DesktopCard.h"
#include "rtc/linphone/card/OutputForm.h"
#include "tests/support/Pactl.h"

#include <QTest>

// Each run loads three null sinks once in initTestCase, which differ in the form factor they
// declare (headset, speaker, none), then switches the default sink per row; cleanupTestCase
// restores the saved default and unloads every module recorded in m_modules.
class TestOutputForm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Saved so cleanupTestCase can put the server's default back; an empty answer means no
        // PulseAudio server answered.
        m_default = pactl({QStringLiteral("get-default-sink")});
        QVERIFY2(!m_default.isEmpty(), "no PulseAudio (run through with-pulse.sh)");
        for (const auto& [name, properties] :
             {std::pair{"softphone_headset", "device.description=Headset device.form_factor=headset"},
              std::pair{"softphone_speakers", "device.description=Speakers device.form_factor=speaker"},
              std::pair{"softphone_plain", "device.description=Plain"}}) {
            // The properties are wrapped in quotes so that both space-separated keys reach
            // module-null-sink as one argument; load-module answers with the module's index, which
            // is needed to unload it.
            const QString module = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                          QStringLiteral("sink_name=") + QLatin1String(name),
                                          QStringLiteral("sink_properties='%1'").arg(QLatin1String(properties))});
            QVERIFY(!module.isEmpty());
            m_modules << module;
        }
    }
    void cleanupTestCase()
    {
        pactl({QStringLiteral("set-default-sink"), m_default});
        for (const QString& module : std::as_const(m_modules))
            pactl({QStringLiteral("unload-module"), module});
    }

    void formOf_data()
    {
        QTest::addColumn<QString>("defaultSink");
        QTest::addColumn<QString>("card");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("formFactor");
        // defaultCardName follows whichever sink is the default at that moment, while "Headset"
        // matches a sink by its description even when the speakers are the default; "Gone" matches
        // no description, so no form is expected.
        QTest::newRow("default is the headset") << "softphone_headset" << card::defaultCardName() << true << "headset";
        QTest::newRow("default is the speakers")
            << "softphone_speakers" << card::defaultCardName() << true << "speaker";
        QTest::newRow("default says no form") << "softphone_plain" << card::defaultCardName() << true << "";
        QTest::newRow("headset by name, speakers the default") << "softphone_speakers"
                                                               << "Headset" << true << "headset";
        QTest::newRow("a card no sink stands for") << "softphone_speakers"
                                                   << "Gone" << false << "";
    }
    void formOf()
    {
        QFETCH(QString, defaultSink);
        QFETCH(QString, card);
        pactl({QStringLiteral("set-default-sink"), defaultSink});
        // Confirms that the switch took effect, so that a refused set-default-sink fails here
        // rather than showing up later as a wrong form factor.
        QCOMPARE(pactl({QStringLiteral("get-default-sink")}), defaultSink);
        const std::optional<card::OutputForm> form = card::outputFormOf(card.toStdString());
        QTEST(form.has_value(), "found");
        // formFactor is compared only when a form was found, so the empty value in the "Gone" row
        // is never checked.
        if (form)
            QTEST(QString::fromStdString(form->formFactor), "formFactor");
    }

private:
    QString m_default;
    QStringList m_modules;
};

QTEST_GUILESS_MAIN(TestOutputForm)
#include "tst_outputform.moc"
