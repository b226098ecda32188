// Audio: mixer levels, pause, play against one-shot, playback speed, the headless clock,
// spectra, recipes and WAV files, scene-data names, the device thread.
#include "platform/audio/audio_system.h"
#include "platform/app/scenario.h"
#include "platform/audio/audio_source.h"
#include "platform/core/events.h"
#include "platform/core/recorded_event.h"
#include "platform/scene/registry.h"
#include "support/alloc_counter.h"
#include "support/engine_fixture.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <time.h>

using namespace tc;
using tc::testing::EngineTest;
using ::testing::HasSubstr;

namespace {

constexpr int kRate = AudioSystem::kSampleRate;

std::shared_ptr<AudioClip> Clip(std::vector<float> samples, int rate = kRate, int channels = 1) {
    auto clip = AudioClip::Create("test", rate, channels, std::move(samples));
    EXPECT_TRUE(clip);
    return clip;
}
std::shared_ptr<AudioClip> Constant(float value, int frames, int rate = kRate) {
    return Clip(std::vector<float>(size_t(frames), value), rate);
}
// Frame i holds (i + 1) / frames: every frame tells where the voice is.
std::shared_ptr<AudioClip> Ramp(int frames, int rate = kRate) {
    std::vector<float> s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) s[size_t(i)] = float(i + 1) / frames;
    return Clip(std::move(s), rate);
}
std::shared_ptr<AudioClip> Tone(double hz, float amplitude, double seconds) {
    std::vector<float> s(size_t(seconds * kRate));
    for (size_t i = 0; i < s.size(); ++i) s[i] = amplitude * float(std::sin(2 * M_PI * hz * double(i) / kRate));
    return Clip(std::move(s));
}

std::vector<nlohmann::json> EventsOf(std::string_view kind) {
    std::vector<nlohmann::json> out;
    for (const RecordedEvent& e : Events::All())
        if (e.kind == kind) out.push_back(e.data);
    return out;
}

class AudioTest : public EngineTest {
protected:
    AudioSystem& audio() { return *AudioSystem::Current(); }

    AudioSource* Source(const char* name, std::shared_ptr<AudioClip> clip, const char* group = nullptr) {
        auto* s = world().Create(name)->AddComponent<AudioSource>();
        s->setClip(std::move(clip));
        if (group) s->setOutputAudioMixerGroup(AudioMixer::Main()->FindGroup(group));
        return s;
    }
    // The test stands in for the device: only Mix moves the voices.
    void DriveByHand() { audio().SetDeviceDriven(true); }
    // Mixes `frames` frames and returns them (left, right, left, ...).
    std::vector<float> Mix(int frames) {
        std::vector<float> out(size_t(frames) * 2, -1.0f);
        audio().Mix(out.data(), frames);
        return out;
    }
    // The left output once gain changes have settled (gains glide over one block).
    float Settled() { return Mix(2 * AudioSystem::kBlockFrames).back(); }
};

// ---- mixer -----------------------------------------------------------------------------

TEST(DecibelTest, GainIsTenToTheDbOverTwentyAndMinus80IsSilence) {
    struct Case {
        float db, gain;
    } cases[] = {{0, 1}, {-6.0206f, 0.5f}, {20, 10}, {-40, 0.01f}, {-79.9f, 1.0116e-4f}, {-80, 0}, {-200, 0}};
    for (const Case& c : cases) EXPECT_NEAR(DecibelToGain(c.db), c.gain, c.gain * 1e-4f) << c.db << " dB";
}

TEST_F(AudioTest, MixerGroupsScaleTheirSourcesAndMinus80DbIsExactSilence) {
    DriveByHand();
    Source("Music", Constant(0.25f, kRate), "Music")->Play();
    Source("Switch", Constant(0.125f, kRate), "Sfx")->Play();
    const auto& mixer = AudioMixer::Main();
    EXPECT_FLOAT_EQ(Settled(), 0.375f);

    EXPECT_TRUE(mixer->SetFloat("Sfx", -80));
    EXPECT_FLOAT_EQ(Settled(), 0.25f);
    EXPECT_TRUE(mixer->SetFloat("Master", -6.0206f));  // a parent scales its children
    EXPECT_NEAR(Settled(), 0.125f, 1e-5f);
    EXPECT_TRUE(mixer->SetFloat("Music", -80));
    EXPECT_EQ(Settled(), 0.0f);

    float db = 0;
    EXPECT_TRUE(mixer->GetFloat("Sfx", db));
    EXPECT_EQ(db, -80);
    EXPECT_TRUE(mixer->SetFloat("Sfx", 35));  // clamped to +20 dB
    EXPECT_TRUE(mixer->GetFloat("Sfx", db));
    EXPECT_EQ(db, 20);

    EXPECT_FALSE(mixer->SetFloat("Volume", 0));
    EXPECT_FALSE(mixer->SetFloat("Music", std::nanf("")));
    EXPECT_FALSE(mixer->GetFloat("Volume", db));
    EXPECT_TRUE(Log::Contains("audio mixer \"MainMixer\" has no exposed parameter \"Volume\""));
    auto changes = EventsOf("mixer");
    ASSERT_EQ(changes.size(), 4u);  // the refused ones are not recorded
    EXPECT_EQ(changes[0], (nlohmann::json{{"parameter", "Sfx"}, {"db", -80.0}}));
}

