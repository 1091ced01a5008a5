#pragma once

#include "ExpiryAlignment.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

// The display's frame clock, learned from what the compositor reports about our own commits:
// when each was presented, and the refresh. All times on CLOCK_MONOTONIC in nanoseconds, all
// passed in, so the learning runs on any clock.
//
// Frames follow a grid a refresh apart from the latest presentation, and are presented a
// constant offset after their grid point. A commit goes into the frame of the first grid
// point it comes at least the compositor's lead before (a lead that may be negative: some
// compositors start a frame just after its grid point). From where each commit landed the
// clock learns the offset and that lead: the smallest seen to make a frame (commits made at
// an aligned moment teach the offset, and whether they missed, but not the lead: they come
// at the lead learned, and would only pull it after themselves). Expiries are
// aligned to the grid point less that lead and a margin, so the commit that follows waits a
// small, constant time for the screen. An aligned commit that misses its frame widens the
// margin.
//
// No feedback yet, or none answered: no clock, and expiries are not moved.
class FrameClock final : public ExpiryAlignment {
public:
    struct Presentation {
        std::int64_t presentedNs = 0;
        std::int64_t refreshNs = 0;  // 0: the compositor does not know its refresh
    };

    // A commit at commitNs; its outcome is reported under the number returned.
    std::uint64_t Committed(std::int64_t commitNs);
    void Presented(std::uint64_t commit, const Presentation& presentation);
    void Discarded(std::uint64_t commit);
    // A frame presented for a commit not ours to time (another surface of the window): it
    // moves the grid the compositor schedules from.
    void FramePresented(const Presentation& presentation);

    // Frames learned well enough to align to.
    bool Known() const;
    // Notes the moment chosen, so that the commit made then is known as an aligned one.
    std::int64_t Align(std::int64_t dueNs) override;

    // How long before a frame's grid point an aligned commit comes (negative: after it).
    std::int64_t LeadNs() const { return leadNs_; }
    // Aligned commits that missed their frame.
    int Misses() const { return misses_; }

    // Aligned commits come this margin before the compositor's lead; each miss widens it by
    // as much.
    static constexpr std::int64_t kMarginStepNs = 1'000'000;
    // Outcomes needed before expiries are aligned.
    static constexpr int kSamplesNeeded = 2;
    // A commit this soon after the moment Align chose is the aligned one.
    static constexpr std::int64_t kAlignedCommitNs = 2'000'000;

private:
    struct Pending {
        std::int64_t commitNs;
        std::int64_t anchorNs;  // the latest presentation known at the commit, 0 for none
        std::int64_t refreshNs;
        bool aligned;
    };
    struct Sample {
        std::int64_t commitNs;
        std::int64_t presentedNs;
        std::int64_t anchorNs;
        bool aligned;
    };

    void Anchor(const Presentation& presentation);
    // A sample's presentation minus its grid point, in [0, refresh).
    std::int64_t Offset(const Sample& sample) const;
    // The grid point of the frame a sample landed in, minus its commit.
    std::int64_t LandedLead(const Sample& sample) const;
    void Learn();

    std::uint64_t nextCommit_ = 1;
    std::map<std::uint64_t, Pending> pending_;
    std::deque<Sample> samples_;  // the latest few, aligned or not
    std::deque<Sample> unaligned_;  // the latest few at moments of the frame we did not choose
    std::int64_t anchorNs_ = 0;  // the latest presentation
    std::int64_t refreshNs_ = 0;
    std::int64_t offsetNs_ = 0;  // presentation minus grid point
    std::int64_t compositorLeadNs_ = 0;  // the shortest a commit made its frame with
    std::int64_t leadNs_ = 0;  // that and the margin
    std::int64_t marginNs_ = kMarginStepNs;
    int misses_ = 0;
    std::int64_t alignedNs_ = -1;  // the latest moment Align chose
};
