#pragma once

#include <vector>

// A few file descriptors held back from start-up. When the process has used up its limit,
// the error box that says so still needs descriptors to be drawn (the X connection's shared
// memory takes one); releasing these first lets it appear instead of hanging the program.
class DescriptorReserve {
public:
    explicit DescriptorReserve(int count);
    ~DescriptorReserve();
    DescriptorReserve(const DescriptorReserve&) = delete;
    DescriptorReserve& operator=(const DescriptorReserve&) = delete;

    void Release();
    // Raises the soft limit to the hard one; false where even then fewer than `needed` are
    // free.
    static bool RaiseLimit(int needed);
    // Takes back as many as can be had, up to the count.
    void Refill();

private:
    int count_;
    std::vector<int> fds_;
};
