// The immediate-mode interface pass: labels and buttons drawn by behaviours from OnGUI.
//
//   void OnGUI() override {
//       GUI::Label(Rect(5, 5, 200, 50), "Press any key to start");
//       if (GUI::Button(Rect(5, 60, 250, 75), "Jump")) jump();
//   }
//
// Rectangles are pixels with the origin at the top left and y down, as immediate-mode
// interfaces have them (unlike canvas rectangles). Once a frame, after late update, the
// engine runs the pass: every OnGUI call records what it asks for into a command list,
// which the renderer draws over the canvas, and which headless runs keep for tests.
// Button returns true in the pass of the frame a press released over it, when that
// press began over the same button (buttons are told apart by the order of the calls).
// The pointer step tests presses against the buttons of the previous pass, before the
// canvas, so a press on one never reaches the canvas or the world. Calls made outside
// the pass draw nothing and return false. A steady pass allocates nothing.
// Depends on layout.h (Rect) and the core.
#pragma once

#include "platform/ui/layout.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace tc {

class World;

class GUI {
public:
    static void Label(const Rect& r, std::string_view text);
    static void Box(const Rect& r, std::string_view text);
    // A box filled with its own colour instead of the see-through default.
    static void Box(const Rect& r, std::string_view text, Color fill);
    static bool Button(const Rect& r, std::string_view text);

    struct Command {
        enum class Kind : uint8_t { Label, Box, Button };
        Kind kind = Kind::Label;
        bool hover = false;   // a button with the pointer over it
        bool active = false;  // a button pressed and held
        bool filled = false;  // a box with its own fill colour
        Color fill;
        Rect rect;            // top-left origin, pixels
        uint32_t textBegin = 0;
        uint32_t textLength = 0;
    };
    // What the last pass asked for, in call order.
    static const std::vector<Command>& Commands();
    static std::string_view TextOf(const Command& c);

    // ---- engine side ----------------------------------------------------------------
    // Something the platform draws over every pass, after the behaviours' OnGUI calls
    // (the window's ad overlay); its buttons are buttons of the pass. Empty: none.
    static void SetOverlay(std::function<void()> draw);
    // Runs every OnGUI of the world, then the overlay, as one pass.
    static void RunPass(World& world);
    // The pointer step, in top-left pixels: the button of the last pass under the
    // pointer (-1 for none), by call order.
    static int ButtonAt(Vector2 topLeftPoint);
    static void SetHover(int button);
    static void PressButton(int button);
    // The press is released: the button under the pointer now (-1 for none). Returns
    // whether that makes a click.
    static bool ReleaseButton(int buttonUnder);
    static bool pressing();
    static void Reset();
};

}  // namespace tc
