#include "FrameClock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Enough outcomes to cover the phases of a frame; older ones make way.
constexpr std::size_t kSamplesKept = 48;
// Commits whose outcome never came are forgotten beyond this many.
constexpr std::size_t kPendingKept = 16;
// The delays of aligned commits after their moment, the latest this many.
constexpr std::size_t kDelaysKept = 16;
// The window's frames remembered, for our commits whose outcome comes after theirs.
constexpr std::size_t kWindowFramesKept = 8;

// a mod b, in [0, b) for any a.
std::int64_t Modulo(std::int64_t a, std::int64_t b)
{
    const std::int64_t r = a % b;
    return r < 0 ? r + b : r;
}

// a / b rounded down, for any a.
std::int64_t FloorDivide(std::int64_t a, std::int64_t b)
{
    return (a - Modulo(a, b)) / b;
}

// How far apart two phases of a frame are, either way round.
std::int64_t PhaseDistance(std::int64_t a, std::int64_t b, std::int64_t period)
{
    const std::int64_t d = Modulo(a - b, period);
    return std::min(d, period - d);
}

// A presentation this near the grid's phase is on the grid.
std::int64_t GridTolerance(std::int64_t refreshNs)
{
    return refreshNs / 16;
}

// How much more often commits missed near a lead than further from the deadline, less what
// chance alone makes of so few: a compositor held up now and then, whatever the lead, shows
// no more misses near it than far from it.
double ExcessMisses(std::size_t near, std::size_t nearMisses, std::size_t far, std::size_t farMisses)
{
    if (near == 0 || far == 0)
        return near ? static_cast<double>(nearMisses) / near : 0;
    const double nearRate = static_cast<double>(nearMisses) / near;
    const double farRate = static_cast<double>(farMisses) / far;
    const double pooled = static_cast<double>(nearMisses + farMisses) / (near + far);
    const double chance = 0.5 * std::sqrt(pooled * (1 - pooled) * (1.0 / near + 1.0 / far));
    return std::max(0.0, nearRate - farRate - chance);
}

}  // namespace

std::uint64_t FrameClock::Committed(std::int64_t commitNs)
{
    const std::uint64_t commit = nextCommit_++;
    const bool aligned = alignedNs_ >= 0 && commitNs >= alignedNs_ && commitNs - alignedNs_ <= kAlignedCommitNs;
    if (aligned) {
        delays_.push_back(commitNs - alignedNs_);
        if (delays_.size() > kDelaysKept)
            delays_.pop_front();
        alignedNs_ = -1;  // one commit is the aligned one
    }
    pending_[commit] = {commitNs, anchorNs_, refreshNs_, aligned};
    while (pending_.size() > kPendingKept)
        pending_.erase(pending_.begin());
    return commit;
}

void FrameClock::Presented(std::uint64_t commit, const Presentation& presentation)
{
    const auto it = pending_.find(commit);
    if (it == pending_.end())
        return Anchor(presentation);
    const Pending c = it->second;
    pending_.erase(it);
    Anchor(presentation);
    // Learned only against a grid known at the commit (with no refresh known, no anchor is
    // either), on the refresh it still has.
    if (refreshNs_ <= 0 || c.refreshNs != refreshNs_ || presentation.presentedNs < c.commitNs)
        return;
    if (std::find(windowFrames_.begin(), windowFrames_.end(), presentation.presentedNs) != windowFrames_.end())
        return;
    const Sample sample{c.commitNs, presentation.presentedNs, c.anchorNs, c.aligned};
    Outcome outcome{};
    int framesLate = 0;
    if (Place(sample, outcome, framesLate)) {
        // Two frames late is a compositor held up, not a deadline missed: it widens nothing.
        if (c.aligned && locked_ && framesLate == 1) {
            ++misses_;
            marginNs_ = std::min(marginNs_ + kMarginStepNs, refreshNs_ / 4);
        } else if (framesLate == 0 && outcome.leadNs <= leadNs_) {
            // A commit made its frame with no more lead than the lock gives.
            marginNs_ = std::max<std::int64_t>(marginNs_ - kMarginStepNs / 4, 0);
        }
    }
    samples_.push_back(sample);
    if (samples_.size() > kSamplesKept)
        samples_.pop_front();
    Learn();
}

void FrameClock::Discarded(std::uint64_t commit)
{
    pending_.erase(commit);
}

void FrameClock::FramePresented(const Presentation& presentation)
{
    Anchor(presentation);
    windowFrames_.push_back(presentation.presentedNs);
    if (windowFrames_.size() > kWindowFramesKept)
        windowFrames_.pop_front();
    // Ours, presented in the same frame, waited for the window's repaint: a compositor that
    // repaints in software takes many milliseconds over one, none over our pixel.
    const auto same = [&](const Sample& s) { return s.presentedNs == presentation.presentedNs; };
    const auto kept = std::remove_if(samples_.begin(), samples_.end(), same);
    if (kept == samples_.end())
        return;
    samples_.erase(kept, samples_.end());
    if (refreshNs_ > 0 && !samples_.empty())
        Learn();
    else
        locked_ = false;
}

