/*
 * Saves the last drawn frame as a PNG when a scenario asks for it, then checks that the picture is
 * not flat and that the listed things appear in it. Each listed entry is first turned into a
 * screen point and a colour, from the scene or from the immediate-mode commands, and the pixels
 * around that point are then searched for the colour. The device, the folder and the drawing flag
 * are shared by the steps and set by SetTarget, which has to run before a screenshot can read
 * pixels. Malformed steps throw, while a picture that is missing or wrong is recorded as a failure
 * and the scenario can go on.
 */
#include "platform/app/shots.h"

#include "platform/app/scenario.h"
#include "platform/core/gameobject.h"
#include "platform/graphics/material.h"
#include "platform/graphics/mesh_renderer.h"
#include "platform/graphics/texture.h"
#include "platform/core/screen.h"
#include "platform/render/render_device.h"
#include "platform/scene/camera.h"
#include "platform/ui/gui.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <unordered_set>

namespace tc::shots {

namespace {

RenderDevice* g_device = nullptr;
std::string g_folder;
bool g_drawing = true;

using json = nlohmann::json;

// Takes channels from 0 to 1 or a hex text. Alpha is accepted but replaced by 1, since the
// comparison looks at red, green and blue alone.
Color ParseColour(const json& v) {
    if (v.is_array() && (v.size() == 3 || v.size() == 4) &&
        std::all_of(v.begin(), v.end(), [](const json& c) { return c.is_number(); }))
        return {v[0].get<float>(), v[1].get<float>(), v[2].get<float>(), 1};
    Color c;
    if (v.is_string() && math::ParseHexColor(v.get<std::string>(), c)) return {c.r, c.g, c.b, 1};
    throw std::runtime_error("a \"colour\" is \"#RRGGBB\" or [r, g, b]");
}

json ToJson(Color c) {
    // Clamps before scaling so that a channel above 1 still fits two hex digits; 0.5 becomes
    // 127.5, rounds to 128 and prints as 80.
    auto byte = [](float f) { return int(std::lround(std::clamp(f, 0.f, 1.f) * 255)); };
    return fmt::format("#{:02X}{:02X}{:02X}", byte(c.r), byte(c.g), byte(c.b));
}

// Where an object is drawn and in what colour, or why it cannot be checked.
struct Target {
    // In screen pixels with y up, the same layout as Picture, so it can index the picture without
    // conversion.
    Vector2 at;
    Color colour;
    bool hasColour = false;
    // Empty when the place was found. A missing colour is not a reason yet, because the step may
    // still supply one.
    std::string why;
};

// An immediate-mode control of the last pass, by its text (top-left pixels there).
Target LocateGui(const std::string& text) {
    Target t;
    for (const GUI::Command& c : GUI::Commands())
        if (GUI::TextOf(c) == text) {
            // Flips y from top-down to bottom-up: on a screen 720 high, a centre at y = 100
            // becomes 620.
            t.at = {c.rect.center().x, float(Screen::height()) - c.rect.center().y};
            return t;
        }
    t.why = fmt::format("the immediate-mode pass drew nothing called \"{}\"", text);
    return t;
}

Target Locate(const std::string& path) {
    Target t;
    GameObject* go = GameObject::Find(path);
    if (!go || !go->activeInHierarchy()) {
        t.why = fmt::format("\"{}\" is not in the scene or not active", path);
        return t;
    }
    // The interface case comes first and needs no camera. An element without an Image has a place
    // but no colour, so its entry must give one.
    if (auto* rt = go->GetComponent<RectTransform>()) {
        t.at = rt->screenRect().center();
        if (auto* g = go->GetComponent<Image>()) t.colour = g->color, t.hasColour = true;
        return t;
    }
    Renderer* r = go->GetComponentInChildren<Renderer>();
    if (!r) {
        t.why = fmt::format("\"{}\" has no renderer and no interface rectangle", path);
        return t;
    }
    Camera* cam = Camera::main();
    if (!cam) {
        t.why = "there is no main camera";
        return t;
    }
    Bounds b = r->bounds();
    Vector3 s = cam->WorldToScreenPoint(b.center);
    // The depth is tested before x and y are used, because a point behind the camera has no
    // meaningful place on the screen.
    if (s.z <= 0) {
        t.why = fmt::format("\"{}\" is behind the camera", path);
        return t;
    }
    t.at = {s.x, s.y};
    if (r->sharedMaterial()) t.colour = r->sharedMaterial()->color, t.hasColour = true;
    return t;
}

void Shoot(const json& v, const json& step, ScenarioContext& ctx) {
    if (!v.is_string() || v.get<std::string>().empty())
        throw std::runtime_error("\"screenshot\" needs a file name");
    const std::string name = v.get<std::string>();
    // Refuses names such as "../a.png" or "shots/a.png" before the name is joined to the folder.
    // front() is valid because an empty name was turned away above.
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name.front() == '.')
        throw std::runtime_error(fmt::format("the screenshot name \"{}\" must be a plain file name", name));
    const json drawn = step.value("drawn", json::array());
    if (!drawn.is_array()) throw std::runtime_error("\"drawn\" is a list of object paths");

    json entry = {{"file", name}};
    // Without a device the step is noted as skipped and does not fail, so one scenario can run
    // both ways; the "drawn" entries are not examined.
    if (!g_device) {
        entry["skipped"] = "a headless run draws nothing";
        ctx.report["screenshots"].push_back(entry);
        return;
    }
    // While drawing is off, the last picture is older than the current state of the game, so
    // checking it would compare the wrong moment.
    if (!g_drawing)
        return ctx.Fail(fmt::format("{}: frames are not being drawn; give {{\"draw\": true}} and a frame before it", name));
    Picture p;
    if (!g_device->ReadPixels(p.rgba, p.width, p.height)) return ctx.Fail("the renderer gave no picture for " + name);
    const std::string file = (std::filesystem::path(g_folder) / name).string();
    std::string error;
    // The file is written before the checks, so a picture that fails them is still there to look
    // at.
    if (!Textures::SavePng(file, p.width, p.height, p.rgba.data(), &error))
        return ctx.Fail(fmt::format("cannot write {}: {}", file, error));
    entry["path"] = file;

