/*
 * Shakes an object's transform for rendering and restores it at the end of the frame, so other
 * code does not see the shaken pose build up. ShakeOnce adds a shake with its own strength, fade
 * times and noise offsets to a shaker. In the render hook each enabled shaker advances its shakes,
 * sums their offsets, remembers the rest pose and writes the shaken one; the end-of-frame hook
 * undoes it. Every apply must be followed by a remove before the next apply, since apply takes the
 * pose it finds as the rest pose.
 */
#include "platform/fx/shake.h"

#include "platform/core/frame_hooks.h"
#include "platform/core/modules.h"
#include "platform/core/events.h"
#include "platform/core/time.h"
#include "platform/fx/record.h"
#include "platform/scene/registry.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace tc {

namespace {

// Noise lattice cells per second at roughness 1.
constexpr float kSwingsPerSecond = 10;

// Smooth 1-D gradient noise in about [-1, 1]: a random slope at every whole number,
// blended with a quintic fade so the motion has no corners.
float gradientAt(int32_t i) {
    // Hashes the index, so a lattice point has the same slope each time it is asked for. The
    // unsigned arithmetic wraps by definition, which also covers negative indexes.
    uint32_t h = uint32_t(i) * 0x9E3779B1u;
    h ^= h >> 15;
    h *= 0x85EBCA77u;
    h ^= h >> 13;
    // Maps the low 16 bits onto the range: 0 gives -1 and 65535 gives 1.
    return float(h & 0xFFFFu) / 32767.5f - 1.0f;
}

float noise(float x) {
    // Floor rather than a plain cast, so f stays at or above 0 for negative x as well.
    const float cell = std::floor(x);
    const int32_t i = int32_t(cell);
    const float f = x - cell;
    const float a = gradientAt(i) * f;
    const float b = gradientAt(i + 1) * (f - 1);
    const float u = f * f * f * (f * (f * 6 - 15) + 10);
    // Slopes 1 and -1 around f = 0.5 make a and b both 0.5, the highest blend, and doubling brings
    // that to 1. At whole numbers the result is 0.
    return (a + (b - a) * u) * 2;
}

}  // namespace

// ---- one shake ------------------------------------------------------------------------------

CameraShakeState CameraShakeInstance::currentState() const {
    // Tested before the strength, because a fade-in that starts from 0 would otherwise read as
    // Inactive.
    if (fadingIn_) return CameraShakeState::FadingIn;
    if (fadingOut_) return CameraShakeState::FadingOut;
    return fade_ > 0 ? CameraShakeState::Sustained : CameraShakeState::Inactive;
}

// The fade times are how long the change takes from where the strength stands, so a
// fade-out of 2 s ends 2 s later whatever the strength was.
void CameraShakeInstance::StartFadeOut(float fadeOutTime) {
    sustain_ = false;
    fadingIn_ = false;
    if (fadeOutTime > 0 && fade_ > 0) {
        // At strength 0.5 a 2 s fade-out stores 4 s, and losing 0.5 at that rate takes the 2 s
        // asked for.
        fadeOutTime_ = fadeOutTime / fade_;  // seconds from full strength, at this rate
        fadingOut_ = true;
    } else {
        // No time to fade, or nothing left to fade: the shake ends at once.
        fade_ = 0;
        fadingOut_ = false;
    }
    if (Events::Wanted("shake")) Events::Record("shake", {{"object", owner_}, {"action", "fade_out"}, {"time", fadeOutTime}});
}

void CameraShakeInstance::StartFadeIn(float fadeInTime) {
    // Makes UpdateShake hold full strength when the fade-in ends instead of turning to the
    // fade-out.
    sustain_ = true;
    fadingOut_ = false;
    if (fadeInTime > 0 && fade_ < 1) {
        // From 0.75, a 1 s fade-in stores 4 s, so the missing 0.25 takes 1 s. The test for fade_
        // below 1 also keeps the divisor above zero.
        fadeInTime_ = fadeInTime / (1 - fade_);
        fadingIn_ = true;
    } else {
        fade_ = 1;
        fadingIn_ = false;
    }
    if (Events::Wanted("shake")) Events::Record("shake", {{"object", owner_}, {"action", "fade_in"}, {"time", fadeInTime}});
}