TEST_F(AudioTest, PauseSilencesTheOutputAndHoldsEveryVoiceWhereItIs) {
    DriveByHand();
    auto ramp = Ramp(kRate);
    AudioSource* s = Source("Speaker", ramp);
    s->Play();
    EXPECT_FLOAT_EQ(Mix(100)[2 * 99], ramp->data()[99]);

    AudioListener::setPause(true);
    EXPECT_TRUE(AudioListener::pause());
    for (float x : Mix(1000)) EXPECT_EQ(x, 0.0f);
    EXPECT_TRUE(s->isPlaying());
    AudioSource* late = Source("Late", ramp);
    late->Play();  // started during the pause: waits with the others
    EXPECT_EQ(Mix(10)[0], 0.0f);

    AudioListener::setPause(false);
    AudioListener::setPause(false);
    EXPECT_FLOAT_EQ(Mix(1)[0], ramp->data()[100] + ramp->data()[0]);
    auto pauses = EventsOf("audio_pause");
    ASSERT_EQ(pauses.size(), 2u);  // changes only
    EXPECT_EQ(pauses[0]["paused"], true);
    EXPECT_EQ(pauses[1]["paused"], false);
}

// ---- sources -----------------------------------------------------------------------------

TEST_F(AudioTest, PlayRestartsFromTheStartWhileOneShotsOverlap) {
    DriveByHand();
    auto ramp = Ramp(kRate);
    const float* r = ramp->data();
    AudioSource* s = Source("Switch", ramp);
    s->Play();
    Mix(1000);
    s->Play();  // the first play fades out within 5 ms; the second starts at frame 0
    auto out = Mix(300);
    EXPECT_FLOAT_EQ(out[2 * 299], r[299]);
    EXPECT_FLOAT_EQ(out[2 * 299 + 1], r[299]);

    s->PlayOneShot(ramp, 0.5f);
    out = Mix(10);
    for (int k = 0; k < 10; ++k) EXPECT_FLOAT_EQ(out[2 * size_t(k)], r[300 + k] + 0.5f * r[k]) << k;
    s->PlayOneShot(ramp, 0.5f);
    out = Mix(1);
    EXPECT_FLOAT_EQ(out[0], r[310] + 0.5f * r[10] + 0.5f * r[0]);
    EXPECT_EQ(audio().activeVoices(), 3);

    s->Stop();  // the clip and both one-shots
    EXPECT_FALSE(s->isPlaying());
    Mix(AudioSystem::kFadeFrames);
    EXPECT_EQ(audio().activeVoices(), 0);
    for (float x : Mix(10)) EXPECT_EQ(x, 0.0f);
    s->Stop();  // nothing left to stop: not recorded

    auto sounds = EventsOf("sound");
    ASSERT_EQ(sounds.size(), 4u);
    EXPECT_EQ(sounds[0], (nlohmann::json{{"clip", "test"}, {"object", "Switch"}, {"oneShot", false}}));
    EXPECT_EQ(sounds[2]["oneShot"], true);
    EXPECT_EQ(EventsOf("sound_stop").size(), 1u);
}

TEST_F(AudioTest, TheClipRateAndThePitchSetThePlaybackSpeed) {
    DriveByHand();
    struct Case {
        int rate;
        float pitch;
        int frames;  // output frames the 4,800-frame clip lasts
    } cases[] = {{48000, 1, 4800}, {24000, 1, 9600}, {48000, 2, 2400}, {48000, 0.5f, 9600}, {96000, 1, 2400}};
    for (const Case& c : cases) {
        AudioSource* s = Source("Wheel", Ramp(4800, c.rate));
        s->setPitch(c.pitch);
        s->Play();
        auto out = Mix(c.frames - 1);
        EXPECT_TRUE(s->isPlaying()) << c.rate << " Hz, pitch " << c.pitch;
        if (c.rate == 24000 && c.pitch == 1) {  // every other frame falls between two of the clip's
            EXPECT_FLOAT_EQ(out[2 * 11], (s->clip()->data()[5] + s->clip()->data()[6]) / 2);
        }
        Mix(1);
        EXPECT_FALSE(s->isPlaying()) << c.rate << " Hz, pitch " << c.pitch;
        Destroy(s->gameObject());
        frame();
    }
}

TEST_F(AudioTest, HeadlessFramesAdvanceTheMixerInUnscaledTime) {
    AudioSource* s = Source("Ball", Constant(0.5f, 4800));  // 0.1 s
    s->Play();
    frame(5);  // 4,000 frames heard
    EXPECT_TRUE(s->isPlaying());
    frame();
    EXPECT_FALSE(s->isPlaying());

    Time::setTimeScale(0);  // slow motion does not slow the sound down
    s->Play();
    frame(6);
    EXPECT_FALSE(s->isPlaying());
    Time::setTimeScale(1);

    s->setLoop(true);
    s->Play();
    AudioListener::setPause(true);
    frame(60);
    EXPECT_TRUE(s->isPlaying());
    AudioListener::setPause(false);
    s->setLoop(false);  // reaches the voice that is playing
    frame(6);
    EXPECT_FALSE(s->isPlaying());
}

