#pragma once

#include <chrono>
#include <string>
#include <vector>

// The words that start a program under strace without LeakSanitizer's check at its exit,
// which stops the world through ptrace itself and fails under a tracer; the sanitizers' other
// options stay as given. Where the build has no sanitizer the variable is simply not read.
std::vector<std::string> WithoutLeakCheck();

// What a program writes to its X server, read from the trace strace keeps of its writes: a
// connection is known by the X setup request it opens with, the bytes by each call's result.
// Needs strace; the trace's files live in a directory of their own, removed with the object.
class DisplayTraffic {
public:
    DisplayTraffic();
    ~DisplayTraffic();
    DisplayTraffic(const DisplayTraffic&) = delete;
    DisplayTraffic& operator=(const DisplayTraffic&) = delete;

    // The words to start the program under, every thread traced into a file of its own.
    std::vector<std::string> Prefix() const;
    // Reads the trace, once the program has ended: strace has written all of it by then.
    void Read();
    // Bytes written to X connections from one moment up to another.
    long long Bytes(std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to) const;

private:
    struct Write {
        double at;  // seconds since the epoch, as strace stamps them
        unsigned long inode;  // of the socket
        long long bytes;
        bool setup;  // opens with an X connection setup
    };

    std::string directory_;
    std::vector<Write> writes_;
    std::vector<unsigned long> connections_;
};
