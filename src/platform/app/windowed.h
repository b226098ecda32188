// The windowed game: an SDL window with an OpenGL ES 3 context, the SDL input source,
// the audio device, and the frame loop that drives the engine and the renderer.
//
//   RunWindowed(options)            the game in a window until it is closed
//   options.screenshotPath set      offscreen: N frames, then the last one as a PNG
//
// The window is portrait (540 x 960 by default), resizable and high-DPI aware; F11
// switches fullscreen. Closing the window, or Esc on the first scene of the build list,
// quits with the preferences committed. Focus loss pauses the audio and commits the
// preferences; focus gain resumes. Without a display the run fails with one line that
// names the headless and screenshot modes, and a non-zero exit code. Without an audio
// device the game runs silent.
//
// Frames run on real time in the window (capped at 1/3 s by the engine); the screenshot
// mode runs fixed 1/60 s frames so a picture is the same on every run. Depends on
// app/engine.h, app/scenario.h, SDL2 and render/render_device.h (the renderer itself is
// linked in by the game).
#pragma once

#include "platform/render/render_device.h"

#include <functional>
#include <memory>
#include <string>

namespace tc {

class Engine;

struct WindowedOptions {
    int width = 540;
    int height = 960;
    bool fullscreen = false;
    Antialias antialias = Antialias::Auto;
    // The scene to start in; empty: the first of the build list.
    std::string startScene;
    std::string userDataFolder;

    // Screenshot mode: render offscreen, write the last frame here as a PNG and return.
    std::string screenshotPath;
    int frames = 60;
    // Plays this scenario (its start scene, preferences and steps, with its scripted
    // input), then `frames` more frames, then takes the screenshot. Its report goes to
    // reportPath when given.
    std::string scenarioPath;
    std::string reportPath;
    // Where the scenario's "screenshot" steps write; empty: beside screenshotPath.
    std::string shotsFolder;

    // Runs once the engine exists, before the start scene loads (tests build scenes).
    std::function<void(Engine&)> setup;
};

// Runs the game; returns the process exit code.
int RunWindowed(const WindowedOptions& options);

// A hidden window with the renderer, for benchmarks and tests that drive an engine's
// frames themselves: Attach ties the renderer into the engine's render step, as the
// screenshot mode does. Close it (or let it go) after the engine.
class OffscreenView {
public:
    OffscreenView();
    ~OffscreenView();
    OffscreenView(const OffscreenView&) = delete;
    OffscreenView& operator=(const OffscreenView&) = delete;

    // False with the reason in `error` (no display, no GLES 3, no renderer linked in).
    bool Open(int width, int height, Antialias antialias, std::string& error);
    void Attach(Engine& engine);
    RenderDevice& device();
    void Close();

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace tc
