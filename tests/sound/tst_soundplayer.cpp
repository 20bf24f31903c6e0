#include "sound/SoundPlayer.h"
#include "tests/support/Fakes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// A RIFF WAVE file of 16-bit mono samples at 8000 frames per second.
QByteArray wav(const QByteArray& samples)
{
    const auto le = [](quint32 v, int bytes) {
        QByteArray b(4, '\0');
        qToLittleEndian<quint32>(v, b.data());
        return b.left(bytes);
    };
    const QByteArray fmt = "fmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2);
    const QByteArray data = "data" + le(static_cast<quint32>(samples.size()), 4) + samples;
    return "RIFF" + le(static_cast<quint32>(4 + fmt.size() + data.size()), 4) + "WAVE" + fmt + data;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A player over recording outputs with the sounds the table plays: "a" and "b"
// (key tones, say), "ding" (played only when quiet), "bad" (not a sound file,
// the desktop's default sound instead) and "none" (no file, no fallback).
struct Fixture {
    QTemporaryDir dir;
    fake::RecordingOutputs outputs;
    SoundPlayer player{outputs.maker()};
    QStringList names;
    int defaultSounds = 0;

    Fixture()
    {
        for (const char* name : {"a", "b", "ding", "bad", "none"}) {
            const QString path = dir.filePath(QString::fromLatin1(name) + QStringLiteral(".wav"));
            if (qstrcmp(name, "bad") == 0)
                writeFile(path, "RIFF????WAVEjunk");
            else if (qstrcmp(name, "none") != 0)
                writeFile(path, wav(QByteArray(2, name[0])));
            player.add(QString::fromLatin1(name), path);
            names.append(QString::fromLatin1(name));
        }
        player.setFallback(QStringLiteral("bad"), [this] { ++defaultSounds; });
        player.prepareAll();
    }
    fake::RecordingSoundOutput* output(const QString& name) const { return outputs.made.at(names.indexOf(name)); }
    QStringList playing() const
    {
        QStringList out;
        for (const QString& n : names)
            if (player.isPlaying(n))
                out.append(n);
        return out;
    }
};

}  // namespace

