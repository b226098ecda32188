// Animation clips: keyframed tracks that move, turn, scale, show, light and tint the
// parts of an object over time.
//
// A clip has a name, a length in seconds, a wrap mode and tracks. A track names its
// target by a path relative to the animated object ("" is the object itself, "Lid" a
// child, "Lid/Knob" a grandchild), one property, and keys sorted by time:
//
//   localPosition     3 numbers    the target's local position
//   localRotation     3 numbers    its local Euler angles in degrees (blended per angle,
//                                  so 0 to 360 is one full turn)
//   localScale        3 numbers
//   active            a flag       the target object's own active flag
//   lightEnabled      a flag       the enabled flag of the target's Light
//   materialColor     3 or 4 numbers, or "#RRGGBB[AA]": the colour of the target
//                                  renderer's own material (made on first use, so the
//                                  shared material of other objects stays untouched)
//
// Numbers blend between keys, Linear (straight) or Smooth (easing out of and into every
// key); flags hold the value of the last key passed. Before the first key a track reads
// that key, after the last one the last key.
//
// Wrap modes: Once plays to the end, holds the last pose and stops; Loop starts over;
// PingPong runs forward and back. A clip file (assets/anim/<name>.json, comments allowed):
//
//   { "name": "flip1",              // optional: the file's base name
//     "length": 0.4,                // optional: the time of the last key
//     "wrap": "Once",               // Once | Loop | PingPong (default Once)
//     "tracks": [
//       { "path": "Lever", "property": "localRotation", "interpolation": "Smooth",
//         "keys": [[0, 0, 0, 0], [0.4, 60, 0, 0]] },
//       { "path": "Lamp", "property": "lightEnabled", "keys": [[0, false], [0.2, true]] } ] }
//
// A broken file is refused as a whole with a message naming the file, the track and the
// key. Clips are shared assets (std::shared_ptr<AnimationClip>); a component field of that
// type names the clip's asset name in scene data. Depends on math.h; clip files are read
// through scene/assets.h.
#pragma once

#include "platform/core/math.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tc {

enum class WrapMode : uint8_t { Once, Loop, PingPong };

enum class AnimProperty : uint8_t { LocalPosition, LocalRotation, LocalScale, Active, LightEnabled, MaterialColor };

enum class Interpolation : uint8_t { Linear, Smooth };

// Flags (active, lightEnabled) step; everything else blends.
inline bool IsFlagProperty(AnimProperty p) { return p == AnimProperty::Active || p == AnimProperty::LightEnabled; }

struct AnimKey {
    float time = 0;
    Vector4 value{0, 0, 0, 0};  // xyz for vectors, rgba for colours, x >= 0.5 for flags
};

struct AnimTrack {
    std::string path;
    AnimProperty property = AnimProperty::LocalPosition;
    Interpolation interpolation = Interpolation::Linear;
    std::vector<AnimKey> keys;  // sorted by time

    // Keeps the keys sorted (a key at an existing time goes after it).
    AnimTrack& Key(float time, const Vector4& value);
    AnimTrack& Key(float time, const Vector3& v) { return Key(time, Vector4(v, 0)); }
    AnimTrack& Key(float time, bool on) { return Key(time, Vector4(on ? 1.0f : 0.0f, 0, 0, 0)); }
    AnimTrack& Key(float time, const Color& c) { return Key(time, Vector4(c.r, c.g, c.b, c.a)); }

    Vector4 Sample(float time) const;
};

class AnimationClip {
public:
    AnimationClip() = default;
    explicit AnimationClip(std::string name_, float length_ = 0, WrapMode wrap = WrapMode::Once)
        : name(std::move(name_)), length(length_), wrapMode(wrap) {}

    std::string name;
    float length = 0;  // seconds
    WrapMode wrapMode = WrapMode::Once;
    std::vector<AnimTrack> tracks;

    AnimTrack& AddTrack(std::string path, AnimProperty property, Interpolation interpolation = Interpolation::Linear);

    // The time inside the clip after `playTime` seconds of playing.
    float WrapTime(double playTime) const;
    // A Once clip is over once it has played its length.
    bool EndedAt(double playTime) const { return wrapMode == WrapMode::Once && playTime >= double(length) - 1e-6; }

    // Reads clip text; nullptr with the reason in `error` (prefixed by `source`) when the
    // text is broken. `name` is used when the text names no clip.
    static std::shared_ptr<AnimationClip> Parse(std::string_view name, std::string_view jsonText, std::string* error,
                                                std::string_view source = "clip");
    // The clip asset "anim/<assetName>.json" (cached by the asset table); nullptr with the
    // reason in `error`.
    static std::shared_ptr<AnimationClip> Load(std::string_view assetName, std::string* error = nullptr);
};

const char* PropertyName(AnimProperty p);

}  // namespace tc
