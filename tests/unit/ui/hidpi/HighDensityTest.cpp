// The window at the screen density QT_SCALE_FACTOR gives (1, 1.25, 1.5, 2), offscreen, or
// with QUIRLEX_HIDPI_X11=1 on a private X server, where the panel's direct fill shows too.
#include "Quirlex_Unit1.h"
#include "SystemClock.h"
#include "XvfbServer.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

qreal Factor()
{
    const char* factor = std::getenv("QT_SCALE_FACTOR");
    return factor ? std::atof(factor) : 1.0;
}

// What a device pixel is: light or dark bevel, or the fill.
enum class Shade { Light, Dark, Fill };

}  // namespace

class HighDensityTest : public QObject {
    Q_OBJECT

    SteadyCounter counter;
    SystemClock clock;
    std::unique_ptr<TForm1> form;

    TPanel* Panel(const QString& name) const { return name == "pnl1" ? form->pnl1 : form->pnl2; }

    // Every pixel of the panel's outermost ring is bevel, light on top and left, dark on the
    // bottom and right (which win the two corners they share), and the ring inside it is fill.
    static void CheckBevel(const QRect& r, const std::function<QColor(int, int)>& pixel, const QPalette& palette,
                           const QColor& fill)
    {
        const auto expect = [&](int x, int y, Shade shade) {
            const QColor want = shade == Shade::Light  ? palette.color(QPalette::Light)
                                : shade == Shade::Dark ? palette.color(QPalette::Dark)
                                                       : fill;
            // As 8-bit RGB: the palette's shades carry finer channels than a pixel.
            const bool same = pixel(x, y).rgb() == want.rgb();
            if (!same)
                QTest::qFail(
                    qPrintable(
                        QStringLiteral("pixel %1,%2 is %3, not %4").arg(x).arg(y).arg(pixel(x, y).name(), want.name())),
                    __FILE__, __LINE__);
            return same;
        };
        for (int x = r.left(); x <= r.right(); ++x) {
            if (!expect(x, r.top(), x == r.right() ? Shade::Dark : Shade::Light) || !expect(x, r.bottom(), Shade::Dark))
                return;
            if (x > r.left() + 1 && x < r.right() - 1 && !expect(x, r.top() + 1, Shade::Fill))
                return;
        }
        for (int y = r.top(); y <= r.bottom(); ++y) {
            if (!expect(r.left(), y, y == r.bottom() ? Shade::Dark : Shade::Light) ||
                !expect(r.right(), y, Shade::Dark))
                return;
            if (y > r.top() + 1 && y < r.bottom() - 1 &&
                (!expect(r.left() + 1, y, Shade::Fill) || !expect(r.right() - 1, y, Shade::Fill)))
                return;
        }
        for (int x = r.left() + 1; x < r.right(); ++x)
            if (!expect(x, r.bottom() - 1, Shade::Fill))
                return;
    }

private slots:
    void init()
    {
        form = std::make_unique<TForm1>(counter, clock, TimeFormat{});
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    void cleanup() { form.reset(); }

    void keepsLogicalSizesAndDrawsAtFullResolution()
    {
        const qreal factor = Factor();
        QCOMPARE(form->devicePixelRatioF(), factor);
        QCOMPARE(form->size(), QSize(826, 350));
        QCOMPARE(form->pnl2->geometry(), QRect(0, 0, 197, 350));
        QCOMPARE(form->pnl1->geometry(), QRect(197, 0, 629, 350));
        QCOMPARE(form->btn2->geometry(), QRect(8, 8, 177, 57));
        QCOMPARE(form->mmo1->geometry(), QRect(10, 72, 175, 249));

        // Rendered at device resolution, not scaled up from a logical-size picture.
        const QImage image = form->grab().toImage();
        QCOMPARE(image.size(), QSize(qRound(826 * factor), qRound(350 * factor)));
        QCOMPARE(image.devicePixelRatio(), factor);
        // The two panels meet without a gap or overlap.
        QCOMPARE(TPanel::DeviceRect(*form->pnl2).right() + 1, TPanel::DeviceRect(*form->pnl1).left());
    }

    void bevelOnTheEdge_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<bool>("armed");
        QTest::newRow("signal, silver") << "pnl1" << false;
        QTest::newRow("signal, red") << "pnl1" << true;
        QTest::newRow("column") << "pnl2" << false;
    }

    // One device pixel wide, on the panel's outermost pixels, at any density.
    void bevelOnTheEdge()
    {
        QFETCH(QString, panel);
        QFETCH(bool, armed);
        if (armed) {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(form->windowHandle(), &enter);
        }
        TPanel* p = Panel(panel);
        const QImage image = form->grab().toImage();
        const QRect r = TPanel::DeviceRect(*p);
        QVERIFY(QRect(QPoint(0, 0), image.size()).contains(r));
        const TColor c = p->Color();
        CheckBevel(
            r, [&](int x, int y) { return image.pixelColor(x, y); }, p->palette(), QColor(c.r, c.g, c.b));
    }

    // The X server fills the signal before any repaint: only inside the bevel, never on it.
    void xServerFillStaysInsideTheBevel()
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection())
            QSKIP("needs X11 (QUIRLEX_HIDPI_X11=1)");
        // The whole frame drawn and sent to the window now; from here on no event is handled,
        // so no repaint can follow the fill.
        form->repaint();
        form->pnl1->SetColor(clRed);

        xcb_connection_t* connection = x11->connection();
        const QRect r = TPanel::DeviceRect(*form->pnl1);
        // On the same connection, so the server has carried out the fill before it answers.
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_window_t>(form->winId()),
                          static_cast<std::int16_t>(r.x()), static_cast<std::int16_t>(r.y()),
                          static_cast<std::uint16_t>(r.width()), static_cast<std::uint16_t>(r.height()), ~0u),
            nullptr);
        QVERIFY(reply);
        const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> owned(reply, &std::free);
        QCOMPARE(reply->depth, 24);
        const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
        const auto pixel = [&](int x, int y) {
            return QColor::fromRgb(data[(y - r.y()) * r.width() + (x - r.x())] & 0xFFFFFFu);
        };
        CheckBevel(r, pixel, form->pnl1->palette(), QColor(255, 0, 0));
        // The whole inside is red already.
        for (int y = r.top() + 1; y < r.bottom(); ++y)
            for (int x = r.left() + 1; x < r.right(); ++x)
                if (pixel(x, y) != QColor(255, 0, 0))
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 inside the bevel is not red").arg(x).arg(y)));
    }
};

int main(int argc, char** argv)
{
    std::unique_ptr<XvfbServer> server;
    if (std::getenv("QUIRLEX_HIDPI_X11")) {
        server = std::make_unique<XvfbServer>(1920, 1080);  // sets DISPLAY
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    QApplication app(argc, argv);
    HighDensityTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "HighDensityTest.moc"
