// The sound cards' streams on a real PulseAudio (with-pulse.sh: a null sink and
// a null source, the defaults): many opened and closed from several threads at
// once, the connection torn down and made again between them; devices by name
// and the default standing in for one that is gone; the playback queue held
// near its target whatever is written.
#include "rtc/linphone/card/Capture.h"
#include "rtc/linphone/card/Playback.h"
#include "rtc/linphone/card/PulseServer.h"

#include <QProcess>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

QString pactl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

const card::PulseStream::Format kFormat{8000, 1};

}  // namespace

class TestPulseStreams : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(card::PulseServer::shared(), "no PulseAudio (run through with-pulse.sh)");
        m_module = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                          QStringLiteral("sink_name=softphone_other"),
                          QStringLiteral("sink_properties=device.description=Other")});
        QVERIFY(!m_module.isEmpty());
    }
    void cleanupTestCase()
    {
        if (!m_module.isEmpty())
            pactl({QStringLiteral("unload-module"), m_module});
    }

    // Streams made, used and dropped from three threads at once, each holding
    // the connection for a while or not at all, so that streams, and the
    // connection under them, go while libpulse's thread is busy with others.
    void streamsComeAndGoFromManyThreads()
    {
        std::atomic<int> failed{0};
        const auto worker = [&failed](int seed) {
            const std::vector<std::int16_t> frame(160, static_cast<std::int16_t>(seed * 100));
            std::vector<std::int16_t> in(160);
            for (int i = 0; i < 150; ++i) {
                std::shared_ptr<card::PulseServer> server = card::PulseServer::shared();
                if (!server) {
                    ++failed;
                    continue;
                }
                card::Playback out(server, std::string(), kFormat, card::Playback::Latency{});
                card::Capture mic(server, std::string(), kFormat, 10);
                if (!out.ready() || !mic.ready())
                    ++failed;
                if ((i + seed) % 3 == 0)
                    server.reset();  // the streams alone keep the connection
                for (int j = 0; j < 1 + (i % 4); ++j) {
                    out.write(frame.data(), frame.size());
                    mic.take(in.data(), in.size());
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }
        };
        std::vector<std::thread> threads;
        threads.reserve(3);
        for (int t = 0; t < 3; ++t)
            threads.emplace_back(worker, t + 1);
        for (std::thread& t : threads)
            t.join();
        QCOMPARE(failed.load(), 0);
    }

    // The connection made and torn down with each call's streams while another
    // thread keeps streams of its own going on a connection of its own.
    void connectionComesAndGoesWithItsStreams()
    {
        std::atomic<bool> stop{false};
        std::atomic<int> failed{0};
        std::thread other([&] {
            const std::vector<std::int16_t> frame(80);
            while (!stop) {
                card::Playback out(card::PulseServer::shared(), std::string(), kFormat, card::Playback::Latency{});
                if (!out.ready())
                    ++failed;
                out.write(frame.data(), frame.size());
            }
        });
        const std::vector<std::int16_t> frame(160);
        for (int i = 0; i < 30; ++i) {
            {
                auto out = std::make_unique<card::Playback>(card::PulseServer::shared(), std::string(), kFormat,
                                                            card::Playback::Latency{});
                auto in = std::make_unique<card::Capture>(out->ready() ? card::PulseServer::shared() : nullptr,
                                                          std::string(), kFormat, 10);
                if (!out->ready() || !in->ready())
                    ++failed;
                out->write(frame.data(), frame.size());
                // The streams go in either order, the connection with the last.
                if (i % 2)
                    out.reset();
                else
                    in.reset();
            }
        }
        stop = true;
        other.join();
        QCOMPARE(failed.load(), 0);
    }

    // Nothing chosen: the server's default; a device by its name; one that is
    // gone: the default.
    void devices_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("sink");
        QTest::addColumn<QString>("source");
        QTest::newRow("the default") << QString() << "softphone_sink" << "softphone_source";
        QTest::newRow("by name") << "softphone_other"
                                 << "softphone_other"
                                 << "softphone_other.monitor";
        QTest::newRow("gone") << "unplugged_headset" << "softphone_sink" << "softphone_source";
    }
    void devices()
    {
        QFETCH(QString, asked);
        QFETCH(QString, sink);
        QFETCH(QString, source);
        const auto server = card::PulseServer::shared();
        QVERIFY(server);
        const card::Playback out(server, asked.toStdString(), kFormat, card::Playback::Latency{});
        QVERIFY(out.ready());
        QCOMPARE(QString::fromStdString(out.device()), sink);
        const std::string mic = asked.isEmpty() || asked == QLatin1String("unplugged_headset")
                                  ? asked.toStdString()
                                  : (asked + QStringLiteral(".monitor")).toStdString();
        const card::Capture in(server, mic, kFormat, 10);
        QVERIFY(in.ready());
        QCOMPARE(QString::fromStdString(in.device()), source);
    }

    // The server's list: the sinks and sources, monitors left out.
    void listsTheServersDevices()
    {
        const auto server = card::PulseServer::shared();
        QVERIFY(server);
        QStringList sinks;
        QStringList sources;
        for (const card::PulseDevice& d : server->devices())
            (d.playback ? sinks : sources) << QString::fromStdString(d.name);
        QVERIFY(sinks.contains(QStringLiteral("softphone_sink")));
        QVERIFY(sinks.contains(QStringLiteral("softphone_other")));
        QVERIFY(sources.contains(QStringLiteral("softphone_source")));
        QVERIFY(!sources.contains(QStringLiteral("softphone_other.monitor")));
    }

    // Audio that comes faster than the speaker takes it (a burst after a gap, a
    // clock running fast) never queues up beyond the limit; quiet audio that
    // keeps it above the target is left out.
    void queueStaysBounded_data()
    {
        QTest::addColumn<std::int16_t>("level");
        QTest::newRow("quiet") << std::int16_t(0);
        QTest::newRow("loud") << std::int16_t(12000);
    }
    void queueStaysBounded()
    {
        QFETCH(std::int16_t, level);
        const card::Playback::Latency latency;
        card::Playback out(card::PulseServer::shared(), std::string(), kFormat, latency);
        QVERIFY(out.ready());
        std::vector<std::int16_t> frame(160);
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<std::int16_t>(i % 2 ? level : -level);
        // Two seconds of sound at once.
        for (int i = 0; i < 100; ++i)
            out.write(frame.data(), frame.size());
        const std::size_t limit = static_cast<std::size_t>(latency.limitMs * kFormat.rate / 1000);
        QVERIFY2(out.queued() <= limit + frame.size(), qPrintable(QString::number(out.queued())));
        QVERIFY(out.leftOut() > 0);
    }

    void captureDelivers()
    {
        card::Capture in(card::PulseServer::shared(), std::string(), kFormat, 10);
        QVERIFY(in.ready());
        QTRY_VERIFY(in.available() >= 80);
        std::vector<std::int16_t> got(80);
        QCOMPARE(in.take(got.data(), got.size()), got.size());
    }

private:
    QString m_module;
};

QTEST_GUILESS_MAIN(TestPulseStreams)
#include "tst_pulsestreams.moc"
