// Animation curves and colour gradients: designer-drawn values over time.
//
// An AnimationCurve is a list of keys (time, value, in and out tangent) sorted by time.
// Between two keys the value is the cubic Hermite of their values and tangents; before
// the first key and after the last the curve holds the end value. A curve without keys
// reads 0. A tangent that is not finite makes that span a step (the left key's value).
//
// A Gradient holds colour keys and alpha keys (each sorted by time in [0, 1]); a colour
// is the linear blend of the two surrounding keys, clamped outside, and without keys
// white. Both are plain values: copy them, edit the keys, evaluate. Depends on math.h.
#pragma once

#include "platform/core/math.h"

#include <vector>

namespace tc {

struct Keyframe {
    float time = 0;
    float value = 0;
    float inTangent = 0;
    float outTangent = 0;
    bool operator==(const Keyframe&) const = default;
};

class AnimationCurve {
public:
    AnimationCurve() = default;
    explicit AnimationCurve(std::vector<Keyframe> keys);

    // A straight line from (t0, v0) to (t1, v1).
    static AnimationCurve Linear(float t0, float v0, float t1, float v1);
    static AnimationCurve Constant(float t0, float t1, float value);
    // Flat tangents at both ends: slow in, slow out.
    static AnimationCurve EaseInOut(float t0, float v0, float t1, float v1);

    float Evaluate(float time) const;

    // The time of the last key, in seconds; 0 for a curve without keys.
    float duration() const { return keys_.empty() ? 0.0f : keys_.back().time; }
    const std::vector<Keyframe>& keys() const { return keys_; }
    int length() const { return int(keys_.size()); }
    // Inserts in time order; returns the index of the new key.
    int AddKey(const Keyframe& key);
    int AddKey(float time, float value) { return AddKey(Keyframe{time, value, 0, 0}); }
    // Replaces every key (sorted by time on the way in).
    void setKeys(std::vector<Keyframe> keys);

    bool operator==(const AnimationCurve&) const = default;

private:
    std::vector<Keyframe> keys_;
};

struct GradientColorKey {
    Color color;
    float time = 0;
    bool operator==(const GradientColorKey&) const = default;
};

struct GradientAlphaKey {
    float alpha = 1;
    float time = 0;
    bool operator==(const GradientAlphaKey&) const = default;
};

class Gradient {
public:
    Color Evaluate(float time) const;

    const std::vector<GradientColorKey>& colorKeys() const { return colorKeys_; }
    const std::vector<GradientAlphaKey>& alphaKeys() const { return alphaKeys_; }
    // Keys are sorted by time on the way in.
    void SetKeys(std::vector<GradientColorKey> colorKeys, std::vector<GradientAlphaKey> alphaKeys);

    bool operator==(const Gradient&) const = default;

private:
    std::vector<GradientColorKey> colorKeys_;
    std::vector<GradientAlphaKey> alphaKeys_;
};

}  // namespace tc
