// Frame hooks: where the subsystems plug into the engine's frame.
//
// Each hookable step of the frame has one list. A hook is added under its module's name
// and runs at the place the step's table in frame_order.h gives that name, whatever
// order the modules were started in; hooks of one module run in the order added. Adding
// a hook under a name the step's table does not list throws std::logic_error.
// Depends on frame_order.h.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace tc {

enum class FrameStep { input, physicsStep, pointer, animate, render, endOfFrame };

// The table of a step, and a name's place in it (-1 when the table does not name it).
std::span<const std::string_view> FrameStepOrder(FrameStep step);
std::string_view FrameStepName(FrameStep step);
int FrameStepPlace(FrameStep step, std::string_view module);

template <class Signature>
class HookList {
public:
    using Fn = std::function<Signature>;
    explicit HookList(FrameStep step) : step_(step) {}

    void Add(std::string_view module, Fn fn) {
        int place = placeOf(module);
        size_t at = places_.size();
        while (at > 0 && places_[at - 1] > place) --at;
        places_.insert(places_.begin() + std::ptrdiff_t(at), place);
        fns_.insert(fns_.begin() + std::ptrdiff_t(at), std::move(fn));
    }
    template <class... A>
    void Run(A... args) {
        // By index: a hook may add hooks (they run from the next frame on, or now if later).
        for (size_t i = 0; i < fns_.size(); ++i) fns_[i](args...);
    }
    void Clear() {
        places_.clear();
        fns_.clear();
    }
    size_t size() const { return fns_.size(); }
    bool empty() const { return fns_.empty(); }
    // The hooks in running order (tools wrap them, e.g. to time them).
    auto begin() { return fns_.begin(); }
    auto end() { return fns_.end(); }

private:
    int placeOf(std::string_view module) const;  // throws std::logic_error when unnamed

    FrameStep step_;
    std::vector<int> places_;
    std::vector<Fn> fns_;
};

[[noreturn]] void ThrowUnnamedHook(FrameStep step, std::string_view module);

template <class Signature>
int HookList<Signature>::placeOf(std::string_view module) const {
    int place = FrameStepPlace(step_, module);
    if (place < 0) ThrowUnnamedHook(step_, module);
    return place;
}

struct FrameHooks {
    HookList<void()> input{FrameStep::input};
    HookList<void(float)> physicsStep{FrameStep::physicsStep};  // after each FixedUpdate, with its length
    HookList<void()> pointer{FrameStep::pointer};
    HookList<void()> animate{FrameStep::animate};
    HookList<void()> render{FrameStep::render};
    HookList<void()> endOfFrame{FrameStep::endOfFrame};  // after the cleanup

    void Clear();
};

}  // namespace tc
