/*
 * Turns a name or a JSON text into a material. Make and Parse both start from the built-in look of
 * that name if there is one, so a text changes only the fields it mentions. Find goes through the
 * "material" asset kind registered near the end, whose loader tries the built-in looks first and
 * then reads and parses a file. A failure travels up as nullptr with its reason, which Find logs.
 */
#include "platform/graphics/material.h"

#include "platform/core/log.h"
#include "platform/scene/assets.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace tc::Materials {

namespace {

std::shared_ptr<Material> Plain(std::string_view name, const Color& color = {1, 1, 1, 1}) {
    return std::make_shared<Material>(std::string(name), color);
}

// Makes a new object at each call, so Make can colour the result without touching another
// material. nullptr means only that the name is not built in.
std::shared_ptr<Material> Builtin(std::string_view name) {
    if (name == "Default") return Plain(name);
    if (name == "Unlit" || name == "Screen") {
        auto m = Plain(name);
        m->unlit = true;
        return m;
    }
    if (name == "Particle" || name == "Particles/Alpha Blended" || name == "Line") {
        auto m = Plain(name);
        m->unlit = true;
        m->surface = SurfaceType::Transparent;
        if (name != "Line") m->mainTexture = Textures::Find("particle");
        return m;
    }
    return nullptr;
}

bool ReadColor(const nlohmann::json& j, Color& out) {
    if (j.is_string()) return math::ParseHexColor(j.get<std::string>(), out);  // "#rrggbb" or "#rrggbbaa"
    if (!j.is_array() || j.size() < 3 || j.size() > 4) return false;
    // Alpha stays 1 when the array has three entries: [1, 0.5, 0] gives (1, 0.5, 0, 1). `out` is
    // not written until every entry has proved to be a number.
    float c[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < j.size(); ++i) {
        if (!j[i].is_number()) return false;
        c[i] = j[i].get<float>();
    }
    out = {c[0], c[1], c[2], c[3]};
    return true;
}

}  // namespace

std::shared_ptr<Material> Make(std::string_view name, const Color& color) {
    std::shared_ptr<Material> m = Builtin(name);
    if (!m) return Plain(name, color);
    m->color = color;
    return m;
}

std::shared_ptr<Material> Parse(std::string_view name, std::string_view text, std::string* error) {
    auto fail = [&](const std::string& why) -> std::shared_ptr<Material> {
        if (error) *error = why;
        return nullptr;
    };
    // The last two arguments turn exceptions off, so bad text comes back as a discarded value, and
    // allow comments in the text.
    nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false, true);
    if (j.is_discarded()) return fail("not valid JSON");
    if (!j.is_object()) return fail("a material is a JSON object");
    auto m = Make(name);
    for (auto& [key, v] : j.items()) {
        auto number = [&](float& out) {
            if (!v.is_number()) return false;
            out = v.get<float>();
            return true;
        };
        bool ok = true;
        // In the flag and renderQueue branches the comma expression yields true after storing, so
        // a value of false or 0 is not taken for an error.
        if (key == "color") ok = ReadColor(v, m->color);
        else if (key == "emission") ok = ReadColor(v, m->emission);
        else if (key == "metallic") ok = number(m->metallic);
        else if (key == "smoothness") ok = number(m->smoothness);
        else if (key == "unlit") ok = v.is_boolean() && (m->unlit = v.get<bool>(), true);
        else if (key == "doubleSided") ok = v.is_boolean() && (m->doubleSided = v.get<bool>(), true);
        else if (key == "renderQueue") ok = v.is_number_integer() && (m->renderQueue = v.get<int>(), true);
        else if (key == "surface") {
            std::string s = v.is_string() ? v.get<std::string>() : "";
            if (s == "Opaque") m->surface = SurfaceType::Opaque;
            else if (s == "Transparent") m->surface = SurfaceType::Transparent;
            else if (s == "Additive") m->surface = SurfaceType::Additive;
            else ok = false;
        } else if (key == "texture") {
            if (!v.is_string()) ok = false;
            else if (!(m->mainTexture = Textures::Find(v.get<std::string>())))
                return fail("field \"texture\": no texture \"" + v.get<std::string>() + "\"");
        } else if (key == "textureScale" || key == "textureOffset") {
            Vector2& dst = key == "textureScale" ? m->mainTextureScale : m->mainTextureOffset;
            ok = v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number();
            if (ok) dst = {v[0].get<float>(), v[1].get<float>()};
        } else {
            // One unknown key fails the whole material, so a misspelt field shows up at load
            // instead of being passed over.
            return fail("unknown field \"" + key + "\"");
        }
        if (!ok) return fail("field \"" + key + "\" has a wrong value");
    }
    return m;
}

namespace {
// Initialising this constant is what registers the loader; it happens during static
// initialisation, with no call from elsewhere.
const bool kMaterialKind = Assets::RegisterKind<Material>(
    "material", [](const std::string& name, std::string& error) -> std::shared_ptr<Material> {
        // Built-in names win: a file materials/Unlit.json is not read through this loader.
        if (std::shared_ptr<Material> m = Builtin(name)) return m;
        std::string path = Assets::Path("materials/" + name + ".json");
        std::ifstream in(path);
        if (!in) {
            error = "no material \"" + name + "\" (" + path + ")";
            return nullptr;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        std::shared_ptr<Material> m = Parse(name, ss.str(), &error);
        // Parse has left its bare reason in `error`; the path in front tells which file it is
        // about.
        if (!m) error = path + ": " + error;
        return m;
    });
}  // namespace

std::shared_ptr<Material> Find(std::string_view name) {
    std::string error;
    std::shared_ptr<Material> m = Assets::Load<Material>(name, &error);
    if (!m) Log::Error("Material \"{}\": {}", name, error);
    return m;
}

}  // namespace tc::Materials
