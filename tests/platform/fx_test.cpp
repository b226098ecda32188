// Effects: particles born and dying by their lifetime, lights switching, camera shakes
// fading in, out and away, and a steady frame of all of them without allocation.
#include "platform/anim/animation.h"
#include "platform/core/events.h"
#include "platform/core/recorded_event.h"
#include "platform/core/routine.h"
#include "platform/fx/light.h"
#include "platform/fx/particles.h"
#include "platform/fx/shake.h"
#include "platform/scene/scene_data.h"
#include "support/alloc_counter.h"
#include "support/engine_fixture.h"

#include <nlohmann/json.hpp>

using namespace tc;
using tc::testing::EngineTest;
using json = nlohmann::json;

namespace {

using FxTest = EngineTest;

// A system that waits to be told: made on an inactive object, so it does not play on
// awake. Lifetimes sit between frames so that float sums decide nothing.
ParticleSystem* makeSystem(World& world, const char* name = "Sparks") {
    GameObject* go = world.Create(name);
    go->SetActive(false);
    auto* ps = go->AddComponent<ParticleSystem>();
    ps->playOnAwake = false;
    ps->rateOverTime = 0;
    ps->startLifetime = {0.49f, 0.49f};
    go->SetActive(true);
    return ps;
}

TEST_F(FxTest, ParticlesAreEmittedAndDieByTheirLifetime) {
    ParticleSystem* ps = makeSystem(world());
    ps->maxParticles = 40;
    ps->Emit(45);  // more than the pool holds
    EXPECT_EQ(ps->particleCount(), 40);
    EXPECT_FALSE(ps->isPlaying());  // a burst is not a run

    frame(29);  // 0.483 s
    EXPECT_EQ(ps->particleCount(), 40);
    frame(1);  // 0.5 s: past the lifetime of 0.49 s
    EXPECT_EQ(ps->particleCount(), 0);

    // Lifetimes drawn between the range's ends die in between.
    ps->startLifetime = {0.2f, 0.4f};
    ps->Emit(30);
    frame(11);  // 0.183 s
    EXPECT_EQ(ps->particleCount(), 30);
    frame(7);   // 0.3 s
    EXPECT_GT(ps->particleCount(), 0);
    EXPECT_LT(ps->particleCount(), 30);
    frame(7);   // 0.417 s
    EXPECT_EQ(ps->particleCount(), 0);

    // Nothing is emitted from an inactive object.
    ps->gameObject()->SetActive(false);
    ps->Emit(5);
    EXPECT_EQ(ps->particleCount(), 0);

    std::vector<json> bursts;
    for (auto& e : Events::All())
        if (e.kind == "particles") bursts.push_back(e.data);
    EXPECT_EQ(bursts, (std::vector<json>{{{"object", "Sparks"}, {"emit", 45}}, {{"object", "Sparks"}, {"emit", 30}}}));
}

TEST_F(FxTest, ARunEmitsByRateForItsDurationThenEndsWithItsLastParticle) {
    ParticleSystem* ps = makeSystem(world());
    ps->looping = false;
    ps->duration = 0.49f;
    ps->rateOverTime = 120;
    ps->startLifetime = {0.245f, 0.245f};
    ps->Play();
    ps->Play();  // already running: no second run
    EXPECT_TRUE(ps->isPlaying());
    EXPECT_EQ(Events::Count("particles"), 1);

    frame(15);  // 0.25 s at 2 particles a frame, none old enough to die
    EXPECT_NEAR(ps->particleCount(), 30, 1);
    frame(15);  // 0.5 s: the run is over, the particles linger
    EXPECT_FALSE(ps->isEmitting());
    EXPECT_TRUE(ps->isPlaying());
    EXPECT_GT(ps->particleCount(), 0);
    frame(16);
    EXPECT_EQ(ps->particleCount(), 0);
    EXPECT_FALSE(ps->isPlaying());

    // A looping run goes on until stopped; Stop lets the particles live out.
    ps->looping = true;
    ps->Play();
    frame(60);
    EXPECT_TRUE(ps->isEmitting());
    ps->Stop();
    EXPECT_FALSE(ps->isPlaying());
    const int left = ps->particleCount();
    EXPECT_GT(left, 0);
    frame(1);
    EXPECT_LE(ps->particleCount(), left);
    frame(15);
    EXPECT_EQ(ps->particleCount(), 0);
    EXPECT_EQ(Events::Count("particles"), 2);
}

TEST_F(FxTest, ParticlesFallAndTakeTheirColourAndSizeFromTheirAge) {
    ParticleSystem* ps = makeSystem(world());
    ps->startLifetime = {1, 1};
    ps->startSpeed = {0, 0};
    ps->startSize = {0.2f, 0.2f};
    ps->startColor = Color(1, 0.5f, 1, 1);
    ps->gravityModifier = 1;
    ps->shape = ParticleShape::Box;
    ps->shapeBoxSize = Vector3(0);
    Gradient fade;
    fade.SetKeys({{Color(1, 1, 1), 0}, {Color(0, 0, 0), 1}}, {{1, 0}, {0, 1}});
    ps->colorOverLifetime = fade;
    ps->sizeOverLifetime = AnimationCurve::Linear(0, 1, 1, 0);
    ps->gameObject()->transform()->setPosition({0, 5, 0});
    ps->Emit(1);

    frame(30);  // half its life
    ASSERT_EQ(ps->particleCount(), 1);
    const Particle& p = ps->particles()[0];
    const float t = 30 / 60.0f;
    EXPECT_NEAR(p.position.y, 5 - 0.5f * ParticleSystem::kGravity * t * t, 0.05f);
    EXPECT_NEAR(p.velocity.y, -ParticleSystem::kGravity * t, 1e-3f);
    EXPECT_NEAR(p.color.r, 0.5f, 0.01f);
    EXPECT_NEAR(p.color.g, 0.25f, 0.01f);  // start colour times the gradient
    EXPECT_NEAR(p.color.a, 0.5f, 0.01f);
    EXPECT_NEAR(p.size, 0.1f, 0.002f);
}

TEST_F(FxTest, WorldSpaceParticlesStayBehindAndLocalOnesFollowTheirObject) {
    for (ParticleSpace space : {ParticleSpace::World, ParticleSpace::Local}) {
        ParticleSystem* ps = makeSystem(world());
        ps->simulationSpace = space;
        ps->startSpeed = {0, 0};
        ps->shape = ParticleShape::Sphere;
        ps->shapeRadius = 0;
        Transform* t = ps->gameObject()->transform();
        t->setPosition({1, 0, 0});
        ps->Emit(3);
        t->setPosition({4, 0, 0});
        frame();
        const float x = ps->bounds().center.x;
        EXPECT_NEAR(x, space == ParticleSpace::World ? 1.0f : 4.0f, 1e-4f);
        world().DestroyImmediate(ps->gameObject());
    }
}

TEST_F(FxTest, LightSwitchesAreRecordedAndTheRendererSeesTheLightsThatAreOn) {
    GameObject* a = world().Create("Spoty");
    auto* spot = a->AddComponent<Light>();
    spot->lightType = LightType::Spot;
    auto* sun = world().Create("Sun")->AddComponent<Light>();
    EXPECT_EQ(Light::Live(), (std::vector<Light*>{spot, sun}));

    spot->setEnabled(!spot->enabled());
    EXPECT_EQ(Light::Live(), (std::vector<Light*>{sun}));
    a->SetActive(false);  // hiding the object is no switch
    a->SetActive(true);
    spot->setEnabled(true);
    EXPECT_EQ(Light::Live(), (std::vector<Light*>{sun, spot}));

    std::vector<json> switches;
    for (auto& e : Events::All())
        if (e.kind == "light") switches.push_back(e.data);
    EXPECT_EQ(switches, (std::vector<json>{{{"object", "Spoty"}, {"on", false}}, {{"object", "Spoty"}, {"on", true}}}));

    world().DestroyImmediate(a);
    EXPECT_EQ(Light::Live(), (std::vector<Light*>{sun}));
}

// Reads the camera where it stands at the end of the frame, when the shake is on it.
struct Watcher : Behaviour {
    Transform* cam = nullptr;
    Vector3 shaken{0, 0, 0};
    Routine Watch() {
        for (;;) {
            co_await EndOfFrame();
            shaken = cam->localPosition();
        }
    }
};

// Walks the camera on in LateUpdate, as an orbit camera would.
struct Walker : Behaviour {
    void LateUpdate() override { transform()->setLocalPosition(transform()->localPosition() + Vector3(0.25f, 0, 0)); }
};

TEST_F(FxTest, AShakeFadesInThenOutAndIsRemoved) {
    GameObject* cam = world().Create("Main Camera");
    cam->AddComponent<Walker>();
    auto* shaker = cam->AddComponent<CameraShaker>();
    EXPECT_EQ(CameraShaker::Instance(), shaker);
    auto* watcher = world().Create("Watcher")->AddComponent<Watcher>();
    watcher->cam = cam->transform();
    watcher->StartRoutine(watcher->Watch());

    CameraShakeHandle shake = shaker->ShakeOnce(1, 1, 0.3f, 0.6f);
    EXPECT_EQ(shake->currentState(), CameraShakeState::FadingIn);
    frame(9);  // 0.15 s: half way in
    EXPECT_NEAR(shake->normalizedFadeTime(), 0.5f, 1e-3f);
    EXPECT_EQ(shake->currentState(), CameraShakeState::FadingIn);
    frame(11);  // full strength after 0.3 s, and at once fading out
    EXPECT_EQ(shake->currentState(), CameraShakeState::FadingOut);
    EXPECT_NEAR(shake->normalizedFadeTime(), 1 - 1.5f / 36, 1.0f / 60);  // one or two frames of it
    frame(18);  // 0.3 s more of the 0.6 s fade-out
    EXPECT_NEAR(shake->normalizedFadeTime(), 1 - 19.5f / 36, 1.0f / 60);

    // While shaking, the end of the frame sees the camera off its pose; between frames
    // it stands exactly where the game put it.
    EXPECT_FLOAT_EQ(cam->transform()->localPosition().x, 38 * 0.25f);
    EXPECT_EQ(cam->transform()->localPosition().y, 0.0f);
    EXPECT_EQ(cam->transform()->localRotation(), Quaternion(1, 0, 0, 0));
    EXPECT_GT(glm::length(watcher->shaken - cam->transform()->localPosition()), 1e-4f);

    frame(20);  // faded out: inactive, and dropped
    EXPECT_EQ(shake->currentState(), CameraShakeState::Inactive);
    EXPECT_TRUE(shaker->shakes().empty());
    frame();
    EXPECT_EQ(watcher->shaken, cam->transform()->localPosition());
    EXPECT_FLOAT_EQ(cam->transform()->localPosition().x, 59 * 0.25f);

    // Like the light switch going off: fade out over 2 s and keep the shake registered.
    CameraShakeHandle song = shaker->ShakeOnce(0.5f, 0.5f, 0.3f, 154);
    frame(60);
    song->StartFadeOut(2);
    song->deleteOnInactive = false;
    frame(118);
    EXPECT_EQ(song->currentState(), CameraShakeState::FadingOut);
    frame(3);
    EXPECT_EQ(song->currentState(), CameraShakeState::Inactive);
    frame(5);
    ASSERT_EQ(shaker->shakes().size(), 1u);
    EXPECT_EQ(watcher->shaken, cam->transform()->localPosition());

    // Fading it in again holds it at full strength until the next fade-out.
    song->StartFadeIn(0);
    frame(120);
    EXPECT_EQ(song->currentState(), CameraShakeState::Sustained);

    std::vector<std::string> actions;
    for (auto& e : Events::All())
        if (e.kind == "shake") actions.push_back(e.data["action"]);
    EXPECT_EQ(actions, (std::vector<std::string>{"start", "start", "fade_out", "fade_in"}));
}

TEST_F(FxTest, EffectsLoadFromSceneData) {
    std::vector<std::string> errors;
    auto plan = scenedata::PlanScene(R"({"objects": [
        {"name": "Camera", "components": [{"CameraShaker": {"defaultRotInfluence": [2, 2, 0]}}]},
        {"name": "Spoty", "components": [{"Light": {"lightType": "Spot", "range": 4, "enabled": false}}]},
        {"name": "Sparks", "components": [{"ParticleSystem": {"playOnAwake": false, "shape": "Sphere",
          "simulationSpace": "Local", "startSpeed": [1, 2], "maxParticles": 64,
          "colorOverLifetime": {"colors": [[0, 1, 1, 1], [1, 1, 0, 0]], "alphas": [[0, 1], [1, 0]]},
          "sizeOverLifetime": [[0, 1], [1, 0]]}}]}]})",
                                     "scenes/Fx.json", errors);
    ASSERT_TRUE(plan) << ::testing::PrintToString(errors);
    auto roots = scenedata::BuildScene(*plan, nullptr);
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[0]->GetComponent<CameraShaker>()->defaultRotInfluence, Vector3(2, 2, 0));
    auto* spot = roots[1]->GetComponent<Light>();
    EXPECT_EQ(spot->lightType, LightType::Spot);
    EXPECT_FALSE(spot->enabled());
    auto* ps = roots[2]->GetComponent<ParticleSystem>();
    EXPECT_EQ(ps->shape, ParticleShape::Sphere);
    EXPECT_EQ(ps->simulationSpace, ParticleSpace::Local);
    EXPECT_EQ(ps->sizeOverLifetime.length(), 2);
    ps->Emit(100);
    EXPECT_EQ(ps->particleCount(), 64);

    errors.clear();
    EXPECT_FALSE(scenedata::PlanScene(
        R"({"objects": [{"name": "S", "components": [{"ParticleSystem": {"shape": "Donut"}}]}]})", "scenes/Fx.json",
        errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("ParticleSystem.shape"), std::string::npos) << errors[0];
}

