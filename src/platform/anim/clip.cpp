/*
 * Turns clip text into keyframed tracks and evaluates those tracks at a given time. Loading goes
 * from AnimationClip::Load through the asset table to the loader registered at the end, which
 * reads the file and hands its text to Parse. Parse checks the document piece by piece and gives
 * up at the first problem, so a caller gets a complete clip or none. For playback, WrapTime maps
 * seconds played to a time within the clip, and Sample reads a track at such a time. Sample
 * depends on keys being in time order, which both Key and Parse maintain.
 */
#include "platform/anim/clip.h"

#include "platform/scene/assets.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace tc {

using json = nlohmann::json;

// These names are the same ones readProperty accepts in clip text, so a new property has to be
// added in both places. The "?" is reached only by a value outside the enum.
const char* PropertyName(AnimProperty p) {
    switch (p) {
        case AnimProperty::LocalPosition: return "localPosition";
        case AnimProperty::LocalRotation: return "localRotation";
        case AnimProperty::LocalScale: return "localScale";
        case AnimProperty::Active: return "active";
        case AnimProperty::LightEnabled: return "lightEnabled";
        case AnimProperty::MaterialColor: return "materialColor";
    }
    return "?";
}

// ---- tracks ------------------------------------------------------------------------------

AnimTrack& AnimTrack::Key(float time, const Vector4& value) {
    // Finds the first key later than the new one, so inserting there keeps the order that Sample's
    // binary search needs.
    auto at = std::upper_bound(keys.begin(), keys.end(), time, [](float t, const AnimKey& k) { return t < k.time; });
    keys.insert(at, AnimKey{time, value});
    return *this;
}

Vector4 AnimTrack::Sample(float time) const {
    if (keys.empty()) return Vector4(0);
    // Written as a negated comparison so that a NaN time also returns here; in the search below it
    // would find no later key, and the end iterator would be dereferenced.
    if (!(time > keys.front().time)) return keys.front().value;
    // With both ends handled, the search always finds a key on each side, and b.time is strictly
    // above a.time, so the division cannot be by zero. Two keys at the same time in mid-track make
    // a jump: just before it the first is the blend target, from it onward the second is the
    // start.
    if (time >= keys.back().time) return keys.back().value;
    // The last key at or before `time`; the one after it is later than `time`.
    auto next = std::upper_bound(keys.begin(), keys.end(), time, [](float t, const AnimKey& k) { return t < k.time; });
    const AnimKey& b = *next;
    const AnimKey& a = *(next - 1);
    if (IsFlagProperty(property)) return a.value;
    float s = (time - a.time) / (b.time - a.time);
    // Smoothstep: the slope is zero at both keys. With keys at 0 and 0.4 and time 0.1, s is 0.25
    // and becomes 0.15625, so a blend from 0 to 60 gives 9.375 instead of 15.
    if (interpolation == Interpolation::Smooth) s = s * s * (3 - 2 * s);
    return a.value + (b.value - a.value) * s;
}

// ---- clips --------------------------------------------------------------------------------

AnimTrack& AnimationClip::AddTrack(std::string path, AnimProperty property, Interpolation interpolation) {
    // The returned reference points into the tracks vector, so adding another track may invalidate
    // it; finish the keys of one track before adding the next.
    AnimTrack& t = tracks.emplace_back();
    t.path = std::move(path);
    t.property = property;
    t.interpolation = interpolation;
    return t;
}

float AnimationClip::WrapTime(double playTime) const {
    // A zero length must not reach fmod below, which would return NaN.
    if (playTime <= 0 || length <= 0) return 0;
    const double len = length;
    switch (wrapMode) {
        case WrapMode::Once: return float(std::min(playTime, len));
        // At exactly the length this is 0, so a loop shows its first pose there, not its last.
        case WrapMode::Loop: return float(std::fmod(playTime, len));
        case WrapMode::PingPong: {
            // One cycle is forward plus back. With length 0.4 and 0.5 seconds played, p is 0.5,
            // past the turn, so the clip time is 0.8 - 0.5 = 0.3.
            double p = std::fmod(playTime, 2 * len);
            return float(p <= len ? p : 2 * len - p);
        }
    }
    return 0;
}

// ---- reading clip text ------------------------------------------------------------------

