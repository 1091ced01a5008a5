/*
 * Keeps spare descriptors open on /dev/null, for Release to free and Refill to reopen.
 */
#include "DescriptorReserve.h"

#include <fcntl.h>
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
    fds_.clear();
}

void DescriptorReserve::Refill()
{
    while (static_cast<int>(fds_.size()) < count_) {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        // A failed open leaves the reserve part full; a later Refill opens only what is missing.
        if (fd < 0)
            return;
        fds_.push_back(fd);
    }
}
