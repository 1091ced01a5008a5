// Soak of the real window: many trials through its key handling, every line kept in the log
// and checked afterwards. Prints what one append costs and what a line costs in memory, early
// on and at the end, against their goals, and exits 1 when one is missed. Run on the offscreen
// platform; the counter is ours, so it is quick. The goals can be set from the command line,
// so that a run can be made to miss one.
//
//   quirlex-soak [TRIALS] [--max-append-ratio R] [--max-line-bytes B]
#include "ManualClocks.h"
#include "NumberText.h"
#include "Quirlex_Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The reaction time of trial i, in microseconds: varied, and now and then a false start.
std::int64_t ReactionUs(int i)
{
    return (static_cast<std::int64_t>(i) * 7919) % 400'000;
}
bool FalseStart(int i)
{
    return i % 10 == 3;
}

struct Goals {
    // The end of a trial late in the run against early on: an append that grows with the log
    // shows here.
    double maxAppendRatio = 2;
    // What a line costs in resident memory; a line holds 24-26 characters.
    double maxLineBytes = 1024;
};

struct Arguments {
    int trials = 100'000;
    Goals goals;
    bool ok = true;
};

Arguments Parse(int argc, char** argv)
{
    Arguments a;
    const auto number = [&](int& i, double& into) {
        if (++i >= argc) {
            a.ok = false;
            return;
        }
        char* end = nullptr;
        into = std::strtod(argv[i], &end);
        a.ok = a.ok && end != argv[i] && *end == '\0';
    };
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--max-append-ratio") == 0)
            number(i, a.goals.maxAppendRatio);
        else if (std::strcmp(argv[i], "--max-line-bytes") == 0)
            number(i, a.goals.maxLineBytes);
        else if ((a.trials = std::atoi(argv[i])) < 2)
            a.ok = false;
    }
    return a;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const Arguments arguments = Parse(argc, argv);
    if (!arguments.ok) {
        std::fprintf(stderr, "usage: quirlex-soak [TRIALS] [--max-append-ratio R] [--max-line-bytes B]\n");
        return 2;
    }
    QApplication app(argc, argv);
    const int trials = arguments.trials;
    const Goals& goals = arguments.goals;
    const int early = std::min(1'000, trials / 2);
    const int window = 200;

    ManualCounter counter;
    FixedClock clock;
    TForm1 form(counter, clock, TimeFormat{});
    form.show();
    QCoreApplication::processEvents();

    const auto press = [&] {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(form.windowHandle(), &enter);
    };

    std::vector<double> earlyUs, lateUs, earlyLoopUs, lateLoopUs;
    long earlyKb = 0;
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < trials; ++i) {
        press();
        if (!FalseStart(i)) {
            counter.now += 2'000'000;
            form.tmr1Timer();
            counter.now += ReactionUs(i);
        }
        QElapsedTimer t;
        t.start();
        press();  // ends the trial: the line is appended here
        const double us = static_cast<double>(t.nsecsElapsed()) / 1000.0;
        // The event loop's share: layout, paint, and the deferred deletes it does between events.
        // Timed too: a log can put off work to the loop that grows with its length.
        t.restart();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const double loopUs = static_cast<double>(t.nsecsElapsed()) / 1000.0;

        if (i >= early - window && i < early) {
            earlyUs.push_back(us);
            earlyLoopUs.push_back(loopUs);
        }
        if (i >= trials - window) {
            lateUs.push_back(us);
            lateLoopUs.push_back(loopUs);
        }
        if (i == early - 1)
            earlyKb = ResidentKb();
    }
    const long lateKb = ResidentKb();
    const double seconds = static_cast<double>(total.elapsed()) / 1000.0;

    // Every line kept, in order, each exactly as written.
    const QStringList lines = form.mmo1->Text().split(QLatin1Char('\n'));
    int wrong = 0;
    if (lines.size() != trials + 1 || !lines.back().isEmpty()) {
        std::printf("FAILED: the log has %lld lines, expected %d\n", static_cast<long long>(lines.size()) - 1, trials);
        return 1;
    }
    for (int i = 0; i < trials; ++i) {
        const std::string expected =
            FalseStart(i)
                ? "14:03:27 -> nervnichaem?"
                : "14:03:27 -> " + NumberText(static_cast<Extended>(ReactionUs(i)) * 1000 / 1'000'000) + " ms";
        if (lines[i].toStdString() != expected && ++wrong <= 5)
            std::printf("line %d is \"%s\", expected \"%s\"\n", i + 1, lines[i].toUtf8().constData(), expected.c_str());
    }
    if (wrong) {
        std::printf("FAILED: %d of %d lines are wrong\n", wrong, trials);
        return 1;
    }

    const double perLine = static_cast<double>(lateKb - earlyKb) * 1024.0 / (trials - early);
    const QString earlyColumn = QStringLiteral("at %L1 lines").arg(early);
    const QString lateColumn = QStringLiteral("at %L1 lines").arg(trials);
    std::printf("Quirlex soak: %d trials through the window (offscreen), all %d lines kept and checked, %.1f s\n",
                trials, trials, seconds);
    std::printf("%-40s %16s %16s %8s\n", "", qPrintable(earlyColumn), qPrintable(lateColumn), "ratio");
    const double appendRatio = Median(lateUs) / Median(earlyUs);
    std::printf("%-40s %13.1f us %13.1f us %8.2f   (goal: at most %g)\n", "end of trial with its append (median)",
                Median(earlyUs), Median(lateUs), appendRatio, goals.maxAppendRatio);
    std::printf("%-40s %13.1f us %13.1f us %8.2f\n", "event loop after it (median)", Median(earlyLoopUs),
                Median(lateLoopUs), Median(lateLoopUs) / Median(earlyLoopUs));
    std::printf("%-40s %13.1f MB %13.1f MB\n", "resident memory", earlyKb / 1024.0, lateKb / 1024.0);
    std::printf("%-40s %16.0f bytes a line (goal: at most %g; a line holds 24-26 characters)\n",
                qPrintable(QStringLiteral("memory from %L1 to %L2 lines").arg(early).arg(trials)), perLine,
                goals.maxLineBytes);
    // A goal printed but not enforced would pass a run that missed it.
    bool met = true;
    if (!(appendRatio <= goals.maxAppendRatio)) {
        std::printf("FAILED: the append ratio %.2f is above its goal of %g\n", appendRatio, goals.maxAppendRatio);
        met = false;
    }
    if (!(perLine <= goals.maxLineBytes)) {
        std::printf("FAILED: %.0f bytes a line is above its goal of %g\n", perLine, goals.maxLineBytes);
        met = false;
    }
    return met ? 0 : 1;
}
