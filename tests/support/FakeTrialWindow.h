/*
 * Stands in for the trial window, the performance counter and the wall clock without a display or
 * real time. Each setter keeps its value in a public field and adds a text entry to the journal,
 * while reading the tag or the wall clock leaves no entry. Tests set `now`, `frequency` or
 * `failTimer` beforehand and read fields and journal afterwards. The journal is held by reference,
 * so it must outlive the window and counter using it.
 */
#pragma once

#include "Clocks.h"
#include "TrialWindow.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Records every call the controller makes, in one journal shared with the fake counter, so
// tests can check the order of stamps and window writes.
using Journal = std::vector<std::string>;

inline std::string ColorName(TColor c)
{
    if (c == clSilver)
        return "silver";
    if (c == clRed)
        return "red";
    if (c == clGreen)
        return "green";
    return "other";
}

class FakeTrialWindow final : public TrialWindow {
public:
    explicit FakeTrialWindow(Journal& journal)
        : journal_(journal)
    {
    }

    void SetSignalColor(TColor c) override
    {
        color = c;
        journal_.push_back("color " + ColorName(c));
    }
    void SetCaption(const std::string& c) override
    {
        caption = c;
        journal_.push_back("caption " + c);
    }
    std::int32_t Tag() const override { return tag; }
    void SetTag(std::int32_t t) override
    {
        tag = t;
        journal_.push_back("tag " + std::to_string(t));
    }
    void SetTimerInterval(std::uint32_t ms) override
    {
        interval = ms;
        journal_.push_back("interval " + std::to_string(ms));
    }
    void SetTimerEnabled(bool e) override
    {
        // Journalled before the throw: a refused start still shows as "timer on", while `enabled`
        // keeps its old value. Switching off ignores `failTimer`.
        journal_.push_back(e ? "timer on" : "timer off");
        if (e && failTimer)
            throw std::runtime_error("Not enough timers available");
        enabled = e;
    }
    void AppendLine(const std::string& line) override
    {
        lines.push_back(line);
        journal_.push_back("line " + line);
    }

    TColor color = clSilver;
    std::string caption = "start";
    std::int32_t tag = 0;
    std::uint32_t interval = 1000;
    bool enabled = false;
    bool failTimer = false;
    std::vector<std::string> lines;

private:
    Journal& journal_;
};

class FakeCounter final : public PerformanceCounter {
public:
    explicit FakeCounter(Journal& journal)
        : journal_(journal)
    {
    }

    std::int64_t Frequency() override
    {
        journal_.push_back("frequency");
        return frequency;
    }
    std::int64_t Count() override
    {
        journal_.push_back("count");
        return now;
    }

    // Nanosecond ticks, so `now` starts at 1 ms. It stands still until the test moves it: adding
    // 250'000'000 makes 250 ms pass.
    std::int64_t frequency = 1'000'000'000;
    std::int64_t now = 1'000'000;

private:
    Journal& journal_;
};

class FakeClock final : public WallClock {
public:
    TimeOfDay Now() override { return now; }
    TimeOfDay now{14, 3, 27};
};
