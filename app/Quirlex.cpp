// The program block: bring up the application, create the main window, run until it closes.
#include "DescriptorReserve.h"
#include "DisplayProbe.h"
#include "DisplaySettings.h"
#include "Quirlex_Unit1.h"
#include "SessionBus.h"
#include "TApplication.h"

#include <cstdio>

int main(int argc, char** argv)
{
    // Before the application object, which aborts when it finds no display.
    const DisplaySettings display = DisplaySettings::FromProcess(argc, argv);
    if (const std::string missing = display.Missing(); !missing.empty()) {
        std::fprintf(stderr, "%s\n", missing.c_str());
        return 1;
    }
    if (!DescriptorReserve::RaiseLimit(TApplication::kDescriptorsToStart)) {
        std::fputs("Quirlex cannot start: too few file descriptors are free\n", stderr);
        return 1;
    }
    ChooseSessionBus();
    XDisplayProbe x;
    const auto xAnswers = [&x](const std::string& name) { return x.Answers(name); };
    if (const std::string unreachable = display.Unreachable(xAnswers, WaylandDisplayAnswers); !unreachable.empty()) {
        std::fprintf(stderr, "%s\n", unreachable.c_str());
        return 1;
    }
    TApplication Application(argc, argv);
    x.Release();
    Application.Initialize();
    Application.CreateForm();
    return Application.Run();
}
