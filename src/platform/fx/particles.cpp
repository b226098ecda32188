/*
 * Simulates particle systems on the CPU, each in its own pool whose live particles are packed at
 * the front. Play and Emit put a system on a shared work list, which the animation hook walks once
 * a frame, calling Simulate on each entry. Simulate ages, moves and recolours the live particles,
 * emits by rate, and takes the system off the list once it neither emits nor has particles.
 * Colours and sizes come from tables baked out of the curves, and ready must have sized the pool
 * and seeded the generator before emit runs.
 */
#include "platform/core/recorded_event.h"
#include "platform/fx/particles.h"

#include "platform/core/frame_hooks.h"
#include "platform/core/modules.h"
#include "platform/core/events.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/fx/record.h"
#include "platform/scene/registry.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace tc {

// ---- the systems with work ----------------------------------------------------------------
//
// Systems that emit or have live particles. Simulating never runs game code, so the only
// change during the walk is the system being simulated leaving (swap with the last); the
// walk goes backwards so that what moves into its place was already visited.

struct ParticleStep {
    // Not owned. An entry's rt_.workIndex is its position here, so joining and leaving need no
    // search; the destructor takes a dying system out.
    std::vector<ParticleSystem*> items;

    static ParticleStep& Get() {
        static ParticleStep step;
        return step;
    }
    void add(ParticleSystem& p) {
        if (p.rt_.workIndex >= 0) return;
        p.rt_.workIndex = int32_t(items.size());
        items.push_back(&p);
    }
    // With A, B, C listed, removing A moves C to slot 0 and sets its index to 0. If p is itself
    // the last entry, the move does nothing, and the -1 written at the end must come after the
    // index update to stand.
    void remove(ParticleSystem& p) {
        const int32_t i = p.rt_.workIndex;
        if (i < 0) return;
        items[size_t(i)] = items.back();
        items[size_t(i)]->rt_.workIndex = i;
        items.pop_back();
        p.rt_.workIndex = -1;
    }
    void run(float dt) {
        for (size_t i = items.size(); i-- > 0;)
            if (i < items.size()) items[i]->Simulate(dt);
    }
    // The indexes must go back to -1: a system that outlives the list would otherwise count as
    // listed, and add would refuse it for good.
    void clear() {
        for (ParticleSystem* p : items) p->rt_.workIndex = -1;
        items.clear();
    }
};

static const bool kParticleModule = RegisterModule(
    "particles",
    [](FrameHooks& hooks) {
        ParticleStep::Get().clear();
        hooks.animate.Add("particles", [] { ParticleStep::Get().run(Time::deltaTime()); });
    },
    [] { ParticleStep::Get().clear(); });

// ---- the system ----------------------------------------------------------------------------

ParticleSystem::~ParticleSystem() { sleep(); }

void ParticleSystem::wake() { ParticleStep::Get().add(*this); }
void ParticleSystem::sleep() { ParticleStep::Get().remove(*this); }

// The state must not be 0, because xorshift never leaves 0; ready sees to that.
float ParticleSystem::random01() {
    // xorshift32: cheap, and the same sequence every run for the same seed.
    uint32_t x = rt_.rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rt_.rng = x;
    // The top 24 bits fit a float exactly, and the largest result is 16777215/16777216, so 1 is
    // never returned.
    return float(x >> 8) * (1.0f / 16777216.0f);
}

// Seeds the generator once and fits the pool to maxParticles, returning false when the pool has no
// room at all. Awake, Play and Emit call it, so a changed maxParticles takes effect at the next of
// those calls, not in Simulate.
bool ParticleSystem::ready() {
    if (rt_.rng == 0) {
        // Seed 0 derives the state from the slot, so systems in different slots get different
        // sequences.
        const uint32_t s = seed != 0 ? uint32_t(seed) : (slot() + 1u) * 2654435761u;
        rt_.rng = s != 0 ? s : 1u;
    }
    int want = maxParticles;
    if (want < 0 || want > kMaxPool) {
        want = std::clamp(want, 0, kMaxPool);
        // Tied to a pending resize so that repeated calls stay quiet: 200000 warns once, then the
        // pool already holds 100000.
        if (int(rt_.pool.size()) != want)
            Log::Warning("ParticleSystem on \"{}\": maxParticles {} is outside 0..{}; using {}.",
                         ObjectPath(*gameObject()), maxParticles, kMaxPool, want);
    }
    if (int(rt_.pool.size()) != want) {
        // May move the pool, so a pointer taken from particles() earlier goes stale. When
        // shrinking, the count is cut too, or it would reach past the end.
        rt_.pool.resize(size_t(want));
        rt_.count = std::min(rt_.count, want);
    }
    return want > 0;
}

