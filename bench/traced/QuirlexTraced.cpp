// The program as the benchmark runs it: the same application and window, with the timing
// trace watching the trials. With --baseline the window instead takes Qt's default timer and
// its signal is painted whenever the event loop gets round to it, the usual Qt way the
// benchmark compares against.
//
//   quirlex-traced [--baseline]
#include "BaselinePanel.h"
#include "QtTimerEngine.h"
#include "Quirlex_Unit1.h"
#include "TApplication.h"
#include "TrialTrace.h"

#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    bool baseline = false;
    for (int i = 1; i < argc; ++i)
        baseline |= std::strcmp(argv[i], "--baseline") == 0;

    TApplication Application(argc, argv);
    Application.Initialize();
    TForm1& form = Application.CreateForm();
    TrialTrace trace(form);
    if (baseline) {
        form.tmr1->SetEngine(std::make_unique<QtTimerEngine>());
        new BaselinePanel(form);
    }
    return Application.Run();
}
