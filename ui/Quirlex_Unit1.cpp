#include "Quirlex_Unit1.h"

#include "VirtualKey.h"
#include "WindowPlacement.h"

#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QRect>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace {

// The window's layout in client pixels, for the 8-point font: the column on the left with
// the start button over the log, the signal panel filling the rest.
constexpr QSize kClient(826, 350);
constexpr int kColumnWidth = 197;
constexpr QRect kButton(8, 8, 177, 57);  // in the column
constexpr QRect kLog(10, 72, 175, 249);  // in the column
// The smallest client area still shows the whole button and log, with the column's own
// margin below the log, and enough of the signal to see its colour.
constexpr int kColumnMargin = 8;
constexpr int kMinimumSignalWidth = 100;
constexpr QSize kMinimumClient(kColumnWidth + kMinimumSignalWidth, kLog.y() + kLog.height() + kColumnMargin);

}  // namespace

TForm1::TForm1(PerformanceCounter& counter, WallClock& clock, TimeFormat timeFormat)
    : QWidget(nullptr)
    , controller_(*this, counter, clock, std::move(timeFormat))
    , input_(
          counter, [this](const QKeyEvent& event, std::optional<std::int64_t> arrival) { KeyDownFrom(event, arrival); },
          [this](const InputOrder::Press& press, std::optional<std::int64_t> arrival) {
              MouseDownFrom(press, arrival);
          })
{
    setWindowTitle(QStringLiteral("Quirlex"));
    // The desktop's own typeface at 8 points, the size the layout's positions are set for:
    // at larger sizes a result line no longer fits the log's width.
    QFont smallFont = font();
    smallFont.setPointSize(8);
    setFont(smallFont);

    // A status bar, not an indicator: screen readers know the one and not the other.
    pnl1 = new TPanel(this, QAccessible::StatusBar);
    pnl1->setAccessibleName(QStringLiteral("Signal"));
    SetSignalColor(clSilver);

    tmr1 = new TTimer(this);
    tmr1->SetEnabled(false);
    // The green waits for the moment of the frame at which its commit reaches the screen soonest.
    tmr1->SetAlignment(pnl1->Frames());

    pnl2 = new TPanel(this, QAccessible::Pane);
    pnl2->setAccessibleName(QStringLiteral("Controls"));

    btn2 = new TSpeedButton(pnl2);
    btn2->setGeometry(kButton);
    btn2->SetCaption(QString::fromLatin1(TrialController::kStartCaption));
    btn2->setAccessibleDescription(
        QStringLiteral("Starts a trial, and responds to the signal. Enter and F5 do the same."));

    mmo1 = new TMemo(pnl2);
    mmo1->setGeometry(kLog);
    mmo1->setAccessibleName(QStringLiteral("Results"));

    announcer_ = new ResultAnnouncer(this);

    setMinimumSize(kMinimumClient);
    resize(kClient);
    Centre();

    connect(tmr1, &TTimer::OnTimer, this, [this] { Guarded([this] { tmr1Timer(); }); });
    btn2->SetOnMouseDown([this](Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint position) {
        input_.MousePressed({button, shift, position});
    });

    // Key preview: the native window sees each key press once, before any widget does.
    create();
    windowHandle()->installEventFilter(this);

    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::FormCreate()
{
    controller_.FormCreate();
}

void TForm1::tmr1Timer()
{
    controller_.tmr1Timer();
}

void TForm1::btn2MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, QPoint)
{
    ToggleTrial();
}

void TForm1::FormKeyDown(std::uint16_t& key, Qt::KeyboardModifiers)
{
    if (key == VK_F5 || key == VK_RETURN)
        ToggleTrial();
}

void TForm1::ToggleTrial()
{
    const bool ending = btn2->Tag == TrialController::kArmed;
    if (inputArrival_)
        controller_.ToggleTrialFrom(*inputArrival_);
    else
        controller_.ToggleTrial();
    if (ending)
        emit TrialEnded(controller_.GreenCount(), controller_.ResponseCount());
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // A window manager tells the frame only once it has framed the window, before it shows
    // it: then the whole window is centred, once; afterwards it stays where the user puts it.
    if (watched == windowHandle() && !framedCentred_ && event->type() == QEvent::Expose &&
        !windowHandle()->frameMargins().isNull()) {
        framedCentred_ = true;
        Centre();
    }
    if (watched == windowHandle() && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
        input_.KeyReached(*static_cast<QKeyEvent*>(event));
    // Never consumed: the focused control still gets the key.
    return false;
}

void TForm1::KeyDownFrom(const QKeyEvent& event, std::optional<std::int64_t> arrival)
{
    std::uint16_t key = VirtualKeyFromQt(event.key());
    const Qt::KeyboardModifiers shift = event.modifiers();
    inputArrival_ = arrival;
    Guarded([&] { FormKeyDown(key, shift); });
    inputArrival_.reset();
}

void TForm1::MouseDownFrom(const InputOrder::Press& press, std::optional<std::int64_t> arrival)
{
    inputArrival_ = arrival;
    Guarded([&] { btn2MouseDown(press.button, press.shift, press.position); });
    inputArrival_.reset();
}

void TForm1::Centre()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    // At a scale Qt rounds the frame and the screen to the window's own, larger pixels: a
    // pixel's leeway on each side keeps a fitted window's frame on the screen all the same.
    // Shrunk on both sides, the area keeps its centre.
    QRect area = screen->availableGeometry();
    if (devicePixelRatioF() != 1.0)
        area = area.marginsRemoved(QMargins(1, 1, 1, 1));
    // Placed by its inside: Qt hands that position to the window manager as it stands.
    setGeometry(PlacedInside(area, frame, size(), minimumSize()));
}

void TForm1::resizeEvent(QResizeEvent*)
{
    pnl2->setGeometry(0, 0, kColumnWidth, height());
    pnl1->setGeometry(kColumnWidth, 0, width() - kColumnWidth, height());
}

template <typename Handler> void TForm1::Guarded(Handler&& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        if (errorReporter_)
            errorReporter_->ReportError(error);
        else
            qWarning("%s", error.what());
    }
}

void TForm1::SetSignalColor(TColor color)
{
    pnl1->SetColor(color);
    emit SignalShown(color);
    // After the colour is on its way: a screen reader can tell what the signal says.
    pnl1->setAccessibleDescription(color == clRed     ? QStringLiteral("Red: wait for green")
                                   : color == clGreen ? QStringLiteral("Green: respond now")
                                                      : QStringLiteral("Silver: no trial running"));
}

void TForm1::SetCaption(const std::string& caption)
{
    btn2->SetCaption(QString::fromStdString(caption));
}

std::int32_t TForm1::Tag() const
{
    return btn2->Tag;
}

void TForm1::SetTag(std::int32_t tag)
{
    btn2->Tag = tag;
}

void TForm1::SetTimerInterval(std::uint32_t milliseconds)
{
    tmr1->SetInterval(milliseconds);
}

void TForm1::SetTimerEnabled(bool enabled)
{
    tmr1->SetEnabled(enabled);
}

void TForm1::AppendLine(const std::string& line)
{
    // The controller's lines are UTF-8 in every locale.
    const QString text = QString::fromUtf8(line);
    mmo1->AppendLine(text);
    announcer_->Announce(text);
}