class TestSoundPlayer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // For the test with the real output: a socket path nobody listens on.
        QVERIFY(m_dir.isValid());
        qputenv("PULSE_SERVER", "unix:" + m_dir.filePath(QStringLiteral("no-server")).toUtf8());
    }

    // Steps: "play x", "loop x", "quiet x" (playIfQuiet), "stop x", "stopAll",
    // "end x" (the sound has played out). `started` lists the plays handed to
    // an output, a loop marked with "*"; `playing` what still plays after.
    void plays_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("started");
        QTest::addColumn<QStringList>("playing");
        QTest::addColumn<int>("defaultSounds");
        const auto row = [](const char* name, const char* steps, const char* started, const char* playing,
                            int defaults = 0) {
            const auto list = [](const char* s) { return QString::fromLatin1(s).split(u',', Qt::SkipEmptyParts); };
            QTest::newRow(name) << list(steps) << list(started) << list(playing) << defaults;
        };
        row("once", "play a", "a", "a");
        row("a loop until stopped", "loop a,stop a", "a*", "");
        row("a play cuts off the one before", "play a,play b", "a,b", "b");
        row("a play cuts off a loop", "loop a,play b", "a*,b", "b");
        row("the same again starts over", "play a,play a", "a,a", "a");
        row("stop all", "loop a,play b,stopAll", "a*,b", "");
        row("the ding waits for another sound", "play a,quiet ding", "a", "a");
        row("the ding waits for itself", "quiet ding,quiet ding", "ding", "ding");
        row("the ding plays once the others are quiet", "play a,end a,quiet ding", "a,ding", "ding");
        row("a key tone cuts off the ding", "quiet ding,play a", "ding,a", "a");
        row("a file that is no sound plays nothing and cuts nothing", "play a,play none", "a", "a");
        row("a file that is no sound: the default sound", "quiet bad", "", "", 1);
        row("the default sound also waits for another sound", "play a,quiet bad", "a", "a", 0);
        row("a play of it gives the default sound and cuts nothing", "play a,play bad", "a", "a", 1);
        row("a name never added", "play a,play x,quiet x,loop x,stop x", "a", "a");
    }
    void plays()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, started);
        QFETCH(QStringList, playing);
        QFETCH(int, defaultSounds);
        Fixture f;
        QStringList log;
        for (const QString& step : steps) {
            const QString verb = step.section(u' ', 0, 0);
            const QString name = step.section(u' ', 1);
            QVector<qsizetype> before;
            for (const fake::RecordingSoundOutput* o : f.outputs.made)
                before.append(o->played.size());
            if (verb == QLatin1String("play"))
                f.player.play(name);
            else if (verb == QLatin1String("loop"))
                f.player.play(name, ISoundOutput::Repeat::Loop);
            else if (verb == QLatin1String("quiet"))
                f.player.playIfQuiet(name);
            else if (verb == QLatin1String("stop"))
                f.player.stop(name);
            else if (verb == QLatin1String("stopAll"))
                f.player.stopAll();
            else if (verb == QLatin1String("end"))
                f.output(name)->playing = false;
            else
                QFAIL(qPrintable(step));
            for (int i = 0; i < f.outputs.made.size(); ++i) {
                const fake::RecordingSoundOutput* o = f.outputs.made.at(i);
                if (o->played.size() > before.at(i))
                    log.append(f.names.at(i) + (o->repeats.last() == ISoundOutput::Repeat::Loop ? "*" : ""));
            }
        }
        QCOMPARE(log, started);
        QCOMPARE(f.playing(), playing);
        QCOMPARE(f.player.isAnyPlaying(), !playing.isEmpty());
        QCOMPARE(f.defaultSounds, defaultSounds);
    }

    // Read and decoded once: what plays is what was there when prepared. A
    // file missing then is looked for again at the next play.
    void preparedOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ding.wav"));
        fake::RecordingOutputs outputs;
        SoundPlayer player(outputs.maker());
        player.add(path, path);
        player.prepare(path);  // not there yet
        QVERIFY(!player.prepared(path));
        player.playIfQuiet(path);
        QCOMPARE(outputs.playedCount(), 0);

        const QByteArray first("\x10\x00\x20\x00", 4);
        QVERIFY(writeFile(path, wav(first)));
        player.playIfQuiet(path);
        QCOMPARE(outputs.playedCount(), 1);
        QCOMPARE(player.prepared(path)->samples, first);

        outputs.made.at(0)->stop();
        QVERIFY(writeFile(path, wav(QByteArray("\x30\x00", 2))));
        player.prepare(path);
        player.playIfQuiet(path);
        QVERIFY(QFile::remove(path));
        outputs.made.at(0)->stop();
        player.play(path);  // gone from the disk, still heard
        QCOMPARE(outputs.playedCount(), 3);
        for (const PcmSound& s : outputs.made.at(0)->played)
            QCOMPARE(s.samples, first);
        QCOMPARE(s_format(outputs.made.at(0)->played.at(0)), QStringLiteral("16/8000/1"));
    }

    // Each sound tells the server its own role and goes to its own device.
    void roleAndSinkPerSound()
    {
        fake::RecordingOutputs outputs;
        SoundPlayer player(outputs.maker());
        player.add(QStringLiteral("ring"), QString(), "phone");
        player.add(QStringLiteral("key"), QString());
        player.setSink(QStringLiteral("ring"), QStringLiteral("headset"));
        player.setSink(QStringLiteral("nobody"), QStringLiteral("speakers"));
        QCOMPARE(outputs.made.size(), 2);
        QCOMPARE(outputs.made.at(0)->role, QByteArray("phone"));
        QCOMPARE(outputs.made.at(0)->sink, QStringLiteral("headset"));
        QCOMPARE(outputs.made.at(1)->role, QByteArray("event"));
        QVERIFY(outputs.made.at(1)->sink.isEmpty());
    }

    // Without a sound server a play ends at once: the ding, which waits for
    // the player to be quiet, is not silenced for good by a key tone.
    void withoutAServerAPlayEndsAtOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tone.wav"));
        QVERIFY(writeFile(path, wav(QByteArray(1280, '\0'))));
        SoundPlayer player;
        player.add(QStringLiteral("tone"), path);
        player.add(QStringLiteral("ding"), path);
        player.prepareAll();
        for (ISoundOutput::Repeat repeat : {ISoundOutput::Repeat::Once, ISoundOutput::Repeat::Loop}) {
            player.play(QStringLiteral("tone"), repeat);
            QVERIFY(QTest::qWaitFor([&] { return !player.isAnyPlaying(); }, 5000));
        }
        int defaults = 0;
        player.setFallback(QStringLiteral("ding"), [&defaults] { ++defaults; });
        player.playIfQuiet(QStringLiteral("ding"));
        QVERIFY(QTest::qWaitFor([&] { return !player.isAnyPlaying(); }, 5000));
        QCOMPARE(defaults, 0);  // the file was fine: no default sound either
    }

private:
    static QString s_format(const PcmSound& s)
    {
        return QStringLiteral("%1/%2/%3")
            .arg(s.encoding == PcmSound::Encoding::Int16LE ? 16 : 8)
            .arg(s.rate)
            .arg(s.channels);
    }
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestSoundPlayer)
#include "tst_soundplayer.moc"
