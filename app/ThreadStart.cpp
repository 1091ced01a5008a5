#include "ThreadStart.h"

#include <pthread.h>

#include <condition_variable>
#include <memory>
#include <new>
#include <mutex>
#include <vector>

namespace {

struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

void* WaitAtGate(void* argument)
{
    auto* gate = static_cast<Gate*>(argument);
    std::unique_lock lock(gate->mutex);
    gate->opened.wait(lock, [gate] { return gate->open; });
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
    Gate gate;
    std::vector<pthread_t> started;
    started.reserve(count);
    for (int i = 0; i < count; ++i) {
        pthread_t thread;
        // Default attributes, as the toolkit's threads have: the stack size of the limit.
        if (pthread_create(&thread, nullptr, WaitAtGate, &gate) != 0)
            break;
        started.push_back(thread);
    }
    {
        std::lock_guard lock(gate.mutex);
        gate.open = true;
    }
    gate.opened.notify_all();
    for (pthread_t thread : started)
        pthread_join(thread, nullptr);
    return static_cast<int>(started.size()) == count;
}
