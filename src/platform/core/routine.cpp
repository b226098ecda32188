/*
 * Runs coroutines in numbered slots, one slot for each root routine together with the sub-routines
 * it awaits. start fills a slot and runs the routine to its first suspension; wait then records
 * what it waits for and queues the slot id, and resumeFrameWaiters or resumeEndOfFrame later
 * resumes the slot's leaf, the innermost routine. When the root is done or has been stopped,
 * release frees the slot and destroys the frames, whose memory goes back to FramePool. The
 * scheduler and the pool are shared by all behaviours and take no lock, so they must be used from
 * one thread.
 */
#include "platform/core/routine.h"

#include "platform/core/gameobject.h"
#include "platform/core/log.h"
#include "platform/core/time.h"

#include <exception>

namespace tc {

// ---- coroutine plumbing -------------------------------------------------------------------

std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) noexcept {
    auto& p = h.promise();
    if (p.continuation) {
        // A sub-routine ended: the routine that awaited it carries on right away.
        auto& sched = RoutineScheduler::Get();
        // The leaf has to move back to the parent, or the next resume of this slot would enter the
        // finished child.
        if (p.slot < sched.slots.size()) sched.slots[p.slot].leaf = Handle::from_address(p.continuation.address());
        return p.continuation;
    }
    // A root has nobody to continue, so control returns to RoutineScheduler::resume, which sees
    // done() and releases the slot.
    return std::noop_coroutine();
}

void Routine::promise_type::unhandled_exception() {
    try {
        // Rethrown only to learn its type. The exception ends this routine alone: it is logged,
        // and a routine awaiting this one still carries on.
        throw;
    } catch (const std::exception& e) {
        Log::Error("A routine failed: {}", e.what());
    } catch (...) {
        Log::Error("A routine failed.");
    }
}

std::coroutine_handle<> Routine::SubAwaiter::await_suspend(Handle parent) noexcept {
    auto& cp = child.promise();
    // The child shares its parent's slot, so a wait inside it suspends the whole chain and a stop
    // on the slot ends both.
    cp.slot = parent.promise().slot;
    cp.continuation = parent;
    auto& sched = RoutineScheduler::Get();
    if (cp.slot < sched.slots.size()) sched.slots[cp.slot].leaf = child;
    return child;
}

// ---- frame pool ------------------------------------------------------------------------------

namespace {
// A free block stores the link to the next one in its own first bytes, so the lists need no memory
// of their own.
struct FreeFrame {
    FreeFrame* next;
};
FreeFrame* g_free[FramePool::kClasses] = {};
}  // namespace

void* FramePool::Take(std::size_t size) {
    // Rounds up to whole grains. With a grain of 64, for example, 100 bytes give (100 + 63) / 64 =
    // 2, served from list index 1.
    std::size_t c = (size + kGrain - 1) / kGrain;
    if (c == 0 || c > kClasses) return ::operator new(size);
    if (FreeFrame* f = g_free[c - 1]) {
        g_free[c - 1] = f->next;
        return f;
    }
    // Allocates the full class size, not `size`, because the block may later serve the largest
    // request of its class.
    return ::operator new(c * kGrain);
}

void FramePool::Give(void* p, std::size_t size) noexcept {
    if (!p) return;
    // Must compute the same class as Take did, so `size` has to be the size originally asked for.
    // Pooled blocks stay on their list for reuse; only those outside the classes go back to the
    // heap.
    std::size_t c = (size + kGrain - 1) / kGrain;
    if (c == 0 || c > kClasses) return ::operator delete(p);
    auto* f = static_cast<FreeFrame*>(p);
    f->next = g_free[c - 1];
    g_free[c - 1] = f;
}

void* Routine::promise_type::operator new(std::size_t size) { return FramePool::Take(size); }
void Routine::promise_type::operator delete(void* p, std::size_t size) noexcept { FramePool::Give(p, size); }

bool RoutineHandle::running() const { return RoutineScheduler::Get().running(*this); }

// ---- scheduler ----------------------------------------------------------------------------

RoutineScheduler& RoutineScheduler::Get() {
    static RoutineScheduler s;
    return s;
}