namespace {

// Returns false and leaves `out` untouched when the name is unknown.
bool readProperty(const std::string& s, AnimProperty& out) {
    static const std::pair<const char*, AnimProperty> names[] = {
        {"localPosition", AnimProperty::LocalPosition}, {"localRotation", AnimProperty::LocalRotation},
        {"localScale", AnimProperty::LocalScale},       {"active", AnimProperty::Active},
        {"lightEnabled", AnimProperty::LightEnabled},   {"materialColor", AnimProperty::MaterialColor},
    };
    for (auto& [n, p] : names)
        if (s == n) {
            out = p;
            return true;
        }
    return false;
}

// The type test comes first because get<double>() throws on a value that is not a number.
bool finiteNumber(const json& v) { return v.is_number() && std::isfinite(v.get<double>()); }

// One key: [time, values...]. Returns the reason it does not fit, or "".
std::string readKey(const json& k, AnimProperty property, AnimKey& out) {
    const char* want = IsFlagProperty(property)                       ? "[time, true or false]"
                       : property == AnimProperty::MaterialColor ? "[time, r, g, b(, a)] or [time, \"#RRGGBB\"]"
                                                                 : "[time, x, y, z]";
    auto bad = [&] { return fmt::format("a key must be {}", want); };
    if (!k.is_array() || k.empty() || !finiteNumber(k[0])) return bad();
    out.time = k[0].get<float>();
    if (out.time < 0) return "a key's time must be at least 0";
    // Counts the values after the time, so k[1] is the first of them.
    const size_t n = k.size() - 1;
    if (IsFlagProperty(property)) {
        if (n != 1 || !k[1].is_boolean()) return bad();
        out.value = Vector4(k[1].get<bool>() ? 1.0f : 0.0f, 0, 0, 0);
        return "";
    }
    if (property == AnimProperty::MaterialColor && n == 1 && k[1].is_string()) {
        Color c;
        if (!math::ParseHexColor(k[1].get<std::string>(), c)) return bad();
        out.value = Vector4(c.r, c.g, c.b, c.a);
        return "";
    }
    const bool color = property == AnimProperty::MaterialColor;
    if (!(n == 3 || (color && n == 4))) return bad();
    // A colour given without alpha is opaque: [0, 1, 0, 0] is stored as (1, 0, 0, 1). For vectors
    // the fourth component stays 0.
    float v[4] = {0, 0, 0, color ? 1.0f : 0.0f};
    for (size_t i = 0; i < n; ++i) {
        if (!finiteNumber(k[i + 1])) return bad();
        v[i] = k[i + 1].get<float>();
    }
    out.value = Vector4(v[0], v[1], v[2], v[3]);
    return "";
}

// "switch/flip1" gives "flip1"; a name without a slash is returned whole.
std::string baseName(std::string_view assetName) {
    size_t slash = assetName.find_last_of('/');
    return std::string(slash == std::string_view::npos ? assetName : assetName.substr(slash + 1));
}

}  // namespace

