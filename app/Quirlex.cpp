// The program block: bring up the application, create the main window, run until it closes.
#include "DisplaySettings.h"
#include "Quirlex_Unit1.h"
#include "TApplication.h"

#include <cstdio>

int main(int argc, char** argv)
{
    // Before the application object, which aborts when it finds no display.
    if (const std::string missing = DisplaySettings::FromProcess(argc, argv).Missing(); !missing.empty()) {
        std::fprintf(stderr, "%s\n", missing.c_str());
        return 1;
    }
    TApplication Application(argc, argv);
    Application.Initialize();
    Application.CreateForm();
    return Application.Run();
}
