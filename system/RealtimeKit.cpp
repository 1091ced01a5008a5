#include "RealtimeKit.h"

#include "RunTimeLimits.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kPath = "/org/freedesktop/RealtimeKit1";
constexpr const char* kInterface = "org.freedesktop.RealtimeKit1";

struct MessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// A private connection is closed before its last reference goes.
struct ConnectionClose {
    void operator()(DBusConnection* bus) const
    {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionClose>;

// Frees what a failed call wrote into it.
struct Error : DBusError {
    Error() { dbus_error_init(this); }
    ~Error() { dbus_error_free(this); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
};

// Sends the call and waits for a plain reply; null on an error, a timeout or no memory.
Message Call(DBusConnection* bus, const Message& call)
{
    if (!call)
        return nullptr;
    Error error;
    return Message(dbus_connection_send_with_reply_and_block(bus, call.get(), RealtimeKit::kReplyTimeoutMs, &error));
}

// A private connection to the system bus, registered on it, or null; never longer than the
// timeout for each step, so a wedged bus only keeps this thread waiting.
Connection ConnectToBus(const std::string& address)
{
    Error error;
    Connection bus(dbus_connection_open_private(address.c_str(), &error));
    if (!bus)
        return nullptr;
    dbus_connection_set_exit_on_disconnect(bus.get(), false);
    // Our own Hello rather than dbus_bus_register, which waits the library's 25 seconds.
    const Message reply =
        Call(bus.get(),
             Message(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello")));
    const char* name = nullptr;
    const bool registered = reply &&
                            dbus_message_get_args(reply.get(), &error, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) &&
                            dbus_bus_set_unique_name(bus.get(), name);
    return registered ? std::move(bus) : nullptr;
}

// A RealtimeKit property if its value is a whole number of any width; a bool, a string or
// anything else is no answer.
std::optional<long long> IntegerProperty(DBusConnection* bus, const char* property)
{
    const Message call(dbus_message_new_method_call(kService, kPath, DBUS_INTERFACE_PROPERTIES, "Get"));
    if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &kInterface, DBUS_TYPE_STRING, &property,
                                           DBUS_TYPE_INVALID))
        return std::nullopt;
    const Message reply = Call(bus, call);
    if (!reply)
        return std::nullopt;
    DBusMessageIter args, variant;
    if (!dbus_message_iter_init(reply.get(), &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_VARIANT)
        return std::nullopt;
    dbus_message_iter_recurse(&args, &variant);
    const int type = dbus_message_iter_get_arg_type(&variant);
    DBusBasicValue v{};
    if (dbus_type_is_basic(type))
        dbus_message_iter_get_basic(&variant, &v);
    switch (type) {
    case DBUS_TYPE_BYTE:
        return v.byt;
    case DBUS_TYPE_INT16:
        return v.i16;
    case DBUS_TYPE_UINT16:
        return v.u16;
    case DBUS_TYPE_INT32:
        return v.i32;
    case DBUS_TYPE_UINT32:
        return v.u32;
    case DBUS_TYPE_INT64:
        return v.i64;
    case DBUS_TYPE_UINT64:
        // Beyond what a long long holds is as good as no limit: the cap applies.
        return static_cast<long long>(std::min<dbus_uint64_t>(v.u64, RunTimeLimits::kHardLimitUs));
    default:
        return std::nullopt;
    }
}

struct PendingUnref {
    void operator()(DBusPendingCall* pending) const { dbus_pending_call_unref(pending); }
};
using Pending = std::unique_ptr<DBusPendingCall, PendingUnref>;

enum class Answer { Granted, Refused, Unanswered };

// Asks for one thread. Unanswered where no answer came within the reply timeout, or the
// connection broke: RealtimeKit may have the call and grant it still, and `serial` then
// names the answer to look out for.
Answer MakeThreadRealtime(DBusConnection* bus, pid_t thread, int priority, dbus_uint32_t& serial)
{
    const Message call(dbus_message_new_method_call(kService, kPath, kInterface, "MakeThreadRealtime"));
    const dbus_uint64_t id = static_cast<dbus_uint64_t>(thread);
    const dbus_uint32_t level = static_cast<dbus_uint32_t>(priority);
    if (!call ||
        !dbus_message_append_args(call.get(), DBUS_TYPE_UINT64, &id, DBUS_TYPE_UINT32, &level, DBUS_TYPE_INVALID))
        return Answer::Refused;
    DBusPendingCall* sent = nullptr;
    if (!dbus_connection_send_with_reply(bus, call.get(), &sent, RealtimeKit::kReplyTimeoutMs) || !sent)
        return Answer::Refused;  // never went out
    const Pending pending(sent);
    serial = dbus_message_get_serial(call.get());
    dbus_pending_call_block(sent);
    const Message reply(dbus_pending_call_steal_reply(sent));
    if (!reply)
        return Answer::Unanswered;
    if (dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN)
        return Answer::Granted;
    // The library's own errors for a call that may still be answered.
    if (dbus_message_is_error(reply.get(), DBUS_ERROR_NO_REPLY) ||
        dbus_message_is_error(reply.get(), DBUS_ERROR_DISCONNECTED))
        return Answer::Unanswered;
    return Answer::Refused;
}

// Reads the connection for the answer to the call `serial` until RealtimeKit has surely
// given up on it; a grant that comes now, after the program stopped waiting, is undone at
// once. Whether it may still come: true where nothing came at all.
bool UndoLateGrant(DBusConnection* bus, dbus_uint32_t serial)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(RealtimeKit::kLateAnswerMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !dbus_connection_read_write(bus, static_cast<int>(left)))
            return true;
        while (const Message message{dbus_connection_pop_message(bus)}) {
            if (dbus_message_get_reply_serial(message.get()) != serial)
                continue;
            if (dbus_message_get_type(message.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN)
                RunTimeLimits::RestoreAll();
            return false;
        }
    }
}

}  // namespace

int RealtimeKit::PriorityWithin(long long maximum, int wanted)
{
    if (maximum < 1 || maximum > 99)
        return 0;
    return static_cast<int>(std::min<long long>(wanted, maximum));
}

void RealtimeKit::MakeThreadsRealtime(const std::string& address, const std::vector<pid_t>& threads, int priority)
{
    const std::optional<RunTimeLimits::Before> before = RunTimeLimits::TakeBefore();
    if (!before)
        return;
    const Connection bus = ConnectToBus(address);
    if (!bus)
        return;
    // Its rules first, before any limit is lowered: the run-time limit it demands, and the
    // highest priority it grants.
    const std::optional<long long> limit = IntegerProperty(bus.get(), "RTTimeUSecMax");
    const std::optional<long long> maximum = limit ? IntegerProperty(bus.get(), "MaxRealtimePriority") : std::nullopt;
    const int within = maximum ? PriorityWithin(*maximum, priority) : 0;
    if (within <= 0 ||
        !RunTimeLimits::LimitRunTime(static_cast<long>(std::min<long long>(*limit, RunTimeLimits::kHardLimitUs)))) {
        RunTimeLimits::PutBack(*before);
        return;
    }
    Answer answer = Answer::Granted;
    dbus_uint32_t serial = 0;
    for (pid_t thread : threads) {
        answer = MakeThreadRealtime(bus.get(), thread, within, serial);
        if (answer != Answer::Granted)
            break;
    }
    if (answer == Answer::Granted)
        return;
    // Both or neither: a half-raised pair only reorders them.
    RunTimeLimits::RestoreAll();
    // Unanswered, it may be granted yet: the guard stays while that can be, and for good
    // where it never said.
    if (answer == Answer::Unanswered && UndoLateGrant(bus.get(), serial))
        return;
    // Refused: the limits as they were, as far as the kernel lets them be.
    RunTimeLimits::PutBack(*before);
}
