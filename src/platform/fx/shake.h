// Camera shake: one-shot shakes that jolt a camera for a while and fade away.
//
// A CameraShaker sits on the camera's object (CameraShaker::Instance() is the first one
// that is on). ShakeOnce(magnitude, roughness, fadeInTime, fadeOutTime) starts a shake
// and returns its handle: the shake grows from nothing to full strength over the fade-in,
// then fades out over the fade-out. On the handle, StartFadeOut(time) fades it out from
// where it stands over `time` seconds, and StartFadeIn(time) brings it back to full
// strength and holds it there until the next fade-out. A shake that has faded out is
// inactive: it is dropped when `deleteOnInactive` is set (the default) and otherwise
// stays with the shaker, adding nothing, until it is faded in again.
//
// Strength: each shake follows smooth noise on three axes, `roughness` setting how fast
// it moves (1 is about ten swings a second) and `magnitude` how far, times its fade (0 to
// 1). The sum over the shaker's shakes moves the camera by that times positionInfluence
// (world units, along the camera's own axes) and turns it by that times
// rotationInfluence (degrees about its own axes).
//
// In the frame: the offsets are applied to the shaker's transform after LateUpdate (the
// engine's render step, before anything is drawn) and taken off again at the very end of
// the frame, so behaviours never see them in Update or LateUpdate and the camera's own
// motion is never disturbed. If something moved the camera in between, the offsets are
// taken off its new pose. Shakes advance by the scaled frame time.
//
// Recorded: "shake" {"object", "action": "start", magnitude, roughness, fadeIn, fadeOut}
// at ShakeOnce and {"object", "action": "fade_out" | "fade_in", "time"} on the handle.
// Handles stay valid after the shaker is gone (the shake then moves nothing). Depends on
// the core only.
#pragma once

#include "platform/core/gameobject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tc {

enum class CameraShakeState : uint8_t { FadingIn, FadingOut, Sustained, Inactive };

class CameraShakeInstance {
public:
    float magnitude = 0;
    float roughness = 0;
    Vector3 positionInfluence{0.15f, 0.15f, 0.15f};
    Vector3 rotationInfluence{1, 1, 1};
    bool deleteOnInactive = true;

    void StartFadeOut(float fadeOutTime);
    void StartFadeIn(float fadeInTime);

    CameraShakeState currentState() const;
    // Strength, 0 (none) to 1 (full).
    float normalizedFadeTime() const { return fade_; }
    bool isShaking() const { return currentState() != CameraShakeState::Inactive; }

    // Moves the shake on by dt seconds and returns its offset before influence
    // (noise times magnitude times fade, per axis).
    Vector3 UpdateShake(float dt);

private:
    friend class CameraShaker;
    std::string owner_;         // path of the shaker's object, for the recorded events
    Vector3 seed_{0, 0, 0};     // where each axis starts in the noise
    float tick_ = 0;
    float fade_ = 0;
    float fadeInTime_ = 0;
    float fadeOutTime_ = 0;
    bool fadingIn_ = false;
    bool fadingOut_ = false;
    bool sustain_ = false;      // hold at full strength after fading in
};

using CameraShakeHandle = std::shared_ptr<CameraShakeInstance>;

class CameraShaker final : public Component {
public:
    CameraShaker() = default;
    CameraShaker(const CameraShaker&) = default;  // a copy starts without shakes
    ~CameraShaker() override;

    // The first shaker that is on (enabled, object active), or null.
    static CameraShaker* Instance();

    Vector3 defaultPosInfluence{0.15f, 0.15f, 0.15f};
    Vector3 defaultRotInfluence{1, 1, 1};

    CameraShakeHandle ShakeOnce(float magnitude, float roughness, float fadeInTime, float fadeOutTime);
    CameraShakeHandle ShakeOnce(float magnitude, float roughness, float fadeInTime, float fadeOutTime,
                                const Vector3& posInfluence, const Vector3& rotInfluence);

    // Every shake still registered (active or kept inactive), oldest first.
    const std::vector<CameraShakeHandle>& shakes() const { return rt_.shakes; }
    // The offsets applied this frame (zero outside the render step).
    const Vector3& positionOffset() const { return rt_.posOffset; }
    const Vector3& rotationOffset() const { return rt_.rotOffset; }

    void OnEnable() override;
    void OnDisable() override;

private:
    struct Runtime {
        Runtime() = default;
        Runtime(const Runtime&) {}
        Runtime& operator=(const Runtime&) { return *this; }
        std::vector<CameraShakeHandle> shakes;
        Vector3 posOffset{0, 0, 0};
        Vector3 rotOffset{0, 0, 0};
        // The pose before and after the offsets, while they are applied.
        Vector3 restPosition{0, 0, 0}, shakenPosition{0, 0, 0};
        Quaternion restRotation{1, 0, 0, 0}, shakenRotation{1, 0, 0, 0};
        uint32_t rng = 0;
        int32_t liveIndex = -1;
        bool applied = false;
    };
    friend struct ShakeStep;
    void apply(float dt);
    void remove();
    float random01();

    Runtime rt_;
};

}  // namespace tc
