#include "StartupCheck.h"

#include "DescriptorReserve.h"
#include "DisplayProbe.h"
#include "DisplaySettings.h"
#include "SessionBus.h"
#include "ThreadStart.h"

#include <QThread>

std::optional<std::string> StartupCheck::Refusal(int argc, char** argv, XDisplayProbe& x)
{
    const DisplaySettings display = DisplaySettings::FromProcess(argc, argv);
    if (std::string missing = display.Missing(); !missing.empty())
        return missing;
    if (!DescriptorReserve::RaiseLimit(kDescriptorsToStart))
        return "Quirlex cannot start: too few file descriptors are free";
    PaintWithoutSharedMemory();
    ChooseSessionBus();
    // The toolkit's threads (events from X, the bus, the paint pool) and the one that asks
    // for real-time priority: with too little memory for them, start-up would wait for ever.
    if (!ThreadsCanStart(QThread::idealThreadCount() + kThreadsBesidesThePool, kMemoryBesideTheThreads))
        return kNoMemory;
    const auto xAnswers = [&x](const std::string& name) { return x.Answers(name); };
    if (std::string unreachable = display.Unreachable(xAnswers, WaylandDisplayAnswers); !unreachable.empty())
        return unreachable;
    return std::nullopt;
}