TEST_F(AudioTest, EnablingPlaysOnAwakeAndDisablingOrDestroyingStops) {
    GameObject* go = world().Create("Song");
    go->SetActive(false);
    auto* s = go->AddComponent<AudioSource>();
    s->setClip(Constant(0.5f, kRate));
    s->setLoop(true);
    s->setPlayOnAwake(true);
    s->Play();  // on an inactive object: nothing
    EXPECT_FALSE(s->isPlaying());
    EXPECT_TRUE(Log::Contains("audio source on \"Song\" is disabled: nothing played"));

    go->SetActive(true);
    EXPECT_TRUE(s->isPlaying());
    GameObject* copy = world().Clone(*go);  // plays on its own, from its own enable
    auto* c = copy->GetComponent<AudioSource>();
    EXPECT_TRUE(c->isPlaying());
    go->SetActive(false);
    EXPECT_FALSE(s->isPlaying());
    EXPECT_TRUE(c->isPlaying());
    Destroy(copy);
    frame();
    EXPECT_EQ(EventsOf("sound").size(), 2u);
    EXPECT_EQ(EventsOf("sound_stop").size(), 2u);
    frame();
    EXPECT_EQ(audio().activeVoices(), 0);
}

TEST_F(AudioTest, WhenEveryVoiceIsBusyTheOldestOneShotGivesWay) {
    DriveByHand();
    AudioSource* music = Source("Music", Constant(0.01f, kRate));
    music->Play();
    AudioSource* s = Source("Press", Constant(0.01f, kRate));
    for (int i = 0; i < AudioSystem::kMaxVoices + 10; ++i) s->PlayOneShot(s->clip());
    EXPECT_EQ(audio().activeVoices(), AudioSystem::kMaxVoices);
    EXPECT_TRUE(music->isPlaying());
    EXPECT_NEAR(Mix(1)[0], 0.01f * AudioSystem::kMaxVoices, 1e-5f);
    EXPECT_EQ(EventsOf("sound").size(), size_t(AudioSystem::kMaxVoices + 11));
}

// ---- spectrum ------------------------------------------------------------------------------

TEST_F(AudioTest, APureTonePeaksInItsBinWithTheBlackmanSideLobesWhereTheyBelong) {
    constexpr int kBins = 512;
    const double binHz = kRate / (2.0 * kBins);  // 46.875 Hz
    auto spectrum = [&](double bin, FFTWindow window) {
        AudioSource* s = Source("Speaker", Tone(bin * binHz, 0.5f, 1.0));
        s->Play();
        std::vector<float> out(kBins);
        s->GetSpectrumData(out, 0, window);  // the source starts keeping its output now
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
        frame(3);
        s->GetSpectrumData(out, 0, window);
        return out;
    };

    // Centred on bin 40: the peak reads the amplitude, bins 39 and 41 hold 0.25 / 0.42 of
    // it, 38 and 42 hold 0.04 / 0.42, and nothing is anywhere else.
    auto s = spectrum(40, FFTWindow::Blackman);
    EXPECT_NEAR(s[40], 0.5f, 1e-4f);
    for (int d : {-1, 1}) EXPECT_NEAR(s[size_t(40 + d)] / s[40], 0.25 / 0.42, 1e-4) << d;
    for (int d : {-2, 2}) EXPECT_NEAR(s[size_t(40 + d)] / s[40], 0.04 / 0.42, 1e-4) << d;
    for (int k = 0; k < kBins; ++k)
        if (std::abs(k - 40) > 2) {
            EXPECT_LT(s[size_t(k)], 1e-5f * s[40]) << k;
        }

    // Halfway between bins: the main lobe spans three bins each side, and every side lobe
    // beyond it stays 58 dB under the tone. A rectangular window leaks far wider.
    s = spectrum(40.5, FFTWindow::Blackman);
    const float peak = std::max(s[40], s[41]);
    EXPECT_NEAR(s[40], s[41], 1e-3f * peak);
    for (int k = 0; k < kBins; ++k)
        if (std::abs(k - 40.5) > 3) {
            EXPECT_LT(s[size_t(k)], std::pow(10.0f, -58 / 20.0f) * 0.5f) << k;
        }
    auto rect = spectrum(40.5, FFTWindow::Rectangular);
    EXPECT_GT(rect[50], 0.01f * std::max(rect[40], rect[41]));
}

TEST_F(AudioTest, ASpectrumRequestOfTheWrongSizeOrChannelIsRefused) {
    AudioSource* s = Source("Speaker", Tone(1000, 0.5f, 1.0));
    s->Play();
    frame(3);
    struct Case {
        size_t bins;
        int channel;
    } cases[] = {{100, 0}, {32, 0}, {16384, 0}, {512, 2}, {512, -1}};
    for (const Case& c : cases) {
        Log::ClearCapture();
        std::vector<float> out(c.bins, 7.0f);
        s->GetSpectrumData(out, c.channel, FFTWindow::Blackman);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == 0; })) << c.bins;
        EXPECT_TRUE(Log::Contains(
            "audio source on \"Speaker\": a spectrum needs a power of two from 64 to 8192 bins and channel 0 or 1"));
    }
}

TEST_F(AudioTest, TheSongsLoopWithABeatTheSpectrumCanSee) {
    for (const char* name : {"music_home", "music_play"}) {
        auto clip = AudioClip::Load(name);
        ASSERT_TRUE(clip) << name;
        EXPECT_EQ(clip->channels(), 2);
        EXPECT_GT(clip->length(), 8.0f);
        AudioSource* s = Source("Speaker", clip);
        s->setLoop(true);
        s->Play();
        // The low bins (kick and bass) over three seconds: they pulse with the beat.
        std::vector<float> bins(512);
        float low = 1e9f, high = 0;
        s->GetSpectrumData(bins, 0, FFTWindow::Blackman);
        frame(2);
        for (int f = 0; f < 180; ++f) {
            frame();
            s->GetSpectrumData(bins, 0, FFTWindow::Blackman);
            const float sum = bins[1] + bins[2] + bins[3];
            low = std::min(low, sum);
            high = std::max(high, sum);
        }
        EXPECT_GT(high, 10 * low) << name;
        Destroy(s->gameObject());
    }
}

