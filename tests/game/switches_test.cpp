// Switches pressed through the real pointer path: a scripted press at the switch's
// screen position, the ray from the main camera, then the switch's own calls.
#include "platform/core/events.h"
#include "platform/core/recorded_event.h"
#include "platform/input/input.h"
#include "platform/physics/collider.h"
#include "platform/scene/camera.h"
#include "support/alloc_counter.h"
#include "support/engine_fixture.h"
#include "toys/switches.h"

#include <climits>

using namespace tc;
using namespace tc::game;
using tc::testing::EngineTest;
using ::testing::ElementsAre;

namespace {

class SwitchTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        GameObject* cam = world().Create("Main Camera");
        cam->setTag("MainCamera");
        cam->AddComponent<Camera>();
        cam->transform()->setPosition({0, 0, -10});
        cam->AddComponent<CameraShaker>();
        GameObject* xp = world().Create("Coin XP");
        cd = xp->AddComponent<CoinDatas>();
        cd->expValueRequired = cd->currentexpValueRequired = 1000;
        cd->lvlValue = cd->currentLvlValue = 1;
        manager = world().Create("Vibration");
        manager->setTag("vibratemanager");
    }

    // A switch object at `x` with a collider, a click source and a press animation.
    template <class T>
    T* makeSwitch(float x) {
        GameObject* go = world().Create("Switch");
        go->transform()->setPosition({x, 0, 0});
        go->AddComponent<BoxCollider>();
        go->AddComponent<AudioSource>()->setClip(AudioClip::Load("click"));
        T* s = go->AddComponent<T>();
        GameObject* button = world().Create("Button", nullptr, go->transform());
        auto* anim = button->AddComponent<Animation>();
        anim->AddClip(std::make_shared<AnimationClip>("press", 0.2f));
        anim->clip = anim->clips.back();
        s->buton = button;
        return s;
    }

    void press(GameObject* go, bool release = true) {
        Vector3 p = Camera::main()->WorldToScreenPoint(go->transform()->position());
        auto& in = Input::Scripted();
        in.MoveMouse({p.x, p.y});
        in.MouseDown(0);
        frame();
        if (!release) return;
        in.MouseUp(0);
        frame();
    }

    std::vector<int> vibrations() const {
        std::vector<int> out;
        for (auto& e : Events::All())
            if (e.kind == "vibrate") out.push_back(e.data["ms"].get<int>());
        return out;
    }
    int count(std::string_view kind) const { return Events::Count(kind); }
    // Particle bursts (the "particles" events that emit, not those that start a system).
    std::vector<int> bursts() const {
        std::vector<int> out;
        for (auto& e : Events::All())
            if (e.kind == "particles" && e.data.contains("emit")) out.push_back(e.data["emit"].get<int>());
        return out;
    }

    CoinDatas* cd = nullptr;
    GameObject* manager = nullptr;
};

TEST_F(SwitchTest, PushSwitchPressDoesEverythingInOrder) {
    auto* s = makeSwitch<Soundswitch4>(0);
    GameObject* sparks = world().Create("Sparks");
    s->stickparticle = sparks->AddComponent<ParticleSystem>();
    frame();
    press(s->gameObject());
    EXPECT_EQ(cd->expValue, 1);
    EXPECT_EQ(count("sound"), 1);
    EXPECT_EQ(count("animation"), 1);
    EXPECT_THAT(bursts(), ElementsAre(45));
    EXPECT_THAT(vibrations(), ElementsAre(35, 10));
}

// Progress at the 32-bit limit (a stored "Exp Value" or "Lvl Value" of 2147483647) stays
// there through a press and the level-up it brings, instead of overflowing.
TEST_F(SwitchTest, ExperienceAndLevelAtTheLimitSaturate) {
    auto* s = makeSwitch<Soundswitch>(0);
    frame();
    cd->expValue = INT32_MAX;
    cd->expValueRequired = cd->currentexpValueRequired = INT32_MAX;
    cd->lvlValue = cd->currentLvlValue = INT32_MAX;
    press(s->gameObject(), false);
    EXPECT_EQ(cd->lvlValue, INT32_MAX);  // the press's frame ranked up at the limit
    EXPECT_EQ(cd->expValue, 0);
}

// A press in a run that records no events (the windowed game) keeps none and allocates
// nothing on the frame thread: sound, animation, particles, vibration and the experience
// point all happen, and the event counts still see them.
TEST_F(SwitchTest, APressRecordsNothingAndAllocatesNothingWhenEventsAreNotKept) {
    auto* s = makeSwitch<Soundswitch4>(0);
    s->stickparticle = world().Create("Sparks")->AddComponent<ParticleSystem>();
    frame();
    press(s->gameObject());  // the first press makes what stays: a sound voice, counters
    frame(30);
    tc::testing::StartCountingAllocations();
    press(s->gameObject());
    const size_t recording = tc::testing::StopCountingAllocations();
    frame(30);
    Events::SetRecording(false);
    Events::Clear();
    press(s->gameObject());
    frame(30);
    tc::testing::StartCountingAllocations();
    press(s->gameObject());
    const size_t notRecording = tc::testing::StopCountingAllocations();
    std::printf("allocations a press: %zu recording events, %zu not\n", recording, notRecording);
    EXPECT_EQ(notRecording, 0u);
    EXPECT_TRUE(Events::All().empty());
    EXPECT_EQ(count("vibrate"), 4);  // two presses, each a press and a release buzz
    EXPECT_EQ(cd->expValue, 4);
}

