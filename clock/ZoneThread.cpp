#include "ZoneThread.h"

#include <pthread.h>
#include <sched.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

struct ZoneThread::State {
    std::shared_ptr<ZoneSystem> system;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable looked;
    std::shared_ptr<const ZoneRules> zone = std::make_shared<const ZoneRules>(ZoneRules::Utc());
    std::string problem = "the time zone was not read in time";
    std::uint64_t asked = 1;  // the first look
    std::uint64_t done = 0;
    std::uint64_t finished = 0;  // asked for or not
    std::optional<std::chrono::milliseconds> idleLook;
    bool looking = false;
    bool stop = false;
    std::thread thread;

    void Run()
    {
        // Normal scheduling, whatever the thread was started with (chrt -f): its reads may take
        // long, and a real-time thread that runs long is killed.
        sched_param normal{};
        const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
        if (policy == SCHED_FIFO || policy == SCHED_RR || policy == SCHED_DEADLINE)
            sched_setscheduler(0, SCHED_OTHER, &normal);
        pthread_setname_np(pthread_self(), "ZoneWatch");

        std::optional<ZoneWatch> watch;
        std::unique_lock lock(mutex);
        for (;;) {
            const auto due = [this] { return stop || asked > done; };
            if (idleLook)
                wake.wait_for(lock, *idleLook, due);
            else
                wake.wait(lock, due);
            if (stop)
                break;
            const std::uint64_t target = asked;
            looking = true;
            lock.unlock();
            if (watch)
                watch->Refresh();
            else
                watch.emplace(*system);
            lock.lock();
            zone = watch->Zone();
            problem = watch->Problem();
            done = target;
            ++finished;
            looking = false;
            looked.notify_all();
        }
    }
};

ZoneThread::ZoneThread(std::shared_ptr<ZoneSystem> system, std::chrono::milliseconds firstLookPatience,
                       std::optional<std::chrono::milliseconds> idleLook)
    : state_(std::make_shared<State>())
{
    state_->system = std::move(system);
    state_->idleLook = idleLook;
    try {
        // The thread holds the state, and with it the system, as long as it runs.
        state_->thread = std::thread([state = state_] { state->Run(); });
    } catch (const std::system_error&) {
        state_->problem = "the time zone cannot be watched: no thread can be had";
        return;
    }
    std::unique_lock lock(state_->mutex);
    state_->looked.wait_for(lock, firstLookPatience, [this] { return state_->done > 0; });
}

ZoneThread::~ZoneThread()
{
    if (!state_->thread.joinable())
        return;
    std::unique_lock lock(state_->mutex);
    state_->stop = true;
    // Idle, the thread sees the stop as soon as it has the lock; a look that hangs in the file
    // system is not waited for.
    const bool looking = state_->looking;
    state_->wake.notify_one();
    lock.unlock();
    if (looking)
        state_->thread.detach();
    else
        state_->thread.join();
}

std::shared_ptr<const ZoneRules> ZoneThread::Current(std::chrono::milliseconds patience)
{
    std::unique_lock lock(state_->mutex);
    if (!state_->thread.joinable())
        return state_->zone;
    const std::uint64_t target = ++state_->asked;
    if (state_->looking)
        return state_->zone;  // the look after this one brings any change
    state_->wake.notify_one();
    state_->looked.wait_for(lock, patience, [&] { return state_->done >= target; });
    return state_->zone;
}

std::string ZoneThread::Problem()
{
    std::lock_guard lock(state_->mutex);
    return state_->problem;
}

std::uint64_t ZoneThread::Looks()
{
    std::lock_guard lock(state_->mutex);
    return state_->finished;
}
