#include "PanelSurface.h"

#include "FrameClock.h"
#include "WaylandAccess.h"

#include "presentation-time-client-protocol.h"
#include "viewporter-client-protocol.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace {

std::int64_t MonotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// The globals a panel surface needs, bound on its own queue.
struct Globals {
    wl_compositor* compositor = nullptr;
    wl_subcompositor* subcompositor = nullptr;
    wl_shm* shm = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_presentation* presentation = nullptr;
    clockid_t presentationClock = -1;
};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    auto* g = static_cast<Globals*>(data);
    const auto bind = [&](const wl_interface& type, std::uint32_t wanted) {
        return wl_registry_bind(registry, name, &type, std::min(version, wanted));
    };
    // Version 4 of the compositor for damage in buffer pixels.
    if (!std::strcmp(interface, wl_compositor_interface.name) && version >= 4)
        g->compositor = static_cast<wl_compositor*>(bind(wl_compositor_interface, 4));
    else if (!std::strcmp(interface, wl_subcompositor_interface.name))
        g->subcompositor = static_cast<wl_subcompositor*>(bind(wl_subcompositor_interface, 1));
    else if (!std::strcmp(interface, wl_shm_interface.name))
        g->shm = static_cast<wl_shm*>(bind(wl_shm_interface, 1));
    else if (!std::strcmp(interface, wp_viewporter_interface.name))
        g->viewporter = static_cast<wp_viewporter*>(bind(wp_viewporter_interface, 1));
    else if (!std::strcmp(interface, wp_presentation_interface.name))
        g->presentation = static_cast<wp_presentation*>(bind(wp_presentation_interface, 1));
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t)
{
}

constexpr wl_registry_listener kRegistryListener{OnGlobal, OnGlobalRemove};

void OnClockId(void* data, wp_presentation*, std::uint32_t clock)
{
    static_cast<Globals*>(data)->presentationClock = static_cast<clockid_t>(clock);
}

constexpr wp_presentation_listener kPresentationListener{OnClockId};

// The colours a panel shows, one pixel each in one pool, made as they are first shown and
// never written again: a buffer the compositor still reads never changes under it.
constexpr int kColourSlots = 16;

// Before the first colour change the panel commits its colour again this many times, at
// moments spread over the frame, so that the frame clock has learned the compositor's frames
// before the first green: a frame of the compositor's each.
constexpr int kProbes = 20;

class WaylandPanelSurface;

// What a feedback object needs to report back, owned by the object's listener.
struct FeedbackTicket {
    bool ours;  // on the panel's own commit, not the window's
    std::uint64_t commit;
    TColor color;
    std::int64_t commitNs;
};

