// Benchmark of the whole measurement path: the real program under Xvfb, against an instant
// responder of our own that watches a pixel of the signal and answers the green with Enter
// through XTest. Prints min, mean, median, p95 and max per figure for up to three builds side
// by side (ours first; then, say, a baseline build, another build of the program, or the
// floor: a bare Xlib client doing the same job, named by --floor), with the differences of
// ours from each. Each build is a command line, its words apart at blanks, that runs a
// program named by --program (which may be given more than once) or the floor, e.g.
// "quirlex-traced --baseline" or "setpriv --bounding-set=-sys_nice quirlex-traced". The
// trials alternate between the builds, a few at a time, so all see the same machine. After
// them, a few more per build under strace count the bytes written to the X server.
// --robot-fifo N runs the responder at real-time priority N (SCHED_FIFO), as a user's own
// hand would be, while the X server it starts stays at normal priority. --baseline-name
// names the second build, and given again the third.
//
//   quirlex-bench --program PROGRAM... [--floor FLOOR] [--trials N] [--startups N] [--block N]
//                 [--bytes N] [--robot-fifo N] [--verbose] [--baseline-name NAME]...
//                 [--respond-after MS] [--then key|click --gap MS] OURS [OTHER [THIRD]]
//
// --respond-after: the response comes that long after the green is seen, not at once.
// --then: a second input, Enter or a mouse press on the start button, that long after the
// response; it arms the next trial, which Enter then ends as a false start.
#include "DisplayTraffic.h"
#include "RunningQuirlex.h"
#include "RandomSource.h"
#include "RoundToInt.h"
#include "XSession.h"
#include "XvfbServer.h"

#include <X11/keysym.h>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr Rgb kSilver = QuirlexWindow::kSilver;
constexpr Rgb kRed = QuirlexWindow::kRed;
constexpr Rgb kGreen = QuirlexWindow::kGreen;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Stats {
    double min = NAN, mean = NAN, median = NAN, p95 = NAN, max = NAN;
};

Stats Summarise(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const auto rank = [&](double q) { return v[static_cast<std::size_t>(std::ceil(q * v.size())) - 1]; };
    s.min = v.front();
    double sum = 0;
    for (double x : v)
        sum += x;
    s.mean = sum / static_cast<double>(v.size());
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    s.p95 = rank(0.95);
    s.max = v.back();
    return s;
}

// The figures of one build, each a list of samples.
using Samples = std::map<std::string, std::vector<double>>;

const char* const kFigures[] = {
    "logged reaction time (ms)",
    "foreperiod on screen - drawn (ms)",
    "arm key -> red on screen (ms)",
    "start-up to first frame (ms)",
    "peak resident memory (MB)",
    "display bytes per trial",
    "display bytes arming -> response",
    "trace: timer lateness (ms)",
    "trace: green stamp -> frame handed (ms)",
    "trace: input event -> response stamp (ms)",
};

struct Launched {
    std::unique_ptr<RunningQuirlex> program;
    int sx = 0, sy = 0;  // a pixel of the signal panel
    double startupMs = NAN;
};

std::vector<std::string> programs;  // the executables a build's command line may run
std::string floorProgram;  // or this one, the floor
bool verbose = false;

// A command line of the program: the first word that is the program, with the words before
// it as its wrapper (env, setpriv, ...) and those after as its arguments.
RunningQuirlex::Options CommandOptions(const std::string& command)
{
    std::istringstream in(command);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    const auto at = std::find_if(words.begin(), words.end(), [](const std::string& word) {
        return word == floorProgram || std::find(programs.begin(), programs.end(), word) != programs.end();
    });
    if (at == words.end())
        throw std::runtime_error(command + ": runs neither the program nor the floor");
    RunningQuirlex::Options options;
    options.captureStderr = true;
    options.prefix.assign(words.begin(), at);
    options.executable = *at;
    options.arguments.assign(at + 1, words.end());
    return options;
}

std::chrono::milliseconds respondAfter{0};
std::string then;  // "", "key" or "click"
std::chrono::milliseconds gap{20};

bool RunsFloor(const std::string& command)
{
    return !floorProgram.empty() && CommandOptions(command).executable == floorProgram;
}

