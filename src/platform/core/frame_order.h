// The order of the engine's subsystems, read top to bottom like the frame itself.
//
// Every subsystem is a module with a name. `kModules` is the order in which an engine
// starts them (and, reversed, stops them); each frame step's table is the order in which
// that step runs the modules' hooks. A module or hook these tables do not name is an
// error, so a new subsystem is placed by adding its name here, next to its neighbours.
// The frame's steps themselves are listed in app/engine.h. Depends on nothing.
#pragma once

#include <string_view>

namespace tc::frame_order {

// Started when an engine is made, after its world and preferences exist.
inline constexpr std::string_view kModules[] = {
    "input",         // the input source, the screen size
    "scene data",    // the scene loader and the build list, before anything loads
    "physics",
    "camera shake",
    "pointer",
    "ui",            // after "pointer": the pointer's start clears the interface handler ui sets
    "animation",
    "audio",
    "particles",
    "ads",
    "video ads",
};

// 2. input: once a frame, before the starts.
inline constexpr std::string_view kInput[] = {
    "input",         // the input source is polled
    "ads",           // the ad network's events of this frame are delivered
    "video ads",     // the video-ad network's readiness and show results
};

// 4. fixed steps: after each FixedUpdate, with the fixed step's length.
inline constexpr std::string_view kPhysicsStep[] = {
    "physics",       // the physics world steps; trigger and collision events
};

// 5. pointer: after the fixed steps, before Update.
inline constexpr std::string_view kPointer[] = {
    "physics",       // transforms moved since the last step reach the physics world
    "pointer",       // press / drag / release on colliders (the interface is asked first)
    "ui",            // the interface's own pointer bookkeeping
};

// 7. animate: after the routines waiting for the next frame.
inline constexpr std::string_view kAnimate[] = {
    "animation",
    "particles",
};

// 9. render: after LateUpdate.
inline constexpr std::string_view kRender[] = {
    "camera shake",  // shakes apply to the cameras
    "ui",            // the canvas lays out; the immediate-mode pass
    "renderer",      // the windowed driver draws (and tools that stand in for it)
};

// End of the frame: after the cleanup.
inline constexpr std::string_view kEndOfFrame[] = {
    "camera shake",  // shakes come off again
    "ui",            // this frame's interface elements are dropped
    "audio",         // the mixer advances by the frame's unscaled time
    "tools",         // tests and tools that watch the finished frame
};

}  // namespace tc::frame_order
