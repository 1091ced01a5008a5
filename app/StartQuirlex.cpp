#include "StartQuirlex.h"

#include "DescriptorReserve.h"
#include "DisplayProbe.h"
#include "DisplaySettings.h"
#include "Quirlex_Unit1.h"
#include "SessionBus.h"
#include "TApplication.h"
#include "ThreadStart.h"

#include <QThread>

#include <cstdio>
#include <memory>
#include <new>
#include <utility>

constexpr const char* kNoMemoryToStart = "Quirlex cannot start: not enough memory\n";

// Measured: below about this much to spare, Qt's own start-up fails on an allocation.
constexpr std::size_t kMemoryBesideTheThreads = 16 << 20;

int StartQuirlex(int argc, char** argv, const PlugIn& plugIn)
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
    DescriptorReserve::PaintWithoutDescriptors();
    ChooseSessionBus();
    ZoneVariables zone = ZoneVariables::FromProcess();
    ZoneVariables::KeepTheCLibraryOffZoneFiles();
    // The toolkit's threads (events from X, the bus, the paint pool) and the one that asks
    // for real-time priority: with too little memory for them, start-up would wait for ever.
    if (!ThreadsCanStart(QThread::idealThreadCount() + TApplication::kThreadsBesidesThePool, kMemoryBesideTheThreads)) {
        std::fputs(kNoMemoryToStart, stderr);
        return 1;
    }
    XDisplayProbe x;
    const auto xAnswers = [&x](const std::string& name) { return x.Answers(name); };
    if (const std::string unreachable = display.Unreachable(xAnswers, WaylandDisplayAnswers); !unreachable.empty()) {
        std::fprintf(stderr, "%s\n", unreachable.c_str());
        return 1;
    }
    try {
        TApplication Application(argc, argv, std::move(zone));
        x.Release();
        Application.Initialize();
        TForm1& form = Application.CreateForm();
        const std::unique_ptr<QObject> plugged = plugIn ? plugIn(form) : nullptr;
        return Application.Run();
    } catch (const std::bad_alloc&) {
        // Before the loop runs there is no window to show an error in.
        std::fputs(kNoMemoryToStart, stderr);
        return 1;
    }
}