void FrameClock::Anchor(const Presentation& presentation)
{
    if (presentation.refreshNs <= 0 || presentation.presentedNs <= anchorNs_)
        return;
    if (presentation.refreshNs != refreshNs_) {
        // Learned on another refresh: nothing holds until it is learned on this one.
        samples_.clear();
        locked_ = false;
    }
    anchorNs_ = presentation.presentedNs;
    refreshNs_ = presentation.refreshNs;
}

std::int64_t FrameClock::Phase(const Sample& sample) const
{
    return Modulo(sample.presentedNs - sample.anchorNs, refreshNs_);
}

bool FrameClock::Place(const Sample& sample, Outcome& outcome, int& framesLate) const
{
    if (PhaseDistance(Phase(sample), phaseNs_, refreshNs_) > GridTolerance(refreshNs_))
        return false;
    // Frames are presented at the anchor's grid moved by the phase.
    const std::int64_t origin = sample.anchorNs + phaseNs_;
    const std::int64_t presentedFrame = FloorDivide(sample.presentedNs - origin + refreshNs_ / 2, refreshNs_);
    const std::int64_t firstFrame = FloorDivide(sample.commitNs - origin, refreshNs_) + 1;
    // A frame made is made with the lead to its presentation where that came after its grid
    // point: a compositor that starts a frame at once for a late commit presents it late.
    const std::int64_t presentedAt = std::max(sample.presentedNs, origin + presentedFrame * refreshNs_);
    if (presentedFrame < firstFrame) {
        // In a frame presented, on the grid, no later than the commit: made with no lead.
        outcome = {presentedAt - sample.commitNs, false};
        framesLate = 0;
        return true;
    }
    framesLate = static_cast<int>(std::min<std::int64_t>(presentedFrame - firstFrame, 2));
    outcome = {framesLate > 0 ? origin + firstFrame * refreshNs_ - sample.commitNs : presentedAt - sample.commitNs,
               framesLate > 0};
    return true;
}

