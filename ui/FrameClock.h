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
// Where the compositor keeps a grid, frames are presented a refresh apart, and a commit is in
// the first frame whose deadline it makes: it comes at least that frame's lead before the
// frame is presented. A frame may need more than others (a slow one). Holding an expiry to
// the moment just before a deadline makes what the display adds to each result the same; it
// costs the person a frame whenever the commit at the due moment would have made an earlier
// one: a margin above the lead, or a slow frame the held commit misses while an earlier one
// would not. So the lock holds only where what it learned says that cost is small:
//
// - the presentations are on a grid: most at one phase of the refresh, or sooner than a
//   held commit's would be; the phase is the one commits that waited a quarter refresh or
//   more were presented at, where enough did, as only a frame on the grid keeps a commit
//   waiting so long;
// - the lead is the one, of those commits made their frames with, at which holding would
//   cost the fewest greens: those due with a shorter lead that still made their frame, and
//   those the held commit would miss where commits near that lead missed more often than
//   commits far from the deadline (a compositor held up now and then, whatever the lead,
//   costs holding nothing); that share stays under kCostAllowed;
// - that lead, our own commits' measured delay after the chosen moment and a margin stay
//   under half a refresh;
// - no aligned commit among the latest outcomes missed its frame;
// - expiries due where commits were presented sooner than held ones would be are not held:
//   just after the moment chosen (a commit that still made its frame), and where the
//   compositor starts a frame at once for a commit that comes in a part of the frame (as one
//   does that schedules each frame from its latest); that part stays under two thirds of a
//   refresh, as it would not where the compositor presents soon after any commit;
// - where there is such a part, a frame started at once for a commit may take longer than
//   one started on time (the compositor first wakes for the commit): the lead is at least
//   what the commits presented sooner there typically waited, so that held commits come
//   before that part, in frames started on time, and wait about as long as the others.
//
// The margin widens at each miss of an aligned commit and narrows again with each commit
// that made its frame with no more lead than the lock gives. Outcomes are the latest 48
// only (a commit held up two frames or more tells nothing of its deadline and counts for
// the grid alone), so the clock follows a compositor whose timing changes; a refresh that
// changes starts the learning anew.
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
    // moves the grid the compositor schedules from. A commit of ours presented in the same
    // frame tells nothing of our own: the frame waited for the window's repaint too.
    void FramePresented(const Presentation& presentation);

    // The lock holds expiries: frames learned well enough, and holding them costs little.
    bool Known() const { return locked_; }
    // Notes the moment chosen, so that the commit made then is known as an aligned one.
    std::int64_t Align(std::int64_t dueNs) override;

    // How long before its frame is presented an aligned commit comes.
    std::int64_t LeadNs() const { return leadNs_; }
    // Aligned commits that missed their frame.
    int Misses() const { return misses_; }

    // An aligned commit's miss widens the margin by this much; each commit that made its
    // frame with no more lead than the lock gives narrows it by a quarter of it.
    static constexpr std::int64_t kMarginStepNs = 500'000;
    // Outcomes needed before expiries are held.
    static constexpr int kSamplesNeeded = 8;
    // A commit this soon after the moment Align chose is the aligned one.
    static constexpr std::int64_t kAlignedCommitNs = 2'000'000;
    // The lock stops holding once this many aligned commits among the latest outcomes missed
    // their frame.
    static constexpr int kMissesTolerated = 1;
    // The share of greens the lock may, by what it learned, cost a frame.
    static constexpr double kCostAllowed = 0.04;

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
    // Where a sample's commit fell against the grid.
    struct Outcome {
        std::int64_t leadNs;  // to the presentation of the first frame after the commit
        bool missed;  // presented a frame later than that
    };

    void Anchor(const Presentation& presentation);
    // A sample's presentation minus the latest presentation before its commit, in [0, refresh).
    std::int64_t Phase(const Sample& sample) const;
    // Frames between the first after a sample's commit and the one it was presented in; and
    // its lead to the first. Empty for a presentation off the grid.
    bool Place(const Sample& sample, Outcome& outcome, int& framesLate) const;
    // After a sample is kept, so with a refresh known.
    void Learn();

    std::uint64_t nextCommit_ = 1;
    std::map<std::uint64_t, Pending> pending_;
    std::deque<Sample> samples_;  // the latest few, aligned or not
    std::deque<std::int64_t> delays_;  // of the latest aligned commits after their moment
    std::deque<std::int64_t> windowFrames_;  // the latest frames that carried the window's commit
    std::int64_t anchorNs_ = 0;  // the latest presentation
    std::int64_t refreshNs_ = 0;
    std::int64_t phaseNs_ = 0;  // presentation minus the anchor's phase, as most are presented
    std::int64_t leadNs_ = 0;  // the compositor's lead, our delay and the margin
    std::int64_t marginNs_ = 0;
    std::int64_t promptNs_ = 0;  // after the chosen moment, where commits are not held
    bool locked_ = false;
    int misses_ = 0;
    std::int64_t alignedNs_ = -1;  // the latest moment Align chose
};