// Moves the fade on first, then samples the noise at the new strength. A fade-out that follows a
// fade-in begins with the next call, as only one branch runs per step.
Vector3 CameraShakeInstance::UpdateShake(float dt) {
    if (fadingIn_) {
        fade_ = fadeInTime_ > 0 ? fade_ + dt / fadeInTime_ : 1;
        if (fade_ >= 1) {
            fade_ = 1;
            fadingIn_ = false;
            fadingOut_ = !sustain_;  // a one-shot turns straight into its fade-out
        }
    } else if (fadingOut_) {
        // A fade-out time of 0 drops the strength to 0 in this step.
        fade_ = fadeOutTime_ > 0 ? fade_ - dt / fadeOutTime_ : 0;
        if (fade_ <= 0) {
            fade_ = 0;
            fadingOut_ = false;
        }
    }
    // Adds up cells instead of multiplying total time by roughness, so changing roughness
    // mid-shake alters the pace without a jump. Roughness 2 over 0.05 s advances one cell.
    tick_ += dt * roughness * kSwingsPerSecond;
    const float k = magnitude * fade_;
    // The three axes read the same noise at different offsets, so they move independently.
    return Vector3(noise(tick_ + seed_.x), noise(tick_ + seed_.y), noise(tick_ + seed_.z)) * k;
}

// ---- the shakers that are on ------------------------------------------------------------------

struct ShakeStep {
    std::vector<CameraShaker*> live;  // in the order they came on

    static ShakeStep& Get() {
        static ShakeStep step;
        return step;
    }
    void add(CameraShaker& s) {
        if (s.rt_.liveIndex >= 0) return;
        s.rt_.liveIndex = int32_t(live.size());
        live.push_back(&s);
    }
    // Erases in place rather than swapping, because Instance returns the front entry and must keep
    // naming the shaker that has been on longest. Entries behind the gap move down one and have
    // their indexes rewritten.
    void remove(CameraShaker& s) {
        if (s.rt_.liveIndex < 0) return;
        live.erase(live.begin() + s.rt_.liveIndex);
        for (size_t i = size_t(s.rt_.liveIndex); i < live.size(); ++i) live[i]->rt_.liveIndex = int32_t(i);
        s.rt_.liveIndex = -1;
    }
    // The loop walks the vector directly, so nothing called from apply may switch a shaker on or
    // off.
    void applyAll(float dt) {
        for (CameraShaker* s : live) s->apply(dt);
    }
    void removeAll() {
        for (CameraShaker* s : live) s->remove();
    }
    // Resets the indexes so that surviving shakers can be added again later.
    void clear() {
        for (CameraShaker* s : live) s->rt_.liveIndex = -1;
        live.clear();
    }
};

// On after LateUpdate (the render step, before the renderer: core/frame_order.h),
// off at the end of the frame.
static const bool kShakeModule = RegisterModule(
    "camera shake",
    [](FrameHooks& hooks) {
        ShakeStep::Get().clear();
        hooks.render.Add("camera shake", [] { ShakeStep::Get().applyAll(Time::deltaTime()); });
        hooks.endOfFrame.Add("camera shake", [] { ShakeStep::Get().removeAll(); });
    },
    [] { ShakeStep::Get().clear(); });

// ---- the shaker ----------------------------------------------------------------------------------

CameraShaker::~CameraShaker() { ShakeStep::Get().remove(*this); }

// Null while no shaker is on, so callers have to check.
CameraShaker* CameraShaker::Instance() {
    auto& live = ShakeStep::Get().live;
    return live.empty() ? nullptr : live.front();
}

void CameraShaker::OnEnable() { ShakeStep::Get().add(*this); }

void CameraShaker::OnDisable() {
    // Must come before leaving the list: removeAll would no longer reach this shaker and the pose
    // would stay shaken. The shakes themselves are kept and carry on when it is enabled again.
    remove();
    ShakeStep::Get().remove(*this);
}

float CameraShaker::random01() {
    // Seeded on first use from the slot. The final | 1u applies to the whole product and keeps the
    // state from being 0, where xorshift would stick.
    if (rt_.rng == 0) rt_.rng = (slot() + 1u) * 2654435761u | 1u;
    uint32_t x = rt_.rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rt_.rng = x;
    return float(x >> 8) * (1.0f / 16777216.0f);
}

CameraShakeHandle CameraShaker::ShakeOnce(float magnitude, float roughness, float fadeInTime, float fadeOutTime) {
    // Copies the defaults as they stand now; changing them later does not affect this shake.
    return ShakeOnce(magnitude, roughness, fadeInTime, fadeOutTime, defaultPosInfluence, defaultRotInfluence);
}

