// The renderer as the windowed driver sees it: set up on a window, draw a frame, read
// the pixels back.
//
// The OpenGL ES 3 renderer lives in this folder and is linked only into the windowed
// game; the driver (app/windowed.cpp) is part of the engine, which has no GL. The render
// library hands the driver its factory from a static initialiser; a build without it
// leaves the factory empty and the driver says so. No GL types appear here.
// Depends on nothing but the standard library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;

namespace tc {

// How edges are smoothed. Auto: 4x multisampling on a GPU, where it is nearly free;
// none on a software renderer, where it costs as much again as the whole scene (and a
// post-process pass nearly as much), which the frame budget spends on lights and
// shadows instead.
enum class Antialias { Auto, Msaa4, None };

// What the last frame cost on the CPU and what it drew.
struct RenderStats {
    int cameras = 0;
    int drawCalls = 0;
    int triangles = 0;
    int particles = 0;
    double sceneMs = 0;  // culling, sorting, lights, shadows, draw submission
    double uiMs = 0;     // canvas and immediate-mode pass
    // The share of the picture drawn again: 1 for a whole frame, less when only what
    // changed since the last frame was (the software renderer). The figures above are
    // the whole frame's either way.
    float redrawn = 1;
};

// For tests of partial redraws: with `on`, every frame drawn in part is read back, drawn
// again whole over it, and the two pictures compared.
struct RedrawCheck {
    bool on = false;
    int frames = 0;            // frames rendered while on
    int partial = 0;           // of them drawn in part
    int mismatched = 0;        // partial frames whose picture differed from the whole one
    long long pixels = 0;      // differing pixels, over all of them
    int firstMismatch = 0;     // the frame (counted by `frames`) of the first one
};

class RenderDevice {
public:
    virtual ~RenderDevice() = default;

    // With the window's GL context current. False with the reason in `error`.
    virtual bool Init(SDL_Window* window, Antialias antialias, std::string& error) = 0;
    // What Auto chose, or what was asked.
    virtual Antialias antialias() const = 0;
    // True on a software renderer (llvmpipe, softpipe).
    virtual bool software() const = 0;
    // Draws the running world: cameras in depth order (render targets first), then the
    // interface canvases, then the immediate-mode pass, into the drawable of this size.
    virtual void Render(int drawableWidth, int drawableHeight) = 0;
    // Shows the last frame in the window (the driver swaps after this).
    virtual void Present() = 0;
    // Waits until the GPU has drawn everything asked so far (benchmarks).
    virtual void Finish() = 0;
    // The last frame's pixels: RGBA, rows bottom to top.
    virtual bool ReadPixels(std::vector<uint8_t>& rgba, int& width, int& height) = 0;
    virtual const RenderStats& stats() const = 0;
    // Frees every GPU object while the context is still current.
    virtual void Shutdown() = 0;

    static inline RedrawCheck redrawCheck;

    using Factory = std::unique_ptr<RenderDevice> (*)();
    // Set by the render library; null in a build without it.
    static Factory factory;
};

}  // namespace tc