TEST_F(SwitchTest, VibrationFollowsTheManagerAsFoundAtStart) {
    // Started with the manager off: no manager kept, 0 ms requests even once it is back on.
    manager->SetActive(false);
    auto* off = makeSwitch<Soundswitch>(0);
    frame();
    manager->SetActive(true);
    press(off->gameObject());
    EXPECT_THAT(vibrations(), ElementsAre(0, 0));
    EXPECT_EQ(cd->expValue, 1);

    // Started with it on, then switched off before the press.
    Events::Clear();
    auto* on = makeSwitch<Soundswitch>(3);
    frame();
    manager->SetActive(false);
    press(on->gameObject());
    EXPECT_THAT(vibrations(), ElementsAre(0, 0));
    manager->SetActive(true);
    press(on->gameObject());
    EXPECT_THAT(vibrations(), ElementsAre(0, 0, 35, 10));
}

TEST_F(SwitchTest, WithoutCoinXpAPressStillClicksAndBuzzes) {
    Destroy(cd->gameObject());
    auto* s = makeSwitch<Soundswitch>(0);
    frame();
    press(s->gameObject());
    EXPECT_EQ(count("sound"), 1);
    EXPECT_THAT(vibrations(), ElementsAre(35, 10));
}

TEST_F(SwitchTest, AFlipIsRefusedWhileAFlipClipPlays) {
    GameObject* go = world().Create("Flip");
    go->AddComponent<BoxCollider>();
    go->AddComponent<AudioSource>()->setClip(AudioClip::Load("snap"));
    auto* flip = go->AddComponent<Justflip1>();
    auto* anim = go->AddComponent<Animation>();
    anim->AddClip(std::make_shared<AnimationClip>("flip1", 0.5f));
    anim->AddClip(std::make_shared<AnimationClip>("flip2", 0.5f));
    flip->anim = anim;
    flip->stickparticle3 = world().Create("Sparks")->AddComponent<ParticleSystem>();
    frame();

    press(go);  // flips open
    EXPECT_TRUE(flip->isOpen);
    press(go);  // during flip1: buzz and experience only
    EXPECT_TRUE(flip->isOpen);
    EXPECT_EQ(cd->expValue, 2);
    EXPECT_EQ(count("sound"), 1);
    EXPECT_THAT(bursts(), ElementsAre(30));
    engine().RunSeconds(0.6);
    press(go);  // flips back
    EXPECT_FALSE(flip->isOpen);
    EXPECT_EQ(count("sound"), 2);
    EXPECT_THAT(vibrations(), ElementsAre(40, 40, 40));
}

TEST_F(SwitchTest, LightSwitchRunsTheSongLightDiscAndShake) {
    GameObject* song = world().Create("Song");
    song->setTag("song");
    song->AddComponent<AudioSource>()->setClip(AudioClip::Load("music_play"));
    GameObject* spoty = world().Create("Spoty");
    auto* light = spoty->AddComponent<Light>();
    light->setEnabled(false);

    GameObject* go = world().Create("LightSwitch");
    go->AddComponent<BoxCollider>();
    auto* s = go->AddComponent<Soundswitch3>();
    auto animated = [&](const char* name, std::initializer_list<const char*> states) {
        GameObject* g = world().Create(name);
        auto* a = g->AddComponent<Animator>();
        for (const char* st : states) a->AddState(st, std::make_shared<AnimationClip>(st, 0.3f));
        return g;
    };
    s->buton = animated("Lever", {"onoff1", "onoff2"});
    s->buton2 = animated("Lamp", {"lighton", "lightoff"});
    s->spheres = animated("Disc", {"tronstick2", "tronstick0"});
    auto* disc = s->spheres->AddComponent<Balldisc>();
    disc->setEnabled(false);
    frame();
    EXPECT_EQ(s->spoty.get(), light);

    press(go);
    EXPECT_TRUE(light->isActiveAndEnabled());
    EXPECT_TRUE(disc->enabled());
    EXPECT_TRUE(s->clicksound->isPlaying());
    ASSERT_TRUE(s->myShake);
    auto first = s->myShake;
    EXPECT_EQ(s->spheres->GetComponent<Animator>()->currentState(), "tronstick2");
    frame(3);
    EXPECT_NE(s->spheres->transform()->localEulerAngles(), Vector3(0, 0, 0));

    press(go);
    EXPECT_FALSE(light->enabled());
    EXPECT_FALSE(disc->enabled());
    EXPECT_FALSE(s->clicksound->isPlaying());
    EXPECT_EQ(s->buton->GetComponent<Animator>()->currentState(), "onoff2");
    EXPECT_EQ(s->buton2->GetComponent<Animator>()->currentState(), "lightoff");
    EXPECT_EQ(s->spheres->GetComponent<Animator>()->currentState(), "tronstick0");
    EXPECT_FALSE(first->deleteOnInactive);
    EXPECT_EQ(cd->expValue, 2);
    EXPECT_THAT(vibrations(), ElementsAre(35, 10, 35, 10));
}

}  // namespace
