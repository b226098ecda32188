// Scenario steps for input: the scripted source driven from a scenario file.
//
// A point is [x, y] in screen pixels (y up) or the path of an active object, which means
// the screen position of its centre through the main camera (the centre of its collider's
// box when it has a live collider, else its transform's position). Every step queues its
// input and then runs "wait" frames (default 1; 0 leaves the input for the next step).
//
//   {"pointer_down": POINT, "button": 0}   move there and press (button 0, 1 or 2)
//   {"pointer_move": POINT, "over": 30}    move there in equal steps, one per frame, over
//                                          that many frames (instead of "wait")
//   {"pointer_up": POINT}                  move there and release; any other value
//                                          (true, null) releases where the pointer is
//   {"touch": {"finger": 0, "phase": "began", "at": POINT}}
//                                          phases "began", "moved", "ended", "canceled";
//                                          "at" may be left out for "ended"/"canceled";
//                                          a list of such objects acts in one frame
//   {"key_down": "Space"}, {"key_up": "Space"}, {"key": "Space"} (down, a frame, up)
//   {"scroll": 1} or {"scroll": [0, 1]}    one notch away from the user is +1
// Waiting is the engine's "frames" and "seconds" steps.
#include "platform/app/engine.h"
#include "platform/app/scenario.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/physics/collider.h"
#include "platform/scene/camera.h"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