class WaylandPanelSurface final : public PanelSurface {
public:
    WaylandPanelSurface(QWidget& panel, FrameClock& clock, PresentedHandler presented)
        : panel_(panel)
        , clock_(clock)
        , presented_(std::move(presented))
    {
        probe_.setSingleShot(true);
        probe_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe_, &QTimer::timeout, &receiver_, [this] { Probe(); });
    }
    ~WaylandPanelSurface() override { TearDown(); }

    // Binds the globals and starts the queue's thread: false where the compositor lacks what
    // the surface needs.
    bool SetUp(wl_display* display)
    {
        display_ = display;
        queue_ = wl_display_create_queue(display_);
        auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue_);
        registry_ = wl_display_get_registry(wrapped);
        wl_proxy_wrapper_destroy(wrapped);
        wl_registry_add_listener(registry_, &kRegistryListener, &globals_);
        if (wl_display_roundtrip_queue(display_, queue_) < 0)
            return false;
        if (globals_.presentation) {
            wp_presentation_add_listener(globals_.presentation, &kPresentationListener, &globals_);
            if (wl_display_roundtrip_queue(display_, queue_) < 0)
                return false;
            // Presentation times on another clock than our stamps' are no use to us.
            if (globals_.presentationClock != CLOCK_MONOTONIC) {
                wp_presentation_destroy(globals_.presentation);
                globals_.presentation = nullptr;
            }
        }
        if (!globals_.compositor || !globals_.subcompositor || !globals_.shm || !globals_.viewporter)
            return false;
        if (!MakePool())
            return false;
        try {
            if (pipe2(wake_.data(), O_CLOEXEC) != 0)
                return false;
            thread_ = std::thread([this] { Dispatch(); });
            // By this name the thread gets the real-time priority the GUI thread gets.
            pthread_setname_np(thread_.native_handle(), "QuirlexFeedback");
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    bool Fill(TColor color) override
    {
        if (!surface_ || !placed_)
            return false;
        wl_buffer* buffer = Buffer(color);
        if (!buffer)
            return false;
        // From the first colour change on, the panel commits only what it shows.
        probesLeft_ = 0;
        probe_.stop();
        Commit(buffer, color);
        color_ = color;
        // Only for the window's next commit, which comes later in this turn: nothing of it
        // goes before the colour's own commit.
        RequestWindowFeedback();
        return true;
    }

    void Place(const QRect& inside, TColor color) override
    {
        QWindow* window = panel_.window()->windowHandle();
        wl_surface* parent = window ? WaylandAccess::Surface(*window) : nullptr;
        if (parent != parent_) {
            DestroySurface();
            parent_ = parent;
        }
        if (!parent_)
            return;
        // Sub-surfaces are placed in whole units of the window's surface: where the inside does
        // not fall on them (at a scale above 1), the panel paints itself.
        const qreal scale = panel_.devicePixelRatioF();
        const QRectF logical(inside.x() / scale, inside.y() / scale, inside.width() / scale, inside.height() / scale);
        const QRect whole = logical.toRect();
        const bool fits = inside.width() > 0 && inside.height() > 0 && QRectF(whole) == logical;
        if (!fits) {
            if (placed_)
                Hide();
            return;
        }
        if (!surface_ && !MakeSurface())
            return;
        // The window's surface starts with its frame, where Qt draws one itself.
        const QMargins frame = window->frameMargins();
        const QRect at = whole.translated(frame.left(), frame.top());
        if (placed_ && at == at_ && color == color_)
            return;
        wl_buffer* buffer = Buffer(color);
        if (!buffer)
            return;
        // The position takes effect with the window's own commit, which follows this paint;
        // our size and colour with ours.
        wl_subsurface_set_position(subsurface_, at.x(), at.y());
        wp_viewport_set_destination(viewport_, at.width(), at.height());
        at_ = at;
        placed_ = true;
        color_ = color;
        RequestWindowFeedback();
        Commit(buffer, color);
        if (!probed_ && globals_.presentation) {
            probed_ = true;
            probesLeft_ = kProbes;
            NextProbe();
        }
    }

    // On the queue's thread.
    void OnFeedback(struct wp_presentation_feedback* feedback, const FrameClock::Presentation* presentation)
    {
        FeedbackTicket t;
        {
            const std::lock_guard lock(feedbackMutex_);
            const auto it = feedbacks_.find(feedback);
            if (it == feedbacks_.end())
                return;
            t = it->second;
            feedbacks_.erase(it);
        }
        wp_presentation_feedback_destroy(feedback);
        QMetaObject::invokeMethod(
            &receiver_,
            [this, t, p = presentation ? std::optional(*presentation) : std::nullopt] {
                if (!t.ours) {
                    windowFeedback_ = nullptr;
                    if (p)
                        clock_.FramePresented(*p);
                    return;
                }
                if (!p) {
                    clock_.Discarded(t.commit);
                    return;
                }
                clock_.Presented(t.commit, *p);
                if (presented_)
                    presented_(t.color, t.commitNs, p->presentedNs);
            },
            Qt::QueuedConnection);
    }

private:
    // Over two frames apart at 60 Hz, by whole milliseconds that vary, so that the commits fall
    // at all moments of the frame after the latest one presented, as a green does: a compositor
    // that schedules a frame from its latest one times a commit soon after that one otherwise.
    // Done within about 1.1 s, before a first trial most likely.
    void NextProbe() { probe_.start(45 + (kProbes - probesLeft_) * 7 % 17); }

    void Probe()
    {
        if (probesLeft_ <= 0 || !surface_ || !placed_)
            return;
        --probesLeft_;
        if (wl_buffer* buffer = Buffer(color_))
            Commit(buffer, color_);
        if (probesLeft_ > 0)
            NextProbe();
    }

    bool MakePool()
    {
        const int fd = memfd_create("quirlex-panel", MFD_CLOEXEC);
        if (fd < 0)
            return false;
        const std::size_t size = kColourSlots * 4;
        if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
            ::close(fd);
            return false;
        }
        void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (pixels == MAP_FAILED) {
            ::close(fd);
            return false;
        }
        pixels_ = static_cast<std::uint32_t*>(pixels);
        pool_ = wl_shm_create_pool(globals_.shm, fd, static_cast<std::int32_t>(size));
        ::close(fd);  // the compositor has its own
        return true;
    }

    wl_buffer* Buffer(TColor color)
    {
        for (int i = 0; i < slotsUsed_; ++i)
            if (slotColours_[i] == color)
                return buffers_[i];
        if (slotsUsed_ == kColourSlots)
            return nullptr;
        const int i = slotsUsed_++;
        pixels_[i] = 0xFF000000u | (std::uint32_t{color.r} << 16) | (std::uint32_t{color.g} << 8) | color.b;
        slotColours_[i] = color;
        buffers_[i] = wl_shm_pool_create_buffer(pool_, i * 4, 1, 1, 4, WL_SHM_FORMAT_XRGB8888);
        return buffers_[i];
    }

    bool MakeSurface()
    {
        surface_ = wl_compositor_create_surface(globals_.compositor);
        subsurface_ = wl_subcompositor_get_subsurface(globals_.subcompositor, surface_, parent_);
        // Its commits reach the screen on their own, without waiting for the window's.
        wl_subsurface_set_desync(subsurface_);
        viewport_ = wp_viewporter_get_viewport(globals_.viewporter, surface_);
        // Input goes through to the window, as if the surface were not there.
        wl_region* none = wl_compositor_create_region(globals_.compositor);
        wl_surface_set_input_region(surface_, none);
        wl_region_destroy(none);
        wl_region* all = wl_compositor_create_region(globals_.compositor);
        wl_region_add(all, 0, 0, INT32_MAX, INT32_MAX);
        wl_surface_set_opaque_region(surface_, all);
        wl_region_destroy(all);
        placed_ = false;
        return true;
    }

    void Commit(wl_buffer* buffer, TColor color)
    {
        struct wp_presentation_feedback* feedback = nullptr;
        if (globals_.presentation) {
            feedback = wp_presentation_feedback(globals_.presentation, surface_);
            Listen(feedback, {true, 0, color, 0});
        }
        wl_surface_attach(surface_, buffer, 0, 0);
        wl_surface_damage_buffer(surface_, 0, 0, 1, 1);
        wl_surface_commit(surface_);
        wl_display_flush(display_);
        const std::int64_t now = MonotonicNs();
        if (!feedback)
            return;
        const std::uint64_t commit = clock_.Committed(now);
        const std::lock_guard lock(feedbackMutex_);
        if (const auto it = feedbacks_.find(feedback); it != feedbacks_.end())
            it->second = {true, commit, color, now};
    }

    // The window's next commit moves the compositor's grid too: learn when it was presented.
    void RequestWindowFeedback()
    {
        if (!globals_.presentation || windowFeedback_)
            return;
        windowFeedback_ = wp_presentation_feedback(globals_.presentation, parent_);
        Listen(windowFeedback_, {false, 0, {}, 0});
    }

    void Listen(struct wp_presentation_feedback* feedback, const FeedbackTicket& ticket);

    void Hide()
    {
        wl_surface_attach(surface_, nullptr, 0, 0);
        wl_surface_commit(surface_);
        wl_display_flush(display_);
        placed_ = false;
    }

    void DestroySurface()
    {
        if (!surface_)
            return;
        wp_viewport_destroy(viewport_);
        wl_subsurface_destroy(subsurface_);
        wl_surface_destroy(surface_);
        surface_ = nullptr;
        subsurface_ = nullptr;
        viewport_ = nullptr;
        placed_ = false;
        wl_display_flush(display_);
    }

    // The queue's own reader, as Qt reads its own: events for our objects are handled here,
    // never on the GUI thread, which only gets their outcome.
    void Dispatch()
    {
        const int fd = wl_display_get_fd(display_);
        for (;;) {
            while (wl_display_prepare_read_queue(display_, queue_) != 0)
                if (wl_display_dispatch_queue_pending(display_, queue_) < 0)
                    return;
            wl_display_flush(display_);
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR) {
                wl_display_cancel_read(display_);
                return;
            }
            if (fds[1].revents) {
                wl_display_cancel_read(display_);
                return;
            }
            if (fds[0].revents & POLLIN) {
                if (wl_display_read_events(display_) < 0)
                    return;
            } else {
                wl_display_cancel_read(display_);
            }
            if (wl_display_dispatch_queue_pending(display_, queue_) < 0)
                return;
        }
    }

    void TearDown()
    {
        if (thread_.joinable()) {
            const char stop = 0;
            (void)!::write(wake_[1], &stop, 1);
            thread_.join();
        }
        for (int fd : wake_)
            if (fd >= 0)
                ::close(fd);
        if (!display_)
            return;
        DestroySurface();
        for (int i = 0; i < slotsUsed_; ++i)
            wl_buffer_destroy(buffers_[i]);
        if (pool_)
            wl_shm_pool_destroy(pool_);
        if (pixels_)
            munmap(pixels_, kColourSlots * 4);
        // Feedback still on its way goes with the queue: the thread that took it is gone.
        for (const auto& [feedback, ticket] : feedbacks_)
            wp_presentation_feedback_destroy(feedback);
        feedbacks_.clear();
        if (globals_.presentation)
            wp_presentation_destroy(globals_.presentation);
        if (globals_.viewporter)
            wp_viewporter_destroy(globals_.viewporter);
        if (globals_.shm)
            wl_shm_destroy(globals_.shm);
        if (globals_.subcompositor)
            wl_subcompositor_destroy(globals_.subcompositor);
        if (globals_.compositor)
            wl_compositor_destroy(globals_.compositor);
        if (registry_)
            wl_registry_destroy(registry_);
        wl_display_flush(display_);
        if (queue_)
            wl_event_queue_destroy(queue_);
    }

    QWidget& panel_;
    FrameClock& clock_;
    PresentedHandler presented_;
    QObject receiver_;  // on the GUI thread: where outcomes are handed to
    wl_display* display_ = nullptr;
    wl_event_queue* queue_ = nullptr;
    wl_registry* registry_ = nullptr;
    Globals globals_;
    wl_shm_pool* pool_ = nullptr;
    std::uint32_t* pixels_ = nullptr;
    std::array<wl_buffer*, kColourSlots> buffers_{};
    std::array<TColor, kColourSlots> slotColours_{};
    int slotsUsed_ = 0;
    wl_surface* parent_ = nullptr;
    wl_surface* surface_ = nullptr;
    wl_subsurface* subsurface_ = nullptr;
    wp_viewport* viewport_ = nullptr;
    struct wp_presentation_feedback* windowFeedback_ = nullptr;
    QRect at_;
    TColor color_{};
    bool placed_ = false;
    std::array<int, 2> wake_{-1, -1};
    QTimer probe_;
    bool probed_ = false;
    int probesLeft_ = 0;
    std::thread thread_;
    std::mutex feedbackMutex_;  // the queue's thread ends what the GUI thread asked for
    std::map<struct wp_presentation_feedback*, FeedbackTicket> feedbacks_;
};

