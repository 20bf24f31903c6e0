/*
 * Checks the key-tone tables and the tone sounds they name. tables_data yields one row per key
 * (ten digits, star and pound), and the other data functions reuse those rows. For each key,
 * tables follows the lookup chain from key to tone name, and from tone name to DTMF index and
 * resource path. toneFiles reads each resource as a WAV file, checks its header, and measures the
 * frequency content of its samples with the share helper. The SoundPlayer tests register the tones
 * with keytonesounds::addTo on recording fake outputs, then check what is decoded in advance and
 * what reaches the output when a tone is played.
 */
#include "phone/KeyTones.h"
#include "sound/SoundPlayer.h"
#include "window/KeyToneSounds.h"
#include "tests/support/Fakes.h"

#include <QFile>
#include <QTest>
#include <QtEndian>

#include <cmath>

namespace {

// Power of one frequency in 8-bit unsigned samples (Goertzel), relative to the
// signal's own power, so 0.5 means "half of the energy is at this frequency".
double share(const QByteArray& pcm, double freq)
{
    // w is the angle per sample at the 8000 Hz rate; for 697 Hz it is 2π·697/8000, about 0.547
    // rad.
    const double w = 2.0 * M_PI * freq / 8000.0;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0, energy = 0;
    for (char c : pcm) {
        // Unsigned 8-bit silence is 128, so this centres each sample on zero; a byte of 159
        // becomes +31.
        const double x = static_cast<unsigned char>(c) - 128.0;
        energy += x * x;
        const double s = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // The squared magnitude at freq, taken from the last two filter states.
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // For a lone sine of amplitude A over N samples, power is about (N·A/2)² and energy is N·A²/2,
    // so the result is about 1. Two sines of equal amplitude give about 0.5 each.
    return 2.0 * power / (pcm.size() * energy);
}

}  // namespace

class TestKeyTones : public QObject {
    Q_OBJECT
private slots:
    // Each row holds a key, its tone name, its DTMF index, its resource path and its two
    // frequencies. For example, digit 5 gives Tone5.wav, 5, :/tones/TONE5.WAV, 770 and 1336.
    void tables_data()
    {
        QTest::addColumn<QChar>("key");
        QTest::addColumn<QString>("toneName");
        QTest::addColumn<int>("dtmf");
        QTest::addColumn<QString>("resource");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        const char* digits = "0123456789";
        // Both arrays are indexed by the digit's value, so entry 0 belongs to key 0 and not to key
        // 1.
        const double lows[] = {941, 697, 697, 697, 770, 770, 770, 852, 852, 852};
        const double highs[] = {1336, 1209, 1336, 1477, 1209, 1336, 1477, 1209, 1336, 1477};
        for (int d = 0; d < 10; ++d) {
            const QChar k = QLatin1Char(digits[d]);
            QTest::addRow("%c", digits[d]) << k << QStringLiteral("Tone%1.wav").arg(k) << d
                                           << QStringLiteral(":/tones/TONE%1.WAV").arg(k) << lows[d] << highs[d];
        }
        // Star and pound follow the digits as DTMF indices 10 and 11.
        QTest::newRow("star") << QChar('*') << "Tonestar.wav" << 10 << ":/tones/TONESTAR.WAV" << 941.0 << 1209.0;
        QTest::newRow("pound") << QChar('#') << "Tonepnd.wav" << 11 << ":/tones/TONEPND.WAV" << 941.0 << 1477.0;
    }
    void tables()
    {
        QFETCH(QChar, key);
        QFETCH(QString, toneName);
        QFETCH(int, dtmf);
        QFETCH(QString, resource);
        QCOMPARE(keytones::toneNameFor(key), toneName);
        // value() needs dtmfFor to return a set optional for every name that toneNameFor produces.
        QCOMPARE(static_cast<int>(keytones::dtmfFor(toneName).value()), dtmf);
        QCOMPARE(keytones::resourceFor(toneName), resource);
    }

