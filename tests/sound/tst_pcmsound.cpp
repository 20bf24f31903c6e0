/*
 * Checks PcmSound::fromWav against WAVE files built byte by byte in memory. le16 and le32 write
 * little-endian integers, chunk wraps a body with its id and size, fmt builds a plain format
 * chunk, and riff puts the chunks under the RIFF/WAVE header. decoding_data lists each file,
 * whether it should decode and, if it should, the expected sample width, rate, channels and sample
 * bytes. decoding then checks each of them against the result.
 */
#include "sound/PcmSound.h"

#include <QTest>
#include <QtEndian>

namespace {

QByteArray le16(int v)
{
    QByteArray b(2, '\0');
    qToLittleEndian<quint16>(static_cast<quint16>(v), b.data());
    return b;
}
QByteArray le32(qint64 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(static_cast<quint32>(v), b.data());
    return b;
}
// A non-negative claimed value is written as the size in place of the body's length, so a chunk
// can claim more than it holds; such a chunk gets no pad byte.
QByteArray chunk(const QByteArray& id, const QByteArray& body, qint64 claimed = -1)
{
    // For example, chunk("LIST", "INFOabc") is 4 + 4 + 7 bytes plus one pad byte: 16 in all.
    QByteArray c = id + le32(claimed < 0 ? body.size() : claimed) + body;
    if (body.size() % 2 && claimed < 0)
        c += '\0';  // chunks are padded to an even size
    return c;
}
QByteArray fmt(int tag, int channels, int rate, int bits)
{
    // Bytes per frame: 2 channels of 16 bits give 4, so at 22050 Hz the byte rate is 88200.
    const int align = channels * bits / 8;
    return chunk("fmt ", le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits));
}
QByteArray riff(const QByteArray& chunks)
{
    // The RIFF size counts "WAVE" and the chunks, not the 8 bytes of the RIFF id and size.
    return "RIFF" + le32(4 + chunks.size()) + "WAVE" + chunks;
}

}  // namespace

class TestPcmSound : public QObject {
    Q_OBJECT
private slots:
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QByteArray>("samples");

        const QByteArray eight("\x80\x90\x70\x80", 4);
        const QByteArray sixteen("\x01\x00\xff\x7f\x00\x80\x10\x00", 8);
        QTest::newRow("8-bit mono") << riff(fmt(1, 1, 8000, 8) + chunk("data", eight)) << true << 8 << 8000 << 1
                                    << eight;
        QTest::newRow("16-bit stereo") << riff(fmt(1, 2, 22050, 16) + chunk("data", sixteen)) << true << 16 << 22050
                                       << 2 << sixteen;
        // A list chunk of odd size before the samples: its pad byte is skipped.
        QTest::newRow("odd chunk before the samples")
            << riff(fmt(1, 1, 16000, 16) + chunk("LIST", "INFOabc") + chunk("data", sixteen)) << true << 16 << 16000
            << 1 << sixteen;
        // Tag 0xFFFE with a 22-byte extension. The sub-format starts with tag 1, as in the plain
        // chunks, and the 14 bytes after it are filler.
        QByteArray extensible = le16(0xFFFE) + le16(1) + le32(8000) + le32(16000) + le16(2) + le16(16) + le16(22)
                              + le16(16) + le32(4) + le16(1) + QByteArray(14, '\x11');
        QTest::newRow("extensible PCM") << riff(chunk("fmt ", extensible) + chunk("data", sixteen)) << true << 16
                                        << 8000 << 1 << sixteen;
        // Cut short: what is there plays, in whole frames.
        QTest::newRow("data shorter than claimed")
            << riff(fmt(1, 1, 8000, 16) + "data" + le32(4000) + sixteen + "\x05") << true << 16 << 8000 << 1 << sixteen;

        // Rejected rows carry zeros and no samples; decoding returns before it reads them.
        const auto bad = [](const char* name, const QByteArray& file) {
            QTest::newRow(name) << file << false << 0 << 0 << 0 << QByteArray();
        };
        bad("empty", QByteArray());
        bad("not RIFF", "RIFX" + le32(4) + "WAVE");
        bad("not WAVE", riff(QByteArray()).replace(8, 4, "AVI "));
        bad("no data chunk", riff(fmt(1, 1, 8000, 8)));
        bad("data before its format", riff(chunk("data", eight) + fmt(1, 1, 8000, 8)));
        bad("A-law", riff(fmt(6, 1, 8000, 8) + chunk("data", eight)));
        bad("float", riff(fmt(3, 1, 8000, 32) + chunk("data", eight + eight)));
        bad("24-bit", riff(fmt(1, 1, 8000, 24) + chunk("data", eight + eight.left(2))));
        bad("no channels", riff(fmt(1, 0, 8000, 8) + chunk("data", eight)));
        bad("absurd rate", riff(fmt(1, 1, 10, 8) + chunk("data", eight)));
        bad("empty data", riff(fmt(1, 1, 8000, 8) + chunk("data", QByteArray())));
        // Three bytes are less than one 4-byte frame of 16-bit stereo.
        bad("less than one frame", riff(fmt(1, 2, 8000, 16) + chunk("data", sixteen.left(3))));
        bad("short format chunk", riff(chunk("fmt ", le16(1) + le16(1)) + chunk("data", eight)));
        bad("chunk claims past the end", riff(fmt(1, 1, 8000, 8) + chunk("junk", "x", 0xFFFFFFF0LL)));
    }
    void decoding()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, valid);
        const std::optional<PcmSound> s = PcmSound::fromWav(file);
        QCOMPARE(s.has_value(), valid);
        if (!valid)
            return;
        QFETCH(int, bits);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(QByteArray, samples);
        // The expected encoding follows from the width: 8 bits gives UInt8, any other width gives
        // Int16LE.
        QCOMPARE(s->encoding, bits == 8 ? PcmSound::Encoding::UInt8 : PcmSound::Encoding::Int16LE);
        QCOMPARE(s->rate, rate);
        QCOMPARE(s->channels, channels);
        QCOMPARE(s->samples, samples);
    }
};

QTEST_GUILESS_MAIN(TestPcmSound)
#include "tst_pcmsound.moc"