// Looping clips played round their end through the mixer: the frames across the wrap must
// not jump more than the music does on its own just before and after it. A click is a
// one-frame step, so the measure is the largest second difference |x[n-1] - 2 x[n] + x[n+1]|
// at the three frames round the wrap, against the largest in the 20 ms on either side. A
// tone that closes its cycles passes and one cut half a cycle short fails, so the measure
// hears a click; then every looping recipe (the songs and the looped sounds) must pass.
TEST_F(AudioTest, EveryLoopingRecipeWrapsWithoutAClick) {
    DriveByHand();
    struct Bend {
        float seam = 0, near = 0;
    };
    auto wrap = [&](std::shared_ptr<AudioClip> clip, int side) {
        AudioSource* s = Source("Loop", clip);
        s->setLoop(true);
        s->Play();
        const int n = clip->samples(), around = kRate / 50;
        const std::vector<float> out = Mix(n + around + 2);  // the whole clip and 20 ms past its end
        Destroy(s->gameObject());
        frame();
        auto bend = [&](int at) {
            const size_t i = size_t(at) * 2 + size_t(side);
            return std::abs(out[i - 2] - 2 * out[i] + out[i + 2]);
        };
        Bend b;
        for (int at = n - 1; at <= n + 1; ++at) b.seam = std::max(b.seam, bend(at));
        for (int at = n - around; at <= n + around; ++at)
            if (std::abs(at - n) > 1) b.near = std::max(b.near, bend(at));
        return b;
    };
    const Bend closed = wrap(Tone(440, 0.5f, 1.0), 0), cut = wrap(Tone(440, 0.5f, 1.0 - 0.5 / 440), 0);
    EXPECT_LE(closed.seam, closed.near);
    EXPECT_GT(cut.seam, 10 * cut.near);

    int loops = 0;
    for (auto& entry : std::filesystem::directory_iterator(Assets::Path("audio"))) {
        if (entry.path().extension() != ".json") continue;
        std::ifstream in(entry.path());
        const nlohmann::json recipe = nlohmann::json::parse(in, nullptr, true, true);
        if (recipe.value("kind", "sound") != "music" && !recipe.value("loop", false)) continue;
        const std::string name = entry.path().stem().string();
        auto clip = AudioClip::Load(name);
        ASSERT_TRUE(clip) << name;
        clip->Wait();
        for (int side = 0; side < 2; ++side) {
            const Bend b = wrap(clip, side);
            EXPECT_LE(b.seam, b.near) << name << " side " << side << ": the wrap bends by " << b.seam
                                      << ", the music round it by at most " << b.near;
        }
        ++loops;
    }
    EXPECT_GE(loops, 2);  // at least the two songs
}

// ---- recipes, files and names -------------------------------------------------------------

TEST_F(AudioTest, EveryRecipeInTheAssetsRendersIntoCleanSamples) {
    int count = 0;
    for (auto& entry : std::filesystem::directory_iterator(Assets::Path("audio"))) {
        if (entry.path().extension() != ".json") continue;
        const std::string name = entry.path().stem().string();
        auto clip = AudioClip::Load(name);
        ASSERT_TRUE(clip) << name;
        EXPECT_EQ(clip->frequency(), kRate) << name;
        float peak = 0;
        const size_t n = size_t(clip->samples()) * size_t(clip->channels());
        for (size_t i = 0; i < n; ++i) {
            ASSERT_TRUE(std::isfinite(clip->data()[i])) << name;
            peak = std::max(peak, std::abs(clip->data()[i]));
        }
        EXPECT_GT(peak, 0.3f) << name;
        EXPECT_LE(peak, 1.0f) << name;
        ++count;
    }
    EXPECT_GE(count, 13);
}