    // Only resource, low and high are fetched from the shared rows.
    void toneFiles_data() { tables_data(); }
    void toneFiles()
    {
        QFETCH(QString, resource);
        QFETCH(double, low);
        QFETCH(double, high);
        QFile f(resource);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray wav = f.readAll();
        // The file is a 44-byte header plus 640 one-byte samples, which is 80 ms at 8000 samples
        // per second.
        QCOMPARE(wav.size(), 684);
        const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
        const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        // The RIFF size counts everything after its first 8 bytes: 684 − 8 = 676.
        QCOMPARE(u32(4), 676u);
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(u32(16), 16u);    // format chunk size
        QCOMPARE(u16(20), 1);      // PCM
        QCOMPARE(u16(22), 1);      // mono
        QCOMPARE(u32(24), 8000u);  // rate
        // Bytes per second = 8000 samples × 1 channel × 1 byte.
        QCOMPARE(u32(28), 8000u);  // bytes per second
        QCOMPARE(u16(32), 1);      // block align
        QCOMPARE(u16(34), 8);      // bits
        QCOMPARE(wav.mid(36, 4), QByteArray("data"));
        // The data chunk holds 684 − 44 = 640 bytes.
        QCOMPARE(u32(40), 640u);

        const QByteArray pcm = wav.mid(44);
        QCOMPARE(static_cast<unsigned char>(pcm.at(0)), 128);  // both sines start at phase zero
        int peak = 0;
        for (char c : pcm)
            peak = std::max(peak, std::abs(static_cast<unsigned char>(c) - 128));
        // Two sines of about 31 steps sum to at most 62, and over 640 samples their peaks come
        // close enough together to pass 50.
        QVERIFY2(peak > 50 && peak <= 62, qPrintable(QString::number(peak)));  // two sines of about 31 steps
        const double l = share(pcm, low), h = share(pcm, high);
        // Each of the two equal tones should carry about half of the energy; 0.4 leaves room for
        // rounding to 8 bits.
        QVERIFY2(l > 0.4 && h > 0.4, qPrintable(QStringLiteral("%1 %2").arg(l).arg(h)));
        // Every other DTMF frequency must be nearly absent, so the tone cannot also be read as a
        // different key.
        for (double other : {697.0, 770.0, 852.0, 941.0, 1209.0, 1336.0, 1477.0}) {
            if (other != low && other != high)
                QVERIFY2(share(pcm, other) < 0.05, qPrintable(QString::number(other)));
        }
    }

    // Every tone is decoded when it is added to the player, so the first press
    // of a key sounds like every later one; a press hands its tone, whole, to
    // the output, and the tone of an earlier press is cut off.
    void everyToneIsReadyBeforeTheFirstPress_data() { tables_data(); }
    void everyToneIsReadyBeforeTheFirstPress()
    {
        QFETCH(QString, resource);
        fake::RecordingOutputs outputs;
        SoundPlayer player(outputs.maker());
        keytonesounds::addTo(player);
        // One output is made for each of the 12 table tones when addTo runs, before anything is
        // played.
        QCOMPARE(outputs.made.size(), 12);
        const std::optional<PcmSound> tone = player.prepared(resource);
        QVERIFY(tone);
        QCOMPARE(outputs.playedCount(), 0);
        QCOMPARE(tone->rate, 8000);
        QCOMPARE(tone->channels, 1);
        QCOMPARE(tone->encoding, PcmSound::Encoding::UInt8);
        QFile f(resource);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The decoded samples are the file's bytes after the 44-byte header, unchanged.
        QCOMPARE(tone->samples, f.readAll().mid(44));

        // Picks a tone that differs from the row's own: TONE1 when the row is TONE0, otherwise
        // TONE0.
        const QString other = resource == QStringLiteral(":/tones/TONE0.WAV") ? QStringLiteral(":/tones/TONE1.WAV")
                                                                              : QStringLiteral(":/tones/TONE0.WAV");
        player.play(other);
        player.play(resource);
        QCOMPARE(outputs.playedCount(), 2);
        QVERIFY(!player.isPlaying(other));
        QVERIFY(player.isPlaying(resource));
        const fake::RecordingSoundOutput* output = nullptr;
        // Keeps the last output that is still playing; after the two plays only the row's tone
        // should be one.
        for (const fake::RecordingSoundOutput* o : outputs.made)
            if (o->playing)
                output = o;
        QVERIFY(output);
        QCOMPARE(output->played.at(0).samples, tone->samples);
        QCOMPARE(output->repeats.at(0), ISoundOutput::Repeat::Once);
        QCOMPARE(output->role, QByteArray("event"));
    }

    void namesOutsideTheTablePlayNothing()
    {
        fake::RecordingOutputs outputs;
        SoundPlayer player(outputs.maker());
        keytonesounds::addTo(player);
        for (const QString& name : {QStringLiteral("Tone0.wav"), QStringLiteral(":/tones/TONE10.WAV"),
                                    QStringLiteral(":/sounds/ring.wav"), QString()}) {
            // The names are a tone name rather than a path, an index beyond the table, a resource
            // outside :/tones, and an empty name. None of them is prepared or played.
            QVERIFY(!player.prepared(name));
            player.play(name);
        }
        QCOMPARE(outputs.playedCount(), 0);
    }

    void unknownToneNames()
    {
        // Lookup by name is exact, and the table stops at index 11.
        QVERIFY(!keytones::dtmfFor(QStringLiteral("tone0.wav")));  // case matters
        QVERIFY(!keytones::dtmfFor(QStringLiteral("Tone10.wav")));
        QVERIFY(keytones::toneNameFor(QLatin1Char('a')).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestKeyTones)
#include "tst_keytones.moc"
