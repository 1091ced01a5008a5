#include "RealtimePriority.h"

#include <dbus/dbus.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kPath = "/org/freedesktop/RealtimeKit1";
constexpr const char* kInterface = "org.freedesktop.RealtimeKit1";
constexpr const char* kDefaultSystemBus = "unix:path=/var/run/dbus/system_bus_socket";

// Qt names its X event reader thread after its class.
constexpr const char* kEventReaderName = "QXcbEventQueue";

// The threads raised and the scheduling each had, for the SIGXCPU handler: it may neither
// open /proc nor allocate, so they are written down before any of them is raised.
struct Raised {
    std::atomic<pid_t> thread{0};
    std::atomic<int> policy{SCHED_OTHER};
    std::atomic<int> priority{0};
};
Raised gRaised[RealtimePriority::kMaxThreads];
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

bool IsRealtimePolicy(int policy)
{
    policy &= ~SCHED_RESET_ON_FORK;
    return policy == SCHED_RR || policy == SCHED_FIFO || policy == SCHED_DEADLINE;
}

void Remember(const std::vector<pid_t>& threads)
{
    std::size_t slot = 0;
    for (pid_t thread : threads) {
        if (slot == std::size(gRaised))
            break;
        const int policy = sched_getscheduler(thread);
        sched_param param{};
        if (policy < 0 || sched_getparam(thread, &param) != 0)
            continue;
        gRaised[slot].policy = policy;
        gRaised[slot].priority = param.sched_priority;
        gRaised[slot].thread = thread;
        ++slot;
    }
    for (; slot < std::size(gRaised); ++slot)
        gRaised[slot].thread = 0;
}

// Back to what the thread had; where that was real time itself and the thread ran too long,
// to normal scheduling. Only an unprivileged caller may not clear reset-on-fork once set; it
// then stays, which changes nothing for normal scheduling.
void Restore(const Raised& raised, bool ranTooLong)
{
    const pid_t thread = raised.thread;
    if (thread <= 0)
        return;
    int policy = raised.policy;
    sched_param param{};
    param.sched_priority = raised.priority;
    if (ranTooLong && IsRealtimePolicy(policy)) {
        policy = SCHED_OTHER;
        param.sched_priority = 0;
    }
    if (sched_setscheduler(thread, policy, &param) != 0)
        sched_setscheduler(thread, policy | SCHED_RESET_ON_FORK, &param);
}

void RestoreAll(bool ranTooLong)
{
    // Only system calls on what was written down: this runs in the SIGXCPU handler.
    const int saved = errno;
    for (const Raised& raised : gRaised)
        Restore(raised, ranTooLong);
    errno = saved;
}

void OnRunLimit(int)
{
    RealtimePriority::DropAll();
    // Whichever thread ran too long takes the signal: one the user made real-time is put to
    // normal scheduling as well, rather than killed at the hard limit.
    const int saved = errno;
    const int policy = sched_getscheduler(0);
    if (policy >= 0 && IsRealtimePolicy(policy)) {
        sched_param normal{};
        sched_setscheduler(0, SCHED_OTHER | (policy & SCHED_RESET_ON_FORK), &normal);
    }
    errno = saved;
}

// The run-time limit and the SIGXCPU action as they were before the program set its own.
struct RunLimitsBefore {
    rlimit limits{};
    struct sigaction action { };
};

std::optional<RunLimitsBefore> TakeRunLimitsBefore()
{
    RunLimitsBefore before;
    if (getrlimit(RLIMIT_RTTIME, &before.limits) != 0 || sigaction(SIGXCPU, nullptr, &before.action) != 0)
        return std::nullopt;
    return before;
}

void PutBack(const RunLimitsBefore& before)
{
    setrlimit(RLIMIT_RTTIME, &before.limits);
    sigaction(SIGXCPU, &before.action, nullptr);
}

// Whether the thread has real-time scheduling at `priority` or above already, as the user may
// have given it (chrt -f 50): it keeps that.
bool HasAtLeast(pid_t thread, int priority)
{
    const int policy = sched_getscheduler(thread);
    sched_param param{};
    return policy >= 0 && IsRealtimePolicy(policy) && sched_getparam(thread, &param) == 0 &&
           param.sched_priority >= priority;
}