TEST_F(FxTest, ASteadyFrameOfAnimationsParticlesAndAShakeAllocatesNothing) {
    GameObject* cam = world().Create("Camera");
    auto* shaker = cam->AddComponent<CameraShaker>();
    GameObject* toy = world().Create("Toy");
    auto* anim = toy->AddComponent<Animation>();
    auto clip = std::make_shared<AnimationClip>("spin", 1.0f, WrapMode::Loop);
    clip->AddTrack("", AnimProperty::LocalRotation).Key(0, Vector3(0)).Key(1, Vector3(0, 360, 0));
    clip->AddTrack("", AnimProperty::Active).Key(0, true);
    anim->clip = clip;
    auto* animator = world().Create("Lamp")->AddComponent<Animator>();
    animator->AddState("pulse", std::make_shared<AnimationClip>("pulse", 0.5f, WrapMode::PingPong));
    animator->states[0].clip->AddTrack("", AnimProperty::LocalScale).Key(0, Vector3(1)).Key(0.5f, Vector3(2));
    animator->defaultState = "pulse";
    animator->setEnabled(false);
    animator->setEnabled(true);
    ParticleSystem* ps = makeSystem(world());
    ps->rateOverTime = 300;
    ps->looping = true;
    ps->gravityModifier = 0.5f;
    ps->sizeOverLifetime = AnimationCurve::EaseInOut(0, 1, 1, 0);
    ASSERT_TRUE(anim->Play());
    ps->Play();
    shaker->ShakeOnce(1, 2, 0.1f, 1000);

    frame(60);  // warm up: the pool fills to its steady count
    tc::testing::StartCountingAllocations();
    frame(120);
    EXPECT_EQ(tc::testing::StopCountingAllocations(), 0u);
    EXPECT_GT(ps->particleCount(), 100);
    EXPECT_TRUE(animator->isPlaying());
}

}  // namespace
