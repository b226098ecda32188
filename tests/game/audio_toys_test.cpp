// The speaker toy: the band folding, the smoothing and the maxima on known spectra, then
// speaker parts following a real test tone through the mixer's spectrum.
#include "platform/audio/audio_clip.h"
#include "platform/core/log.h"
#include "platform/scene/scene_data.h"
#include "support/engine_fixture.h"
#include "toys/audio_toys.h"

#include <cmath>
#include <numbers>

using namespace tc;
using namespace tc::game;
using tc::testing::EngineTest;
using ::testing::HasSubstr;

namespace {

constexpr int kFirstBin[8] = {0, 2, 6, 14, 30, 62, 126, 254};
constexpr float kDivisor[8] = {2, 6, 14, 30, 62, 126, 254, 512};

class AudioToysTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        GunAudio::ClearShared();
    }
    void TearDown() override {
        GunAudio::ClearShared();
        EngineTest::TearDown();
    }
    GunAudio* makeGun() { return world().Create("Speaker")->AddComponent<GunAudio>(); }
    void analyse(GunAudio* g) {
        g->MakeFrequencyBands();
        g->BandBuffer();
        g->CreateAudioBands();
    }
};

TEST_F(AudioToysTest, BinsFoldIntoEightBandsOverTheRunningBinCount) {
    GunAudio* g = makeGun();
    // Every bin 1: band b reads 15 * 2^b, band 7 (258 bins) its own sum.
    GunAudio::sampLes.fill(1);
    g->MakeFrequencyBands();
    for (int b = 0; b < 7; ++b) EXPECT_FLOAT_EQ(GunAudio::freqBand[size_t(b)], 15.0f * float(1 << b)) << b;
    EXPECT_FLOAT_EQ(GunAudio::freqBand[7], (255.0f + 512.0f) * 258 / 2 / 512 * 10);

    // One bin at the start of each band lands in that band alone, over its divisor.
    for (int b = 0; b < 8; ++b) {
        SCOPED_TRACE(b);
        GunAudio::sampLes.fill(0);
        int k = kFirstBin[b];
        GunAudio::sampLes[size_t(k)] = 0.5f;
        g->MakeFrequencyBands();
        for (int o = 0; o < 8; ++o)
            EXPECT_FLOAT_EQ(GunAudio::freqBand[size_t(o)], o == b ? 0.5f * float(k + 1) / kDivisor[b] * 10 : 0.0f);
    }
}

TEST_F(AudioToysTest, SmoothedBandsJumpUpFallAnEighthAFrameAndMaximaStay) {
    GunAudio* g = makeGun();
    // Nothing heard yet: the normalised values read 0, not 0 / 0.
    analyse(g);
    for (int b = 0; b < 8; ++b) {
        EXPECT_EQ(GunAudio::audioBand[size_t(b)], 0.0f);
        EXPECT_EQ(GunAudio::audioBandBuffer[size_t(b)], 0.0f);
    }

    // A loud frame in band 3, then silence.
    GunAudio::sampLes.fill(0);
    GunAudio::sampLes[14] = 16.0f / 15;  // band 3 = 16 / 15 * 15 / 30 * 10 = 16 / 3
    analyse(g);
    const float loud = GunAudio::freqBand[3];
    EXPECT_FLOAT_EQ(loud, 16.0f / 3);
    EXPECT_FLOAT_EQ(GunAudio::bandBuffer[3], loud);
    EXPECT_FLOAT_EQ(GunAudio::audioBand[3], 1);
    GunAudio::sampLes.fill(0);
    float expected = loud;
    for (int frame = 0; frame < 5; ++frame) {
        analyse(g);
        EXPECT_FLOAT_EQ(g->decrease(3), expected / 8);
        expected -= expected / 8;
        EXPECT_FLOAT_EQ(GunAudio::bandBuffer[3], expected);
        EXPECT_FLOAT_EQ(GunAudio::audioBandBuffer[3], expected / loud);
        EXPECT_EQ(GunAudio::freqBand[3], 0.0f);
        EXPECT_EQ(GunAudio::audioBand[3], 0.0f);
    }
    EXPECT_FLOAT_EQ(g->highest(3), loud);

    // Half as loud again: half of the kept maximum.
    GunAudio::sampLes[14] = 8.0f / 15;
    analyse(g);
    EXPECT_FLOAT_EQ(GunAudio::audioBand[3], 0.5f);
    EXPECT_FLOAT_EQ(g->highest(3), loud);
}