bool SetRealtime(pid_t thread, int priority)
{
    sched_param param{};
    param.sched_priority = priority;
    // Reset on fork: nothing the program starts inherits the priority.
    return sched_setscheduler(thread, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
}

// The highest priority the process may take by itself.
int DirectPriority()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0)
        return std::min<int>(RealtimePriority::kPriority, static_cast<int>(limit.rlim_cur));
    // With CAP_SYS_NICE the limit does not apply; the attempt tells.
    return RealtimePriority::kPriority;
}

// A private connection to the system bus, registered on it, or null; never longer than the
// timeout for each step, so a wedged bus only keeps this thread waiting.
DBusConnection* ConnectToBus(const std::string& address)
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
    dbus_error_free(&error);
    if (!bus)
        return nullptr;
    dbus_connection_set_exit_on_disconnect(bus, false);
    // Our own Hello rather than dbus_bus_register, which waits the library's 25 seconds.
    DBusMessage* hello = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
    DBusMessage* reply =
        hello ? dbus_connection_send_with_reply_and_block(bus, hello, RealtimePriority::kReplyTimeoutMs, &error)
              : nullptr;
    if (hello)
        dbus_message_unref(hello);
    const char* name = nullptr;
    const bool registered = reply && dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) &&
                            dbus_bus_set_unique_name(bus, name);
    dbus_error_free(&error);
    if (reply)
        dbus_message_unref(reply);
    if (!registered) {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
        return nullptr;
    }
    return bus;
}

// Sends the call and waits for a plain reply; null on an error, a timeout or no memory.
DBusMessage* Call(DBusConnection* bus, DBusMessage* call)
{
    if (!call)
        return nullptr;
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(bus, call, RealtimePriority::kReplyTimeoutMs, &error);
    dbus_error_free(&error);
    dbus_message_unref(call);
    return reply;
}

// A RealtimeKit property if its value is a whole number of any width; a bool, a string or
// anything else is no answer.
std::optional<long long> IntegerProperty(DBusConnection* bus, const char* property)
{
    DBusMessage* call = dbus_message_new_method_call(kService, kPath, DBUS_INTERFACE_PROPERTIES, "Get");
    if (!call || !dbus_message_append_args(call, DBUS_TYPE_STRING, &kInterface, DBUS_TYPE_STRING, &property,
                                           DBUS_TYPE_INVALID)) {
        if (call)
            dbus_message_unref(call);
        return std::nullopt;
    }
    DBusMessage* reply = Call(bus, call);
    if (!reply)
        return std::nullopt;
    std::optional<long long> value;
    DBusMessageIter args, variant;
    if (dbus_message_iter_init(reply, &args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&args, &variant);
        const int type = dbus_message_iter_get_arg_type(&variant);
        DBusBasicValue v{};
        if (dbus_type_is_basic(type))
            dbus_message_iter_get_basic(&variant, &v);
        switch (type) {
        case DBUS_TYPE_BYTE:
            value = v.byt;
            break;
        case DBUS_TYPE_INT16:
            value = v.i16;
            break;
        case DBUS_TYPE_UINT16:
            value = v.u16;
            break;
        case DBUS_TYPE_INT32:
            value = v.i32;
            break;
        case DBUS_TYPE_UINT32:
            value = v.u32;
            break;
        case DBUS_TYPE_INT64:
            value = v.i64;
            break;
        case DBUS_TYPE_UINT64:
            // Beyond what a long long holds is as good as no limit: the cap applies.
            value = static_cast<long long>(std::min<dbus_uint64_t>(v.u64, RealtimePriority::kHardLimitUs));
            break;
        default:
            break;
        }
    }
    dbus_message_unref(reply);
    return value;
}

}  // namespace

void RealtimePriority::Request()
{
    std::vector<pid_t> threads;
    for (pid_t thread : MeasurementThreads()) {
        if (!HasAtLeast(thread, kPriority))
            threads.push_back(thread);
    }
    const std::optional<RunLimitsBefore> before = TakeRunLimitsBefore();
    if (!before)
        return;
    // A limit set by whoever started us: its SIGXCPU demotes too, and never ends the program.
    if (threads.empty()) {
        if (before->limits.rlim_cur != RLIM_INFINITY)
            CatchRunLimit();
        return;
    }
    Remember(threads);
    if (!LimitRunTime(kHardLimitUs)) {
        PutBack(*before);
        return;  // no safety net, no real-time
    }
    const int priority = DirectPriority();
    bool granted = true;
    for (pid_t thread : threads)
        granted = granted && SetRealtime(thread, priority);
    if (granted)
        return;
    RestoreAll(false);
    PutBack(*before);
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Nothing here waits for the asking thread: a wedged bus keeps it, not the program, and
    // the process ends without it.
    try {
        std::thread(AskRealtimeKit, std::string(address && *address ? address : kDefaultSystemBus), threads).detach();
    } catch (const std::system_error&) {
        // No thread to be had: no real-time either.
    }
}