TEST(RecipeTest, ABadRecipeIsRefusedWithThePathOfTheField) {
    const char* music = R"("kind": "music", "tempo": 100, "instruments": {"bass": {"layers": [{"wave": "sine"}]}})";
    struct Case {
        std::string recipe, error;
    } cases[] = {
        {R"({"layers": [{"freq": 440}, {"freq": 440, "atack": 0.1}]})", "layers[1].atack: unknown field"},
        {R"({"layers": [{"wave": "sin", "freq": 440}]})", "layers[0].wave: \"sin\" is not sine, triangle"},
        {R"({"layers": [{"wave": "sine"}]})", "layers[0]: needs a freq or a note"},
        {R"({"layers": [{"note": "H4"}]})", "layers[0].note: not a note name"},
        {R"({"layers": [{"freq": 440, "decay": -1}]})", "layers[0].decay: needs a number from 0.001 to 30"},
        {R"({"layers": [{"freq": 440, "filter": {"type": "lowpass"}}]})", "layers[0].filter.cutoff: missing"},
        {R"({"layers": []})", "layers: needs a list of layers"},
        {R"({"loop": true, "layers": [{"freq": 440}]})", "length: missing"},
        {R"({"layers": [{"freq": 440, "start": 119.9}]})", "recipe: longer than 120 s"},
        {R"({"kind": "noise"})", "kind: \"noise\" is not sound or music"},
        {std::string("{") + music + R"(, "chords": "C Hm", "parts": [{"instrument": "bass", "pattern": "1"}]})",
         "chords: \"Hm\" is not a chord"},
        {std::string("{") + music + R"(, "chords": "C", "parts": [{"instrument": "drums", "pattern": "x"}]})",
         "parts[0].instrument: no instrument \"drums\""},
        {std::string("{") + music + R"(, "chords": "C", "parts": [{"instrument": "bass", "pattern": "1 y"}]})",
         "parts[0].pattern: \"y\" is not a step"},
        {std::string("{") + music + R"(, "chords": "C", "bars": 100, "parts": [{"instrument": "bass", "pattern": "1"}]})",
         "bars: the song would be longer than 120 s"},
    };
    for (const Case& c : cases) {
        Pcm pcm;
        std::string error;
        EXPECT_FALSE(synth::Render(nlohmann::json::parse(c.recipe), pcm, error)) << c.recipe;
        EXPECT_THAT(error, HasSubstr(c.error)) << c.recipe;
        // The check without rendering gives the same answer.
        std::string checked;
        EXPECT_FALSE(synth::Check(nlohmann::json::parse(c.recipe), checked)) << c.recipe;
        EXPECT_EQ(checked, error) << c.recipe;
    }
}

TEST_F(AudioTest, AClipThatCannotBeFoundOrReadSaysWhy) {
    EXPECT_FALSE(AudioClip::Load("no_such_clip"));
    EXPECT_TRUE(Log::Contains("no audio clip \"no_such_clip\" (neither audio/no_such_clip.json nor audio/no_such_clip.wav)"));
    EXPECT_FALSE(AudioClip::Load("../scenes/build"));
    EXPECT_TRUE(Log::Contains("\"../scenes/build\" is not an audio clip name"));

    const std::string path = folder_ + "/broken.json";
    std::ofstream(path) << "{\"layers\": [";
    std::string error;
    EXPECT_FALSE(AudioClip::LoadFile(path, "broken", error));
    EXPECT_EQ(error, path + ": not valid JSON");
}

// In the game recipes render on a worker: the load only checks them, nothing on the frame
// waits, a sound that is not in yet starts late, and a one-shot too late to matter is dropped.
TEST_F(AudioTest, RecipesRenderedInTheBackgroundStartLateAndNeverMakeTheFrameWait) {
    DriveByHand();
    AudioClip::SetBackgroundRendering(true);
    AudioClip::HoldRendering(true);
    struct Restore {
        ~Restore() {
            AudioClip::HoldRendering(false);
            AudioClip::SetBackgroundRendering(false);
        }
    } restore;
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder_ + "/" + name + ".json") << text;
        return folder_ + "/" + name + ".json";
    };
    // A bad recipe is refused by the load itself, with the words a render would give.
    const std::string bad = R"({"layers": [{"freq": 440, "decay": -1}]})";
    std::string error, renderError;
    EXPECT_FALSE(AudioClip::LoadFile(write("bad", bad), "bad", error));
    Pcm ignored;
    EXPECT_FALSE(synth::Render(nlohmann::json::parse(bad), ignored, renderError));
    EXPECT_EQ(error, folder_ + "/bad.json: " + renderError);

    const std::string tone = R"({"layers": [{"wave": "sine", "freq": 440, "attack": 0.001, "decay": 0.5}]})";
    auto held = AudioClip::LoadFile(write("held_tone", tone), "held_tone", error);
    auto late = AudioClip::LoadFile(write("late_tone", tone + " "), "late_tone", error);
    ASSERT_TRUE(held && late) << error;
    EXPECT_FALSE(held->ready());
    EXPECT_EQ(held->samples(), 0);

    AudioSource* s = Source("speaker", held);
    s->Play();
    s->PlayOneShot(late, 1);
    EXPECT_TRUE(s->isPlaying());
    for (float x : Mix(AudioSystem::kBlockFrames)) EXPECT_EQ(x, 0.0f);
    // 100 ms on, the one-shot is dropped; the clip Play started still waits its turn.
    Mix(AudioSystem::kMaxLateFrames + AudioSystem::kBlockFrames);
    EXPECT_EQ(audio().activeVoices(), 1);
    EXPECT_TRUE(s->isPlaying());

    AudioClip::HoldRendering(false);
    AudioClip::WaitForRendering();
    ASSERT_TRUE(held->ready());
    Pcm direct;
    ASSERT_TRUE(synth::Render(nlohmann::json::parse(tone), direct, renderError));
    ASSERT_EQ(held->samples(), direct.frames());
    // The render's samples, kept as 16-bit ones: each within half a step of full scale / 32767.
    ASSERT_TRUE(held->compact());
    EXPECT_EQ(held->data(), nullptr);
    for (size_t i = 0; i < direct.samples.size(); ++i)
        ASSERT_NEAR(held->compactData()[i] / 32767.0, direct.samples[i], 0.5 / 32767 + 1e-7) << i;
    // It starts from its first sample now.
    const std::vector<float> out = Mix(AudioSystem::kBlockFrames);
    EXPECT_FLOAT_EQ(out[0], float(held->compactData()[0]) / 32767.0f);
    EXPECT_NE(out[200], 0.0f);

    // Played off its own rate, it sounds as the float render does, within a step.
    s->Stop();
    Mix(AudioSystem::kBlockFrames);
    AudioSource* floats = Source("floats", AudioClip::Create("tone", direct.frequency, 1, direct.samples));
    AudioSource* held16 = Source("held", held);
    floats->setPitch(1.37f);
    held16->setPitch(1.37f);
    floats->Play();
    const std::vector<float> a = Mix(4 * AudioSystem::kBlockFrames);
    floats->Stop();
    Mix(AudioSystem::kBlockFrames);
    held16->Play();
    const std::vector<float> b = Mix(4 * AudioSystem::kBlockFrames);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1.0 / 32767) << i;
    EXPECT_GT(*std::max_element(b.begin(), b.end()), 0.1f);
}

