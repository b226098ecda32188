// The interface in the engine's frame (the scenario's "click" step is app/ui_steps.cpp).
//
//   pointer step   the pointer step (input/pointer.h) offers every press to the
//                  interface first; presses the interface takes bring their drags and
//                  release to it. After that step the interface reads what the pointer
//                  is over and, for a focused input field, the keyboard
//   render step    the canvases are laid out and every OnGUI runs as one pass (headless
//                  runs too, so the pass's buttons can be pressed); the renderer draws
//                  the elements and the pass's commands after this
//   end of frame   the element list is dropped (its objects may be gone)
#include "platform/core/frame_hooks.h"
#include "platform/core/modules.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/input/pointer.h"
#include "platform/ui/gui.h"
#include "platform/ui/ui.h"

namespace tc {

namespace {

// The text typed this frame, from the keys that went down (the printable ones, as on
// a US keyboard; Shift makes letters capitals). The input service reports keys, not
// composed text, so that is what a focused field gets.
struct Typing {
    char text[64];
    int length = 0;
};

void readTyping(Typing& out) {
    bool shift = Input::GetKey(KeyCode::LeftShift) || Input::GetKey(KeyCode::RightShift);
    for (int code = 32; code < 127 && out.length < int(sizeof out.text); ++code) {
        if (KeyCodeName(KeyCode(code)).empty() || !Input::GetKeyDown(KeyCode(code))) continue;
        char c = char(code);
        if (shift && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        out.text[out.length++] = c;
    }
    for (int k = int(KeyCode::Keypad0); k <= int(KeyCode::Keypad9) && out.length < int(sizeof out.text); ++k)
        if (Input::GetKeyDown(KeyCode(k))) out.text[out.length++] = char('0' + k - int(KeyCode::Keypad0));
}

bool g_pointerSeen = false;

void afterPointerStep() {
    Vector3 m = Input::mousePosition();
    // Before the pointer first moves or presses there is nothing to hover.
    if (Input::GetMouseButton(0) || Input::GetMouseButtonUp(0) || Input::mouseDelta() != Vector2(0, 0))
        g_pointerSeen = true;
    Ui::PointerOver(Vector2(m.x, m.y), g_pointerSeen);
    if (auto* field = dynamic_cast<InputField*>(Ui::selected()); field && field->isFocused()) {
        Typing typing;
        readTyping(typing);
        Ui::Keyboard(std::string_view(typing.text, size_t(typing.length)),
                     Input::GetKeyDown(KeyCode::Backspace) ? 1 : 0,
                     Input::GetKeyDown(KeyCode::Return) || Input::GetKeyDown(KeyCode::KeypadEnter));
    }
}

bool onPointer(const PointerEvent& e) {
    switch (e.kind) {
        case PointerEvent::Kind::Down: return Ui::PointerDown(e.position);
        case PointerEvent::Kind::Drag: Ui::PointerDrag(e.position); break;
        case PointerEvent::Kind::Up: Ui::PointerUp(e.position); break;
    }
    return true;
}

// Starts after the pointer module (core/frame_order.h), whose start clears the interface handler.
const bool kModule = RegisterModule(
    "ui",
    [](FrameHooks& hooks) {
        Ui::Reset();
        g_pointerSeen = false;
        Pointer::SetInterfaceHandler(onPointer);
        hooks.pointer.Add("ui", [] {
            const Input::RawReads raw;  // the interface's own reads, under an ad too
            afterPointerStep();
        });
        hooks.render.Add("ui", [] {
            Ui::Refresh();
            GUI::RunPass(World::Get());
        });
        hooks.endOfFrame.Add("ui", [] { Ui::ClearElements(); });
    },
    [] {
        Pointer::SetInterfaceHandler({});
        Ui::Reset();
    });

}  // namespace

}  // namespace tc
