// The program as the benchmark runs it: the same application and window, with the timing
// trace watching the trials. With --baseline the window instead takes Qt's default timer and
// its signal is painted whenever the event loop gets round to it, the usual Qt way the
// benchmark compares against.
//
//   quirlex-traced [--baseline]
#include "BaselinePanel.h"
#include "QtTimerEngine.h"
#include "Quirlex_Unit1.h"
#include "StartQuirlex.h"
#include "TrialTrace.h"

#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    bool baseline = false;
    for (int i = 1; i < argc; ++i)
        baseline |= std::strcmp(argv[i], "--baseline") == 0;

    // The program's own start-up, so that what is measured starts and paints as it does.
    return StartQuirlex(argc, argv, [baseline](TForm1& form) -> std::unique_ptr<QObject> {
        auto trace = std::make_unique<TrialTrace>(form);
        if (baseline) {
            form.tmr1->SetEngine(std::make_unique<QtTimerEngine>());
            new BaselinePanel(form);
        }
        return trace;
    });
}