// A long clip nothing refers to any more lets its samples go, and comes back when played.
TEST_F(AudioTest, ABackgroundRenderedSongNobodyHoldsLetsGoAndRendersAgainWhenPlayed) {
    DriveByHand();
    AudioClip::SetBackgroundRendering(true);
    struct Restore {
        ~Restore() { AudioClip::SetBackgroundRendering(false); }
    } restore;
    const std::string path = folder_ + "/long_tone.json";
    std::ofstream(path) << R"({"layers": [{"wave": "sine", "freq": 220, "attack": 0.01, "decay": 1.5}]})";
    std::string error;
    std::shared_ptr<AudioClip> clip = AudioClip::LoadFile(path, "long_tone", error);
    ASSERT_TRUE(clip) << error;
    AudioClip::WaitForRendering();
    ASSERT_TRUE(clip->ready());
    const std::vector<int16_t> first(clip->compactData(), clip->compactData() + clip->samples());

    AudioClip::ReleaseUnused();  // the test still holds it: kept
    EXPECT_TRUE(clip->ready());
    AudioClip* raw = clip.get();
    AudioSource* s = Source("speaker", std::move(clip));
    s->setClip(nullptr);
    AudioClip::ReleaseUnused();  // only the caches hold it now
    EXPECT_FALSE(raw->ready());
    EXPECT_EQ(raw->samples(), 0);

    std::string again;
    std::shared_ptr<AudioClip> back = AudioClip::LoadFile(path, "long_tone", again);
    ASSERT_EQ(back.get(), raw);
    s->setClip(back);
    s->Play();
    EXPECT_TRUE(s->isPlaying());
    AudioClip::WaitForRendering();
    ASSERT_TRUE(back->ready());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), back->compactData()));
}

// A small song with every stage a render pauses in: notes, echo and reverb.
const char* const kPacedSong = R"({"kind": "music", "tempo": 120, "chords": "C Am", "bars": 2,
 "instruments": {"pad": {"layers": [{"wave": "saw", "unison": 3, "spread": 12, "attack": 0.1, "decay": 1,
                                     "sustain": 0.7, "release": 0.5, "filter": {"type": "lowpass", "cutoff": 1500}}]},
                 "pluck": {"layers": [{"wave": "triangle", "attack": 0.002, "decay": 0.3}]}},
 "parts": [{"instrument": "pad", "octave": 3, "pattern": "c - - - - - - - - - - - - - - -"},
           {"instrument": "pluck", "octave": 5, "pattern": "1 3 5 3 1 3 5 3 1 3 5 3 1 3 5 3"}],
 "echo": {"delay": 0.25, "feedback": 0.3, "mix": 0.2}, "reverb": {"mix": 0.2, "room": 0.6}})";

// The worker pauses between the pieces of a render: a pause changes no sample, and the
// worker can stop a render there (at exit).
TEST(RecipeTest, PausesBetweenThePiecesOfARenderChangeNoSampleAndCanStopIt) {
    const std::string sound = R"({"layers": [{"freq": 440, "decay": 0.4}, {"wave": "noise", "decay": 0.1}],
                                  "echo": {"delay": 0.1}, "reverb": {"mix": 0.3}})";
    for (const std::string& recipe : {std::string(kPacedSong), sound}) {
        const nlohmann::json j = nlohmann::json::parse(recipe);
        Pcm plain, paused;
        std::string error;
        ASSERT_TRUE(synth::Render(j, plain, error)) << error;
        int pauses = 0;
        ASSERT_TRUE(synth::Render(j, paused, error, [&] { return ++pauses > 0; })) << error;
        EXPECT_EQ(paused.samples, plain.samples) << recipe;
        // At least once per layer and per second of effects.
        EXPECT_GE(pauses, 2 + int(plain.frames() / synth::kRate)) << recipe;

        Pcm stopped;
        int left = 2;
        EXPECT_FALSE(synth::Render(j, stopped, error, [&] { return --left > 0; })) << recipe;
        EXPECT_EQ(error, "the render was stopped");
        EXPECT_TRUE(stopped.samples.empty());
    }
}

