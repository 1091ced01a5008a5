#include "StartQuirlex.h"

#include "DisplayProbe.h"
#include "StartupCheck.h"
#include "TApplication.h"

#include <cstdio>
#include <memory>
#include <new>

int StartQuirlex(int argc, char** argv, const PlugIn& plugIn)
{
    // Before the application object, which aborts when it finds no display.
    XDisplayProbe display;
    if (const std::optional<std::string> refusal = StartupCheck::Refusal(argc, argv, display)) {
        std::fprintf(stderr, "%s\n", refusal->c_str());
        return 1;
    }
    try {
        TApplication Application(argc, argv);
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
