// Engine: owns the running world and the services, and runs the frame.
//
// The frame, in order (each step is one line of Engine::Frame):
//   1. time          deltaTime = frame time capped at 1/3 s, times timeScale
//   2. input         the input source is polled once                      (hook)
//   3. start         pending Start calls
//   4. fixed steps   as many 0.02 s steps as scaled time owes: FixedUpdate, then the
//                    physics step and its trigger events                    (hook)
//   5. pointer       interface first, then press / drag / release on colliders (hook)
//   6. update        Update
//   7. routines      routines waiting for the next frame, seconds or a condition
//      animate       animations and particles advance                       (hook)
//   8. late update   LateUpdate
//   9. render        scene, canvas, immediate-mode pass (windowed only)     (hook)
//  10. end of frame  routines waiting for the end of the frame
//  11. cleanup       destroyed objects go; a scene load runs; the preferences changed
//                    this frame go to the writer
// Subsystems (input, physics, audio, renderer) are modules that plug into the hooks; the
// order within each hooked step is the table of that step in core/frame_order.h.
// Depends on core, scene, prefs and device.
#pragma once

#include "platform/core/frame_hooks.h"
#include "platform/core/world.h"

#include <memory>
#include <string>
#include <vector>

namespace tc {

class Prefs;

struct EngineOptions {
    // Where the preference store and the log file live. Empty: the setting
    // TOYCUBE_USER_DATA, else the platform's user data folder.
    std::string userDataFolder;
    // Write the log to "<userDataFolder>/toycube.log" as well; the last run's log moves
    // to "toycube.1.log" (the one before that goes).
    bool logFile = false;
    // Keep the recorded events (core/events.h): tests and headless runs that report them.
    // The windowed game keeps none, so a long session does not grow.
    bool recordEvents = true;
};

class Engine {
public:
    explicit Engine(EngineOptions options = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine& Get();
    static Engine* Current();

    World& world() { return *world_; }
    Prefs& prefs() { return *prefs_; }
    const std::string& userDataFolder() const { return folder_; }

    // One frame that lasted `seconds` of real time.
    void Frame(double seconds);
    void RunFrames(int count, double frameSeconds = 1.0 / 60.0);
    // Frames of `frameSeconds` until `seconds` of real time have passed.
    void RunSeconds(double seconds, double frameSeconds = 1.0 / 60.0);

    // Quit and focus loss commit the preferences synchronously.
    void FocusLost();
    void Quit();
    bool quitting() const { return quit_; }

    // Subsystem hooks, run in the frame at the steps named above, in the order of the
    // step tables in core/frame_order.h. The modules (core/modules.h) start in the
    // constructor, after the world and the preferences exist, and stop in the destructor
    // after the world is gone.
    FrameHooks hooks;

    // Most fixed steps one frame may run (a bail-out for huge time scales).
    static constexpr int kMaxFixedSteps = 50;

private:
    std::string folder_;
    std::unique_ptr<World> world_;
    std::unique_ptr<Prefs> prefs_;
    bool quit_ = false;
};

// The user data folder used when nothing else is given.
std::string DefaultUserDataFolder();

}  // namespace tc