Launched Launch(XSession& x, const std::string& command, const std::vector<std::string>& tracer = {})
{
    Launched l;
    RunningQuirlex::Options options = CommandOptions(command);
    options.prefix.insert(options.prefix.begin(), tracer.begin(), tracer.end());
    try {
        l.program = std::make_unique<RunningQuirlex>(x, options);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(command + ": " + error.what());
    }
    // Up to the first frame in silver, which the constructor waited for.
    l.startupMs = Ms(Clock::now() - l.program->Started());
    const ScreenRect area = l.program->Window().Area();
    l.sx = area.x + 500;
    l.sy = area.y + 175;
    // Keys go to the window under the pointer; a click to the button under it.
    if (then == "click")
        x.MovePointer(area.x + 96, area.y + 36);
    else
        x.MovePointer(l.sx, l.sy);
    return l;
}

void Close(Launched& l)
{
    if (l.program->Close() != 0)
        throw std::runtime_error("the program did not exit with status 0");
    // Let the X server forget the window before the next one opens.
    std::this_thread::sleep_for(50ms);
}

void RunTrials(XSession& x, const std::string& exe, int trials, Samples& out)
{
    Launched l = Launch(x, exe);
    // What the desktop still does with the keys of the block before, a screen reader's answers
    // on them say, is not this program's time: let it settle, as a user looks before pressing.
    std::this_thread::sleep_for(500ms);
    RandomSource random;  // the program draws the same sequence from every start
    std::string trace;
    for (int i = 0; i < trials; ++i) {
        const double drawn = static_cast<double>(RoundToInt(random.Next() * 4000) + 2000);

        const auto sent = Clock::now();
        x.Key(XK_Return, true);
        x.Key(XK_Return, false);
        if (!x.WaitForPixel(l.sx, l.sy, kRed, 2s))
            throw std::runtime_error("the signal did not turn red");
        out["arm key -> red on screen (ms)"].push_back(Ms(Clock::now() - sent));
        // Watching the screen keeps a core and the X server busy. Until the green is due,
        // look once a millisecond, so the responder does not slow down what it measures (and
        // still sees a timer that fires early); from then on, look as fast as it can.
        const auto due = sent + std::chrono::microseconds(static_cast<long>(drawn * 1000));
        const auto giveUp = due + 2s;
        while (x.Pixel(l.sx, l.sy) != kGreen) {
            const auto now = Clock::now();
            if (now > giveUp)
                throw std::runtime_error("the signal did not turn green");
            if (now < due)
                std::this_thread::sleep_until(std::min(due, now + 1ms));
        }
        const auto green = Clock::now();
        if (respondAfter.count() > 0)
            std::this_thread::sleep_until(green + respondAfter);
        const auto responded = Clock::now();
        x.Key(XK_Return, true);  // the instant response
        out["foreperiod on screen - drawn (ms)"].push_back(Ms(green - sent) - drawn);
        x.Key(XK_Return, false);
        if (!then.empty()) {
            std::this_thread::sleep_until(responded + gap);
            if (then == "click") {
                x.Button(1, true);
                x.Button(1, false);
            } else {
                x.Key(XK_Return, true);
                x.Key(XK_Return, false);
            }
            random.Next();  // the trial it arms draws its foreperiod
            if (!x.WaitForPixel(l.sx, l.sy, kRed, 2s))
                throw std::runtime_error("the second input did not arm the next trial");
            x.Key(XK_Return, true);  // a false start ends it
            x.Key(XK_Return, false);
        }
        if (!x.WaitForPixel(l.sx, l.sy, kSilver, 2s))
            throw std::runtime_error("the signal did not return to silver");
        const std::string traced = l.program->Process().TakeStderr();
        trace += traced;
        if (verbose)
            std::fprintf(stderr, "trial %2d: foreperiod %4.0f ms, red after %.3f ms, green %+.3f ms late\n%s", i, drawn,
                         out["arm key -> red on screen (ms)"].back(), out["foreperiod on screen - drawn (ms)"].back(),
                         traced.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + 37 * (i % 4)));
    }
    out["peak resident memory (MB)"].push_back(static_cast<double>(l.program->Process().PeakResidentKb()) / 1024.0);

    // The floor writes its times where the program's trace goes; the program's are in its log.
    const bool isFloor = RunsFloor(exe);
    const std::string log = isFloor ? trace + l.program->Process().TakeStderr() : l.program->Window().CopyLog();
    const std::regex line(isFloor ? R"(quirlex-floor reaction_ms=()(\d+))" : R"((\d\d:\d\d:\d\d) -> (\d+) ms)");
    int lines = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it, ++lines)
        out["logged reaction time (ms)"].push_back(std::stod((*it)[2]));
    if (lines != trials)
        throw std::runtime_error("the log has " + std::to_string(lines) + " result lines, expected " +
                                 std::to_string(trials));

    Close(l);
    trace += l.program->Process().TakeStderr();
    const std::regex traced(
        R"(quirlex-trace timer_late_ns=(-?\d+) green_to_frame_ns=(-?\d+) input_to_stamp_ns=(-?\d+))");
    for (auto it = std::sregex_iterator(trace.begin(), trace.end(), traced); it != std::sregex_iterator(); ++it) {
        out["trace: timer lateness (ms)"].push_back(std::stod((*it)[1]) / 1e6);
        out["trace: green stamp -> frame handed (ms)"].push_back(std::stod((*it)[2]) / 1e6);
        if (std::stod((*it)[3]) >= 0)
            out["trace: input event -> response stamp (ms)"].push_back(std::stod((*it)[3]) / 1e6);
    }
}

