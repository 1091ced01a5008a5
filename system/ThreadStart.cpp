#include "ThreadStart.h"

#include <QThreadPool>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

void* WaitAtGate(void* gate)
{
    static_cast<std::latch*>(gate)->wait();
    return nullptr;
}

}  // namespace

bool ThreadsCanStart(int count, std::size_t headroom)
{
    // Qt does not survive every allocation that fails while it starts: some room beside the
    // threads. Reserved, not touched.
    const std::unique_ptr<char[]> room(new (std::nothrow) char[headroom]);
    if (!room)
        return false;
    // All held until the last has started, so that their stacks are all mapped at once.
    std::latch gate(1);
    std::vector<pthread_t> started;
    started.reserve(count);
    for (int i = 0; i < count; ++i) {
        pthread_t thread;
        // Default attributes, as the toolkit's threads have: the stack size of the limit.
        if (pthread_create(&thread, nullptr, WaitAtGate, &gate) != 0)
            break;
        started.push_back(thread);
    }
    gate.count_down();
    for (pthread_t thread : started)
        pthread_join(thread, nullptr);
    return static_cast<int>(started.size()) == count;
}

void StartEveryThread(QThreadPool& pool)
{
    pool.setExpiryTimeout(-1);
    struct Gate {
        std::mutex mutex;
        std::condition_variable arrival;
        int arrived = 0;
    };
    const auto gate = std::make_shared<Gate>();
    const int count = pool.maxThreadCount();
    for (int i = 0; i < count; ++i) {
        pool.start([gate, count] {
            // Each keeps its thread until all have one, or one thread would run them all; not
            // for ever, should a thread not start.
            std::unique_lock lock(gate->mutex);
            ++gate->arrived;
            gate->arrival.notify_all();
            gate->arrival.wait_for(lock, std::chrono::seconds(1), [&] { return gate->arrived == count; });
        });
    }
}
