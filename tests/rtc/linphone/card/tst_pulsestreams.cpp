// The sound cards' streams on a real PulseAudio (with-pulse.sh: a null sink and
// a null source, the defaults): connections with their streams opened, used and
// closed on several threads at once, one connection used from two threads as
// the engine and its media clock do, the streams and their connection going in
// either order; devices by name and the default standing in for one that is
// gone; the playback queue held near its target whatever is written; recording
// delivered as the connection is pumped.
#include "rtc/linphone/card/Capture.h"
#include "rtc/linphone/card/Playback.h"
#include "sound/PulseServer.h"
#include "tests/support/Pactl.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

const card::PulseStream::Format kFormat{8000, 1};

// The process's connection once it is ready; null when no server answers.
std::shared_ptr<card::PulseServer> openServer()
{
    std::shared_ptr<card::PulseServer> server = card::PulseServer::shared();
    const card::PulseServer::Lock lock(*server);
    return server->connectNow() ? server : nullptr;
}

}  // namespace

class TestPulseStreams : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(openServer(), "no PulseAudio (run through with-pulse.sh)");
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

    // Calls' sound on three threads at once, all on the process's one
    // connection, used from a second thread as well (as the engine asks a stream
    // for its queue while the media clock writes and pumps), the connection
    // let go by its maker now and then while its streams still hold it.
    void connectionsComeAndGoOnManyThreads()
    {
        std::atomic<int> failed{0};
        const auto worker = [&failed](int seed) {
            const std::vector<std::int16_t> frame(160, static_cast<std::int16_t>(seed * 100));
            std::vector<std::int16_t> in(160);
            for (int i = 0; i < 60; ++i) {
                std::shared_ptr<card::PulseServer> server = openServer();
                if (!server) {
                    ++failed;
                    continue;
                }
                card::Playback out(server, std::string(), kFormat, card::Playback::Latency{});
                card::Capture mic(server, std::string(), kFormat, 10);
                if (!out.ready() || !mic.ready())
                    ++failed;
                card::PulseServer* const connection = server.get();
                if ((i + seed) % 3 == 0)
                    server.reset();  // the streams alone keep the connection
                std::atomic<bool> done{false};
                std::thread engine([&out, &done] {
                    while (!done)
                        (void)out.queued();
                });
                for (int j = 0; j < 1 + (i % 4); ++j) {
                    out.write(frame.data(), frame.size());
                    connection->pump();
                    mic.take(in.data(), in.size());
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                done = true;
                engine.join();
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

    // A call's two streams on one connection go in either order, the
    // connection with the last.
    void streamsGoInEitherOrder()
    {
        const std::vector<std::int16_t> frame(160);
        for (int i = 0; i < 10; ++i) {
            std::weak_ptr<card::PulseServer> watch;
            {
                auto server = openServer();
                QVERIFY(server);
                watch = server;
                auto out = std::make_unique<card::Playback>(server, std::string(), kFormat, card::Playback::Latency{});
                auto in = std::make_unique<card::Capture>(std::move(server), std::string(), kFormat, 10);
                QVERIFY(out->ready() && in->ready());
                out->write(frame.data(), frame.size());
                if (i % 2)
                    out.reset();
                else
                    in.reset();
                QVERIFY(!watch.expired());
            }
            QVERIFY(watch.expired());
        }
    }

    // Nothing chosen: the server's default; a device by its name; one that is
    // gone: the default.
    void devices_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("sink");
        QTest::addColumn<QString>("source");
        QTest::newRow("the default") << QString() << "softphone_sink"
                                     << "softphone_source";
        QTest::newRow("by name") << "softphone_other"
                                 << "softphone_other"
                                 << "softphone_other.monitor";
        QTest::newRow("gone") << "unplugged_headset"
                              << "softphone_sink"
                              << "softphone_source";
    }
    void devices()
    {
        QFETCH(QString, asked);
        QFETCH(QString, sink);
        QFETCH(QString, source);
        const auto server = openServer();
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
        const auto server = openServer();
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
        const auto server = openServer();
        card::Playback out(server, std::string(), kFormat, latency);
        QVERIFY(out.ready());
        std::vector<std::int16_t> frame(160);
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<std::int16_t>(i % 2 ? level : -level);
        // Two seconds of sound at once.
        for (int i = 0; i < 100; ++i) {
            out.write(frame.data(), frame.size());
            server->pump();
        }
        const std::size_t limit = static_cast<std::size_t>(latency.limitMs * kFormat.rate / 1000);
        QVERIFY2(out.queued() <= limit + frame.size(), qPrintable(QString::number(out.queued())));
        QVERIFY(out.leftOut() > 0);
    }

    // While a call's clock drives the connection, the recording comes as it
    // is pumped (on the media clock's ticks), and only then: no other thread
    // runs the loop meanwhile; one made corked (as a call's is, until its
    // clock's first tick) not before it is started.
    void captureDeliversWhenPumped_data()
    {
        QTest::addColumn<bool>("corked");
        QTest::newRow("started") << false;
        QTest::newRow("corked, then started") << true;
    }
    void captureDeliversWhenPumped()
    {
        QFETCH(bool, corked);
        const auto server = openServer();
        QVERIFY(server);
        const card::PulseServer::ClockDrive drive(server);
        card::Capture in(server, std::string(), kFormat, 10,
                         corked ? card::PulseStream::Start::Corked : card::PulseStream::Start::Now);
        QVERIFY(in.ready());
        QTest::qWait(100);
        QCOMPARE(in.available(), std::size_t(0));
        if (corked) {
            for (int i = 0; i < 20; ++i) {
                server->pump();
                QTest::qWait(10);
            }
            QCOMPARE(in.available(), std::size_t(0));
            in.start();
        }
        QTRY_VERIFY((server->pump(), in.available() >= 80));
        std::vector<std::int16_t> got(80);
        QCOMPARE(in.take(got.data(), got.size()), got.size());
    }

    // A sound server that takes the connection and never answers gives no
    // connection after a few seconds, rather than holding the call's start
    // (and the engine's media clock) for ever.
    void serverThatNeverAnswers()
    {
        QTemporaryDir dir;
        QLocalServer mute;
        QVERIFY(mute.listen(dir.filePath(QStringLiteral("native"))));
        const QByteArray saved = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:" + mute.fullServerName().toLocal8Bit());
        QElapsedTimer clock;
        clock.start();
        std::shared_ptr<card::PulseServer> server;
        std::thread opening([&server] { server = openServer(); });
        // Accepted, and never a word back.
        QTRY_VERIFY(mute.hasPendingConnections() || clock.elapsed() > 10000);
        opening.join();
        if (saved.isNull())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", saved);
        QVERIFY(!server);
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    }

private:
    QString m_module;
};

QTEST_GUILESS_MAIN(TestPulseStreams)
#include "tst_pulsestreams.moc"