TEST_F(AudioToysTest, SpeakerPartsFollowATestTone) {
    // A looping sine centred on bin 20 (band 3): 20 * 48000 / 1024 = 937.5 Hz.
    std::vector<float> tone(48000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * float(std::sin(2 * std::numbers::pi * 937.5 * double(i) / 48000));
    GameObject* speaker = world().Create("Speaker");
    auto* source = speaker->AddComponent<AudioSource>();
    source->setClip(AudioClip::Create("tone", 48000, 1, tone));
    source->setLoop(true);
    speaker->AddComponent<GunAudio>();
    auto part = [&](int band, bool smoothed) {
        GameObject* p = world().Create("Part", nullptr, speaker->transform());
        auto* s = p->AddComponent<ParamSpeaker>();
        s->band = band;
        s->startScale = 1;
        s->scaleMultiplier = 0.5f;
        s->useBuffer = smoothed;
        return p->transform();
    };
    Transform* raw3 = part(3, false);
    Transform* smooth3 = part(3, true);
    Transform* raw0 = part(0, false);
    frame();
    source->Play();
    frame(10);

    // The window spreads the tone over bins 18 to 22 (0.095, 0.595, 1, 0.595, 0.095 of
    // its amplitude); band 3 weighs each by its index + 1 over 30 bins, times 10.
    const float band3 = 10.0f / 30 * 0.5f * (0.095f * 19 + 0.595f * 20 + 21 + 0.595f * 22 + 0.095f * 23);
    EXPECT_NEAR(GunAudio::freqBand[3], band3, 0.05f * band3);
    EXPECT_GT(GunAudio::audioBand[3], 0.8f);
    EXPECT_LE(GunAudio::audioBand[3], 1.0f);
    EXPECT_NEAR(raw3->localScale().y, 1 + 0.5f * GunAudio::freqBand[3], 1e-4f);
    EXPECT_NEAR(raw0->localScale().y, 1, 0.01f);
    // The height moves into the depth a frame later and the width a frame after that.
    Vector3 before = raw3->localScale();
    frame();
    EXPECT_FLOAT_EQ(raw3->localScale().x, before.z);
    EXPECT_FLOAT_EQ(raw3->localScale().z, before.y);

    // Silence: the raw part drops at once, the smoothed one by an eighth of the gap a frame.
    source->Stop();
    frame(3);
    EXPECT_NEAR(raw3->localScale().y, 1, 0.01f);
    float h = smooth3->localScale().y;
    EXPECT_GT(h, 1 + 0.5f * band3 * 0.5f);
    frame();
    EXPECT_NEAR(smooth3->localScale().y - 1, (h - 1) * 7 / 8, 1e-3f);
}

TEST_F(AudioToysTest, ABandOutsideTheEightIsRefusedByTheDataAndFollowsBandZeroInCode) {
    std::vector<std::string> errors;
    auto plan = scenedata::PlanScene(
        R"({"objects": [{"name": "Speaker", "children": [{"name": "Bar", "components": [{"ParamSpeaker": {"band": 8}}]}]}]})",
        "scenes/Test.json", errors);
    EXPECT_FALSE(plan);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "scenes/Test.json: Speaker/Bar: ParamSpeaker.band: 8 is outside 0 to 7");

    auto* s = world().Create("Bar")->AddComponent<ParamSpeaker>();
    s->band = -3;
    s->startScale = 2;
    s->scaleMultiplier = 1;
    GunAudio::freqBand[0] = 0.75f;
    frame(3);
    EXPECT_FLOAT_EQ(s->transform()->localScale().y, 2.75f);
    int warnings = 0;
    for (const LogLine& l : Log::Captured())
        if (l.level == LogLevel::Warning && l.text.find("ParamSpeaker") != std::string::npos) ++warnings;
    EXPECT_EQ(warnings, 1);
}

}  // namespace