namespace tc {

namespace {

using json = nlohmann::json;

std::runtime_error bad(const std::string& what) { return std::runtime_error(what); }

bool isPoint(const json& v) { return v.is_string() || v.is_array(); }

Vector2 pointOf(const json& v) {
    if (v.is_array()) {
        if (v.size() != 2 || !v[0].is_number() || !v[1].is_number())
            throw bad(fmt::format("a screen point is [x, y]: {}", v.dump()));
        Vector2 p(v[0].get<float>(), v[1].get<float>());
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) throw bad(fmt::format("a screen point is [x, y]: {}", v.dump()));
        return p;
    }
    if (!v.is_string()) throw bad(fmt::format("a point is [x, y] or the path of an object: {}", v.dump()));
    std::string path = v.get<std::string>();
    GameObject* go = World::Get().Find(path);
    if (!go) throw bad(fmt::format("there is no active object \"{}\"", path));
    Camera* cam = Camera::main();
    if (!cam) throw bad(fmt::format("there is no main camera to find \"{}\" on the screen", path));
    Vector3 centre = go->transform()->position();
    if (Collider* c = go->GetComponent<Collider>(); c && c->isActiveAndEnabled()) centre = c->bounds().center;
    Vector3 s = cam->WorldToScreenPoint(centre);
    if (!(s.z > 0)) throw bad(fmt::format("\"{}\" is behind the main camera", path));
    return {s.x, s.y};
}

// A whole number of frames under `key`, or the default.
int framesOf(const json& step, const char* key = "wait", int otherwise = 1) {
    if (!step.contains(key)) return otherwise;
    const json& f = step[key];
    if (!f.is_number_integer() || f.get<int64_t>() < 0 || f.get<int64_t>() > 1'000'000)
        throw bad(fmt::format("\"{}\" needs a whole number of at least 0", key));
    return f.get<int>();
}

int buttonOf(const json& step) {
    if (!step.contains("button")) return 0;
    const json& b = step["button"];
    // 0 left, 1 right, 2 middle, 3 and up the side buttons (3: back).
    if (!b.is_number_integer() || b.get<int>() < 0 || b.get<int>() >= kMouseButtons)
        throw bad(fmt::format("\"button\" is 0 to {} (0 left, 1 right, 2 middle, 3 back)", kMouseButtons - 1));
    return b.get<int>();
}

KeyCode keyOf(const json& v) {
    if (!v.is_string()) throw bad(fmt::format("a key is named by a text: {}", v.dump()));
    std::optional<KeyCode> k = KeyCodeFromName(v.get<std::string>());
    if (!k) throw bad(fmt::format("there is no key \"{}\"", v.get<std::string>()));
    return *k;
}

Vector2 pointerNow() {
    return Input::Scripted().queuedMousePosition().value_or(Vector2(Input::mousePosition()));
}

void touch(const json& t) {
    if (!t.is_object()) throw bad(fmt::format("a touch is an object with \"finger\", \"phase\" and \"at\": {}", t.dump()));
    int finger = 0;
    if (t.contains("finger")) {
        if (!t["finger"].is_number_integer()) throw bad("\"finger\" needs a whole number");
        finger = t["finger"].get<int>();
    }
    std::string phase = t.value("phase", std::string());
    ScriptedInput& in = Input::Scripted();
    auto at = [&]() -> Vector2 {
        if (t.contains("at")) return pointOf(t["at"]);
        if (phase == "ended" || phase == "canceled")
            for (const Touch& k : Input::touches())
                if (k.fingerId == finger) return k.position;
        throw bad(fmt::format("touch of finger {} needs \"at\"", finger));
    };
    if (phase == "began") in.TouchBegin(finger, at());
    else if (phase == "moved") in.TouchMove(finger, at());
    else if (phase == "ended") in.TouchEnd(finger, at());
    else if (phase == "canceled") in.TouchCancel(finger, at());
    else throw bad(fmt::format("a touch phase is \"began\", \"moved\", \"ended\" or \"canceled\": \"{}\"", phase));
}

const bool kSteps = [] {
    ScenarioSteps::RegisterStep("pointer_down", [](const json& v, const json& step, ScenarioContext& ctx) {
        Vector2 p = pointOf(v);
        int button = buttonOf(step), frames = framesOf(step);
        Input::Scripted().MoveMouse(p);
        Input::Scripted().MouseDown(button);
        ctx.RunFrames(frames);
    });
    ScenarioSteps::RegisterStep("pointer_move", [](const json& v, const json& step, ScenarioContext& ctx) {
        Vector2 to = pointOf(v);
        if (!step.contains("over")) {
            int frames = framesOf(step);
            Input::Scripted().MoveMouse(to);
            ctx.RunFrames(frames);
            return;
        }
        int frames = framesOf(step, "over");
        Vector2 from = pointerNow();
        if (frames == 0) Input::Scripted().MoveMouse(to);
        for (int i = 1; i <= frames; ++i) {
            Input::Scripted().MoveMouse(from + (to - from) * (float(i) / float(frames)));
            ctx.RunFrames(1);
        }
    });
    ScenarioSteps::RegisterStep("pointer_up", [](const json& v, const json& step, ScenarioContext& ctx) {
        int button = buttonOf(step), frames = framesOf(step);
        if (isPoint(v)) Input::Scripted().MoveMouse(pointOf(v));
        Input::Scripted().MouseUp(button);
        ctx.RunFrames(frames);
    });
    ScenarioSteps::RegisterStep("touch", [](const json& v, const json& step, ScenarioContext& ctx) {
        int frames = framesOf(step);
        if (v.is_array()) {
            for (const json& t : v) touch(t);
        } else {
            touch(v);
        }
        ctx.RunFrames(frames);
    });
    ScenarioSteps::RegisterStep("key_down", [](const json& v, const json& step, ScenarioContext& ctx) {
        KeyCode k = keyOf(v);
        int frames = framesOf(step);
        Input::Scripted().KeyDown(k);
        ctx.RunFrames(frames);
    });
    ScenarioSteps::RegisterStep("key_up", [](const json& v, const json& step, ScenarioContext& ctx) {
        KeyCode k = keyOf(v);
        int frames = framesOf(step);
        Input::Scripted().KeyUp(k);
        ctx.RunFrames(frames);
    });
    ScenarioSteps::RegisterStep("key", [](const json& v, const json& step, ScenarioContext& ctx) {
        KeyCode k = keyOf(v);
        int frames = framesOf(step);
        Input::Scripted().KeyDown(k);
        ctx.RunFrames(1);
        Input::Scripted().KeyUp(k);
        ctx.RunFrames(frames);
    });
    ScenarioSteps::RegisterStep("scroll", [](const json& v, const json& step, ScenarioContext& ctx) {
        Vector2 amount;
        if (v.is_number()) amount = {0, v.get<float>()};
        else if (v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number()) amount = {v[0].get<float>(), v[1].get<float>()};
        else throw bad(fmt::format("\"scroll\" needs a number or [x, y]: {}", v.dump()));
        if (!std::isfinite(amount.x) || !std::isfinite(amount.y)) throw bad("\"scroll\" needs finite numbers");
        int frames = framesOf(step);
        Input::Scripted().Scroll(amount);
        ctx.RunFrames(frames);
    });
    return true;
}();

}  // namespace

}  // namespace tc
