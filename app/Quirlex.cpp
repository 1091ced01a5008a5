// The program block: bring up the application, create the main window, run until it closes.
#include "DescriptorReserve.h"
#include "DisplaySettings.h"
#include "Quirlex_Unit1.h"
#include "SessionBus.h"
#include "TApplication.h"

#include <cstdio>

int main(int argc, char** argv)
{
    // Before the application object, which aborts when it finds no display.
    if (const std::string missing = DisplaySettings::FromProcess(argc, argv).Missing(); !missing.empty()) {
        std::fprintf(stderr, "%s\n", missing.c_str());
        return 1;
    }
    if (!DescriptorReserve::RaiseLimit(TApplication::kDescriptorsToStart)) {
        std::fputs("Quirlex cannot start: too few file descriptors are free\n", stderr);
        return 1;
    }
    ChooseSessionBus();
    TApplication Application(argc, argv);
    Application.Initialize();
    Application.CreateForm();
    return Application.Run();
}