    const int colours = DistinctColours(p);
    entry["colours"] = colours;
    // Does not return: the checks below still run and can tell which objects are missing.
    if (colours < 40) ctx.Fail(fmt::format("{} looks blank: {} distinct colours", name, colours));

    json checks = json::array();
    for (const json& d : drawn) {
        const bool gui = d.is_object() && d.contains("gui");
        const std::string path = d.is_string() ? d.get<std::string>() : d.value(gui ? "gui" : "object", std::string());
        if (path.empty()) throw std::runtime_error("each \"drawn\" entry names an object or an immediate-mode control");
        Target t = gui ? LocateGui(path) : Locate(path);
        // A colour given in the step replaces the object's own, for instance when a texture makes
        // the material colour a poor guide.
        if (d.is_object() && d.contains("colour")) t.colour = ParseColour(d["colour"]), t.hasColour = true;
        if (t.why.empty() && !t.hasColour) t.why = fmt::format("\"{}\" has no colour to look for; give one", path);
        if (!t.why.empty()) {
            ctx.Fail(fmt::format("{}: {}", name, t.why));
            continue;
        }
        Color found;
        // Searches a square of 13 by 13 pixels around the point, which leaves room for rounding
        // and small details at the exact centre.
        const bool ok = LooksLike(p, t.at, t.colour, 6, found);
        checks.push_back({{"object", path}, {"at", {int(t.at.x), int(t.at.y)}}, {"expected", ToJson(t.colour)},
                          {"found", ToJson(found)}, {"drawn", ok}});
        if (!ok)
            ctx.Fail(fmt::format("{}: \"{}\" is not drawn at ({}, {}): expected about {}, found {}", name, path,
                                 int(t.at.x), int(t.at.y), ToJson(t.colour).get<std::string>(),
                                 ToJson(found).get<std::string>()));
    }
    entry["drawn"] = checks;
    ctx.report["screenshots"].push_back(entry);
}

const bool kSteps = [] {
    ScenarioSteps::RegisterStep("screenshot", Shoot);
    ScenarioSteps::RegisterStep("draw", [](const json& v, const json&, ScenarioContext&) {
        if (!v.is_boolean()) throw std::runtime_error("\"draw\" is true or false");
        g_drawing = v.get<bool>();
    });
    return true;
}();

}  // namespace

void SetTarget(RenderDevice* device, std::string folder) {
    g_device = device;
    g_folder = std::move(folder);
    // Drawing is switched on again, so a {"draw": false} left over from an earlier run does not
    // carry into the next.
    g_drawing = true;
}

bool Drawing() { return g_drawing; }

Color Picture::At(int x, int y) const {
    // Four bytes a pixel: at width 100, point (3, 2) starts at byte 812. Nothing is checked here,
    // so the caller must keep x and y inside the picture.
    const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
    return {rgba[i] / 255.f, rgba[i + 1] / 255.f, rgba[i + 2] / 255.f, rgba[i + 3] / 255.f};
}

int DistinctColours(const Picture& p) {
    std::unordered_set<uint32_t> seen;
    for (int y = 0; y < p.height; y += 4)
        for (int x = 0; x < p.width; x += 4) {
            const uint8_t* c = &p.rgba[(size_t(y) * size_t(p.width) + size_t(x)) * 4];
            // Keeps the top four bits of each channel, so slight noise does not count as a new
            // colour: (255, 209, 102) becomes 0xFD6.
            seen.insert(uint32_t(c[0] >> 4) << 8 | uint32_t(c[1] >> 4) << 4 | uint32_t(c[2] >> 4));
        }
    return int(seen.size());
}

// Divides each colour by its brightest channel, which cancels the lighting: expected (1, 0.5, 0)
// and a pixel of (0.6, 0.3, 0) both give (1, 0.5, 0), a score of 0. Near-black has no usable
// ratios and is judged by darkness alone.
bool LooksLike(const Picture& p, Vector2 at, Color expected, int radius, Color& found) {
    const float me = std::max({expected.r, expected.g, expected.b});
    float best = 1e9f;
    const int cx = int(at.x), cy = int(at.y);
    // The window is cut at the picture's edges. For a point far outside, no pixel is visited,
    // `best` keeps its start value and the result is false.
    for (int y = std::max(0, cy - radius); y <= std::min(p.height - 1, cy + radius); ++y)
        for (int x = std::max(0, cx - radius); x <= std::min(p.width - 1, cx + radius); ++x) {
            const Color a = p.At(x, y);
            const float ma = std::max({a.r, a.g, a.b});
            float score;
            if (me < 0.05f) {
                score = ma;  // black looks like anything dark
            } else if (ma < 0.4f * me || ma < 0.02f) {
                // Still below the start value of `best`, so `found` receives a pixel to report
                // even when all of them are too dark.
                score = 1e6f;  // far too dark to be this colour in any light
            } else {
                // Light and shade scale a colour; compare the scaled-up ones.
                score = std::max({std::abs(a.r / ma - expected.r / me), std::abs(a.g / ma - expected.g / me),
                                  std::abs(a.b / ma - expected.b / me)});
            }
            if (score < best) best = score, found = a;
        }
    return me < 0.05f ? best < 0.25f : best < 0.3f;
}

}  // namespace tc::shots