void ParticleSystem::Awake() { ready(); }

void ParticleSystem::OnEnable() {
    if (playOnAwake) Play();
}

void ParticleSystem::OnDisable() {
    // Both flags drop before Clear, which leaves a system that is still emitting on the work list.
    rt_.playing = rt_.emitting = false;
    Clear();
    sleep();
}

void ParticleSystem::Play() {
    if (rt_.playing || !isActiveAndEnabled()) return;
    ready();
    // After Stop, a new run can start while old particles are still alive; they stay in the pool
    // and share it with the new ones.
    rt_.playing = rt_.emitting = true;
    rt_.time = 0;
    rt_.emitDebt = 0;
    wake();
    if (Events::Wanted("particles")) Events::Record("particles", {{"object", ObjectPath(*gameObject())}, {"play", true}});
}

// With particles alive the system stays on the work list, so that Simulate can age them; Simulate
// takes it off when the last one dies.
void ParticleSystem::Stop() {
    rt_.playing = rt_.emitting = false;
    if (rt_.count == 0) sleep();
}

void ParticleSystem::Clear() {
    rt_.count = 0;
    if (!rt_.emitting) sleep();
}

void ParticleSystem::Emit(int count) {
    if (count <= 0 || !isActiveAndEnabled()) return;
    // The same burst again in the next frame with nothing recorded since (a trail a toy
    // throws on every drag frame): one event that counts its frames, so a long drag
    // neither allocates nor grows the list every frame.
    if (RecordedEvent* last = Events::LastIf(rt_.emitSerial);
        last && last->frame + rt_.lastRepeat + 1 == Time::frameCount() && count == rt_.lastEmit) {
        // A burst recorded in frame 100 matches in frame 101 (100 + 0 + 1) and becomes "frames":
        // 2, then in frame 102 (100 + 1 + 1) "frames": 3. A second burst within one frame does not
        // match and gets its own event.
        ++rt_.lastRepeat;
        last->data["frames"] = rt_.lastRepeat + 1;
    } else if (Events::Wanted("particles")) {
        // Records the count asked for; a nearly full pool may take fewer.
        Events::Record("particles", {{"object", ObjectPath(*gameObject())}, {"emit", count}});
        rt_.emitSerial = Events::Serial();
        rt_.lastEmit = count;
        rt_.lastRepeat = 0;
    }
    if (!ready()) return;
    emit(count);
    if (rt_.count > 0) wake();
}

// Samples both curves at 65 points, t = 0, 1/64 up to 1, so that Simulate can blend entries k and
// k + 1 in the last cell too. The copies kept at the end reveal a later edit of either curve.
void ParticleSystem::bake() {
    for (int i = 0; i <= kLut; ++i) {
        const float t = float(i) / float(kLut);
        rt_.colorLut[i] = colorOverLifetime.Evaluate(t);
        rt_.sizeLut[i] = sizeOverLifetime.length() == 0 ? 1.0f : sizeOverLifetime.Evaluate(t);
    }
    rt_.bakedColor = colorOverLifetime;
    rt_.bakedSize = sizeOverLifetime;
    rt_.baked = true;
}

