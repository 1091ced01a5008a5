#pragma once

#include "DescriptorReserve.h"
#include "Errors.h"
#include "Clocks.h"

#include <QApplication>

#include <memory>

class QAccessibleInterface;
class TForm1;
class TerminationSignals;

// The application object: brings up the toolkit, owns the main window, runs the event loop,
// and shows any error that escapes an event handler in its error box, after which the loop
// goes on.
class TApplication final : public QApplication, public ErrorReporter {
    Q_OBJECT

public:
    // Free descriptors the program needs to start: it runs with about 20 open.
    static constexpr int kDescriptorsToStart = 32;
    // Threads the program starts besides Qt's pool: X events, the bus, real-time priority, the
    // zone watch.
    static constexpr int kThreadsBesidesThePool = 4;

    // The zone from the variables as the process was given them.
    TApplication(int& argc, char** argv, ZoneVariables zone = ZoneVariables::FromProcess());
    ~TApplication() override;

    void Initialize();
    // Creates the main window on the system's counter and clock, with the time format of
    // the locale Initialize has set.
    TForm1& CreateForm();
    // Shows the main window and processes events until it closes; returns the exit status.
    int Run();
    // The event loop of Run, the window's errors reported in the error box.
    int ProcessEvents();
    // False while the error box has the memory held back for it.
    bool HoldsMemoryReserve() const;

    // Hands out the application's accessible interface.
    static QAccessibleInterface* AccessibleFactory(const QString& key, QObject* object);

    QString Title() const { return title_; }

    void ReportError(const std::exception& error) override;
    bool notify(QObject* receiver, QEvent* event) override;

private:
    static void StartPaintThreads();
    void FillMemoryReserve();

    QString title_;
    // What the window is built on: they outlive it.
    SteadyCounter counter_;
    SystemClock clock_;
    std::unique_ptr<TForm1> mainForm_;
    TerminationSignals* terminationSignals_ = nullptr;
    DescriptorReserve reserve_{4};
    // Memory held back the same way: the box for an allocation that failed needs some.
    std::unique_ptr<char[]> memoryReserve_;
};
