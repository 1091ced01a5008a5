#include "StartQuirlex.h"

#include "CommandLine.h"
#include "DisplayProbe.h"
#include "DisplaySettings.h"
#include "RunTimeLimits.h"
#include "StartupCheck.h"
#include "TApplication.h"

#include <cstdio>
#include <memory>
#include <new>
#include <utility>

int StartQuirlex(int argc, char** argv, const PlugIn& plugIn)
{
    // Before anything runs long at a real-time priority the process was started with.
    RunTimeLimits::GuardInheritedPriority();
    // Answered before anything looks for a display: both work in a terminal without one.
    if (const CommandLineRequest request = RequestFrom(argc, argv); request != CommandLineRequest::Run)
        return Answer(request, stdout, stderr);
    // The zone as given, before any thread runs and before the C library may be kept off it.
    ZoneVariables zone = ZoneVariables::FromProcess();
    ZoneVariables::KeepTheCLibraryOffZoneFiles();
    // Before the application object, which aborts when it finds no display.
    const StartupCheck::Prepared prepared = StartupCheck::Prepare();
    XDisplayProbe display;
    if (const std::optional<std::string> refusal =
            StartupCheck::Refusal(DisplaySettings::FromProcess(argc, argv), prepared, display)) {
        std::fprintf(stderr, "%s\n", refusal->c_str());
        return 1;
    }
    try {
        TApplication Application(argc, argv, std::move(zone));
        display.Release();
        Application.Initialize();
        TForm1& form = Application.CreateForm();
        const std::unique_ptr<QObject> plugged = plugIn ? plugIn(form) : nullptr;
        return Application.Run();
    } catch (const std::bad_alloc&) {
        // Before the loop runs there is no window to show an error in.
        std::fprintf(stderr, "%s\n", StartupCheck::kNoMemory);
        return 1;
    }
}