void ParticleSystem::emit(int count) {
    // With 990 of 1000 slots in use, a request for 50 adds 10.
    count = std::min(count, int(rt_.pool.size()) - rt_.count);
    if (count <= 0) return;
    if (!rt_.baked || !(rt_.bakedColor == colorOverLifetime) || !(rt_.bakedSize == sizeOverLifetime)) bake();

    const bool world = simulationSpace == ParticleSpace::World;
    const Transform& tr = *transform();
    // World particles are placed and turned once, at birth. The object's scale reaches the
    // position through the matrix but not the velocity, which is only rotated.
    const Matrix4 toWorld = world ? tr.localToWorldMatrix() : Matrix4(1.0f);
    const Quaternion turn = world ? tr.rotation() : Quaternion(1, 0, 0, 0);
    // Stops at 89 degrees because the tangent grows without bound towards 90.
    const float spread = std::tan(std::clamp(shapeAngle, 0.0f, 89.0f) * kDeg2Rad);
    const Color c0 = rt_.colorLut[0];
    const Color birthColor(startColor.r * c0.r, startColor.g * c0.g, startColor.b * c0.b, startColor.a * c0.a);

    for (int n = 0; n < count; ++n) {
        Vector3 pos(0), dir(0, 0, 1);
        switch (shape) {
            case ParticleShape::Cone: {
                // The square root spreads points evenly over the disc: a draw of 0.25 gives r =
                // 0.5, the circle holding a quarter of the area. Without it they would crowd the
                // centre.
                const float r = std::sqrt(random01()), a = random01() * 6.2831853f;
                const Vector2 u(r * std::cos(a), r * std::sin(a));
                pos = Vector3(u * shapeRadius, 0);
                // The same u sets place and tilt. At 45 degrees spread is 1, so a rim particle
                // leaves along (1, 0, 1) normalized and a central one straight ahead.
                dir = glm::normalize(Vector3(u * spread, 1));
                break;
            }
            case ParticleShape::Sphere: {
                // An even z with an even angle covers the sphere's surface evenly, with no
                // bunching at the poles.
                const float z = random01() * 2 - 1, a = random01() * 6.2831853f, s = std::sqrt(1 - z * z);
                dir = Vector3(s * std::cos(a), s * std::sin(a), z);
                // The cube root fills the ball evenly by volume: a draw of 0.125 lands at half the
                // radius.
                pos = dir * (shapeRadius * std::cbrt(random01()));
                break;
            }
            case ParticleShape::Box:
                pos = Vector3(random01() - 0.5f, random01() - 0.5f, random01() - 0.5f) * shapeBoxSize;
                break;
        }
        // The slot may still hold a dead particle, so every field has to be written below.
        Particle& p = rt_.pool[size_t(rt_.count++)];
        p.position = Vector3(toWorld * Vector4(pos, 1));
        p.velocity = turn * dir * range(startSpeed);
        p.age = 0;
        // The floor keeps age / lifetime in Simulate from dividing by zero.
        p.lifetime = std::max(range(startLifetime), 1e-4f);
        p.startSize = range(startSize);
        p.size = p.startSize * rt_.sizeLut[0];
        p.color = birthColor;
    }
}

// Motion runs before emission, so a particle emitted here keeps its birth position and age 0 until
// the next step.
void ParticleSystem::Simulate(float dt) {
    if (!rt_.baked || !(rt_.bakedColor == colorOverLifetime) || !(rt_.bakedSize == sizeOverLifetime)) bake();

    // Motion and age.
    Vector3 gravity(0, -kGravity * gravityModifier, 0);
    // Local velocities are in the object's frame, so gravity is turned into it and particles still
    // fall down in the world when the object is tilted.
    if (simulationSpace == ParticleSpace::Local && gravityModifier != 0)
        gravity = transform()->InverseTransformDirection(gravity);
    const Vector3 dv = gravity * dt;
    // Read afresh each step, so changing startColor recolours living particles, while each keeps
    // the start size it drew.
    const Color sc = startColor;
    Particle* pool = rt_.pool.data();
    int count = rt_.count;
    for (int i = 0; i < count;) {
        Particle& p = pool[i];
        p.age += dt;
        if (p.age >= p.lifetime) {
            // The last live particle fills the gap and i stays put, so the moved one is still
            // stepped this time.
            p = pool[--count];
            continue;
        }
        p.velocity += dv;
        p.position += p.velocity * dt;
        // Age 0.3 of lifetime 1 gives x = 19.2, so entries 19 and 20 are blended with f = 0.2. The
        // cap on k keeps k + 1 inside the table if rounding brings x to 64.
        const float x = p.age / p.lifetime * float(kLut);
        const int k = std::min(int(x), kLut - 1);
        const float f = x - float(k);
        const Color& a = rt_.colorLut[k];
        const Color& b = rt_.colorLut[k + 1];
        p.color = Color(sc.r * (a.r + (b.r - a.r) * f), sc.g * (a.g + (b.g - a.g) * f), sc.b * (a.b + (b.b - a.b) * f),
                        sc.a * (a.a + (b.a - a.a) * f));
        p.size = p.startSize * (rt_.sizeLut[k] + (rt_.sizeLut[k + 1] - rt_.sizeLut[k]) * f);
        ++i;
    }
    rt_.count = count;

    // Emission by rate; a run that does not loop emits only what falls inside it.
    if (rt_.emitting) {
        float inside = dt;
        // With duration 1, time 0.75 and dt 0.5, only 0.25 s counts; at rate 10 that owes 2.5, so
        // 2 are emitted and 0.5 is carried.
        if (!looping) inside = std::clamp(duration - rt_.time, 0.0f, dt);
        rt_.time += dt;
        rt_.emitDebt += std::max(rateOverTime, 0.0f) * inside;
        const int owed = int(rt_.emitDebt);
        // The whole part is settled before emit, so particles refused by a full pool are not made
        // up later.
        rt_.emitDebt -= float(owed);
        emit(owed);
        if (rt_.time >= duration) {
            if (!looping)
                rt_.emitting = false;
            else
                rt_.time = duration > 0 ? std::fmod(rt_.time, duration) : 0.0f;
        }
    }
    // Also ends a system woken only by Emit, once its burst has died out.
    if (!rt_.emitting && rt_.count == 0) {
        rt_.playing = false;
        sleep();
    }
}

