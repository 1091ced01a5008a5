#include "FrameClock.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Enough outcomes to cover the phases of a frame; older ones make way.
constexpr std::size_t kSamplesKept = 64;
// Commits whose outcome never came are forgotten beyond this many.
constexpr std::size_t kPendingKept = 16;

// a mod b, in [0, b) for any a.
std::int64_t Modulo(std::int64_t a, std::int64_t b)
{
    const std::int64_t r = a % b;
    return r < 0 ? r + b : r;
}

// How far apart two phases of a frame are, either way round.
std::int64_t PhaseDistance(std::int64_t a, std::int64_t b, std::int64_t period)
{
    const std::int64_t d = Modulo(a - b, period);
    return std::min(d, period - d);
}

}  // namespace

std::uint64_t FrameClock::Committed(std::int64_t commitNs)
{
    const std::uint64_t commit = nextCommit_++;
    const bool aligned = alignedNs_ >= 0 && commitNs >= alignedNs_ && commitNs - alignedNs_ <= kAlignedCommitNs;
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
    if (c.anchorNs == 0 || c.refreshNs != refreshNs_ || presentation.presentedNs < c.commitNs)
        return;
    const Sample sample{c.commitNs, presentation.presentedNs, c.anchorNs, c.aligned};
    // An aligned commit that landed a frame or more after the one it was aligned to.
    if (c.aligned && Known() && LandedLead(sample) >= leadNs_ + refreshNs_ / 2) {
        ++misses_;
        marginNs_ += kMarginStepNs;
    }
    // A commit the compositor held up for longer than a frame tells nothing of its deadline,
    // nor its presentation of the grid: only the anchor moves.
    if (presentation.presentedNs - c.commitNs > refreshNs_ + refreshNs_ / 4)
        return Learn();
    for (auto* kept : {&samples_, &unaligned_}) {
        if (kept == &unaligned_ && sample.aligned)
            continue;
        kept->push_back(sample);
        if (kept->size() > kSamplesKept)
            kept->pop_front();
    }
    Learn();
}

void FrameClock::Discarded(std::uint64_t commit)
{
    pending_.erase(commit);
}

void FrameClock::FramePresented(const Presentation& presentation)
{
    Anchor(presentation);
}

void FrameClock::Anchor(const Presentation& presentation)
{
    if (presentation.refreshNs <= 0 || presentation.presentedNs <= anchorNs_)
        return;
    if (presentation.refreshNs != refreshNs_) {
        samples_.clear();  // learned on another refresh
        unaligned_.clear();
    }
    anchorNs_ = presentation.presentedNs;
    refreshNs_ = presentation.refreshNs;
}

std::int64_t FrameClock::Offset(const Sample& sample) const
{
    return Modulo(sample.presentedNs - sample.anchorNs, refreshNs_);
}

std::int64_t FrameClock::LandedLead(const Sample& sample) const
{
    // The grid point nearest to the presentation less the offset.
    const std::int64_t fromAnchor = sample.presentedNs - offsetNs_ - sample.anchorNs;
    const std::int64_t points = (fromAnchor + (fromAnchor >= 0 ? refreshNs_ / 2 : -refreshNs_ / 2)) / refreshNs_;
    return sample.anchorNs + points * refreshNs_ - sample.commitNs;
}

void FrameClock::Learn()
{
    // The offset: the phase most samples are presented at, the one nearest to all others.
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (const Sample& s : samples_) {
        std::int64_t spread = 0;
        for (const Sample& t : samples_)
            spread += PhaseDistance(Offset(s), Offset(t), refreshNs_);
        if (spread < best) {
            best = spread;
            offsetNs_ = Offset(s);
        }
    }
    // The compositor's lead: the shortest with which a commit still made its frame, once seen
    // twice, so that a single commit presented early by chance does not move every green.
    if (!unaligned_.empty()) {
        std::vector<std::int64_t> leads;
        for (const Sample& s : unaligned_)
            leads.push_back(LandedLead(s));
        std::sort(leads.begin(), leads.end());
        compositorLeadNs_ = std::min(leads[leads.size() >= 3 ? 1 : 0], refreshNs_);
    }
    leadNs_ = std::min(compositorLeadNs_ + marginNs_, refreshNs_);
}

bool FrameClock::Known() const
{
    return refreshNs_ > 0 && samples_.size() >= static_cast<std::size_t>(kSamplesNeeded);
}

std::int64_t FrameClock::Align(std::int64_t dueNs)
{
    if (!Known())
        return dueNs;
    // The first grid point at least the lead after the due moment, less the lead: never
    // before it, less than a refresh after.
    const std::int64_t rest = Modulo(dueNs + leadNs_ - anchorNs_, refreshNs_);
    alignedNs_ = dueNs + (rest == 0 ? 0 : refreshNs_ - rest);
    return alignedNs_;
}
