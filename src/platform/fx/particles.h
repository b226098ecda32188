// ParticleSystem: sparks, puffs and sprays, simulated on the CPU in a fixed pool.
//
// A system emits particles from a shape on its object: Emit(count) sprays a burst at
// once; Play() runs it for `duration` seconds (again and again when `looping`), emitting
// `rateOverTime` particles per second. A particle starts with a lifetime, speed and size
// drawn between the two values of each start range (x = least, y = most) and the start
// colour, falls by gravity times `gravityModifier`, and over its life takes its colour
// from startColor times `colorOverLifetime` and its size from its start size times
// `sizeOverLifetime` (curve time 0 at birth, 1 at death; an empty curve keeps the
// start size). It dies when its age reaches its lifetime.
//
// Shapes (in the object's frame):
//   Cone    from a disc of `shapeRadius` across X and Y, flying along +Z, spread up to
//           `shapeAngle` degrees from the axis (more towards the rim)
//   Sphere  from inside a ball of `shapeRadius`, flying straight out
//   Box     from inside a box of `shapeBoxSize`, flying along +Z
//
// Space: in World space a particle, once emitted, no longer follows the object; in Local
// space positions and velocities are in the object's frame and move with it (the renderer
// draws them through the object's localToWorldMatrix).
//
// The pool holds `maxParticles` particles (at most kMaxPool), made when the system wakes;
// particles past a full pool are not emitted. particles() is the renderer's view: the
// particleCount() live ones, packed at the front, in no particular order. The renderer
// draws them with the system's material (its built-in particle material when none).
//
// Systems advance in the engine's animation step, after the animations; only systems
// that emit or have live particles are visited. Disabling the component or deactivating
// its object clears its particles. Emit and Play are recorded: "particles" {"object",
// "emit": count} and {"object", "play": true}; the same burst in each of the next frames,
// with nothing recorded in between, counts on the first one ("frames": n). Depends on the core, core/curve.h and
// graphics/mesh_renderer.h.
#pragma once

#include "platform/core/curve.h"
#include "platform/graphics/mesh_renderer.h"

#include <cstdint>
#include <vector>

namespace tc {

enum class ParticleShape : uint8_t { Cone, Sphere, Box };
enum class ParticleSpace : uint8_t { Local, World };

struct Particle {
    Vector3 position{0, 0, 0};  // in the system's simulation space
    float size = 0;
    Vector3 velocity{0, 0, 0};  // units per second
    float age = 0;              // seconds
    Color color;
    float lifetime = 1;
    float startSize = 0;
};

class ParticleSystem final : public Renderer {
public:
    ParticleSystem() : Renderer(Kind::Particles) { castShadows = receiveShadows = false; }
    ParticleSystem(const ParticleSystem&) = default;  // a copy starts with no particles
    ~ParticleSystem() override;

    static constexpr int kMaxPool = 100000;
    static constexpr float kGravity = 9.81f;

    // ---- designer-set ------------------------------------------------------------------
    float duration = 5;             // seconds of one run
    bool looping = true;
    bool playOnAwake = true;        // Play when enabled
    int32_t maxParticles = 1000;
    float rateOverTime = 10;        // particles per second while playing
    Vector2 startLifetime{1, 1};    // seconds, least and most
    Vector2 startSpeed{1, 1};       // units per second
    Vector2 startSize{0.05f, 0.05f};
    Color startColor{1, 1, 1, 1};
    float gravityModifier = 0;
    ParticleSpace simulationSpace = ParticleSpace::World;
    ParticleShape shape = ParticleShape::Cone;
    float shapeAngle = 25;          // degrees (cone)
    float shapeRadius = 0.05f;      // cone disc, sphere
    Vector3 shapeBoxSize{0.1f, 0.1f, 0.1f};
    Gradient colorOverLifetime;     // no keys: white
    AnimationCurve sizeOverLifetime;  // no keys: the start size throughout
    int32_t seed = 0;               // 0: a seed of this system's own

    // ---- playing ---------------------------------------------------------------------------
    // Starts a run (no effect while one runs). Nothing happens on a disabled system or an
    // inactive object.
    void Play();
    // Stops emitting; the particles alive live out their lives.
    void Stop();
    // Removes every particle at once.
    void Clear();
    // Emits `count` particles now, playing or not (as many as the pool has room for).
    void Emit(int count);
    // Running (from Play until Stop, or until a run that does not loop is over and its
    // last particle has died).
    bool isPlaying() const { return rt_.playing; }
    bool isEmitting() const { return rt_.emitting; }
    // Seconds into the current run.
    float time() const { return rt_.time; }

    // ---- the renderer's view ------------------------------------------------------------
    const Particle* particles() const { return rt_.pool.data(); }
    int particleCount() const { return rt_.count; }
    Bounds bounds() const override;

    // One step of `dt` seconds: emission, then motion and ageing of every particle. The
    // animation step calls it; tests and benchmarks may call it directly.
    void Simulate(float dt);

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    static constexpr int kLut = 64;
    // Runtime state: never copied, so a clone starts empty.
    struct Runtime {
        Runtime() = default;
        Runtime(const Runtime&) {}
        Runtime& operator=(const Runtime&) { return *this; }
        std::vector<Particle> pool;
        int count = 0;
        float time = 0;
        float emitDebt = 0;     // particles owed by the rate, below one
        uint32_t rng = 0;
        int32_t workIndex = -1;  // place in the list of systems with work
        bool playing = false;
        bool emitting = false;
        bool baked = false;
        Gradient bakedColor;      // what the tables were made from
        AnimationCurve bakedSize;
        Color colorLut[kLut + 1];
        float sizeLut[kLut + 1];
        // The last burst's event, to count the same burst in the next frames on it.
        uint64_t emitSerial = 0;
        int lastEmit = 0, lastRepeat = 0;
    };

    bool ready();
    void emit(int count);
    void bake();
    void wake();
    void sleep();
    float random01();
    float range(const Vector2& r) { return r.x + (r.y - r.x) * random01(); }
    friend struct ParticleStep;

    Runtime rt_;
};

}  // namespace tc
