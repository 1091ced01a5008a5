#include "RealtimePriority.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>

namespace {

const QString kService = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString kPath = QStringLiteral("/org/freedesktop/RealtimeKit1");
const QString kInterface = QStringLiteral("org.freedesktop.RealtimeKit1");

// Qt names its X event reader thread after its class.
constexpr const char* kEventReaderName = "QXcbEventQueue";

void OnRunLimit(int)
{
    RealtimePriority::DropAll();
}

bool SetRealtime(pid_t thread, int priority)
{
    sched_param param{};
    param.sched_priority = priority;
    // Reset on fork: nothing the program starts inherits the priority.
    return sched_setscheduler(thread, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
}

// The highest priority the process may take by itself, or 0.
int DirectPriority()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0)
        return std::min<int>(RealtimePriority::kPriority, static_cast<int>(limit.rlim_cur));
    // With CAP_SYS_NICE the limit does not apply; the attempt tells.
    return RealtimePriority::kPriority;
}

QDBusMessage RealtimeKitProperty(const QString& name)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message << kInterface << name;
    return message;
}

}  // namespace

RealtimePriority::RealtimePriority(QObject* parent)
    : QObject(parent)
{
}

void RealtimePriority::Request()
{
    const std::vector<pid_t> threads = MeasurementThreads();
    if (!LimitRunTime(kHardLimitUs))
        return;  // no safety net, no real-time
    const int priority = DirectPriority();
    bool granted = true;
    for (pid_t thread : threads)
        granted = granted && SetRealtime(thread, priority);
    if (!granted) {
        DropAll();
        AskRealtimeKit(threads);
    }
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
    // Only system calls here: this runs in the SIGXCPU handler.
    const int saved = errno;
    const int tasks = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks >= 0) {
        alignas(dirent64) char buffer[2048];
        ssize_t length;
        while ((length = getdents64(tasks, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < length;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                pid_t thread = 0;
                for (const char* c = entry->d_name; *c >= '0' && *c <= '9'; ++c)
                    thread = thread * 10 + (*c - '0');
                if (thread > 0) {
                    const sched_param normal{};
                    sched_setscheduler(thread, SCHED_OTHER | SCHED_RESET_ON_FORK, &normal);
                }
                at += entry->d_reclen;
            }
        }
        close(tasks);
    }
    errno = saved;
}

bool RealtimePriority::LimitRunTime(long hardLimitUs)
{
    struct sigaction action { };
    action.sa_handler = OnRunLimit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGXCPU, &action, nullptr) != 0)
        return false;
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0)
        return false;
    // Never raise a limit someone else set lower.
    const rlim_t hard = std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(hardLimitUs));
    limit.rlim_max = hard;
    // Below the hard limit, or the kernel's SIGKILL comes before our SIGXCPU.
    limit.rlim_cur = std::min<rlim_t>({limit.rlim_cur, static_cast<rlim_t>(kRunLimitUs), hard / 2});
    return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

void RealtimePriority::AskRealtimeKit(std::vector<pid_t> threads)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    // Its rules first: the highest priority it grants, and the run-time limit it demands.
    auto* limitCall = new QDBusPendingCallWatcher(
        bus.asyncCall(RealtimeKitProperty(QStringLiteral("RTTimeUSecMax")), kReplyTimeoutMs), this);
    connect(limitCall, &QDBusPendingCallWatcher::finished, this, [this, bus, threads](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> limit = *call;
        if (limit.isError() || !LimitRunTime(static_cast<long>(limit.value().variant().toLongLong())))
            return;
        auto* priorityCall = new QDBusPendingCallWatcher(
            bus.asyncCall(RealtimeKitProperty(QStringLiteral("MaxRealtimePriority")), kReplyTimeoutMs), this);
        connect(priorityCall, &QDBusPendingCallWatcher::finished, this, [this, threads](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            const QDBusPendingReply<QDBusVariant> maximum = *call;
            if (!maximum.isError() && maximum.value().variant().toInt() > 0)
                MakeRealtime(threads, std::min(kPriority, maximum.value().variant().toInt()));
        });
    });
}

void RealtimePriority::MakeRealtime(const std::vector<pid_t>& threads, int priority)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    for (pid_t thread : threads) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("MakeThreadRealtime"));
        message << QVariant::fromValue(static_cast<quint64>(thread))
                << QVariant::fromValue(static_cast<quint32>(priority));
        // A refusal changes nothing, so the answer is not waited for.
        bus.asyncCall(message, kReplyTimeoutMs);
    }
}