RoutineHandle RoutineScheduler::start(Behaviour& owner, std::string_view name, Routine r) {
    if (!r.valid()) return {};
    GameObject* go = owner.gameObject();
    if (!go || !go->activeInHierarchy()) {
        Log::Error("Routine \"{}\" could not start: \"{}\" is inactive.", name, go ? go->name() : std::string("?"));
        return {};
    }
    uint32_t id;
    if (!freeSlots.empty()) {
        id = freeSlots.back();
        freeSlots.pop_back();
    } else {
        id = uint32_t(slots.size());
        slots.emplace_back();
    }
    Slot& s = slots[id];
    s.gen += 1;  // odd: in use
    s.owner = &owner;
    s.name.assign(name);
    // Ownership of the frame passes from the Routine to the slot; from here release destroys it.
    s.root = s.leaf = r.release();
    // Set before the first resume, since wait and SubAwaiter find the slot through the promise.
    s.root.promise().slot = id;
    s.wait = WaitKind::None;
    s.stopped = false;
    owner.routineCount_++;
    // Taken before resume, which may grow `slots` and leave `s` dangling, or may finish the
    // routine and release the slot. In that last case the returned handle already reads as not
    // running.
    RoutineHandle h{id, s.gen};
    resume(id);
    return h;
}

void RoutineScheduler::resume(uint32_t id) {
    Slot* s = &slots[id];
    s->wait = WaitKind::None;
    s->running = true;
    s->leaf.resume();  // may start routines: `slots` can grow, so look the slot up again
    s = &slots[id];
    s->running = false;
    // A stop requested during the step was only marked, since a coroutine cannot destroy its own
    // frame while executing; it takes effect here.
    if (s->stopped || s->root.done()) release(id);
}

void RoutineScheduler::release(uint32_t id) {
    Slot& s = slots[id];
    // The handle is copied out and the slot fully freed before the frame is destroyed, because
    // destructors of the routine's locals may call back into the scheduler and reuse or move
    // slots.
    Routine::Handle root = s.root;
    s.root = s.leaf = {};
    s.owner->routineCount_--;
    s.owner = nullptr;
    s.wait = WaitKind::None;
    s.stopped = false;
    s.gen += 1;  // even: free; handles to it read as not running
    freeSlots.push_back(id);
    if (root) root.destroy();  // destroys awaited sub-routines with it
}

void RoutineScheduler::stop(uint32_t id) {
    if (id >= slots.size() || !(slots[id].gen & 1) || slots[id].stopped) return;
    if (slots[id].running) {
        slots[id].stopped = true;  // released when the current step returns
        return;
    }
    release(id);
}

void RoutineScheduler::stopByName(Behaviour& owner, std::string_view name) {
    // The owner's count spares a scan over all slots when it has no routines.
    if (owner.routineCount_ == 0) return;
    for (uint32_t i = 0; i < slots.size(); ++i)
        if ((slots[i].gen & 1) && slots[i].owner == &owner && slots[i].name == name) stop(i);
}

void RoutineScheduler::stopAll(Behaviour& owner) {
    if (owner.routineCount_ == 0) return;
    for (uint32_t i = 0; i < slots.size(); ++i)
        if ((slots[i].gen & 1) && slots[i].owner == &owner) stop(i);
}

int RoutineScheduler::countFor(const Behaviour& owner) const {
    int n = 0;
    // A routine marked as stopped but still finishing its step no longer counts.
    for (auto& s : slots) n += (s.gen & 1) && s.owner == &owner && !s.stopped;
    return n;
}

void RoutineScheduler::wait(Routine::Handle h, WaitKind kind, double wake, bool (*cond)(void*), void* ctx) {
    uint32_t id = h.promise().slot;
    if (id >= slots.size()) return;
    Slot& s = slots[id];
    // The waiting coroutine may be a nested sub-routine, so it becomes the one to resume.
    s.leaf = h;
    s.wait = kind;
    s.waitFrame = Time::frameCount();
    s.wake = wake;
    s.cond = cond;
    s.condCtx = ctx;
    // A routine that was stopped during this step is not queued; resume releases it as soon as it
    // suspends.
    if (s.stopped) return;
    (kind == WaitKind::EndOfFrame ? endWaiters : frameWaiters).push_back(id);
}