void OnSyncOutput(void*, struct wp_presentation_feedback*, wl_output*)
{
}

void OnPresented(void* data, struct wp_presentation_feedback* feedback, std::uint32_t secondsHigh,
                 std::uint32_t secondsLow, std::uint32_t nanoseconds, std::uint32_t refresh, std::uint32_t,
                 std::uint32_t, std::uint32_t)
{
    const std::int64_t seconds = static_cast<std::int64_t>((std::uint64_t{secondsHigh} << 32) | secondsLow);
    const FrameClock::Presentation p{seconds * 1'000'000'000 + nanoseconds, refresh};
    static_cast<WaylandPanelSurface*>(data)->OnFeedback(feedback, &p);
}

void OnDiscarded(void* data, struct wp_presentation_feedback* feedback)
{
    static_cast<WaylandPanelSurface*>(data)->OnFeedback(feedback, nullptr);
}

constexpr wp_presentation_feedback_listener kFeedbackListener{OnSyncOutput, OnPresented, OnDiscarded};

void WaylandPanelSurface::Listen(struct wp_presentation_feedback* feedback, const FeedbackTicket& ticket)
{
    {
        const std::lock_guard lock(feedbackMutex_);
        feedbacks_[feedback] = ticket;
    }
    wp_presentation_feedback_add_listener(feedback, &kFeedbackListener, this);
}

}  // namespace

std::unique_ptr<PanelSurface> CreatePanelSurface(QWidget& panel, FrameClock& clock,
                                                 PanelSurface::PresentedHandler presented)
{
    wl_display* display = WaylandAccess::Display();
    if (!display)
        return nullptr;
    auto surface = std::make_unique<WaylandPanelSurface>(panel, clock, std::move(presented));
    if (!surface->SetUp(display))
        return nullptr;
    return surface;
}
