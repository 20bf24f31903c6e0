#include "audio/frmTuning.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QtEndian>

namespace {

class FakeBackend final : public ITuningBackend {
public:
    QVector<SoundDevice> devices() override
    {
        return {{"spk", "Speakers", true, false},
                {"hs", "Headset", true, true},
                {"mic", "Microphone", false, true}};
    }
    SoundChoice current() override { return {"hs", "mic", "spk"}; }
    bool playTestTone(const QString& id) override
    {
        tones.append(id);
        return true;
    }
    void apply(const SoundChoice& choice) override { applied.append(choice); }

    QStringList tones;
    QVector<SoundChoice> applied;
};

QStringList items(QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out.append(box->itemText(i));
    return out;
}

}  // namespace

class TestFrmTuning : public QObject {
    Q_OBJECT
private slots:
    void listsAndChooses()
    {
        FakeBackend backend;
        frmTuning wizard(backend);
        QCOMPARE(items(wizard.speaker()), (QStringList{"Speakers", "Headset"}));
        QCOMPARE(items(wizard.microphone()), (QStringList{"Headset", "Microphone"}));
        QCOMPARE(items(wizard.ringer()), (QStringList{"Speakers", "Headset"}));
        QCOMPARE(wizard.speaker()->currentText(), QStringLiteral("Headset"));
        QCOMPARE(wizard.microphone()->currentText(), QStringLiteral("Microphone"));
        QCOMPARE(wizard.ringer()->currentText(), QStringLiteral("Speakers"));

        wizard.speaker()->setCurrentIndex(0);
        wizard.testTone()->click();
        QCOMPARE(backend.tones, QStringList{"spk"});

        wizard.microphone()->setCurrentIndex(0);
        wizard.ringer()->setCurrentIndex(1);
        QVERIFY(backend.applied.isEmpty());
        wizard.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(backend.applied.size(), 1);
        QCOMPARE(backend.applied.first().playback, QStringLiteral("spk"));
        QCOMPARE(backend.applied.first().capture, QStringLiteral("hs"));
        QCOMPARE(backend.applied.first().ring, QStringLiteral("hs"));
    }

    void cancelKeepsEverything()
    {
        FakeBackend backend;
        frmTuning wizard(backend);
        wizard.speaker()->setCurrentIndex(0);
        wizard.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        QVERIFY(backend.applied.isEmpty());
    }

    void levelOf_data()
    {
        QTest::addColumn<QVector<int>>("samples");
        QTest::addColumn<int>("level");
        QTest::newRow("silence") << QVector<int>{0, 0, 0} << 0;
        QTest::newRow("half") << QVector<int>{100, -16384, 20} << 50;
        QTest::newRow("full negative") << QVector<int>{-32768} << 100;
        QTest::newRow("nothing read") << QVector<int>{} << 0;
    }
    void levelOf()
    {
        QFETCH(QVector<int>, samples);
        QFETCH(int, level);
        QByteArray pcm(samples.size() * 2, Qt::Uninitialized);
        for (int i = 0; i < samples.size(); ++i)
            qToLittleEndian<qint16>(static_cast<qint16>(samples[i]), pcm.data() + 2 * i);
        QCOMPARE(frmTuning::levelOf(pcm), level);
    }
};

QTEST_MAIN(TestFrmTuning)
#include "tst_frmtuning.moc"