// Trials as above, with the program's writes traced: the bytes each trial sends its X
// server, from its arming up to the next one's (the last up to the close), and those of them
// sent before the response.
void CountBytes(XSession& x, const std::string& exe, int trials, Samples& out)
{
    using WallTime = std::chrono::system_clock;
    DisplayTraffic traffic;
    Launched l = Launch(x, exe, traffic.Prefix());
    std::vector<WallTime::time_point> armed, responded;
    for (int i = 0; i < trials; ++i) {
        armed.push_back(WallTime::now());
        x.Key(XK_Return, true);
        x.Key(XK_Return, false);
        if (!x.WaitForPixel(l.sx, l.sy, kRed, 5s) || !x.WaitForPixel(l.sx, l.sy, kGreen, 10s))
            throw std::runtime_error("the traced program did not show red, then green");
        responded.push_back(WallTime::now());
        x.Key(XK_Return, true);
        x.Key(XK_Return, false);
        if (!x.WaitForPixel(l.sx, l.sy, kSilver, 5s))
            throw std::runtime_error("the traced program did not return to silver");
        // The log's new line goes out once the loop gets round to painting it.
        std::this_thread::sleep_for(500ms);
    }
    const auto end = WallTime::now();
    Close(l);
    traffic.Read();
    for (int i = 0; i < trials; ++i) {
        const auto next = i + 1 < trials ? armed[i + 1] : end;
        out["display bytes per trial"].push_back(static_cast<double>(traffic.Bytes(armed[i], next)));
        out["display bytes arming -> response"].push_back(static_cast<double>(traffic.Bytes(armed[i], responded[i])));
    }
}

std::string Cell(double v)
{
    if (std::isnan(v))
        return "-";
    char b[32];
    std::snprintf(b, sizeof b, std::fabs(v) >= 100 ? "%.1f" : "%.3f", v);
    return b;
}