// Grows a box by half a particle's size on each side of every live position. Local particles are
// boxed in the object's frame first and that box is then transformed, so the result can be looser
// than the particles need.
Bounds ParticleSystem::bounds() const {
    const Transform& tr = *transform();
    if (rt_.count == 0) return Bounds{tr.position(), Vector3(0)};
    Vector3 lo(INFINITY), hi(-INFINITY);
    for (int i = 0; i < rt_.count; ++i) {
        const Particle& p = rt_.pool[size_t(i)];
        const Vector3 h(p.size * 0.5f);
        lo = glm::min(lo, p.position - h);
        hi = glm::max(hi, p.position + h);
    }
    Bounds b = BoundsFromMinMax(lo, hi);
    return simulationSpace == ParticleSpace::World ? b : TransformBounds(b, tr.localToWorldMatrix());
}

// ---- scene data ----------------------------------------------------------------------------

TC_REGISTER_ENUM(ParticleShape, {"Cone", ParticleShape::Cone}, {"Sphere", ParticleShape::Sphere},
                 {"Box", ParticleShape::Box});
TC_REGISTER_ENUM(ParticleSpace, {"Local", ParticleSpace::Local}, {"World", ParticleSpace::World});

// Lists the designer-set fields only; the pool, the run's clock and the random state in rt_ are
// not registered.
TC_REGISTER(ParticleSystem, "ParticleSystem") {
    t.base<Renderer>();
    t.field("duration", &ParticleSystem::duration);
    t.field("looping", &ParticleSystem::looping);
    t.field("playOnAwake", &ParticleSystem::playOnAwake);
    t.field("maxParticles", &ParticleSystem::maxParticles);
    t.field("rateOverTime", &ParticleSystem::rateOverTime);
    t.field("startLifetime", &ParticleSystem::startLifetime);
    t.field("startSpeed", &ParticleSystem::startSpeed);
    t.field("startSize", &ParticleSystem::startSize);
    t.field("startColor", &ParticleSystem::startColor);
    t.field("gravityModifier", &ParticleSystem::gravityModifier);
    t.field("simulationSpace", &ParticleSystem::simulationSpace);
    t.field("shape", &ParticleSystem::shape);
    t.field("shapeAngle", &ParticleSystem::shapeAngle);
    t.field("shapeRadius", &ParticleSystem::shapeRadius);
    t.field("shapeBoxSize", &ParticleSystem::shapeBoxSize);
    t.field("colorOverLifetime", &ParticleSystem::colorOverLifetime);
    t.field("sizeOverLifetime", &ParticleSystem::sizeOverLifetime);
    t.field("seed", &ParticleSystem::seed);
    t.op("Play", &ParticleSystem::Play);
    t.op("Stop", &ParticleSystem::Stop);
    t.op("Clear", &ParticleSystem::Clear);
    t.op("Emit", &ParticleSystem::Emit);
}

}  // namespace tc
