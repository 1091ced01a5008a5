#include "StartupCheck.h"

#include "DescriptorReserve.h"
#include "DisplayProbe.h"
#include "DisplaySettings.h"
#include "PaintWithoutDescriptors.h"
#include "SessionBus.h"
#include "ThreadStart.h"

#include <QThread>

StartupCheck::Prepared StartupCheck::Prepare()
{
    Prepared prepared;
    prepared.descriptorsFree = DescriptorReserve::RaiseLimit(kDescriptorsToStart);
    PaintWithoutDescriptors();
    ChooseSessionBus();
    return prepared;
}

std::optional<std::string> StartupCheck::Refusal(const DisplaySettings& display, const Prepared& prepared,
                                                 XDisplayProbe& x)
{
    if (std::string missing = display.Missing(); !missing.empty())
        return missing;
    if (!prepared.descriptorsFree)
        return "Quirlex cannot start: too few file descriptors are free";
    // The toolkit's threads (events from X, the bus, the paint pool) and the one that asks
    // for real-time priority: with too little memory for them, start-up would wait for ever.
    if (!ThreadsCanStart(QThread::idealThreadCount() + kThreadsBesidesThePool, kMemoryBesideTheThreads))
        return kNoMemory;
    const auto xAnswers = [&x](const std::string& name) { return x.Answers(name); };
    if (std::string unreachable = display.Unreachable(xAnswers, WaylandDisplayAnswers); !unreachable.empty())
        return unreachable;
    return std::nullopt;
}