// Each build's figures side by side, and the first's mean and median less each other's.
void PrintTable(const std::vector<Samples>& results, const std::vector<std::string>& names)
{
    // Columns apart by bars: a table of one build ends with its max.
    const auto bar = [](std::size_t b) { return b > 0 ? " |" : ""; };
    std::printf("%-42s", "");
    for (std::size_t b = 0; b < results.size(); ++b)
        std::printf("%s %9s %9s %9s %9s %9s", bar(b), "min", "mean", "median", "p95", "max");
    for (std::size_t b = 1; b < results.size(); ++b)
        std::printf(" | %8s %8s", "mean", "median");
    std::printf("\n%-42s", "figure");
    for (std::size_t b = 0; b < results.size(); ++b)
        std::printf("%s %-49s", bar(b), ("  " + names[b]).c_str());
    for (std::size_t b = 1; b < results.size(); ++b)
        std::printf(" | %-17s", ("  " + names[0] + " - " + names[b]).substr(0, 17).c_str());
    std::printf("\n");
    for (const char* figure : kFigures) {
        std::vector<Stats> stats;
        for (const Samples& samples : results) {
            const auto it = samples.find(figure);
            stats.push_back(it == samples.end() ? Stats{} : Summarise(it->second));
        }
        std::printf("%-42s", figure);
        for (std::size_t b = 0; b < stats.size(); ++b)
            std::printf("%s %9s %9s %9s %9s %9s", bar(b), Cell(stats[b].min).c_str(), Cell(stats[b].mean).c_str(),
                        Cell(stats[b].median).c_str(), Cell(stats[b].p95).c_str(), Cell(stats[b].max).c_str());
        for (std::size_t b = 1; b < stats.size(); ++b)
            std::printf(" | %8s %8s", Cell(stats[0].mean - stats[b].mean).c_str(),
                        Cell(stats[0].median - stats[b].median).c_str());
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int trials = 20;
    int startups = 10;
    int block = 4;
    int byteTrials = 3;
    int robotPriority = 0;
    std::vector<std::string> names = {"ours"};
    std::vector<std::string> builds;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--trials") && i + 1 < argc)
            trials = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--verbose"))
            verbose = true;
        else if (!std::strcmp(argv[i], "--startups") && i + 1 < argc)
            startups = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--block") && i + 1 < argc)
            block = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--bytes") && i + 1 < argc)
            byteTrials = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--robot-fifo") && i + 1 < argc)
            robotPriority = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--baseline-name") && i + 1 < argc)
            names.push_back(argv[++i]);
        else if (!std::strcmp(argv[i], "--respond-after") && i + 1 < argc)
            respondAfter = std::chrono::milliseconds(std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--then") && i + 1 < argc)
            then = argv[++i];
        else if (!std::strcmp(argv[i], "--gap") && i + 1 < argc)
            gap = std::chrono::milliseconds(std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--program") && i + 1 < argc)
            programs.push_back(argv[++i]);
        else if (!std::strcmp(argv[i], "--floor") && i + 1 < argc)
            floorProgram = argv[++i];
        else
            builds.push_back(argv[i]);
    }
    if (programs.empty() || builds.empty() || builds.size() > 3 || trials < 1 || startups < 1 || block < 1 ||
        byteTrials < 0 || (!then.empty() && then != "key" && then != "click")) {
        std::fprintf(stderr,
                     "usage: %s --program PROGRAM [--floor FLOOR] [--trials N] [--startups N] [--block N] "
                     "[--bytes N] [--robot-fifo N] [--verbose] [--baseline-name NAME]... "
                     "[--respond-after MS] [--then key|click --gap MS] OURS [OTHER [THIRD]]\n",
                     argv[0]);
        return 2;
    }

    try {
        XvfbServer server(1280, 1024);
        // The X server was started at normal priority; nothing started from here on inherits ours.
        if (robotPriority > 0) {
            sched_param param{};
            param.sched_priority = robotPriority;
            if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) != 0)
                throw std::runtime_error("the responder may not run at real-time priority");
        }
        XSession x(server.Display());
        // The X server's first key from XTest switches its core keyboard over to the XTest
        // device, and every client that follows the keyboard's changes then asks for the
        // keymap again: 14 round trips, 3-5 ms, in whichever build first takes a key (ours,
        // each run). A user's own keyboard does not switch: let the switch happen here.
        x.Key(XK_Shift_L, true);
        x.Key(XK_Shift_L, false);
        std::vector<Samples> results(builds.size());
        // Start-ups alternate between the builds, and so do blocks of trials.
        for (int i = 0; i < startups; ++i) {
            for (std::size_t b = 0; b < builds.size(); ++b) {
                Launched l = Launch(x, builds[b]);
                results[b]["start-up to first frame (ms)"].push_back(l.startupMs);
                Close(l);
            }
        }
        for (int done = 0; done < trials; done += block) {
            for (std::size_t b = 0; b < builds.size(); ++b)
                RunTrials(x, builds[b], std::min(block, trials - done), results[b]);
        }
        if (byteTrials > 0) {
            for (std::size_t b = 0; b < builds.size(); ++b)
                CountBytes(x, builds[b], byteTrials, results[b]);
        }

        std::printf("Quirlex benchmark: %d trials (in blocks of %d), %d start-ups and %d traced trials per build, "
                    "%s responder%s, Xvfb 24-bit\n",
                    trials, block, startups, byteTrials,
                    respondAfter.count() ? (std::to_string(respondAfter.count()) + " ms").c_str() : "instant",
                    robotPriority > 0 ? (" at SCHED_FIFO " + std::to_string(robotPriority)).c_str() : "");
        if (!then.empty())
            std::printf("then: %s %lld ms after the response\n", then == "key" ? "Enter" : "a click on the button",
                        static_cast<long long>(gap.count()));
        for (std::size_t b = names.size(); b < builds.size(); ++b)
            names.push_back(b == 1 ? "baseline" : "build " + std::to_string(b + 1));
        for (std::size_t b = 0; b < builds.size(); ++b)
            std::printf("%s: %s\n", names[b].c_str(), builds[b].c_str());
        std::printf("\n");
        PrintTable(results, names);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
