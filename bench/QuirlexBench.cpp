// Benchmark of the whole measurement path: the real program under Xvfb, against an instant
// responder of our own that watches a pixel of the signal and answers the green with Enter
// through XTest. Prints min, median, p95 and max per figure, for our build and, when given,
// a baseline build beside it, with the ratio of the two. Each build is a command line, its
// words apart at blanks, that runs the program named by --program, e.g.
// "quirlex-traced --baseline" or "setpriv --bounding-set=-sys_nice quirlex-traced".
//
//   quirlex-bench --program PROGRAM [--trials N] [--startups N] [--verbose]
//                 [--respond-after MS] [--then key|click --gap MS]
//                 [--baseline-name NAME] OURS [BASELINE]
//
// --respond-after: the response comes that long after the green is seen, not at once.
// --then: a second input, Enter or a mouse press on the start button, that long after the
// response; it arms the next trial, which Enter then ends as a false start.
#include "RunningQuirlex.h"
#include "RandomSource.h"
#include "RoundToInt.h"
#include "XSession.h"
#include "XvfbServer.h"

#include <X11/keysym.h>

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
    double min = NAN, median = NAN, p95 = NAN, max = NAN;
};

Stats Summarise(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const auto rank = [&](double q) { return v[static_cast<std::size_t>(std::ceil(q * v.size())) - 1]; };
    s.min = v.front();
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
    "trace: timer lateness (ms)",
    "trace: green stamp -> frame handed (ms)",
    "trace: input event -> response stamp (ms)",
};

struct Launched {
    std::unique_ptr<RunningQuirlex> program;
    int sx = 0, sy = 0;  // a pixel of the signal panel
    double startupMs = NAN;
};

// A command line of the program: the first word that is the program, with the words before
// it as its wrapper (env, setpriv, ...) and those after as its arguments.
RunningQuirlex::Options CommandOptions(const std::string& command, const std::string& program)
{
    std::istringstream in(command);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    const auto at = std::find(words.begin(), words.end(), program);
    if (at == words.end())
        throw std::runtime_error(command + ": does not run the program " + program);
    RunningQuirlex::Options options;
    options.captureStderr = true;
    options.prefix.assign(words.begin(), at);
    options.executable = *at;
    options.arguments.assign(at + 1, words.end());
    return options;
}

std::string program;  // the executable each build's command line runs
bool verbose = false;
std::chrono::milliseconds respondAfter{0};
std::string then;  // "", "key" or "click"
std::chrono::milliseconds gap{20};

Launched Launch(XSession& x, const std::string& command)
{
    Launched l;
    const RunningQuirlex::Options options = CommandOptions(command, program);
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

    const std::string log = l.program->Window().CopyLog();
    const std::regex line(R"((\d\d:\d\d:\d\d) -> (\d+) ms)");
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

std::string Cell(double v)
{
    if (std::isnan(v))
        return "-";
    char b[32];
    std::snprintf(b, sizeof b, std::fabs(v) >= 100 ? "%.1f" : "%.3f", v);
    return b;
}

void PrintTable(const Samples& ours, const Samples* baseline, const std::string& baselineName)
{
    std::printf("%-42s %9s %9s %9s %9s", "", "min", "median", "p95", "max");
    if (baseline)
        std::printf(" | %9s %9s %9s %9s | %8s %8s", "min", "median", "p95", "max", "median", "p95");
    std::printf("\n%-42s %-39s", "figure", "  ours");
    if (baseline)
        std::printf(" | %-39s | %-17s", ("  " + baselineName).c_str(), "  ours / that");
    std::printf("\n");
    for (const char* figure : kFigures) {
        const auto find = [&](const Samples& s) {
            const auto it = s.find(figure);
            return it == s.end() ? Stats{} : Summarise(it->second);
        };
        const Stats a = find(ours);
        std::printf("%-42s %9s %9s %9s %9s", figure, Cell(a.min).c_str(), Cell(a.median).c_str(), Cell(a.p95).c_str(),
                    Cell(a.max).c_str());
        if (baseline) {
            const Stats b = find(*baseline);
            const auto ratio = [](double p, double q) {
                return q != 0 && !std::isnan(p) && !std::isnan(q) ? p / q : NAN;
            };
            std::printf(" | %9s %9s %9s %9s | %8s %8s", Cell(b.min).c_str(), Cell(b.median).c_str(),
                        Cell(b.p95).c_str(), Cell(b.max).c_str(), Cell(ratio(a.median, b.median)).c_str(),
                        Cell(ratio(a.p95, b.p95)).c_str());
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int trials = 20;
    int startups = 10;
    std::string baselineName = "baseline";
    std::vector<std::string> builds;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--trials") && i + 1 < argc)
            trials = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--verbose"))
            verbose = true;
        else if (!std::strcmp(argv[i], "--startups") && i + 1 < argc)
            startups = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--baseline-name") && i + 1 < argc)
            baselineName = argv[++i];
        else if (!std::strcmp(argv[i], "--respond-after") && i + 1 < argc)
            respondAfter = std::chrono::milliseconds(std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--then") && i + 1 < argc)
            then = argv[++i];
        else if (!std::strcmp(argv[i], "--gap") && i + 1 < argc)
            gap = std::chrono::milliseconds(std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--program") && i + 1 < argc)
            program = argv[++i];
        else
            builds.push_back(argv[i]);
    }
    if (program.empty() || builds.empty() || builds.size() > 2 || trials < 1 || startups < 1 ||
        (!then.empty() && then != "key" && then != "click")) {
        std::fprintf(stderr,
                     "usage: %s --program PROGRAM [--trials N] [--startups N] [--verbose] [--respond-after MS] "
                     "[--then key|click --gap MS] [--baseline-name NAME] OURS [BASELINE]\n",
                     argv[0]);
        return 2;
    }

    try {
        XvfbServer server(1280, 1024);
        XSession x(server.Display());
        std::vector<Samples> results(builds.size());
        // Start-ups alternate between the builds, so both see the same machine.
        for (int i = 0; i < startups; ++i) {
            for (std::size_t b = 0; b < builds.size(); ++b) {
                Launched l = Launch(x, builds[b]);
                results[b]["start-up to first frame (ms)"].push_back(l.startupMs);
                Close(l);
            }
        }
        for (std::size_t b = 0; b < builds.size(); ++b)
            RunTrials(x, builds[b], trials, results[b]);

        std::printf("Quirlex benchmark: %d trials and %d start-ups per build, %s responder, Xvfb 24-bit\n", trials,
                    startups,
                    respondAfter.count() ? (std::to_string(respondAfter.count()) + " ms").c_str() : "instant");
        if (!then.empty())
            std::printf("then:     %s %lld ms after the response\n", then == "key" ? "Enter" : "a click on the button",
                        static_cast<long long>(gap.count()));
        std::printf("ours:     %s\n", builds[0].c_str());
        if (builds.size() > 1)
            std::printf("%s: %s\n", baselineName.c_str(), builds[1].c_str());
        std::printf("\n");
        PrintTable(results[0], builds.size() > 1 ? &results[1] : nullptr, baselineName);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
