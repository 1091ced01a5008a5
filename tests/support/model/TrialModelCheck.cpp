/*
 * Runs a TrialController on fakes and a TrialModel through the same steps and reports where the
 * two differ. The constructor copies the model's starting state into the fakes and creates the
 * form on both sides. Each Apply then empties the journal, drives the controller or the fakes,
 * keeps what was thrown, steps the model, reads the controller's counters and lets the fault act.
 * Compare sets all of it against the model and puts the differences in one line.
 */
#include "TrialModelCheck.h"

#include <bit>
#include <stdexcept>
#include <typeinfo>
#include <utility>

namespace {

// Splits milliseconds into hour, minute and second and drops the rest: 50'607'000 gives 14, 843 %
// 60 = 3 and 50'607 % 60 = 27. The hour is not reduced, so a full day gives 24.
TimeOfDay ClockTime(std::int64_t ms)
{
    return {static_cast<int>(ms / 3'600'000), static_cast<int>(ms / 60'000 % 60), static_cast<int>(ms / 1000 % 60)};
}

std::string Quoted(const std::string& s)
{
    return '"' + s + '"';
}

std::string Listed(const Journal& calls)
{
    std::string text = "[";
    for (std::size_t i = 0; i < calls.size(); ++i)
        text += (i ? ", " : "") + calls[i];
    return text + "]";
}

// Differences pile up in one line, "; " between them.
void Note(std::string& differences, const std::string& difference)
{
    differences += (differences.empty() ? "" : "; ") + difference;
}

void Compared(std::string& differences, const char* what, const std::string& got, const std::string& want)
{
    if (got != want)
        Note(differences, std::string(what) + " is " + got + ", the model says " + want);
}

void Compared(std::string& differences, const char* what, bool got, bool want)
{
    Compared(differences, what, std::string(got ? "true" : "false"), std::string(want ? "true" : "false"));
}

template <typename T> void Compared(std::string& differences, const char* what, T got, T want)
{
    if (got != want)
        Compared(differences, what, std::to_string(got), std::to_string(want));
}

const char* const kNoTimer = "Not enough timers available";

}  // namespace

TrialModelCheck::TrialModelCheck(Fault fault)
    : fault_(std::move(fault))
{
    // The fakes must match the model before FormCreate runs, or the first Compare would report
    // differences no step has caused.
    window_.color = model_.color;
    window_.caption = model_.caption;
    window_.tag = model_.tag;
    window_.interval = model_.interval;
    window_.enabled = model_.timerOn;
    window_.failTimer = model_.timerFails;
    counter_.now = model_.counterNow;
    counter_.frequency = model_.frequency;
    clock_.now = ClockTime(model_.clockMs);

    // Creation runs on both sides but is not compared; emptying the journal keeps its calls out of
    // the first step's list.
    controller_.FormCreate();
    model_.Apply({StepKind::FormCreate, model_.frequency});
    journal_.clear();
}

std::optional<std::string> TrialModelCheck::Apply(const Step& step)
{
    journal_.clear();
    std::optional<std::string> thrown;
    try {
        switch (step.kind) {
        case StepKind::Toggle:
            controller_.ToggleTrial();
            break;
        case StepKind::Expire:
            // The real window only delivers an expiry while its timer runs.
            if (window_.enabled)
                controller_.tmr1Timer();
            break;
        case StepKind::Advance:
            // Added as unsigned so that a step past the largest value wraps round; signed overflow
            // would be undefined.
            counter_.now = std::bit_cast<std::int64_t>(std::bit_cast<std::uint64_t>(counter_.now) +
                                                       std::bit_cast<std::uint64_t>(step.value));
            break;
        case StepKind::SetCounter:
            counter_.now = step.value;
            break;
        case StepKind::FormCreate:
            counter_.frequency = step.value;
            controller_.FormCreate();
            break;
        case StepKind::WriteTag:
            window_.tag = static_cast<std::int32_t>(step.value);
            break;
        case StepKind::TimerFails:
            window_.failTimer = step.value != 0;
            break;
        case StepKind::SetClock:
            clock_.now = ClockTime(step.value);
            break;
        }
    } catch (const std::runtime_error& e) {
        // Only a runtime_error keeps its bare text, which Compare can match with kNoTimer. Other
        // exceptions get their type in front, so the right words in the wrong type still count as
        // a difference.
        thrown = e.what();
    } catch (const std::exception& e) {
        thrown = std::string("a ") + typeid(e).name() + ": " + e.what();
    } catch (...) {
        thrown = "something that is no std::exception";
    }

    const TrialModel::Expected expected = model_.Apply(step);
    lastTransition_ = expected.transition;
    // Copied out before the fault runs, so a fault can falsify these numbers without touching the
    // controller.
    counters_ = {controller_.CounterFrequency(), controller_.GreenCount(), controller_.ResponseCount()};
    if (fault_)
        fault_(*this, step, lastTransition_);
    return Compare(expected, thrown);
}

std::optional<std::string> TrialModelCheck::Compare(const TrialModel::Expected& expected,
                                                    const std::optional<std::string>& thrown) const
{
    std::string d;
    // An empty optional differs from any text, so this also catches a controller that should have
    // thrown and did not.
    if (expected.throws && thrown != kNoTimer)
        Note(d,
             std::string("threw ") + (thrown ? Quoted(*thrown) : "nothing") + ", the model says " + Quoted(kNoTimer));
    else if (!expected.throws && thrown)
        Note(d, "threw " + Quoted(*thrown) + ", the model says nothing");
    if (journal_ != expected.calls)
        Note(d, "calls were " + Listed(journal_) + ", the model says " + Listed(expected.calls));

    Compared(d, "Tag", window_.tag, model_.tag);
    Compared(d, "signal", ColorName(window_.color), ColorName(model_.color));
    Compared(d, "caption", Quoted(window_.caption), Quoted(model_.caption));
    Compared(d, "timer interval", window_.interval, model_.interval);
    Compared(d, "timer on", window_.enabled, model_.timerOn);
    Compared(d, "log lines", window_.lines.size(), model_.lines.size());
    // Stops at the shorter log, as the count above already tells of extra lines, and names just
    // the first line that differs, counted from 1.
    for (std::size_t i = 0; i < window_.lines.size() && i < model_.lines.size(); ++i) {
        if (window_.lines[i] != model_.lines[i]) {
            Note(d, "log line " + std::to_string(i + 1) + " is " + Quoted(window_.lines[i]) + ", the model says " +
                        Quoted(model_.lines[i]));
            break;
        }
    }
    Compared(d, "CounterFrequency", counters_.frequency, model_.counterFrequency);
    Compared(d, "GreenCount", counters_.green, model_.greenCount);
    Compared(d, "ResponseCount", counters_.response, model_.responseCount);
    if (d.empty())
        return std::nullopt;
    return d;
}
