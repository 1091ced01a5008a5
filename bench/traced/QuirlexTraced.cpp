// The program as the benchmark runs it: the same application and window, with the timing
// trace watching the trials. With --baseline the window instead takes Qt's default timer and
// its signal is painted whenever the event loop gets round to it, the usual Qt way the
// benchmark compares against. With --no-frame-lock the green is not aligned to the display's
// frames; with --drive N the program runs N trials by itself, then closes.
//
//   quirlex-traced [--baseline] [--no-frame-lock] [--drive N]
#include "BaselinePanel.h"
#include "QtTimerEngine.h"
#include "Quirlex_Unit1.h"
#include "StartQuirlex.h"
#include "TrialDriver.h"
#include "TrialTrace.h"

#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    bool baseline = false;
    bool frameLock = true;
    int drive = 0;
    for (int i = 1; i < argc; ++i) {
        baseline |= std::strcmp(argv[i], "--baseline") == 0;
        frameLock &= std::strcmp(argv[i], "--no-frame-lock") != 0;
        if (std::strcmp(argv[i], "--drive") == 0 && i + 1 < argc)
            drive = std::atoi(argv[i + 1]);
    }

    // The program's own start-up, so that what is measured starts and paints as it does.
    return StartQuirlex(argc, argv, [=](TForm1& form) -> std::unique_ptr<QObject> {
        auto trace = std::make_unique<TrialTrace>(form, frameLock);
        if (drive > 0)
            new TrialDriver(form, drive);
        if (baseline) {
            form.tmr1->SetEngine(std::make_unique<QtTimerEngine>());
            new BaselinePanel(form);
        }
        return trace;
    });
}