void RoutineScheduler::resumeFrameWaiters() {
    if (frameWaiters.empty()) return;
    scratch.swap(frameWaiters);  // routines that wait again go to the fresh list
    const int frame = Time::frameCount();
    const double now = Time::timeAsDouble();
    const double real = Time::unscaledTimeAsDouble();
    for (uint32_t id : scratch) {
        Slot& s = slots[id];
        // Queued ids are not removed when a routine stops, so an id here may name a slot that has
        // since been freed.
        if (!(s.gen & 1) || s.stopped || s.wait == WaitKind::None) continue;
        bool ready = false;
        // Any wait lasts at least until the next frame: one queued in frame 10 whose wake time has
        // already passed resumes in frame 11 at the earliest.
        if (frame > s.waitFrame) {
            switch (s.wait) {
                case WaitKind::NextFrame: ready = true; break;
                case WaitKind::Seconds: ready = now >= s.wake; break;
                case WaitKind::Realtime: ready = real >= s.wake; break;
                case WaitKind::Condition: ready = s.cond(s.condCtx); break;
                default: break;
            }
        }
        // Looks the slot up again instead of using `s`, since a condition that starts routines can
        // grow `slots`.
        if (!(slots[id].gen & 1) || slots[id].stopped) continue;  // the condition stopped it
        if (ready)
            resume(id);
        else
            frameWaiters.push_back(id);
    }
    scratch.clear();
}

void RoutineScheduler::resumeEndOfFrame() {
    if (endWaiters.empty()) return;
    // No frame check here: a routine that began waiting during this frame resumes at this frame's
    // end. One that waits again while being resumed joins the fresh list and is left for the next
    // call.
    scratch.swap(endWaiters);
    for (uint32_t id : scratch) {
        Slot& s = slots[id];
        if (!(s.gen & 1) || s.stopped || s.wait != WaitKind::EndOfFrame) continue;
        resume(id);
    }
    scratch.clear();
}

void RoutineScheduler::clear() {
    for (uint32_t i = 0; i < slots.size(); ++i)
        if (slots[i].gen & 1) {
            slots[i].running = false;
            release(i);
        }
    // The queued ids now point at freed slots. The slots themselves stay, with their generations,
    // so old handles keep reading as not running.
    frameWaiters.clear();
    endWaiters.clear();
}

// ---- waits and Behaviour --------------------------------------------------------------------

void WaitSeconds::await_suspend(Routine::Handle h) {
    // The wake time is absolute, fixed when the routine suspends: at time 12.5 a wait of 2 seconds
    // wakes at 14.5.
    RoutineScheduler::Get().wait(h, WaitKind::Seconds, Time::timeAsDouble() + double(seconds));
}

void WaitSecondsRealtime::await_suspend(Routine::Handle h) {
    // Uses the unscaled clock, the same one resumeFrameWaiters compares Realtime waits with.
    RoutineScheduler::Get().wait(h, WaitKind::Realtime, Time::unscaledTimeAsDouble() + double(seconds));
}

RoutineHandle Behaviour::StartRoutine(Routine routine) {
    return RoutineScheduler::Get().start(*this, {}, std::move(routine));
}

RoutineHandle Behaviour::StartRoutine(std::string_view name, Routine routine) {
    return RoutineScheduler::Get().start(*this, name, std::move(routine));
}

void Behaviour::StopRoutine(std::string_view name) { RoutineScheduler::Get().stopByName(*this, name); }

void Behaviour::StopRoutine(RoutineHandle h) {
    auto& s = RoutineScheduler::Get();
    // A handle whose routine has ended, or one that belongs to another behaviour, is ignored, so a
    // reused slot is not stopped by mistake.
    if (s.running(h) && s.slots[h.slot].owner == this) s.stop(h.slot);
}

void Behaviour::StopAllRoutines() { RoutineScheduler::Get().stopAll(*this); }

int Behaviour::runningRoutines() const { return RoutineScheduler::Get().countFor(*this); }

}  // namespace tc
