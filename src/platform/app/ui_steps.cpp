// The scenario's "click" step.
//
// {"click": "Canvas/Panel/Button"} presses and releases the pointer at the centre of
// that control, one frame each, as a player would. It fails (and clicks nothing) when
// the object is missing or inactive, has no control, the control is not interactable or
// is on no active canvas, or something else lies over its centre (a full-screen ad too).
#include "platform/app/scenario.h"
#include "platform/core/events.h"
#include "platform/core/scenario_steps.h"
#include "platform/core/screen.h"
#include "platform/input/input.h"
#include "platform/scene/scene_data.h"
#include "platform/ui/gui.h"
#include "platform/ui/ui.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace tc {

namespace {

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
    ScenarioSteps::RegisterStep("click", [](const nlohmann::json& v, const nlohmann::json&, ScenarioContext& ctx) {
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
