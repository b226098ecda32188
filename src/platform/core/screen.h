// Screen: the size of the display the game draws to, in pixels.
//
// Cameras turn viewport rectangles into pixels with it and the interface scales its
// canvas to it. Headless runs use a portrait phone screen of 1080 × 1920; the windowed
// driver sets the window's drawable size after it creates the engine and on every
// resize. Screen positions are pixels with the origin at the bottom left and y up.
// Depends on nothing.
#pragma once

namespace tc {

class Screen {
public:
    static int width() { return width_; }
    static int height() { return height_; }
    // Sizes below one pixel are raised to one.
    static void SetSize(int width, int height) {
        width_ = width < 1 ? 1 : width;
        height_ = height < 1 ? 1 : height;
    }
    static constexpr int kHeadlessWidth = 1080;
    static constexpr int kHeadlessHeight = 1920;
    static void Reset() { SetSize(kHeadlessWidth, kHeadlessHeight); }

private:
    static inline int width_ = kHeadlessWidth;
    static inline int height_ = kHeadlessHeight;
};

}  // namespace tc