CameraShakeHandle CameraShaker::ShakeOnce(float magnitude, float roughness, float fadeInTime, float fadeOutTime,
                                          const Vector3& posInfluence, const Vector3& rotInfluence) {
    // Shared between the shaker and the caller, so a handle stays usable after apply has dropped
    // the shake from its list.
    auto s = std::make_shared<CameraShakeInstance>();
    s->magnitude = magnitude;
    s->roughness = roughness;
    s->positionInfluence = posInfluence;
    s->rotationInfluence = rotInfluence;
    s->owner_ = ObjectPath(*gameObject());
    // Offsets up to 1000 cells start each axis and each shake on its own stretch of noise; equal
    // offsets would make them move in step.
    s->seed_ = Vector3(random01(), random01(), random01()) * 1000.0f;
    s->fadeOutTime_ = std::max(fadeOutTime, 0.0f);
    if (fadeInTime > 0) {
        s->fadeInTime_ = fadeInTime;
        s->fadingIn_ = true;
    } else {
        // Without a fade-in the shake starts at full strength and is already fading out.
        s->fade_ = 1;
        s->fadingOut_ = true;
    }
    rt_.shakes.push_back(s);
    if (Events::Wanted("shake")) Events::Record("shake", {{"object", s->owner_},
                             {"action", "start"},
                             {"magnitude", magnitude},
                             {"roughness", roughness},
                             {"fadeIn", fadeInTime},
                             {"fadeOut", fadeOutTime}});
    return s;
}

void CameraShaker::apply(float dt) {
    if (rt_.shakes.empty()) return;
    Vector3 pos(0), rot(0);
    for (const CameraShakeHandle& s : rt_.shakes) {
        // One sample drives both sums, so a shake's position and rotation swing together, each
        // scaled per axis by its influence.
        const Vector3 v = s->UpdateShake(dt);
        pos += v * s->positionInfluence;
        rot += v * s->rotationInfluence;
    }
    // Shakes with deleteOnInactive off stay listed after fading, so StartFadeIn on their handle
    // can bring them back.
    std::erase_if(rt_.shakes, [](const CameraShakeHandle& s) { return s->deleteOnInactive && !s->isShaking(); });

    Transform& t = *transform();
    rt_.restPosition = t.localPosition();
    rt_.restRotation = t.localRotation();
    rt_.posOffset = pos;
    rt_.rotOffset = rot;
    // The offset is turned by the rest rotation, so an x offset moves the object along its own x
    // axis, not its parent's.
    t.setLocalPosition(rt_.restPosition + rt_.restRotation * pos);
    t.setLocalRotation(rt_.restRotation * math::Euler(rot));
    // Read back from the transform rather than reusing the computed values, so the exact
    // comparison in remove is against what the transform itself returns.
    rt_.shakenPosition = t.localPosition();
    rt_.shakenRotation = t.localRotation();
    rt_.applied = true;
}

void CameraShaker::remove() {
    // Both the end of the frame and OnDisable call this; the flag makes the second call do
    // nothing.
    if (!rt_.applied) return;
    rt_.applied = false;
    // With no rotation, rest x = 1 and offset 0.5 give a shaken 1.5. Left alone it returns to 1;
    // moved to 3.5 meanwhile, it ends at 3.
    Transform& t = *transform();
    // Untouched since: back to the exact pose. Moved meanwhile: take the offsets off the
    // new pose, so the move stands.
    if (t.localPosition() == rt_.shakenPosition)
        t.setLocalPosition(rt_.restPosition);
    else
        t.setLocalPosition(t.localPosition() - rt_.restRotation * rt_.posOffset);
    // Checked apart from the position, so a move that leaves the rotation alone still gets the
    // exact rest rotation back.
    if (t.localRotation() == rt_.shakenRotation)
        t.setLocalRotation(rt_.restRotation);
    else
        t.setLocalRotation(t.localRotation() * glm::inverse(math::Euler(rt_.rotOffset)));
    rt_.posOffset = rt_.rotOffset = Vector3(0);
}

TC_REGISTER(CameraShaker, "CameraShaker") {
    t.field("defaultPosInfluence", &CameraShaker::defaultPosInfluence);
    t.field("defaultRotInfluence", &CameraShaker::defaultRotInfluence);
}

}  // namespace tc