// A song rendered in the background takes only a share of a core (so the frames around it
// keep theirs), and a sound asked for meanwhile does not wait for the song.
TEST_F(AudioTest, ABackgroundSongTakesAShareOfACoreAndLetsSoundsIn) {
    using Clock = std::chrono::steady_clock;
    DriveByHand();
    AudioClip::SetBackgroundRendering(true);
    struct Restore {
        ~Restore() { AudioClip::SetBackgroundRendering(false); }
    } restore;
    // What the song costs rendered flat out on this thread.
    const auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    Pcm direct;
    std::string error;
    auto flatOut = std::chrono::nanoseconds::max();
    for (int run = 0; run < 2; ++run) {
        const auto c0 = cpu();
        ASSERT_TRUE(synth::Render(nlohmann::json::parse(kPacedSong), direct, error)) << error;
        flatOut = std::min<std::chrono::nanoseconds>(flatOut, cpu() - c0);
    }

    std::ofstream(folder_ + "/paced_song.json") << kPacedSong;
    std::ofstream(folder_ + "/paced_click.json") << R"({"layers": [{"freq": 880, "decay": 0.05}]})";
    // Names of their own each time (a recipe renders once per run under its name).
    static int run = 0;
    const std::string suffix = std::to_string(++run);
    const auto t0 = Clock::now();
    std::shared_ptr<AudioClip> song = AudioClip::LoadFile(folder_ + "/paced_song.json", "paced_song" + suffix, error);
    ASSERT_TRUE(song) << error;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::shared_ptr<AudioClip> click = AudioClip::LoadFile(folder_ + "/paced_click.json", "paced_click" + suffix, error);
    ASSERT_TRUE(click) << error;
    // Watched, not waited for: a wait would let the worker run flat out.
    const auto deadline = t0 + std::chrono::seconds(30);
    while (!click->ready() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(click->ready());
    EXPECT_FALSE(song->ready()) << "the sound waited for the song";
    while (!song->ready() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(song->ready());
    // A quarter of a core: four times the flat-out time; at least twice it on any machine.
    EXPECT_GE(Clock::now() - t0, 2 * flatOut);
    EXPECT_EQ(song->samples(), direct.frames());
}

// A WAV file: `format` 1 (integer) or 3 (float), or 0xFFFE naming `subformat`.
std::vector<unsigned char> Wav(int format, int channels, int rate, int bits, std::vector<unsigned char> data,
                               int subformat = 0) {
    std::vector<unsigned char> w;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back((v >> (8 * i)) & 0xFF); };
    auto u16 = [&](uint32_t v) { for (int i = 0; i < 2; ++i) w.push_back((v >> (8 * i)) & 0xFF); };
    const int fmtSize = format == 0xFFFE ? 40 : 16;
    w.insert(w.end(), {'R', 'I', 'F', 'F'});
    u32(uint32_t(4 + 8 + fmtSize + 8 + data.size()));
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(uint32_t(fmtSize));
    u16(uint32_t(format));
    u16(uint32_t(channels));
    u32(uint32_t(rate));
    u32(uint32_t(rate * channels * bits / 8));
    u16(uint32_t(channels * bits / 8));
    u16(uint32_t(bits));
    if (format == 0xFFFE) {
        u16(22);
        u16(uint32_t(bits));
        u32(0);
        // The sub-format GUID: the format code, then the tail every WAVE sub-format shares.
        u16(uint32_t(subformat));
        w.insert(w.end(), {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    }
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    u32(uint32_t(data.size()));
    w.insert(w.end(), data.begin(), data.end());
    return w;
}

std::vector<unsigned char> Floats(std::initializer_list<float> values) {
    std::vector<unsigned char> out(values.size() * 4);
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

TEST(WavTest, IntegerAndFloatSamplesDecodeToTheirValues) {
    struct Case {
        std::vector<unsigned char> file;
        int channels, rate;
        std::vector<float> samples;
    } cases[] = {
        {Wav(1, 1, 22050, 16, {0x00, 0x00, 0x00, 0x40, 0x00, 0x80}), 1, 22050, {0, 0.5f, -1}},
        {Wav(1, 2, 44100, 24, {0x00, 0x00, 0x40, 0x00, 0x00, 0x80}), 2, 44100, {0.5f, -1}},
        {Wav(1, 1, 8000, 8, {128, 192, 0}), 1, 8000, {0, 0.5f, -1}},
        {Wav(1, 1, 48000, 32, {0x00, 0x00, 0x00, 0xC0}), 1, 48000, {-0.5f}},
        {Wav(3, 2, 48000, 32, Floats({0.25f, -0.75f})), 2, 48000, {0.25f, -0.75f}},
        {Wav(0xFFFE, 1, 48000, 16, {0x00, 0x20}, 1), 1, 48000, {0.25f}},
    };
    for (const Case& c : cases) {
        Pcm pcm;
        std::string error;
        ASSERT_TRUE(AudioClip::DecodeWav(c.file.data(), c.file.size(), pcm, error)) << error;
        EXPECT_EQ(pcm.channels, c.channels);
        EXPECT_EQ(pcm.frequency, c.rate);
        // SDL's converter is exact to the last bit of a 24-bit sample.
        ASSERT_EQ(pcm.samples.size(), c.samples.size());
        for (size_t i = 0; i < c.samples.size(); ++i) EXPECT_NEAR(pcm.samples[i], c.samples[i], 0x1p-23f) << i;
    }
}

TEST(WavTest, ABrokenOrUnsupportedFileIsRefusedWithTheReason) {
    auto truncated = Wav(1, 1, 48000, 16, {1, 2, 3, 4});
    truncated.resize(truncated.size() - 2);
    auto riff = Wav(1, 1, 48000, 16, {1, 2});
    riff[3] = 'X';
    auto noData = Wav(1, 1, 48000, 16, {});
    noData.resize(noData.size() - 8);
    struct Case {
        std::vector<unsigned char> file;
        std::string error;
    } cases[] = {
        // What SDL's reader finds wrong, in its words.
        {riff, "not a readable WAV file: Could not find RIFF or WAVE identifiers (not a Waveform file)"},
        {truncated, "not a readable WAV file: Could not read data of WAVE data chunk"},
        {noData, "not a readable WAV file: Missing data chunk in WAVE file"},
        {Wav(2, 1, 48000, 4, {0, 0}), "not a readable WAV file: Invalid block alignment"},
        {Wav(1, 1, 0, 16, {0, 0}), "not a readable WAV file: Invalid sample rate"},
        {Wav(1, 1, 48000, 16, {0}), "not a readable WAV file: Truncated data chunk in WAVE file"},
        // What a clip cannot be.
        {Wav(1, 3, 48000, 16, {0, 0, 0, 0, 0, 0}), "3 channels: clips are mono or stereo"},
        {Wav(1, 1, 500, 16, {0, 0}), "sample rate 500 is outside 1000 to 384000"},
        {Wav(1, 1, 48000, 16, {}), "no samples"},
    };
    for (const Case& c : cases) {
        Pcm pcm;
        std::string error;
        EXPECT_FALSE(AudioClip::DecodeWav(c.file.data(), c.file.size(), pcm, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(AudioTest, SceneDataNamesClipsGroupsAndTheMixer) {
    AudioSource* s = Source("Switch", nullptr);
    std::string error;
    ASSERT_TRUE(Registry::SetField(*s, "clip", "click", error)) << error;
    EXPECT_EQ(s->clip()->name(), "click");
    ASSERT_TRUE(Registry::SetField(*s, "outputAudioMixerGroup", "Sfx", error)) << error;
    EXPECT_EQ(s->outputAudioMixerGroup()->name, "Sfx");
    EXPECT_FALSE(Registry::SetField(*s, "outputAudioMixerGroup", "Drums", error));
    EXPECT_THAT(error, HasSubstr("no audio mixer group \"Drums\""));
    ASSERT_TRUE(Registry::Invoke(*s, "Play", OpArg{}, error)) << error;
    EXPECT_TRUE(s->isPlaying());
    EXPECT_EQ(Assets::Load<AudioMixer>("MainMixer"), AudioMixer::Main());
}

TEST(AudioScenarioTest, SoundsAppearInTheScenarioReport) {
    Log::SetStderr(false);
    SceneManager::Reset();
    nlohmann::json report;
    const int code = Scenario::Run(nlohmann::json::parse(R"({"steps": [{"frames": 3},
                                       {"expect": {"event": "sound", "count": 1}}]})"),
                                   report, {}, [](Engine&) {
                                       SceneManager::SetBuildList({"Jukebox"});
                                       SceneManager::RegisterBuilder("Jukebox", [](Scene&) {
                                           GameObject* go = World::Get().Create("Jukebox");
                                           go->SetActive(false);
                                           auto* s = go->AddComponent<AudioSource>();
                                           s->setClip(AudioClip::Load("chime"));
                                           s->setPlayOnAwake(true);
                                           go->SetActive(true);
                                       });
                                   });
    Log::SetStderr(true);
    EXPECT_EQ(code, 0) << report.dump(2);
    bool found = false;
    for (auto& e : report["events"])
        found |= e["kind"] == "sound" && e["data"] == nlohmann::json{{"clip", "chime"}, {"object", "Jukebox"}, {"oneShot", false}};
    EXPECT_TRUE(found) << report.dump(2);
}

// ---- threads and allocations ---------------------------------------------------------------

TEST_F(AudioTest, TheDeviceThreadMixesWhileTheFrameThreadPlays) {
    DriveByHand();
    std::atomic<bool> done{false};
    std::thread device([&] {
        std::vector<float> out(2 * 256);
        while (!done) {
            audio().Mix(out.data(), 256);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    auto clip = Ramp(2000);
    std::vector<float> bins(64);
    for (int i = 0; i < 300; ++i) {
        AudioSource* s = Source("Toy", clip);
        s->Play();
        s->PlayOneShot(clip, 0.5f);
        s->setVolume(0.5f);
        s->GetSpectrumData(bins, 1, FFTWindow::Hanning);
        if (i % 3 == 0) s->Stop();
        if (i % 2 == 0) Destroy(s->gameObject());
        frame();
    }
    done = true;
    device.join();
    for (AudioSource* s : world().FindObjectsOfType<AudioSource>()) s->Stop();
    Mix(AudioSystem::kFadeFrames);
    EXPECT_EQ(audio().activeVoices(), 0);
}

TEST_F(AudioTest, ASteadyFrameWithMusicAndASpectrumAllocatesNothing) {
    AudioSource* s = Source("Speaker", Tone(440, 0.5f, 1.0));
    s->setLoop(true);
    s->Play();
    std::vector<float> bins(512);
    s->GetSpectrumData(bins, 0, FFTWindow::Blackman);
    frame(10);
    tc::testing::StartCountingAllocations();
    for (int i = 0; i < 60; ++i) {
        s->setVolume(0.5f + 0.005f * float(i));
        s->GetSpectrumData(bins, 0, FFTWindow::Blackman);
        frame();
    }
    EXPECT_EQ(tc::testing::StopCountingAllocations(), 0u);
    EXPECT_GT(bins[9], 0.1f);  // 440 Hz is bin 9.4
}

}  // namespace