void FrameClock::Learn()
{
    locked_ = false;
    // The phase most samples are presented at: the one nearest to all others. Of those that
    // waited a quarter of a refresh or more, where enough did: only a frame on the grid keeps
    // a commit waiting so long, while frames started at once for commits, later the later
    // they came, would move the phase.
    std::vector<std::int64_t> phases;
    for (const Sample& s : samples_)
        if (s.presentedNs - s.commitNs >= refreshNs_ / 4)
            phases.push_back(Phase(s));
    if (phases.size() < static_cast<std::size_t>(kSamplesNeeded)) {
        phases.clear();
        for (const Sample& s : samples_)
            phases.push_back(Phase(s));
    }
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (const std::int64_t p : phases) {
        std::int64_t spread = 0;
        for (const std::int64_t q : phases)
            spread += PhaseDistance(p, q, refreshNs_);
        if (spread < best) {
            best = spread;
            phaseNs_ = p;
        }
    }
    std::vector<Outcome> outcomes;
    std::vector<Outcome> unaligned;
    int alignedMisses = 0;
    for (const Sample& s : samples_) {
        Outcome o{};
        int framesLate = 0;
        if (!Place(s, o, framesLate))
            continue;
        // Held up two frames or more: the compositor was busy, whatever the commit's deadline.
        if (framesLate >= 2)
            continue;
        outcomes.push_back(o);
        if (!s.aligned)
            unaligned.push_back(o);
        else
            alignedMisses += o.missed;
    }

    // Our own commits come this long after the moment chosen.
    const std::int64_t delayNs = delays_.empty() ? 0 : *std::max_element(delays_.begin(), delays_.end());
    // The lead: of the leads commits made their frames with, the one at which holding costs
    // least. A green held to it would have been a frame earlier unheld where it was due with
    // a shorter lead that still made its frame, or where the held commit misses a frame an
    // earlier one made: as often as misses at that lead outnumber those further from the
    // deadline (where a frame is missed whatever the lead, holding costs nothing).
    const std::int64_t band = refreshNs_ / 4;
    double bestCost = 2;
    std::int64_t bestLead = refreshNs_;
    for (const Outcome& candidate : outcomes) {
        if (candidate.missed)
            continue;
        const std::int64_t lead = candidate.leadNs;
        const std::int64_t held = lead + delayNs + marginNs_;
        std::size_t earlierHits = 0;
        for (const Outcome& o : unaligned)
            earlierHits += !o.missed && o.leadNs < lead;
        std::size_t near = 0, nearMisses = 0, far = 0, farMisses = 0;
        for (const Outcome& o : outcomes) {
            if (o.leadNs < lead)
                continue;
            if (o.leadNs < lead + band) {
                ++near;
                nearMisses += o.missed;
            } else if (o.leadNs >= lead + 2 * band) {
                ++far;
                farMisses += o.missed;
            }
        }
        const double cost =
            (unaligned.empty() ? 0 : static_cast<double>(earlierHits) / unaligned.size()) +
            static_cast<double>(held - lead) / refreshNs_ +
            ExcessMisses(near, nearMisses, far, farMisses) * static_cast<double>(refreshNs_ - lead) / refreshNs_;
        if (cost < bestCost || (cost == bestCost && lead < bestLead)) {
            bestCost = cost;
            bestLead = lead;
        }
    }
    leadNs_ = bestLead + delayNs + marginNs_;

    // A commit after the chosen moment that was presented sooner than one held to the next
    // would be: an expiry due then costs a frame held. Where the compositor starts a frame at
    // once for a commit, so are all in a stretch after the moment; where it presents soon after
    // any commit, nearly all. Expiries due in the stretch the latest commits at moments of the
    // user's show are not held. A presentation sooner than a held one is as the grid has it:
    // where it presents soon after any commit, presentations fall at any phase, and the
    // stretch is most of the frame.
    const std::int64_t tolerance = GridTolerance(refreshNs_);
    std::size_t explained = 0;
    std::vector<std::int64_t> promptWaits;  // of commits presented sooner than held ones
    const auto findStretch = [&] {
        std::vector<std::pair<std::int64_t, bool>> unheld;  // how long after the moment; presented sooner
        explained = 0;
        promptWaits.clear();
        for (const Sample& s : samples_) {
            const std::int64_t since = Modulo(s.commitNs - (s.anchorNs + phaseNs_ - leadNs_), refreshNs_);
            const std::int64_t heldPresentedNs = s.commitNs + (since == 0 ? 0 : refreshNs_ - since) + leadNs_;
            const bool sooner = s.presentedNs < heldPresentedNs - tolerance;
            Outcome o{};
            int framesLate = 0;
            explained += sooner || Place(s, o, framesLate);
            // One at the chosen moment itself is as a held one.
            if (!s.aligned && since != 0)
                unheld.emplace_back(since, sooner);
            if (!s.aligned && sooner)
                promptWaits.push_back(s.presentedNs - s.commitNs);
        }
        // The stretch ends where those presented sooner most outnumber those that were not: a
        // commit the compositor held up for another client's frame, early in it, does not
        // close it.
        std::sort(unheld.begin(), unheld.end());
        promptNs_ = 0;
        int run = 0;
        int bestRun = 0;
        for (std::size_t i = 0; i < unheld.size(); ++i) {
            run += unheld[i].second ? 1 : -1;
            if (run > bestRun) {
                bestRun = run;
                promptNs_ = i + 1 < unheld.size() ? (unheld[i].first + unheld[i + 1].first) / 2 : refreshNs_;
            }
        }
    };
    findStretch();
    // A long stretch is one where the compositor starts a frame at once for a commit, and such
    // a frame may take longer than one started on time: held commits come well before it, so
    // that they are all in frames started on time.
    if (promptNs_ >= refreshNs_ / 4 && !promptWaits.empty()) {
        std::nth_element(promptWaits.begin(), promptWaits.begin() + promptWaits.size() / 2, promptWaits.end());
        const std::int64_t typical = promptWaits[promptWaits.size() / 2];
        if (typical > leadNs_) {
            leadNs_ = typical;
            findStretch();
        }
    }
    const bool grid = explained * 5 >= samples_.size() * 4;
    // Held commits that missed again and again: frames are slow too often to hold for.
    locked_ = grid && outcomes.size() >= static_cast<std::size_t>(kSamplesNeeded) && bestCost <= kCostAllowed &&
              leadNs_ < refreshNs_ / 2 && promptNs_ <= refreshNs_ * 2 / 3 && alignedMisses < kMissesTolerated;
}

std::int64_t FrameClock::Align(std::int64_t dueNs)
{
    if (!locked_)
        return dueNs;
    // The first frame whose lead comes at or after the due moment, less the lead: never
    // before it, less than a refresh after.
    const std::int64_t origin = anchorNs_ + phaseNs_ - leadNs_;
    const std::int64_t rest = Modulo(dueNs - origin, refreshNs_);
    if (rest < promptNs_)
        return dueNs;
    alignedNs_ = dueNs + (rest == 0 ? 0 : refreshNs_ - rest);
    return alignedNs_;
}
