/*
 * Builds keyframed curves and colour gradients and reads their value at a given time. Setting a
 * whole list sorts it, and AddKey inserts at the sorted place, so the stored keys stay in time
 * order. Both Evaluate methods depend on that order: they first answer for an empty list and for
 * times outside the keys, and then let spanOf find the pair of keys to blend.
 */
#include "platform/core/curve.h"

#include <algorithm>
#include <cmath>

namespace tc {

namespace {
template <class K>
void sortByTime(std::vector<K>& keys) {
    // The sort is stable, so keys sharing a time keep the order they were given in. That order
    // decides which value a jump at that time ends on.
    std::stable_sort(keys.begin(), keys.end(), [](const K& a, const K& b) { return a.time < b.time; });
}

// Index of the last key at or before `time` among keys sorted by time (keys.size() >= 2,
// keys[0].time <= time < keys.back().time).
template <class K>
size_t spanOf(const std::vector<K>& keys, float time) {
    // The search finds the first key after `time`, so the one before it is the last at or before
    // it. With times 0, 1, 1, 2 and time 1 it stops at index 3 and the result is 2, the later of
    // the equal keys. The precondition keeps the result at most size - 2, so callers may read the
    // next key.
    auto it = std::upper_bound(keys.begin(), keys.end(), time, [](float t, const K& k) { return t < k.time; });
    return size_t(it - keys.begin()) - 1;
}
}  // namespace

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) { setKeys(std::move(keys)); }

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
    // Two keys at the same time would divide by zero, so the slope becomes 0. From (0, 1) to (2,
    // 5) it is 2; with that tangent at both ends the cubic reduces to the straight line.
    float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0;
    return AnimationCurve({{t0, v0, slope, slope}, {t1, v1, slope, slope}});
}

AnimationCurve AnimationCurve::Constant(float t0, float t1, float value) {
    return AnimationCurve({{t0, value, 0, 0}, {t1, value, 0, 0}});
}

AnimationCurve AnimationCurve::EaseInOut(float t0, float v0, float t1, float v1) {
    return AnimationCurve({{t0, v0, 0, 0}, {t1, v1, 0, 0}});
}

void AnimationCurve::setKeys(std::vector<Keyframe> keys) {
    keys_ = std::move(keys);
    sortByTime(keys_);
}

int AnimationCurve::AddKey(const Keyframe& key) {
    // A key with a time already present goes after the existing ones and replaces none, matching
    // the stable sort in setKeys.
    auto it = std::upper_bound(keys_.begin(), keys_.end(), key.time,
                               [](float t, const Keyframe& k) { return t < k.time; });
    return int(keys_.insert(it, key) - keys_.begin());
}

float AnimationCurve::Evaluate(float time) const {
    if (keys_.empty()) return 0;
    if (!(time > keys_.front().time)) return keys_.front().value;  // NaN reads the first key
    if (time >= keys_.back().time) return keys_.back().value;
    const size_t i = spanOf(keys_, time);
    const Keyframe& a = keys_[i];
    const Keyframe& b = keys_[i + 1];
    const float dt = b.time - a.time;
    if (!(dt > 0)) return b.value;
    if (!std::isfinite(a.outTangent) || !std::isfinite(b.inTangent)) return a.value;
    const float s = (time - a.time) / dt;
    const float s2 = s * s, s3 = s2 * s;
    // The Hermite weights: at s = 0 only h00 is 1 and at s = 1 only h01 is, so the curve meets
    // both keys exactly.
    const float h00 = 2 * s3 - 3 * s2 + 1;
    const float h10 = s3 - 2 * s2 + s;
    const float h01 = -2 * s3 + 3 * s2;
    const float h11 = s3 - s2;
    // Tangents are value per unit of time while s runs from 0 to 1, hence the factor dt. Flat
    // tangents from 0 to 10 give 1.5625 at s = 0.25, since h01 is 0.15625.
    return h00 * a.value + h10 * dt * a.outTangent + h01 * b.value + h11 * dt * b.inTangent;
}

void Gradient::SetKeys(std::vector<GradientColorKey> colorKeys, std::vector<GradientAlphaKey> alphaKeys) {
    colorKeys_ = std::move(colorKeys);
    alphaKeys_ = std::move(alphaKeys);
    sortByTime(colorKeys_);
    sortByTime(alphaKeys_);
}

Color Gradient::Evaluate(float time) const {
    Color out(1, 1, 1, 1);
    if (!colorKeys_.empty()) {
        const auto& k = colorKeys_;
        if (!(time > k.front().time)) {
            out = k.front().color;
        } else if (time >= k.back().time) {
            out = k.back().color;
        } else {
            const size_t i = spanOf(k, time);
            const float dt = k[i + 1].time - k[i].time;
            const float s = dt > 0 ? (time - k[i].time) / dt : 1;
            const Color& a = k[i].color;
            const Color& b = k[i + 1].color;
            out = Color(a.r + (b.r - a.r) * s, a.g + (b.g - a.g) * s, a.b + (b.b - a.b) * s, 1);
        }
    }
    // The branches that copy an end key also bring that colour's own alpha along. Resetting it
    // lets the alpha keys alone decide opacity, with 1 when there are none.
    out.a = 1;
    if (!alphaKeys_.empty()) {
        const auto& k = alphaKeys_;
        if (!(time > k.front().time)) {
            out.a = k.front().alpha;
        } else if (time >= k.back().time) {
            out.a = k.back().alpha;
        } else {
            const size_t i = spanOf(k, time);
            const float dt = k[i + 1].time - k[i].time;
            const float s = dt > 0 ? (time - k[i].time) / dt : 1;
            out.a = k[i].alpha + (k[i + 1].alpha - k[i].alpha) * s;
        }
    }
    return out;
}

}  // namespace tc
