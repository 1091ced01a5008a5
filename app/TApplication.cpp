#include "TApplication.h"

#include "ApplicationTitle.h"
#include "Quirlex_Unit1.h"
#include "RealtimePriority.h"
#include "ResultAnnouncer.h"
#include "TMemo.h"
#include "TPanel.h"
#include "TSpeedButton.h"
#include "TerminationSignals.h"
#include "TimeFormat.h"
#include "WarmUp.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

namespace {

// The program as assistive technology lists it: by its name, described in words rather than
// by Qt's default, the path of the executable.
class TApplicationAccessible final : public QAccessibleApplication {
public:
    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return QStringLiteral("Quirlex");
        case QAccessible::Description:
            // As the desktop entry describes the program.
            return QStringLiteral(QUIRLEX_APP_COMMENT);
        default:
            return QAccessibleApplication::text(t);
        }
    }
};

}  // namespace

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
    , title_(ApplicationTitle(QString::fromLocal8Bit(argc > 0 ? argv[0] : "")))
{
    // Ties our windows to the installed desktop entry (its icon and name in docks and panels).
    setDesktopFileName(QStringLiteral(QUIRLEX_APP_ID));
    // On X11 the window manager takes the icon from the window itself: the installed theme's
    // where there is one, else the copy built in.
    setWindowIcon(
        QIcon::fromTheme(QStringLiteral(QUIRLEX_APP_ID), QIcon(QStringLiteral(":/icons/" QUIRLEX_APP_ID ".png"))));
    // Once for the program: what assistive technology is told each of our classes is.
    QAccessible::installFactory(AccessibleFactory);
    QAccessible::installFactory(TForm1::AccessibleFactory);
    QAccessible::installFactory(TPanel::AccessibleFactory);
    QAccessible::installFactory(TSpeedButton::AccessibleFactory);
    QAccessible::installFactory(TMemo::AccessibleFactory);
    QAccessible::installFactory(ResultAnnouncer::AccessibleFactory);
    StartPaintThreads();
    FillMemoryReserve();
}

void TApplication::StartPaintThreads()
{
    // Qt scales and converts large images on its global pool, and a pool thread started once
    // the descriptors have run out aborts in its event dispatcher: all are started now, with
    // the descriptors they need, and kept.
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    struct Gate {
        std::mutex mutex;
        std::condition_variable arrival;
        int arrived = 0;
    };
    const auto gate = std::make_shared<Gate>();
    const int count = pool->maxThreadCount();
    for (int i = 0; i < count; ++i) {
        pool->start([gate, count] {
            // Each keeps its thread until all have one, or one thread would run them all; not
            // for ever, should a thread not start.
            std::unique_lock lock(gate->mutex);
            ++gate->arrived;
            gate->arrival.notify_all();
            gate->arrival.wait_for(lock, std::chrono::seconds(1), [&] { return gate->arrived == count; });
        });
    }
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

QAccessibleInterface* TApplication::AccessibleFactory(const QString&, QObject* object)
{
    if (object == qApp && qobject_cast<TApplication*>(object))
        return new TApplicationAccessible;
    return nullptr;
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
    return *mainForm_;
}

int TApplication::Run()
{
    if (mainForm_) {
        mainForm_->show();
        WarmUp(mainForm_->font());
    }
    // Once the loop runs and the window is up: the answer may come later, the window works
    // meanwhile.
    QTimer::singleShot(0, this, &RealtimePriority::Request);
    return ProcessEvents();
}

int TApplication::ProcessEvents()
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
            return mainForm_->PlatformKey(*static_cast<QKeyEvent*>(event),
                                          [&] { return QApplication::notify(receiver, event); });
        }
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ReportError(error);
    } catch (...) {
        ReportError(std::runtime_error("Unknown error"));
    }
    return false;
}
