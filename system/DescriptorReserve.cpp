/*
 * Holds descriptors open on /dev/null as placeholders, so that closing them frees as many slots
 * under the process limit.
 */
#include "DescriptorReserve.h"

#include <cstdlib>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

DescriptorReserve::DescriptorReserve(int count)
    : count_(count)
{
    Refill();
}

DescriptorReserve::~DescriptorReserve()
{
    Release();
}

void DescriptorReserve::Release()
{
    for (int fd : fds_)
        close(fd);
    // Without this a second Release, such as the destructor's, would close numbers that may by
    // then belong to other files.
    fds_.clear();
}

void DescriptorReserve::Refill()
{
    while (static_cast<int>(fds_.size()) < count_) {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        fds_.push_back(fd);
    }
}

bool DescriptorReserve::RaiseLimit(int needed)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    // The toolkit aborts where it finds none for its wake-up pipes: try them before it does.
    DescriptorReserve trial(needed);
    // The count is taken before the trial's destructor closes its descriptors again.
    return static_cast<int>(trial.fds_.size()) == needed;
}
