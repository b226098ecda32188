// The settings: music and sound effects through the mixer and the store, vibration
// through the scene's manager (and, unlike the manager, remembered across scenes and
// runs), the global pause and slow motion. Scenes are the game's own.
#include "frame/keys.h"
#include "platform/audio/audio_mixer.h"
#include "platform/audio/audio_source.h"
#include "platform/core/events.h"
#include "platform/core/recorded_event.h"
#include "platform/core/world.h"
#include "platform/prefs/player_prefs.h"
#include "settings/settings_panel.h"
#include "settings/sound_settings.h"
#include "support/engine_fixture.h"
#include "toys/audio_toys.h"
#include "toys/switches.h"

#include <algorithm>
#include <cmath>
#include <map>

using namespace tc;
using namespace tc::game;
using tc::testing::EngineTest;
using ::testing::ElementsAre;

namespace {

float level(std::string_view parameter) {
    float db = 12345;
    EXPECT_TRUE(AudioMixer::Main()->GetFloat(parameter, db));
    return db;
}

class SettingsTest : public EngineTest {
protected:
    // A BGSoundScript with its four on/off objects, started.
    BGSoundScript* makeSound() {
        GameObject* go = world().Create("Settings");
        auto* s = go->AddComponent<BGSoundScript>();
        s->musicMixer = AudioMixer::Main();
        s->musOn = world().Create("MusOn");
        s->musOff = world().Create("MusOff");
        s->sfOn = world().Create("SfOn");
        s->sfOf = world().Create("SfOf");
        frame();
        return s;
    }
    template <class T>
    T* find() {
        T* t = world().FindObjectOfType<T>();
        EXPECT_NE(t, nullptr);
        return t;
    }
    std::vector<int> vibrations() const {
        std::vector<int> out;
        for (auto& e : Events::All())
            if (e.kind == "vibrate") out.push_back(e.data["ms"].get<int>());
        return out;
    }
    // One press and release of the first push switch on the play scene's cube.
    void pressSwitch() {
        auto* s = find<Soundswitch4>();
        ASSERT_NE(s, nullptr);
        s->OnMouseDown();
        s->OnMouseUp();
    }
    void loadPlay() {
        ASSERT_TRUE(SceneManager::LoadNow("gamescene"));
        frame(2);
        Events::Clear();
    }
};

TEST_F(SettingsTest, AFreshStoreGetsEverythingOnAndTheStartLevels) {
    BGSoundScript* s = makeSound();
    EXPECT_EQ(PlayerPrefs::GetInt("MusicOff"), 1);
    EXPECT_EQ(PlayerPrefs::GetInt("SfxOff"), 1);
    EXPECT_EQ(PlayerPrefs::GetInt("FirstRun2"), 3);
    EXPECT_FLOAT_EQ(level("Music"), 0.569f);
    EXPECT_FLOAT_EQ(level("Sfx"), 0);
    EXPECT_TRUE(s->musOn->activeSelf());
    EXPECT_FALSE(s->musOff->activeSelf());
    EXPECT_TRUE(s->sfOn->activeSelf());
    EXPECT_FALSE(s->sfOf->activeSelf());

    // The operations set the mixer and the store and leave the objects to the bindings.
    s->audioOff();
    s->sfxOff();
    EXPECT_EQ(level("Music"), -80);
    EXPECT_EQ(level("Sfx"), -80);
    EXPECT_EQ(PlayerPrefs::GetInt("MusicOff"), 0);
    EXPECT_EQ(PlayerPrefs::GetInt("SfxOff"), 0);
    EXPECT_TRUE(s->musOn->activeSelf());
    s->audioOn();
    s->sfxOn();
    EXPECT_EQ(level("Music"), 0);  // exactly 0 dB, not the start's 0.569
    EXPECT_EQ(level("Sfx"), 0);
    EXPECT_EQ(s->audioS, 1);
    EXPECT_EQ(s->sfxoS, 1);
}

TEST_F(SettingsTest, StartFollowsTheStoreAndLeavesOddValuesAlone) {
    struct Case {
        int music, sfx;
        float musicDb, sfxDb;  // 7 stands for "left as it was"
    };
    for (Case c : {Case{0, 1, -80, 0}, Case{1, 0, 0.569f, -80}, Case{2, 0, 7, -80}}) {
        SCOPED_TRACE(::testing::Message() << c.music << "/" << c.sfx);
        AudioMixer::Main()->SetFloat("Music", 7);
        AudioMixer::Main()->SetFloat("Sfx", 7);
        PlayerPrefs::SetInt("FirstRun2", 3);
        PlayerPrefs::SetInt("MusicOff", c.music);
        PlayerPrefs::SetInt("SfxOff", c.sfx);
        BGSoundScript* s = makeSound();
        EXPECT_FLOAT_EQ(level("Music"), c.musicDb);
        EXPECT_FLOAT_EQ(level("Sfx"), c.sfxDb);
        EXPECT_EQ(s->audioS, c.music);
        if (c.music == 0) {
            EXPECT_TRUE(s->musOff->activeSelf() && !s->musOn->activeSelf());
        }
        if (c.music == 2) {
            EXPECT_TRUE(s->musOff->activeSelf() && s->musOn->activeSelf());
        }
    }
}

TEST_F(SettingsTest, MusicTurnedOffAtHomeStaysOffInThePlayScene) {
    ASSERT_TRUE(SceneManager::LoadNow("HomeScene"));
    frame(2);
    // The music player loops its track (the recipes wrap without a seam: the audio tests).
    auto music = [] { return GameObject::FindWithTag("Steve")->GetComponent<AudioSource>(); };
    EXPECT_TRUE(music()->loop());
    EXPECT_EQ(music()->clip()->name(), "music_home");
    find<BGSoundScript>()->audioOff();
    loadPlay();
    BGSoundScript* s = find<BGSoundScript>();
    EXPECT_EQ(s->audioS, 0);
    EXPECT_EQ(level("Music"), -80);
    EXPECT_TRUE(s->musOff->activeSelf());
    EXPECT_FALSE(s->musOn->activeSelf());
    EXPECT_TRUE(music()->loop());
    EXPECT_EQ(music()->clip()->name(), "music_play");
}

TEST_F(SettingsTest, VibrationTurnedOffStaysOffAcrossScenesAndRuns) {
    loadPlay();
    pressSwitch();
    EXPECT_THAT(vibrations(), ElementsAre(35, 10));

    find<Vibrationsa>()->butonviboff();
    EXPECT_EQ(PlayerPrefs::GetInt("Vibration", -1), 0);
    Events::Clear();
    pressSwitch();
    EXPECT_THAT(vibrations(), ElementsAre(0, 0));

    // The next play scene: its toys found the manager at start and it went off after.
    loadPlay();
    EXPECT_NE(find<Soundswitch4>()->VibrateManager.get(), nullptr);
    pressSwitch();
    EXPECT_THAT(vibrations(), ElementsAre(0, 0));

    // A new run on the same store.
    PlayerPrefs::Save();
    engine_.reset();
    engine_ = std::make_unique<Engine>(EngineOptions{folder_, false});
    loadPlay();
    pressSwitch();
    EXPECT_THAT(vibrations(), ElementsAre(0, 0));

    // Switched on again, the toys that kept the manager buzz at once.
    find<Vibrationsa>()->butonvibon();
    EXPECT_EQ(PlayerPrefs::GetInt("Vibration"), 1);
    Events::Clear();
    pressSwitch();
    EXPECT_THAT(vibrations(), ElementsAre(35, 10));
}

TEST_F(SettingsTest, SlowMotionAndPauseAreGlobal) {
    GameObject* go = world().Create("Settings");
    auto* slow = go->AddComponent<SlowmoToggler>();
    auto* mute = go->AddComponent<Mutesong>();
    slow->Slowmo(true);
    EXPECT_EQ(Time::timeScale(), 0.25f);
    mute->mutebuts();
    EXPECT_TRUE(AudioListener::pause());
    ASSERT_TRUE(SceneManager::LoadNow("gamescene"));
    frame();
    EXPECT_EQ(Time::timeScale(), 0.25f);
    EXPECT_TRUE(AudioListener::pause());
    // A panel opened in the new scene shows both as on.
    auto* panel = find<SettingsPanel>();
    panel->Open();
    EXPECT_TRUE(panel->slowOn->activeSelf());
    EXPECT_FALSE(panel->slowOff->activeSelf());
    EXPECT_TRUE(panel->pauseOn->activeSelf());
    find<SlowmoToggler>()->Slowmo(false);
    find<Mutesong>()->openmusicbuts();
    EXPECT_EQ(Time::timeScale(), 1.0f);
    EXPECT_FALSE(AudioListener::pause());
}

// Every source of the play scene (its music, the speaker cube's boombox, the toys, the
// interface clicks) falls silent with its switch, and the speaker's drivers, which follow
// what the boombox is heard playing, stand still with the music off and pulse again once
// it is back on.
TEST_F(SettingsTest, TheSwitchesSilenceEverySourceAndAMutedSpeakerStandsStill) {
    PlayerPrefs::SetInt("CubeID", 6);
    PlayerPrefs::SetInt("Cube6", 3);
    PlayerPrefs::SetInt("Lvl Value", 5);
    GunAudio::ClearShared();
    loadPlay();
    frame(30);
    BGSoundScript* settings = find<BGSoundScript>();
    std::vector<AudioSource*> sources = world().FindObjectsOfType<AudioSource>();
    ASSERT_GE(sources.size(), 4u);
    std::vector<ParamSpeaker*> parts = world().FindObjectsOfType<ParamSpeaker>();
    ASSERT_FALSE(parts.empty());
    const auto click = AudioClip::Load("click");
    std::map<AudioSource*, std::string> names;
    for (AudioSource* a : sources) names[a] = a->gameObject()->name() + (a->clip() ? " (" + a->clip()->name() + ")" : "");

    // The loudest sample each source put out in the last frame.
    auto loudest = [&](AudioSource* a) {
        std::vector<float> out(512);  // all of it from the frame after playAll
        a->GetOutputData(out, 0);
        float peak = 0;
        for (float v : out) peak = std::max(peak, std::abs(v));
        return peak;
    };
    auto playAll = [&] {
        for (AudioSource* a : sources) {
            a->Stop();
            if (a->clip()) a->Play();
            else a->PlayOneShot(click);
        }
        frame();
    };
    auto heights = [&] {
        std::vector<float> h;
        for (ParamSpeaker* p : parts) h.push_back(p->transform()->localScale().y);
        return h;
    };
    auto pulses = [&] {
        std::vector<float> before = heights();
        frame(8);
        std::vector<float> after = heights();
        float most = 0;
        for (size_t i = 0; i < after.size(); ++i) most = std::max(most, std::abs(after[i] - before[i]));
        return most > 1e-3f;
    };
    auto bandsSilent = [] {
        return std::all_of(GunAudio::freqBand.begin(), GunAudio::freqBand.end(), [](float b) { return b == 0; });
    };

    for (AudioSource* a : sources) loudest(a);  // each source keeps its output from now on
    EXPECT_TRUE(pulses()) << "the speaker does not follow its music";
    playAll();
    for (AudioSource* a : sources) EXPECT_GT(loudest(a), 0.0f) << names[a] << " is silent with both switches on";

    struct Case {
        bool music, sfx;
    };
    for (Case c : {Case{false, true}, Case{true, false}, Case{false, false}}) {
        SCOPED_TRACE(::testing::Message() << "music " << c.music << ", sounds " << c.sfx);
        c.music ? settings->audioOn() : settings->audioOff();
        c.sfx ? settings->sfxOn() : settings->sfxOff();
        frame(2);  // a switch glides over one block
        playAll();
        for (AudioSource* a : sources) {
            const auto& group = a->outputAudioMixerGroup();
            ASSERT_TRUE(group) << names[a] << " plays past the switches";
            const bool on = group->index == AudioMixer::kMusic ? c.music : c.sfx;
            if (on) EXPECT_GT(loudest(a), 0.0f) << names[a] << " is silent with its switch on";
            else EXPECT_EQ(loudest(a), 0.0f) << names[a] << " is heard with its switch off";
        }
        if (!c.music) {
            frame(120);  // the smoothed bands fall an eighth a frame
            EXPECT_TRUE(bandsSilent());
            EXPECT_FALSE(pulses()) << "the speaker pulses with its music switched off";
        } else {
            EXPECT_TRUE(pulses());
        }
    }
    settings->audioOn();
    frame(4);
    EXPECT_FALSE(bandsSilent());
    EXPECT_TRUE(pulses()) << "the speaker stays still once the music is back";

    // All audio paused: the speaker stands still too, and takes up its beat on resuming.
    find<Mutesong>()->mutebuts();
    frame(120);
    EXPECT_TRUE(bandsSilent());
    EXPECT_FALSE(pulses());
    find<Mutesong>()->openmusicbuts();
    frame(4);
    EXPECT_TRUE(pulses());
}

}  // namespace
