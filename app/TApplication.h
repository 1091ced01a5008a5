#pragma once

#include "BridgeGiveUps.h"
#include "Clocks.h"
#include "DescriptorReserve.h"
#include "Errors.h"
#include "SystemClock.h"

#include <QApplication>

#include <memory>

class TForm1;
class TerminationSignals;

// The application object: brings up the toolkit, owns the main window, runs the event loop,
// and shows any error that escapes an event handler in its error box, after which the loop
// goes on.
class TApplication final : public QApplication, public ErrorReporter {
    Q_OBJECT

public:
    // The zone from the variables as the process was given them.
    TApplication(int& argc, char** argv, ZoneVariables zone = ZoneVariables::FromProcess());
    ~TApplication() override;

    // Sets the locale and has termination signals close the window.
    void Initialize();
    // Creates the main window on the system's counter and clock, with the time format of
    // the locale Initialize has set.
    TForm1& CreateForm();
    // Shows the main window and processes events until it closes; returns the exit status.
    int Run();
    // The event loop of Run, taken up again after an error it threw was reported in the error
    // box; returns the exit status.
    int LoopRecoveringFromErrors();
    // False while the error box has the memory held back for it.
    bool HoldsMemoryReserve() const;

    QString Title() const { return title_; }

    void ReportError(const std::exception& error) override;
    bool notify(QObject* receiver, QEvent* event) override;

private:
    void FillMemoryReserve();

    QString title_;
    // The window's counter and clock, declared before it so that they outlive it.
    SteadyCounter counter_;
    SystemClock clock_;
    std::unique_ptr<TForm1> mainForm_;
    // Tells the window when Qt's accessibility bridge gives up waiting on a key.
    std::unique_ptr<BridgeGiveUps> bridgeGiveUps_;
    TerminationSignals* terminationSignals_ = nullptr;
    // Descriptors held back for the error box: drawing it takes some.
    DescriptorReserve reserve_{4};
    // Memory held back for it too: the box for an allocation that failed needs some.
    std::unique_ptr<char[]> memoryReserve_;
};
