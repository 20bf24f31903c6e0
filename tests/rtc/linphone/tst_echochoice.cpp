// Whether a call runs the echo canceller, from what the desktop says of the
// device its sound plays on and from the person's own setting.
#include "rtc/linphone/EchoChoice.h"
#include "rtc/linphone/card/OutputForm.h"

#include <QMap>
#include <QTest>

#include <pulse/def.h>

namespace {

// The desktop's answer for each card by name; a card it does not know: none.
class FakeOutputs final : public IOutputTraits {
public:
    // Reported traits per card name; a name absent from it makes traitsOf return std::nullopt,
    // which stands for a card the desktop says nothing of.
    QMap<QString, OutputTraits> known;
    // Every name traitsOf was asked for, in call order and with repeats kept, so a test can prove
    // which card an EchoChoice looked up and how often.
    QStringList asked;
    std::optional<OutputTraits> traitsOf(const QString& cardName) override
    {
        // Recorded before the lookup, so a miss is still counted.
        asked << cardName;
        const auto it = known.constFind(cardName);
        if (it == known.constEnd())
            return std::nullopt;
        return *it;
    }
};

}  // namespace

class TestEchoChoice : public QObject {
    Q_OBJECT
private slots:
    // With "wanted" true, headset, headphone, handset or earpiece forms or ports expect no
    // canceller; speaker, hands-free, HDMI, blank traits or an unknown card expect it. With
    // "wanted" false, no row expects it.
    void forCard_data()
    {
        QTest::addColumn<bool>("wanted");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("formFactor");
        QTest::addColumn<QString>("portType");
        QTest::addColumn<bool>("cancels");
        QTest::newRow("USB headset") << true << true << "headset"
                                     << "" << false;
        QTest::newRow("Bluetooth headphones") << true << true << "headphone"
                                              << "" << false;
        QTest::newRow("USB handset") << true << true << "handset"
                                     << "" << false;
        QTest::newRow("laptop, headphone jack") << true << true << "internal"
                                                << "headphones" << false;
        QTest::newRow("laptop, headset jack") << true << true << "internal"
                                              << "headset" << false;
        QTest::newRow("phone's earpiece") << true << true << ""
                                          << "earpiece" << false;
        // A form factor with padding and capitals still counts as a headset, so the form factor is
        // expected to be compared trimmed and without regard to case.
        QTest::newRow("form in capitals, blanks") << true << true << " Headset "
                                                  << "" << false;
        QTest::newRow("laptop, speakers") << true << true << "internal"
                                          << "speaker" << true;
        QTest::newRow("desk speakers") << true << true << "speaker"
                                       << "" << true;
        // What plays now is the port: a headset's own speaker port is loud.
        QTest::newRow("headset form, speaker port") << true << true << "headset"
                                                    << "speaker" << true;
        QTest::newRow("car kit") << true << true << "hands-free"
                                 << "handsfree" << true;
        QTest::newRow("HDMI screen") << true << true << ""
                                     << "hdmi" << true;
        QTest::newRow("nothing said of it") << true << true << ""
                                            << "" << true;
        // With "known" false the fake holds no entry at all, so the call gets std::nullopt; the
        // expected answer is still to cancel.
        QTest::newRow("no sound server, no such device") << true << false << ""
                                                         << "" << true;
        // The person's "off" wins everywhere.
        QTest::newRow("turned off, speakers") << false << true << "speaker"
                                              << "speaker" << false;
        // Even with nothing known of the card, the person's "off" is expected to win.
        QTest::newRow("turned off, unknown") << false << false << ""
                                             << "" << false;
    }
    void forCard()
    {
        QFETCH(bool, wanted);
        QFETCH(bool, known);
        QFETCH(QString, formFactor);
        QFETCH(QString, portType);
        FakeOutputs outputs;
        // The card is stored under the same name forCard is asked about below, so a known row
        // always finds its traits and an unknown row always misses.
        if (known)
            outputs.known.insert(QStringLiteral("Default"), {formFactor, portType});
        // QTEST fetches the "cancels" column itself and compares the verdict against it.
        QTEST(EchoChoice(outputs, wanted).forCard(QStringLiteral("Default")), "cancels");
    }

    // The traits of the card the call plays on, not of another.
    void asksForTheCallsCard()
    {
        FakeOutputs outputs;
        // Two cards with opposite verdicts: had forCard consulted the wrong one, one of the two
        // comparisons below would fail.
        outputs.known.insert(QStringLiteral("Default"), {QStringLiteral("speaker"), QString()});
        outputs.known.insert(QStringLiteral("USB Headset"), {QStringLiteral("headset"), QString()});
        const EchoChoice choice(outputs, true);
        QCOMPARE(choice.forCard(QStringLiteral("USB Headset")), false);
        QCOMPARE(choice.forCard(QStringLiteral("Default")), true);
        // One entry per call, in call order, so each forCard looks up only the card it was given.
        QCOMPARE(outputs.asked, QStringList({QStringLiteral("USB Headset"), QStringLiteral("Default")}));
    }

    // The sound server's port types by number, as libpulse numbers them.
    void portTypeNames_data()
    {
        QTest::addColumn<unsigned int>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("unknown") << unsigned(PA_DEVICE_PORT_TYPE_UNKNOWN) << "";
        QTest::newRow("speaker") << unsigned(PA_DEVICE_PORT_TYPE_SPEAKER) << "speaker";
        QTest::newRow("headphones") << unsigned(PA_DEVICE_PORT_TYPE_HEADPHONES) << "headphones";
        QTest::newRow("headset") << unsigned(PA_DEVICE_PORT_TYPE_HEADSET) << "headset";
        QTest::newRow("handset") << unsigned(PA_DEVICE_PORT_TYPE_HANDSET) << "handset";
        QTest::newRow("earpiece") << unsigned(PA_DEVICE_PORT_TYPE_EARPIECE) << "earpiece";
        QTest::newRow("hdmi") << unsigned(PA_DEVICE_PORT_TYPE_HDMI) << "hdmi";
        QTest::newRow("handsfree") << unsigned(PA_DEVICE_PORT_TYPE_HANDSFREE) << "handsfree";
        QTest::newRow("analog, the last known") << unsigned(PA_DEVICE_PORT_TYPE_ANALOG) << "analog";
        // One past the last type the mapping names expects an empty name, the same as
        // PA_DEVICE_PORT_TYPE_UNKNOWN.
        QTest::newRow("newer than this table") << unsigned(PA_DEVICE_PORT_TYPE_ANALOG) + 1 << "";
    }
    void portTypeNames()
    {
        QFETCH(unsigned int, type);
        // portTypeName returns a std::string, converted here so it can be compared with the
        // QString column.
        QTEST(QString::fromStdString(card::portTypeName(type)), "name");
    }
};

// A QCoreApplication without a GUI is enough, since these tests open no window.
QTEST_GUILESS_MAIN(TestEchoChoice)
#include "tst_echochoice.moc"
