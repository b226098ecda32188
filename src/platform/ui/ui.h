// The interface service: what is visible, and the player's presses.
//
// Draw order (what the renderer walks, and hit tests walk backwards): canvases by
// sortingOrder (equal orders in the order they were enabled), and within a canvas the
// hierarchy depth first, a parent before its children, siblings in order, an object's
// graphics in component order. Only active objects and enabled graphics are visible.
// Nested canvases are laid out as part of their parent canvas.
//
// Pointer step (the pointer step of input/pointer.h offers each press to the interface
// before the world's colliders):
//   - A press hits the topmost element under the pointer: the immediate-mode pass's
//     buttons (drawn last), then canvas elements. The element's control is the
//     nearest enabled Selectable on it or above it. The press belongs to the interface
//     when that control is interactable; otherwise it goes on to the world (a panel
//     that is not a control still hides the controls behind it).
//   - Pressing selects the pressed control and deselects any other (a press on nothing,
//     or on the world, deselects; a focused input field ends its edit).
//   - While held, the pressed control follows the pointer (a slider's value).
//   - On release, a button clicks (a toggle flips) when the pointer is over the control
//     it was pressed on and that control is still interactable.
//   - States: Disabled while not interactable; Pressed while the press that began on it
//     is held over it; Selected; Highlighted while the pointer is over it; Normal.
// One pointer drives the interface (the mouse, or the first finger).
//
// Clicks, toggles and slider moves made by the player are recorded as events ("click",
// "toggle", "slider"), with the control's object path. The engine side (the pointer
// step, the pass before drawing, the scenario's "click" step) is in ui_module.cpp.
// Depends on layout.h, widgets.h, gui.h and the core.
#pragma once

#include "platform/core/events.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace tc {

// One visible graphic (or a control with no graphic, which is not drawn but can be
// pressed), as laid out this frame.
struct UiElement {
    GameObject* object = nullptr;
    const Graphic* graphic = nullptr;  // null: a control without a graphic of its own
    Selectable* control = nullptr;     // the control a press here belongs to, or null
    const Canvas* canvas = nullptr;
    Rect rect;            // screen pixels, bottom-left origin
    Vector2 scale{1, 1};  // screen pixels per unit (font sizes, borders)
    float rotation = 0;   // degrees about the view axis, about the pivot
    Vector2 pivot{0.5f, 0.5f};

    const Text* text() const {
        return graphic && graphic->kind == Graphic::Kind::Text ? static_cast<const Text*>(graphic) : nullptr;
    }
    const Image* image() const {
        return graphic && graphic->kind == Graphic::Kind::Image ? static_cast<const Image*>(graphic) : nullptr;
    }
};

class Ui {
public:
    // The interface reads the screen size from Screen (core/screen.h); this sets it.
    static void SetScreenSize(int width, int height);

    // ---- what is visible -----------------------------------------------------------
    // Lays out every active canvas now (the engine does it in the pointer step and
    // before drawing) and brings every control's picture up to date.
    static void Refresh();
    // The visible elements in draw order, as of the last Refresh of this frame (empty
    // after the end of a frame, when destroyed objects go).
    static const std::vector<UiElement>& Elements();
    // Drops the element list (the end of the frame: its objects may go).
    static void ClearElements();
    // The topmost element at a screen point (null when none): what a press there hits.
    static const UiElement* HitTest(Vector2 screenPoint);

    // ---- the pointer (screen pixels; the pointer step calls these) ------------------
    // A press: true when it belongs to the interface (then Drag and Up follow).
    static bool PointerDown(Vector2 at);
    static void PointerDrag(Vector2 at);
    static void PointerUp(Vector2 at);
    // Every frame after the press events: what the pointer is over (`present` false when
    // there is no pointer on the screen), and the keyboard for a focused input field.
    static void PointerOver(Vector2 at, bool present);
    static void Keyboard(std::string_view typed, int backspaces, bool submit);
    // A screen the platform lays over the interface and the world (a full-screen ad):
    // while one of the covers reports it is up, every press belongs to it. The
    // immediate-mode pass's buttons (where a cover draws its own controls) still work;
    // no canvas control and no collider under it hears a press, a release or a hover,
    // and the game's own input reads report nothing (Input::AddCover, which keeps the list).
    static void AddCover(bool (*up)());
    static bool covered();

    static Selectable* pressed();
    static Selectable* hovered();
    static Selectable* selected();
    static void SetSelected(Selectable* s);

    // ---- helpers ----------------------------------------------------------------------
    // Records a player's change of a control ("click", "toggle", "slider").
    static void RecordChange(std::string_view kind, const Selectable& control);
    static void RecordChange(std::string_view kind, const Selectable& control, nlohmann::json extra);

    // Forgets the pointer state and the lists (engine start and end).
    static void Reset();

    // ---- used by the widgets ---------------------------------------------------------
    static void AddCanvas(Canvas& c);
    static void RemoveCanvas(Canvas& c);
    static void AddSelectable(Selectable& s);
    static void RemoveSelectable(Selectable& s);
};

}  // namespace tc
