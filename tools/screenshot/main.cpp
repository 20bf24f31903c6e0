// Writes a picture of the main window as a person sees it: in a call, connected
// on a good line, the pointer over the end-call button. The window's outline is
// applied to the picture, so what lies outside the skin is transparent.
#include "tests/support/PhoneKit.h"
#include "skin/HoverGroup.h"
#include "skin/ImageButton.h"
#include "history/RecentCallFile.h"
#include "window/frmSoftphone.h"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char* argv[])
{
    // Drawn at twice the size, from the skin's 2x pictures.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshot.png");

    fake::PhoneWithWindow kit(QStringLiteral("sip.quorvix.com"),
                              [](Phone::Services& s, WindowServices&) { s.dialToneGapMs = 0; });
    kit.userLogsIn(QStringLiteral("1001"), QStringLiteral("demo"));
    frmSoftphone& w = *kit.w;
    w.startUp();
    kit.engine.raiseRegistration(rtc::RegistrationState::Registered);
    kit.engine.deliver();
    w.setNumber(QStringLiteral("0044 20 7946 0321").remove(QLatin1Char(' ')));
    w.show();
    // The call: dialled, answered at the far end, a clean line.
    w.button(QStringLiteral("Picture6"))->click();
    while (kit.phone->dialling())
        QCoreApplication::processEvents();
    if (!kit.engine.sessions.isEmpty()) {
        const auto call = kit.engine.sessions.last();
        kit.engine.raiseSession(call, rtc::SessionState::InProgress);
        kit.engine.raiseSession(call, rtc::SessionState::Connected);
        kit.engine.deliver();
        call->line.known = true;
        call->line.rating = 4.4F;
        kit.phone->tick();
    }
    w.hoverGroup()->pointerMoved(w.button(QStringLiteral("Picture8")), QPoint(10, 10));

    QTimer::singleShot(300, [&] {
        const qreal ratio = w.devicePixelRatioF();
        QImage shot(w.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        shot.setDevicePixelRatio(ratio);
        shot.fill(Qt::transparent);
        {
            QPainter p(&shot);
            w.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        // What lies outside the window's outline is not part of it.
        const QRegion outline = w.mask().isEmpty() ? QRegion(w.rect()) : w.mask();
        for (int y = 0; y < shot.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(shot.scanLine(y));
            for (int x = 0; x < shot.width(); ++x)
                if (!outline.contains(QPoint(static_cast<int>(x / ratio), static_cast<int>(y / ratio))))
                    line[x] = 0;
        }
        const QRect box = outline.boundingRect();
        const bool ok = shot.copy(QRect(box.topLeft() * ratio, box.size() * ratio)).save(out);
        app.exit(ok ? 0 : 1);
    });
    return app.exec();
}
