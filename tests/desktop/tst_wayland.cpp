// SPDX-License-Identifier: GPL-3.0-or-later
// The phone under Wayland (weston's headless backend): its skinned windows show
// their outline from the pictures' alpha, so no key colour appears anywhere and
// the corners of a window's box show the desktop behind it. Read from a
// screenshot of the compositor's output. Runs beside a private PulseAudio
// (with-pulse.sh), so the phone finds a mixer and opens its login dialog.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int WaitMs = 20000;
const QRgb kBackground = qRgb(0x20, 0x40, 0x60);

struct Stopper {
    void operator()(QProcess* p) const
    {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
            p->waitForFinished(3000);
        }
        delete p;
    }
};
using Process = std::unique_ptr<QProcess, Stopper>;

bool isKeyColour(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) > 200;
}

bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) <= 2 && qAbs(qGreen(a) - qGreen(b)) <= 2 && qAbs(qBlue(a) - qBlue(b)) <= 2;
}

// The box around everything that is not desktop background.
QRect windowsBox(const QImage& shot)
{
    int left = shot.width(), top = shot.height(), right = -1, bottom = -1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (!near(shot.pixel(x, y), kBackground)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

class TestWayland : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    Process m_weston;

    QString runtime() const { return m_dir.filePath("run"); }

    QImage screenshot()
    {
        QDir shots(m_dir.filePath("shots"));
        for (const QString& old : shots.entryList({"*.png"}, QDir::Files))
            shots.remove(old);
        QProcess shooter;
        shooter.setWorkingDirectory(shots.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime());
        env.insert("WAYLAND_DISPLAY", "wayland-softphone");
        shooter.setProcessEnvironment(env);
        shooter.start("weston-screenshooter", {});
        // The shot is taken at the output's next repaint; a screen where nothing
        // changes (no text cursor blinking) may not give one for a while.
        if (!shooter.waitForFinished(5000)) {
            shooter.kill();
            shooter.waitForFinished(3000);
            return {};
        }
        if (shooter.exitCode() != 0)
            return {};
        const QStringList made = shots.entryList({"*.png"}, QDir::Files);
        return made.isEmpty() ? QImage() : QImage(shots.filePath(made.first())).convertToFormat(QImage::Format_RGB32);
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("weston").isEmpty()
            || QStandardPaths::findExecutable("weston-screenshooter").isEmpty())
            QSKIP("weston is not installed");
        QVERIFY(QDir(m_dir.path()).mkpath("run") && QDir(m_dir.path()).mkpath("shots"));
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile ini(m_dir.filePath("weston.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[core]\nidle-time=0\n[shell]\nbackground-color=0xff204060\npanel-position=none\n");
        ini.close();

        m_weston.reset(new QProcess);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime());
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        m_weston->setProcessEnvironment(env);
        m_weston->setProcessChannelMode(QProcess::MergedChannels);
        // --debug lets the screenshooter take the output; pixman draws it.
        m_weston->start("weston", {"--backend=headless-backend.so", "--use-pixman", "--socket=wayland-softphone",
                                   "--width=800", "--height=600", "--config=" + ini.fileName(), "--debug"});
        QVERIFY(m_weston->waitForStarted(WaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(runtime()).filePath("wayland-softphone")), WaitMs);
    }

    void skinnedWindowShowsNoKeyColour()
    {
        QDir(m_dir.path()).mkpath("config");
        QDir(m_dir.path()).mkpath("data");
        Process phone(new QProcess);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime());
        env.insert("WAYLAND_DISPLAY", "wayland-softphone");
        env.insert("QT_QPA_PLATFORM", "wayland");
        env.remove("DISPLAY");
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir.filePath("no-bus"));
        // The headless output has no seat, and Qt 6.4's Wayland text input then
        // fails on the first focused line edit; a desktop always has a seat.
        env.insert("QT_IM_MODULE", "compose");
        phone->setProcessEnvironment(env);
        phone->start(QStringLiteral(SOFTPHONE_BINARY), {});
        QVERIFY(phone->waitForStarted(WaitMs));

        // The login dialog (216 x 228) is the one window at start.
        QImage shot;
        QRect box;
        // Until the desktop and the dialog are drawn, the box is the whole
        // (black) output or nothing.
        const auto dialogShown = [&] {
            shot = screenshot();
            box = windowsBox(shot);
            return box.width() >= 200 && box.height() >= 200 && box.width() <= 216 && box.height() <= 228;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(dialogShown(),
                                  qPrintable(QStringLiteral("windows cover %1x%2").arg(box.width()).arg(box.height())),
                                  WaitMs);
        QCOMPARE(phone->state(), QProcess::Running);

        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (isKeyColour(shot.pixel(x, y)))
                    QFAIL(qPrintable(QStringLiteral("key colour at %1,%2").arg(x).arg(y)));
        // The skin's rounded corners let the desktop through.
        for (const QPoint corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
            QVERIFY2(near(shot.pixel(corner), kBackground),
                     qPrintable(QStringLiteral("corner %1,%2 is #%3")
                                    .arg(corner.x())
                                    .arg(corner.y())
                                    .arg(shot.pixel(corner) & 0xffffff, 6, 16, QLatin1Char('0'))));
        QVERIFY(!near(shot.pixel(box.center()), kBackground));
    }
};

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