std::shared_ptr<AnimationClip> AnimationClip::Parse(std::string_view name, std::string_view jsonText, std::string* error,
                                                    std::string_view source) {
    auto fail = [&](const std::string& why) -> std::shared_ptr<AnimationClip> {
        if (error) *error = fmt::format("{}: {}", source, why);
        return nullptr;
    };
    // The last two arguments turn exceptions off and allow comments, so broken text comes back as
    // a discarded value, tested next.
    json doc = json::parse(jsonText.begin(), jsonText.end(), nullptr, false, true);
    if (doc.is_discarded()) return fail("not valid JSON");
    if (!doc.is_object()) return fail("a clip is a JSON object");
    // Unknown keys are refused so that a misspelled optional key is reported instead of silently
    // leaving its default in place.
    for (auto& [key, value] : doc.items())
        if (key != "name" && key != "length" && key != "wrap" && key != "tracks")
            return fail(fmt::format("unknown key \"{}\" (a clip has name, length, wrap and tracks)", key));

    auto clip = std::make_shared<AnimationClip>(std::string(name));
    if (doc.contains("name")) {
        if (!doc["name"].is_string() || doc["name"].get<std::string>().empty()) return fail("\"name\" must be a text");
        clip->name = doc["name"].get<std::string>();
    }
    if (doc.contains("wrap")) {
        const json& w = doc["wrap"];
        // A value that is not a string matches none of the names and ends in the same error, where
        // dump() prints it as written in JSON.
        std::string s = w.is_string() ? w.get<std::string>() : "";
        if (s == "Once") clip->wrapMode = WrapMode::Once;
        else if (s == "Loop") clip->wrapMode = WrapMode::Loop;
        else if (s == "PingPong") clip->wrapMode = WrapMode::PingPong;
        else return fail(fmt::format("\"wrap\" must be \"Once\", \"Loop\" or \"PingPong\", not {}", w.dump()));
    }
    if (!doc.contains("tracks") || !doc["tracks"].is_array()) return fail("\"tracks\" must be a list");

    float lastKey = 0;
    const json& tracks = doc["tracks"];
    for (size_t ti = 0; ti < tracks.size(); ++ti) {
        const json& t = tracks[ti];
        // Track and key numbers in messages count from 0.
        auto trackFail = [&](const std::string& why) { return fail(fmt::format("track {}: {}", ti, why)); };
        if (!t.is_object()) return trackFail("a track is a JSON object");
        for (auto& [key, value] : t.items())
            if (key != "path" && key != "property" && key != "interpolation" && key != "keys")
                return trackFail(fmt::format("unknown key \"{}\"", key));
        AnimTrack track;
        if (t.contains("path")) {
            if (!t["path"].is_string()) return trackFail("\"path\" must be a text");
            track.path = t["path"].get<std::string>();
        }
        // The property has to be known before the keys are read, since readKey uses it to decide
        // which values a key may hold.
        if (!t.contains("property") || !t["property"].is_string() ||
            !readProperty(t["property"].get<std::string>(), track.property))
            return trackFail(
                "\"property\" must be one of localPosition, localRotation, localScale, active, lightEnabled, materialColor");
        if (t.contains("interpolation")) {
            const json& ip = t["interpolation"];
            std::string s = ip.is_string() ? ip.get<std::string>() : "";
            if (s == "Linear") track.interpolation = Interpolation::Linear;
            else if (s == "Smooth") track.interpolation = Interpolation::Smooth;
            else return trackFail(fmt::format("\"interpolation\" must be \"Linear\" or \"Smooth\", not {}", ip.dump()));
        }
        if (!t.contains("keys") || !t["keys"].is_array() || t["keys"].empty())
            return trackFail("\"keys\" must be a list of at least one key");
        const json& keys = t["keys"];
        for (size_t ki = 0; ki < keys.size(); ++ki) {
            AnimKey k;
            std::string why = readKey(keys[ki], track.property, k);
            if (!why.empty()) return trackFail(fmt::format("key {}: {}", ki, why));
            // Keys out of order are refused, not sorted. Equal times pass, which lets a track jump
            // from one value to another.
            if (!track.keys.empty() && k.time < track.keys.back().time)
                return trackFail(fmt::format("key {}: keys must be in time order", ki));
            track.keys.push_back(k);
        }
        lastKey = std::max(lastKey, track.keys.back().time);
        clip->tracks.push_back(std::move(track));
    }

    // An explicit length overrides this and may differ from the last key's time. If longer, the
    // tracks hold their last values for the rest; if shorter, WrapTime never gets to the later
    // keys.
    clip->length = lastKey;
    if (doc.contains("length")) {
        if (!finiteNumber(doc["length"]) || doc["length"].get<float>() < 0)
            return fail("\"length\" must be a number of seconds of at least 0");
        clip->length = doc["length"].get<float>();
    }
    // A single key at time 0 gives length 0, which WrapTime would hold at time 0 forever. A Once
    // clip may have that length, as it simply ends at once.
    if (clip->wrapMode != WrapMode::Once && !(clip->length > 0))
        return fail("a Loop or PingPong clip needs a length above 0");
    return clip;
}

std::shared_ptr<AnimationClip> AnimationClip::Load(std::string_view assetName, std::string* error) {
    return Assets::Load<AnimationClip>(assetName, error);
}

// Clips by asset name: "switch/flip1" reads assets/anim/switch/flip1.json.
static const bool kClipAssets = Assets::RegisterKind<AnimationClip>(
    "animation clip", [](const std::string& name, std::string& error) -> std::shared_ptr<AnimationClip> {
        // The name becomes part of a file path, so a leading slash or ".." is refused, even inside
        // a word as in "a..b". The empty test must come first because front() needs a character.
        if (name.empty() || name.find("..") != std::string::npos || name.front() == '/') {
            error = fmt::format("\"{}\" is not an animation clip name", name);
            return nullptr;
        }
        const std::string relative = "anim/" + name + ".json";
        std::ifstream in(Assets::Path(relative), std::ios::binary);
        if (!in) {
            error = fmt::format("there is no animation clip \"{}\" ({})", name, relative);
            return nullptr;
        }
        std::stringstream text;
        text << in.rdbuf();
        // The relative path goes in as the source, so parse errors name the file, while the clip's
        // fallback name is only the last part of the asset name.
        return AnimationClip::Parse(baseName(name), text.str(), &error, relative);
    });

}  // namespace tc
