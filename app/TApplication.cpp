#include "TApplication.h"

#include "Accessibility.h"
#include "ErrorBox.h"
#include "QtInternalsCheck.h"
#include "Quirlex_Unit1.h"
#include "RealtimePriority.h"
#include "TerminationSignals.h"
#include "ThreadStart.h"
#include "TimeFormat.h"
#include "WarmUp.h"

#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <clocale>
#include <memory>
#include <new>
#include <utility>

TApplication::TApplication(int& argc, char** argv, ZoneVariables zone)
    : QApplication(argc, argv)
    , title_(ApplicationTitle(QString::fromLocal8Bit(argc > 0 ? argv[0] : "")))
    , clock_(std::move(zone))
{
    // Ties our windows to the installed desktop entry (its icon and name in docks and panels).
    setDesktopFileName(QStringLiteral(QUIRLEX_APP_ID));
    // On X11 the window manager takes the icon from the window itself: the installed theme's
    // where there is one, else the copy built in.
    setWindowIcon(
        QIcon::fromTheme(QStringLiteral(QUIRLEX_APP_ID), QIcon(QStringLiteral(":/icons/" QUIRLEX_APP_ID ".png"))));
    InstallAccessibility();
    // With the descriptors they need, before any can run out.
    StartEveryThread(*QThreadPool::globalInstance());
    FillMemoryReserve();
}

void TApplication::FillMemoryReserve()
{
    constexpr std::size_t kMemoryReserveBytes = 1 << 20;
    if (!memoryReserve_)
        memoryReserve_.reset(new (std::nothrow) char[kMemoryReserveBytes]);
}

bool TApplication::HoldsMemoryReserve() const
{
    return memoryReserve_ != nullptr;
}

TApplication::~TApplication() = default;

void TApplication::Initialize()
{
    // The log's time text follows the user's locale.
    std::setlocale(LC_ALL, "");
    // A session that ends, or Ctrl+C, closes the program the way its close box does.
    // Every event loop ends with it, an error box's as well.
    terminationSignals_ = new TerminationSignals(this, [this] {
        if (mainForm_)
            mainForm_->close();
        QCoreApplication::exit(0);
    });
}

TForm1& TApplication::CreateForm()
{
    mainForm_ = std::make_unique<TForm1>(counter_, clock_, TimeFormat::FromCurrentLocale());
    mainForm_->SetErrorReporter(this);
    InputOrder* const input = &mainForm_->Input();
    bridgeGiveUps_ = std::make_unique<BridgeGiveUps>([input] { input->BridgeGivingUp(); });
    return *mainForm_;
}

int TApplication::Run()
{
    if (mainForm_) {
        mainForm_->show();
        WarmUp(mainForm_->font());
        // The button's area is what the first trial repaints with its caption.
        WarmUpRepaints(*mainForm_->btn2);
    }
    CheckQtInternals(mainForm_ ? mainForm_->windowHandle() : nullptr);
    // Once the loop runs and the window is up: the answer may come later, the window works
    // meanwhile.
    QTimer::singleShot(0, this, &RealtimePriority::Request);
    return LoopRecoveringFromErrors();
}

int TApplication::LoopRecoveringFromErrors()
{
    for (;;) {
        // notify() catches what a handler throws; this is for what the loop itself throws
        // between events (an allocation that fails): reported, and the loop goes on with the
        // window and its log, unless the window was closed meanwhile.
        try {
            return exec();
        } catch (const std::exception& error) {
            ReportError(error);
        }
        if (!mainForm_ || !mainForm_->isVisible())
            return 0;
    }
}

void TApplication::ReportError(const std::exception& error)
{
    // The error may be that no descriptor or no memory is left: let the box have ours.
    reserve_.Release();
    memoryReserve_.reset();
    QMessageBox box(QMessageBox::Critical, title_, ErrorBoxText(QString::fromLocal8Bit(error.what())), QMessageBox::Ok,
                    activeWindow());
    box.exec();
    reserve_.Refill();
    FillMemoryReserve();
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    // The window's handlers report their own errors; this only keeps anything else from
    // unwinding through the event loop.
    try {
        // Here a key from the platform first reaches the program, on X11 and Wayland alike:
        // before any event filter, such as the one assistive technology holds keys up in.
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && event->spontaneous() &&
            mainForm_ && receiver == mainForm_->windowHandle()) {
            InputOrder& input = mainForm_->Input();
            const InputOrder::Delivery outer = input.Arrive(*static_cast<QKeyEvent*>(event));
            const bool result = QApplication::notify(receiver, event);
            input.Delivered(outer);
            return result;
        }
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ReportError(error);
    } catch (...) {
        ReportError(std::runtime_error("Unknown error"));
    }
    return false;
}
