/*
 * Measures X traffic from outside the program, through strace. The constructor makes a directory,
 * Prefix supplies the command words that put the trace files there, Read parses them after the
 * program has ended, and Bytes then sums over a time span. Bytes works from the writes and
 * connections Read has stored, so it gives 0 before Read.
 */
#include "DisplayTraffic.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <stdexcept>

std::vector<std::string> WithoutLeakCheck()
{
    const char* given = std::getenv("ASAN_OPTIONS");
    // Our setting goes last because the later of two equal options wins: a given "a=1" becomes
    // "a=1:detect_leaks=0".
    return {"env", std::string("ASAN_OPTIONS=") + (given ? given : "") + ":detect_leaks=0"};
}

DisplayTraffic::DisplayTraffic()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quirlex-traffic.XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    directory_ = pattern;
}

DisplayTraffic::~DisplayTraffic()
{
    // With an error code remove_all reports failure without throwing, as a destructor needs.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

std::vector<std::string> DisplayTraffic::Prefix() const
{
    // -yy names each descriptor's socket by its inode; -ttt stamps each call with the time.
    const std::vector<std::string> noLeakCheck = WithoutLeakCheck();
    std::vector<std::string> prefix{"strace",
                                    "-ff",
                                    "-qq",
                                    "-ttt",
                                    "-yy",
                                    "-e",
                                    "trace=write,writev,sendmsg,sendto",
                                    "-e",
                                    "signal=none",
                                    "-e",
                                    "status=successful",
                                    "-o",
                                    directory_ + "/trace"};
    // These words follow strace's own options, so env sets the variable for the traced program and
    // not for strace. The caller appends the program and its arguments.
    prefix.insert(prefix.end(), noLeakCheck.begin(), noLeakCheck.end());
    return prefix;
}

void DisplayTraffic::Read()
{
    // 1765958876.123456 writev(4<UNIX-STREAM:[36040->35141]>, [{iov_base="l\0\v\0...", ...}], 2) = 12
    const std::regex call(
        R"(^(\d+\.\d+) (?:write|writev|sendmsg|sendto)\(\d+<UNIX-STREAM:\[(\d+)(?:->\d+)?\]>(.*) = (\d+)$)");
    writes_.clear();
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (!std::regex_match(line, m, call))
                continue;
            // The setup request: byte order, then protocol version 11.
            const std::string arguments = m[3];
            // strace prints the byte 11 as \v, which comes first in little-endian order ("l") and
            // second in big-endian ("B").
            const bool setup = arguments.find("\"l\\0\\v\\0") != std::string::npos ||
                               arguments.find("\"B\\0\\0\\v") != std::string::npos;
            writes_.push_back({std::stod(m[1]), std::stoul(m[2]), std::stoll(m[4]), setup});
        }
    }
    // Threads write separate files and the directory lists them in no set order; sorting by time
    // makes the first entry of a socket its earliest write.
    std::sort(writes_.begin(), writes_.end(), [](const Write& a, const Write& b) { return a.at < b.at; });
    // A socket is an X connection if its first write is the setup.
    std::map<unsigned long, bool> first;
    // emplace keeps the entry already there, so later writes on the same socket can't change the
    // verdict.
    for (const Write& w : writes_)
        first.emplace(w.inode, w.setup);
    connections_.clear();
    for (const auto& [inode, setup] : first) {
        if (setup)
            connections_.push_back(inode);
    }
    if (connections_.empty())
        throw std::runtime_error("the trace shows no X connection (is strace installed and allowed to trace?)");
}

long long DisplayTraffic::Bytes(std::chrono::system_clock::time_point from,
                                std::chrono::system_clock::time_point to) const
{
    const auto seconds = [](std::chrono::system_clock::time_point t) {
        return std::chrono::duration<double>(t.time_since_epoch()).count();
    };
    long long sum = 0;
    for (const Write& w : writes_) {
        // The start counts and the end doesn't, so adjoining spans share no write.
        if (w.at >= seconds(from) && w.at < seconds(to) &&
            std::find(connections_.begin(), connections_.end(), w.inode) != connections_.end())
            sum += w.bytes;
    }
    return sum;
}