std::optional<rlimit> RealtimePriority::RunLimits(const rlimit& current, long hardLimitUs)
{
    // Never raise a limit someone else set lower.
    const rlim_t hard = std::min<rlim_t>(current.rlim_max, static_cast<rlim_t>(std::max(hardLimitUs, 0L)));
    if (hard < static_cast<rlim_t>(kLeastHardLimitUs))
        return std::nullopt;
    // Ticks below the hard limit, or the kernel's SIGKILL comes before our SIGXCPU.
    const rlim_t soft =
        std::min<rlim_t>({current.rlim_cur, static_cast<rlim_t>(kRunLimitUs), hard - static_cast<rlim_t>(2 * kTickUs)});
    return rlimit{soft, hard};
}

int RealtimePriority::PriorityWithin(long long maximum)
{
    if (maximum < 1 || maximum > 99)
        return 0;
    return static_cast<int>(std::min<long long>(kPriority, maximum));
}

std::vector<pid_t> RealtimePriority::MeasurementThreads()
{
    std::vector<pid_t> threads{gettid()};
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return threads;
    while (const dirent* entry = readdir(tasks)) {
        const pid_t thread = static_cast<pid_t>(std::atoi(entry->d_name));
        if (thread <= 0 || thread == threads.front())
            continue;
        std::string name;
        std::getline(std::ifstream("/proc/self/task/" + std::string(entry->d_name) + "/comm"), name);
        if (name == kEventReaderName)
            threads.push_back(thread);
    }
    closedir(tasks);
    return threads;
}

void RealtimePriority::DropAll()
{
    RestoreAll(true);
}

bool RealtimePriority::CatchRunLimit()
{
    struct sigaction action { };
    action.sa_handler = OnRunLimit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGXCPU, &action, nullptr) == 0;
}

bool RealtimePriority::LimitRunTime(long hardLimitUs)
{
    rlimit current{};
    if (getrlimit(RLIMIT_RTTIME, &current) != 0)
        return false;
    const std::optional<rlimit> limits = RunLimits(current, hardLimitUs);
    if (!limits)
        return false;
    return CatchRunLimit() && setrlimit(RLIMIT_RTTIME, &*limits) == 0;
}

void RealtimePriority::AskRealtimeKit(const std::string& address, const std::vector<pid_t>& threads)
{
    const std::optional<RunLimitsBefore> before = TakeRunLimitsBefore();
    if (!before)
        return;
    DBusConnection* bus = ConnectToBus(address);
    if (!bus)
        return;
    // Its rules first: the run-time limit it demands, and the highest priority it grants.
    const std::optional<long long> limit = IntegerProperty(bus, "RTTimeUSecMax");
    const std::optional<long long> maximum =
        limit && LimitRunTime(static_cast<long>(std::min<long long>(*limit, kHardLimitUs)))
            ? IntegerProperty(bus, "MaxRealtimePriority")
            : std::nullopt;
    const int priority = maximum ? PriorityWithin(*maximum) : 0;
    bool granted = priority > 0;
    for (pid_t thread : threads) {
        if (!granted)
            break;
        DBusMessage* call = dbus_message_new_method_call(kService, kPath, kInterface, "MakeThreadRealtime");
        const dbus_uint64_t id = static_cast<dbus_uint64_t>(thread);
        const dbus_uint32_t level = static_cast<dbus_uint32_t>(priority);
        if (call &&
            !dbus_message_append_args(call, DBUS_TYPE_UINT64, &id, DBUS_TYPE_UINT32, &level, DBUS_TYPE_INVALID)) {
            dbus_message_unref(call);
            call = nullptr;
        }
        DBusMessage* reply = Call(bus, call);
        granted = reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
        if (reply)
            dbus_message_unref(reply);
    }
    // Both or neither: a half-raised pair only reorders them. Refused, or RealtimeKit gone
    // before it answered: the limits as they were, too.
    if (!granted) {
        RestoreAll(false);
        PutBack(*before);
    }
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
}
