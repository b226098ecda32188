/*
 * Maps each frame step to its order table and its printable name, and finds a module's index in
 * that table. HookList::Add sorts hooks by this index, and an index of -1 ends in
 * ThrowUnnamedHook.
 */
#include "platform/core/frame_hooks.h"

#include "platform/core/frame_order.h"

#include <fmt/format.h>

#include <stdexcept>

namespace tc {

std::span<const std::string_view> FrameStepOrder(FrameStep step) {
    switch (step) {
        case FrameStep::input: return frame_order::kInput;
        case FrameStep::physicsStep: return frame_order::kPhysicsStep;
        case FrameStep::pointer: return frame_order::kPointer;
        case FrameStep::animate: return frame_order::kAnimate;
        case FrameStep::render: return frame_order::kRender;
        case FrameStep::endOfFrame: return frame_order::kEndOfFrame;
    }
    // Reached for a value that is none of the enumerators; the empty table makes FrameStepPlace
    // return -1.
    return {};
}

std::string_view FrameStepName(FrameStep step) {
    switch (step) {
        case FrameStep::input: return "input";
        case FrameStep::physicsStep: return "physics step";
        case FrameStep::pointer: return "pointer";
        case FrameStep::animate: return "animate";
        case FrameStep::render: return "render";
        case FrameStep::endOfFrame: return "end of frame";
    }
    return "?";
}

int FrameStepPlace(FrameStep step, std::string_view module) {
    auto order = FrameStepOrder(step);
    // In the animate step "animation" gives 0 and "particles" gives 1, so animation hooks run
    // first even if added last.
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == module) return int(i);
    return -1;
}

void ThrowUnnamedHook(FrameStep step, std::string_view module) {
    throw std::logic_error(fmt::format("the {} step's order table (core/frame_order.h) does not name \"{}\"",
                                       FrameStepName(step), module));
}

// Empties the lists but leaves each one's step, so hooks can be added again afterwards.
void FrameHooks::Clear() {
    input.Clear();
    physicsStep.Clear();
    pointer.Clear();
    animate.Clear();
    render.Clear();
    endOfFrame.Clear();
}

}  // namespace tc
