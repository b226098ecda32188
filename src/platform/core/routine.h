// Timed routines: C++20 coroutines owned by a behaviour.
//
//   Routine Blink() {
//       for (;;) { lamp->SetActive(!lamp->activeSelf()); co_await WaitSeconds(0.5f); }
//   }
//   StartRoutine(Blink());            // runs to the first wait inside this call
//
// Waits: NextFrame (resumes in the next frame's routine step), WaitSeconds (scaled time),
// WaitSecondsRealtime, EndOfFrame (after rendering, this frame), WaitUntil / WaitWhile a
// condition (checked once per frame in the routine step). No wait ever completes in the
// frame it was entered, except EndOfFrame. `co_await Other()` runs another routine as a
// step of this one. A routine dies with its object, when the object is deactivated, or
// when stopped; it never resumes afterwards. Waiting routines live in a slot pool; a
// resume allocates nothing, and the frames of finished routines are kept for the next
// ones of about their size, so a toy that starts a routine every frame allocates nothing
// once the first few have come and gone. Depends on component.h and time.h.
#pragma once

#include "platform/core/component.h"

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tc {

// Refers to a running routine; reads as not running once it has ended or was stopped.
struct RoutineHandle {
    uint32_t slot = UINT32_MAX;
    uint32_t gen = 0;
    bool running() const;
    explicit operator bool() const { return running(); }
};

class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle h) noexcept;
        void await_resume() noexcept {}
    };
    struct promise_type {
        uint32_t slot = UINT32_MAX;            // the scheduler slot of the outermost routine
        std::coroutine_handle<> continuation;  // the routine awaiting this one, if any
        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
        // Coroutine frames come from the routine frame pool (FramePool below).
        static void* operator new(std::size_t size);
        static void operator delete(void* p, std::size_t size) noexcept;
    };

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    ~Routine() {
        if (h_) h_.destroy();
    }
    Handle release() { return std::exchange(h_, {}); }
    bool valid() const { return bool(h_); }

    // co_await Sub(): runs Sub as a step of this routine.
    struct SubAwaiter {
        Handle child;
        bool await_ready() noexcept { return !child || child.done(); }
        std::coroutine_handle<> await_suspend(Handle parent) noexcept;
        void await_resume() noexcept {}
    };
    SubAwaiter operator co_await() && { return SubAwaiter{h_}; }

private:
    Handle h_;
};

// Coroutine frames by size class (multiples of 64 bytes up to 2 KB); a freed frame waits
// on its class's list for the next routine. Larger frames go to the heap. Frames are
// handed back to the heap only at exit. One thread, like every routine.
struct FramePool {
    static void* Take(std::size_t size);
    static void Give(void* p, std::size_t size) noexcept;
    static constexpr std::size_t kGrain = 64, kClasses = 32;
};

enum class WaitKind : uint8_t { None, NextFrame, Seconds, Realtime, EndOfFrame, Condition };

struct RoutineScheduler {
    struct Slot {
        uint32_t gen = 0;  // odd while in use
        Behaviour* owner = nullptr;
        std::string name;
        Routine::Handle root;
        Routine::Handle leaf;  // the innermost routine, which the next resume continues
        WaitKind wait = WaitKind::None;
        int waitFrame = 0;
        double wake = 0;
        bool (*cond)(void*) = nullptr;
        void* condCtx = nullptr;
        bool running = false;
        bool stopped = false;
    };

    static RoutineScheduler& Get();

    RoutineHandle start(Behaviour& owner, std::string_view name, Routine r);
    void stop(uint32_t slot);
    void stopByName(Behaviour& owner, std::string_view name);
    void stopAll(Behaviour& owner);
    int countFor(const Behaviour& owner) const;
    bool running(RoutineHandle h) const { return h.slot < slots.size() && slots[h.slot].gen == h.gen && !slots[h.slot].stopped; }

    // The frame's routine steps.
    void resumeFrameWaiters();  // next frame, seconds, conditions
    void resumeEndOfFrame();
    // Drops every routine (engine teardown).
    void clear();
    size_t live() const { return slots.size() - freeSlots.size(); }

    // Called by the awaiters.
    void wait(Routine::Handle h, WaitKind kind, double wake = 0, bool (*cond)(void*) = nullptr, void* ctx = nullptr);

    std::vector<Slot> slots;
    std::vector<uint32_t> freeSlots;
    std::vector<uint32_t> frameWaiters, endWaiters, scratch;

private:
    void resume(uint32_t slot);
    void release(uint32_t slot);
};

// ---- waits ------------------------------------------------------------------------

struct NextFrame {
    bool await_ready() noexcept { return false; }
    void await_suspend(Routine::Handle h) { RoutineScheduler::Get().wait(h, WaitKind::NextFrame); }
    void await_resume() noexcept {}
};

struct EndOfFrame {
    bool await_ready() noexcept { return false; }
    void await_suspend(Routine::Handle h) { RoutineScheduler::Get().wait(h, WaitKind::EndOfFrame); }
    void await_resume() noexcept {}
};

// Seconds of scaled game time (Time::time).
struct WaitSeconds {
    float seconds;
    explicit WaitSeconds(float s) : seconds(s) {}
    bool await_ready() noexcept { return false; }
    void await_suspend(Routine::Handle h);
    void await_resume() noexcept {}
};

// Seconds of unscaled time (Time::unscaledTime).
struct WaitSecondsRealtime {
    float seconds;
    explicit WaitSecondsRealtime(float s) : seconds(s) {}
    bool await_ready() noexcept { return false; }
    void await_suspend(Routine::Handle h);
    void await_resume() noexcept {}
};

// Resumes in the first routine step (from the next frame on) where pred() is `until`.
template <class F, bool Until>
struct WaitCondition {
    F pred;
    bool await_ready() { return false; }
    void await_suspend(Routine::Handle h) {
        RoutineScheduler::Get().wait(h, WaitKind::Condition, 0, &test, this);
    }
    void await_resume() noexcept {}
    static bool test(void* self) { return bool(static_cast<WaitCondition*>(self)->pred()) == Until; }
};
template <class F> auto WaitUntil(F pred) { return WaitCondition<F, true>{std::move(pred)}; }
template <class F> auto WaitWhile(F pred) { return WaitCondition<F, false>{std::move(pred)}; }

}  // namespace tc
