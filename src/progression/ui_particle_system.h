// UIParticleSystem: sprite particles flying on an interface canvas (the level-up burst).
//
// The emitter builds a pool of inactive child images at creation and, while playing,
// sends them out at EmissionsPerSecond in a spread around EmissionDirection. Each
// particle moves every frame by direction x Speed x SpeedOverLifetime plus up x Gravity
// x age (per frame, as the game has always moved them), scales by SizeOverLifetime,
// spins by Rotation degrees per second of age and takes ColorOverLifetime. Lifetime is
// read anew every frame by every live particle, so setting it to 0 hides them all: the
// experience controller does exactly that between level-ups. Depends on ui and core.
#pragma once

#include "platform/core/curve.h"
#include "platform/core/gameobject.h"
#include "platform/core/routine.h"
#include "platform/ui/widgets.h"

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace tc::game {

class UIParticleSystem : public Behaviour {
public:
    std::shared_ptr<Sprite> Particle;
    float Duration = 5;
    bool Looping = true;
    float Lifetime = 5;
    float Speed = 5;
    float Size = 1;
    float Rotation = 0;
    bool PlayOnAwake = true;
    float Gravity = -9.81f;
    float EmissionsPerSecond = 10;
    Vector2 EmissionDirection{0, 1};
    float EmissionAngle = 90;
    Gradient ColorOverLifetime;
    AnimationCurve SizeOverLifetime;
    AnimationCurve SpeedOverLifetime;
    bool IsPlaying = false;
    float Playtime = 0;
    std::vector<Ref<Image>> ParticlePool;
    int32_t ParticlePoolPointer = 0;

    // Most pool entries an emitter builds, whatever Lifetime and rate ask for.
    static constexpr int kMaxPool = 4096;

    void Awake() override;
    void Play();

    // Particles in flight now.
    int liveParticles() const;

private:
    struct Flight {
        float age = 0;
        Vector2 direction{0, 1};
        bool flying = false;
    };
    void buildPool();
    Routine Emission();
    void startFlight(size_t index);
    // One frame of a flight; false when it has ended.
    bool stepFlight(size_t index);

    std::vector<Flight> flights_;
    std::minstd_rand random_{20261222u};
};

}  // namespace tc::game
