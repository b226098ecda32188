/*
 * Emits sprites from a fixed pool, driven by one routine. Each pool entry has a Flight record at
 * the same index, so the two vectors must be of equal size. Play restarts Emission, which on each
 * frame steps the running flights and then launches new ones from the time accumulated. Once
 * emission ends, the routine goes on until the last flight is over.
 */
#include "progression/ui_particle_system.h"

#include "platform/core/time.h"
#include "platform/core/world.h"
#include "platform/scene/registry.h"
#include "platform/ui/layout.h"

#include <algorithm>
#include <cmath>

namespace tc::game {

void UIParticleSystem::Awake() {
    // A pool that already has entries is kept as it is, whatever its size.
    if (ParticlePool.empty()) buildPool();
    flights_.assign(ParticlePool.size(), Flight{});
    if (PlayOnAwake) Play();
}

void UIParticleSystem::buildPool() {
    // Lifetime times rate is the number of particles in the air at once; a tenth more and one
    // extra give slack. The defaults make 5 x 10 x 1.1 + 1 = 56.
    double wanted = double(Lifetime) * double(EmissionsPerSecond) * 1.1 + 1;
    // Infinity and NaN must not reach the cast to int, so they give a pool of one. The clamp lifts
    // zero and negative results to one as well.
    int size = std::isfinite(wanted) ? int(std::clamp(wanted, 1.0, double(kMaxPool))) : 1;
    ParticlePool.reserve(size_t(size));
    for (int i = 0; i < size; ++i) {
        GameObject* p = World::Get().Create("Particle", nullptr, transform());
        // Inactive means free: Emission launches only entries whose object is not active.
        p->SetActive(false);
        auto* rect = p->AddComponent<RectTransform>();
        rect->sizeDelta = {64, 64};
        auto* image = p->AddComponent<Image>();
        image->sprite = Particle;
        image->raycastTarget = false;
        ParticlePool.emplace_back(image);
    }
}

void UIParticleSystem::Play() {
    // ParticlePool is public and may have changed size since the records were made. Resetting them
    // forgets the flights under way, so it happens only on a mismatch.
    if (flights_.size() != ParticlePool.size()) flights_.assign(ParticlePool.size(), Flight{});
    IsPlaying = true;
    // Two Emission routines at once would step each flight twice a frame. The records outlive the
    // stopped routine, so particles in the air carry on under the new one.
    StopRoutine("Emission");
    StartRoutine("Emission", Emission());
}

int UIParticleSystem::liveParticles() const {
    return int(std::count_if(flights_.begin(), flights_.end(), [](const Flight& f) { return f.flying; }));
}

Routine UIParticleSystem::Emission() {
    Playtime = 0;
    float accumulator = 0;
    while (true) {
        // Flights already under way take their step of this frame.
        for (size_t i = 0; i < flights_.size(); ++i)
            if (flights_[i].flying) flights_[i].flying = stepFlight(i);
        // Stepping comes before launching, so a new particle gets only the first step that
        // startFlight gives it in this frame. Duration is ignored while Looping is set.
        if (IsPlaying && (Playtime < Duration || Looping)) {
            float dt = Time::deltaTime();
            Playtime += dt;
            accumulator += dt;
            const size_t pool = ParticlePool.size();
            if (EmissionsPerSecond > 0 && pool > 0) {
                const float interval = 1.0f / EmissionsPerSecond;
                // At most a pool's worth a frame: more would only restart the same particles,
                // and at a huge rate the step is below the frame time's precision, so taking
                // it away one step at a time would never end.
                size_t emitted = 0;
                // At 10 emissions a second the interval is 0.1: a frame of 0.25 s launches two and
                // carries about 0.05 over to the next frame.
                while (accumulator > interval && emitted < pool) {
                    accumulator -= interval;
                    ++emitted;
                    // The pointer counts up while the index runs down: with 56 entries, pointer 1
                    // picks index 54, and the wrap to 0 picks 55.
                    ParticlePoolPointer = int32_t((size_t(ParticlePoolPointer) + 1) % pool);
                    size_t index = pool - 1 - size_t(ParticlePoolPointer);
                    Image* image = ParticlePool[index].get();
                    // An entry that is still active or has lost its image is passed over, yet its
                    // turn and its interval are used up.
                    if (image && !image->gameObject()->activeSelf()) startFlight(index);
                }
                // Drops the whole intervals that are left and keeps the fraction, so a long frame
                // leaves no backlog for the next ones.
                if (emitted == pool) accumulator = std::fmod(accumulator, interval);
            }
        } else {
            // Returning here at once would leave the particles in the air frozen on screen, so the
            // loop keeps stepping them until none is flying.
            IsPlaying = false;
            if (liveParticles() == 0) co_return;
        }
        co_await NextFrame();
    }
}

void UIParticleSystem::startFlight(size_t index) {
    Image* image = ParticlePool[index].get();
    GameObject* go = image->gameObject();
    go->transform()->setLocalPosition({0, 0, 0});
    go->SetActive(true);
    // Half the angle to either side: 90 gives -45 to 45 degrees. EmissionAngle must not be
    // negative, since the distribution needs its lower bound no higher than its upper one.
    std::uniform_real_distribution<float> spread(-EmissionAngle / 2, EmissionAngle / 2);
    float a = spread(random_) * kDeg2Rad;
    Vector2 d = EmissionDirection;
    Vector2 turned{d.x * std::cos(a) - d.y * std::sin(a), d.x * std::sin(a) + d.y * std::cos(a)};
    float len = glm::length(turned);
    // A zero EmissionDirection stays zero instead of being divided by its length, and then gravity
    // alone moves the particle.
    flights_[index] = Flight{0, len > 0 ? turned / len : Vector2(0, 0), true};
    flights_[index].flying = stepFlight(index);  // the first step comes at once
}

bool UIParticleSystem::stepFlight(size_t index) {
    Image* image = ParticlePool[index].get();
    if (!image) return false;
    Flight& f = flights_[index];
    Transform* t = image->transform();
    // This test also guards the division below: with a Lifetime of 0 or less the flight ends here,
    // even at age 0.
    if (f.age >= Lifetime) {
        image->gameObject()->SetActive(false);
        return false;
    }
    f.age += Time::deltaTime();
    float life = f.age / Lifetime;
    Vector2 move = f.direction * Speed * SpeedOverLifetime.Evaluate(life) + Vector2(0, 1) * Gravity * f.age;
    t->setLocalPosition(t->localPosition() + Vector3(move, 0));
    float s = Size * SizeOverLifetime.Evaluate(life);
    t->setLocalScale({s, s, s});
    // The angle is computed from the age and not added to the last one: 90 degrees a second at age
    // 0.5 gives 45.
    t->setLocalRotation(math::AngleAxis(Rotation * f.age, {0, 0, 1}));
    image->color = ColorOverLifetime.Evaluate(life);
    return true;
}

TC_REGISTER(UIParticleSystem, "UIParticleSystem") {
    t.field("Particle", &UIParticleSystem::Particle);
    t.field("Duration", &UIParticleSystem::Duration);
    t.field("Looping", &UIParticleSystem::Looping);
    t.field("Lifetime", &UIParticleSystem::Lifetime);
    t.field("Speed", &UIParticleSystem::Speed);
    t.field("Size", &UIParticleSystem::Size);
    t.field("Rotation", &UIParticleSystem::Rotation);
    t.field("PlayOnAwake", &UIParticleSystem::PlayOnAwake);
    t.field("Gravity", &UIParticleSystem::Gravity);
    t.field("EmissionsPerSecond", &UIParticleSystem::EmissionsPerSecond);
    t.field("EmissionDirection", &UIParticleSystem::EmissionDirection);
    t.field("EmissionAngle", &UIParticleSystem::EmissionAngle);
    t.field("ColorOverLifetime", &UIParticleSystem::ColorOverLifetime);
    t.field("SizeOverLifetime", &UIParticleSystem::SizeOverLifetime);
    t.field("SpeedOverLifetime", &UIParticleSystem::SpeedOverLifetime);
    t.field("ParticlePool", &UIParticleSystem::ParticlePool);
    t.op("Play", &UIParticleSystem::Play);
}

}  // namespace tc::game
