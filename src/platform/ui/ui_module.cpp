// The interface in the engine's frame, and the scenario runner's "click" step.
//
//   pointer step   the pointer step (input/pointer.h) offers every press to the
//                  interface first; presses the interface takes bring their drags and
//                  release to it. After that step the interface reads what the pointer
//                  is over and, for a focused input field, the keyboard
//   render step    the canvases are laid out and every OnGUI runs as one pass (headless
//                  runs too, so the pass's buttons can be pressed); the renderer draws
//                  the elements and the pass's commands after this
//   end of frame   the element list is dropped (its objects may be gone)
//
// {"click": "Canvas/Panel/Button"} presses and releases the pointer at the centre of
// that control, one frame each, as a player would. It fails (and clicks nothing) when
// the object is missing or inactive, has no control, the control is not interactable or
// is on no active canvas, or something else lies over its centre (a full-screen ad too).
#include "platform/app/engine.h"
#include "platform/app/scenario.h"
#include "platform/input/input.h"
#include "platform/input/pointer.h"
#include "platform/input/screen.h"
#include "platform/scene/scene_data.h"
#include "platform/ui/gui.h"
#include "platform/ui/ui.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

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

// After the pointer module (20), whose install clears the interface handler.
const bool kModule = Engine::RegisterModule(
    "ui", 25,
    [](Engine& e) {
        Ui::Reset();
        g_pointerSeen = false;
        Pointer::SetInterfaceHandler(onPointer);
        e.hooks.pointer.push_back(afterPointerStep);
        e.hooks.render.push_back([&e] {
            Ui::Refresh();
            GUI::RunPass(e.world());
        });
        e.hooks.endOfFrame.push_back([] { Ui::ClearElements(); });
    },
    [](Engine&) {
        Pointer::SetInterfaceHandler({});
        Ui::Reset();
    });

// ---- the scenario's click ------------------------------------------------------------------------

// Why the control at `path` cannot be clicked now, or "" with `out` set.
std::string clickable(const std::string& path, Selectable*& out, Vector2& at) {
    GameObject* go = FindObjectByPath(path);
    if (!go) return fmt::format("there is no object \"{}\"", path);
    if (!go->activeInHierarchy()) return fmt::format("\"{}\" is inactive", path);
    auto* control = go->GetComponent<Selectable>();
    if (!control) return fmt::format("\"{}\" has no button", path);
    if (!control->enabled()) return fmt::format("the {} of \"{}\" is disabled", control->type().name, path);
    if (!control->interactable) return fmt::format("\"{}\" is not interactable", path);
    Ui::Refresh();
    const UiElement* own = nullptr;
    for (const UiElement& e : Ui::Elements())
        if (e.object == go) {
            own = &e;
            break;
        }
    if (!own) return fmt::format("\"{}\" is on no active canvas", path);
    at = own->rect.center();
    if (Ui::covered()) return fmt::format("\"{}\" is under a full-screen ad", path);
    Vector2 gui{at.x, float(Screen::height()) - at.y};
    if (GUI::ButtonAt(gui) >= 0) return fmt::format("\"{}\" is covered by an immediate-mode button", path);
    const UiElement* top = Ui::HitTest(at);
    if (!top || top->control != control) {
        std::string what = top ? ObjectPath(*top->object) : std::string("nothing");
        return fmt::format("\"{}\" is covered by \"{}\" at ({}, {})", path, what, at.x, at.y);
    }
    out = control;
    return {};
}

const bool kSteps = [] {
    Scenario::RegisterStep("click", [](const nlohmann::json& v, const nlohmann::json&, ScenarioContext& ctx) {
        if (!v.is_string() || v.get<std::string>().empty())
            throw std::runtime_error("\"click\" needs the path of an interface control");
        std::string path = v.get<std::string>();
        Selectable* control = nullptr;
        Vector2 at;
        std::string why = clickable(path, control, at);
        if (!why.empty()) return ctx.Fail("cannot click: " + why);
        // Buttons and toggles record their click; check it arrived (read before the
        // frames run: the click may well destroy the control).
        bool records = dynamic_cast<Button*>(control) || dynamic_cast<Toggle*>(control);
        int before = Events::Count("click") + Events::Count("toggle");
        ScriptedInput& in = Input::Scripted();
        in.MoveMouse(at);
        in.MouseDown(0);
        ctx.RunFrames(1);
        in.MouseUp(0);
        ctx.RunFrames(1);
        if (records && Events::Count("click") + Events::Count("toggle") == before)
            ctx.Fail(fmt::format("the click on \"{}\" did not reach it", path));
    });
    return true;
}();

}  // namespace

}  // namespace tc
