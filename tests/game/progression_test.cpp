// Coins and experience: the level table through real frames, persistence (with the
// restart after a level-up), the wallet's change operations and both balance formats.
#include "frame/keys.h"
#include "platform/core/events.h"
#include "platform/core/recorded_event.h"
#include "progression/coin_data.h"
#include "progression/coin_datas.h"
#include "progression/coin_format.h"
#include "support/engine_fixture.h"

#include <climits>

using namespace tc;
using namespace tc::game;
using tc::testing::EngineTest;

namespace {

int countEvents(std::string_view kind, const std::string& field, const nlohmann::json& value) {
    int n = 0;
    for (auto& e : Events::All()) n += e.kind == kind && e.data.value(field, nlohmann::json()) == value;
    return n;
}

class ExperienceTest : public EngineTest {
protected:
    // "Coin XP" with its slider, level text, emitter and sound, and "New Cube Unlocked".
    CoinDatas* build() {
        GameObject* unlocked = world().Create("New Cube Unlocked");
        unlocked->AddComponent<Animator>()->AddState("cubunlocked", std::make_shared<AnimationClip>("cubunlocked", 1));
        GameObject* xp = world().Create("Coin XP");
        auto* cd = xp->AddComponent<CoinDatas>();
        cd->asa = xp->AddComponent<AudioSource>();
        cd->ac = AudioClip::Load("level_up");
        cd->ac2 = AudioClip::Load("unlock");
        cd->xpProgress = world().Create("Bar", nullptr, xp->transform())->AddComponent<Slider>();
        cd->lvlText = world().Create("Level", nullptr, xp->transform())->AddComponent<Text>();
        GameObject* emitter = world().Create("Burst", nullptr, xp->transform());
        emitter->AddComponent<RectTransform>();
        cd->ps = emitter->AddComponent<UIParticleSystem>();
        return cd;
    }
    // Earns exactly what the current level needs, and lets the controller see it.
    void levelUp(CoinDatas* cd) {
        cd->expValue += cd->expValueRequired - cd->expValue;
        frame();
    }
};

TEST_F(ExperienceTest, TheFirstFrameIsASilentLevelOneAndTheTableHolds) {
    CoinDatas* cd = build();
    frame();
    EXPECT_EQ(cd->lvlValue, 1);
    EXPECT_EQ(cd->expValueRequired, 100);
    EXPECT_EQ(PlayerPrefs::GetInt(keys::kLevel), 1);
    EXPECT_EQ(PlayerPrefs::GetInt(keys::kRequired), 100);
    EXPECT_FALSE(PlayerPrefs::HasKey(keys::kExperience));
    EXPECT_EQ(Events::Count("sound"), 0);

    // Requirement after leaving levels 1..12; unlock effects on reaching 5 and 10.
    const int want[] = {120, 150, 150, 150, 200, 250, 250, 250, 250, 250, 250, 250};
    for (int leaving = 1; leaving <= 12; ++leaving) {
        levelUp(cd);
        EXPECT_EQ(cd->lvlValue, leaving + 1);
        EXPECT_EQ(cd->expValueRequired, want[leaving - 1]) << "leaving level " << leaving;
        EXPECT_EQ(cd->xpProgress->maxValue(), float(want[leaving - 1]));
    }
    EXPECT_EQ(cd->lvlText->text, "13");
    EXPECT_EQ(countEvents("sound", "clip", "level_up"), 12);
    EXPECT_EQ(countEvents("sound", "clip", "unlock"), 2);
    EXPECT_EQ(countEvents("animator", "state", "cubunlocked"), 2);
    EXPECT_EQ(PlayerPrefs::GetInt(keys::kRequired), 250);

    for (int level = 13; level < 60; ++level) levelUp(cd);
    EXPECT_EQ(cd->lvlValue, 60);
    EXPECT_EQ(countEvents("sound", "clip", "unlock"), 11);  // 5, 10, ... 55; not 60
}

TEST_F(ExperienceTest, OneLevelPerFrameAndTheBurstLastsTwoSeconds) {
    CoinDatas* cd = build();
    frame();
    cd->expValue = 99;
    frame();
    cd->expValue += 2;  // one point too many: a single level, the extra point is lost
    frame();
    EXPECT_EQ(cd->lvlValue, 2);
    EXPECT_EQ(cd->expValue, 0);
    EXPECT_FLOAT_EQ(cd->ps->Lifetime, 2);
    engine().RunSeconds(1.9);
    EXPECT_FLOAT_EQ(cd->ps->Lifetime, 2);
    EXPECT_GT(cd->ps->liveParticles(), 0);
    engine().RunSeconds(0.2);
    EXPECT_FLOAT_EQ(cd->ps->Lifetime, 0);
    frame();
    EXPECT_EQ(cd->ps->liveParticles(), 0);
}

// A rate far beyond the pool (2147483647 a second, as data may give it) fills the pool and
// the frame ends; the emitter once took the time away a step at a time for ever.
TEST_F(ExperienceTest, AHugeEmissionRateFillsThePoolAndTheFrameEnds) {
    GameObject* emitter = world().Create("Burst");
    emitter->AddComponent<RectTransform>();
    auto* ps = emitter->AddComponent<UIParticleSystem>();
    ps->EmissionsPerSecond = 2147483647.0f;
    ps->Lifetime = 1;
    ps->Looping = true;
    ps->Play();
    frame(3);
    EXPECT_EQ(size_t(ps->liveParticles()), ps->ParticlePool.size());
}

TEST_F(ExperienceTest, ProgressSurvivesARestartButNotTheOldLevelsPoints) {
    CoinDatas* cd = build();
    frame();
    cd->expValue = 60;
    frame();
    EXPECT_EQ(PlayerPrefs::GetInt(keys::kExperience), 60);

    // A reload of the scene (the controller is rebuilt from the store).
    SceneManager::SetBuildList({"Play"});
    SceneManager::RegisterBuilder("Play", [this](Scene&) { build(); });
    SceneManager::LoadScene("Play");
    frame();
    cd = world().FindObjectOfType<CoinDatas>();
    frame();
    EXPECT_EQ(cd->lvlValue, 1);
    EXPECT_EQ(cd->expValue, 60);

    // 149 of 150 at level 3, then the level-up; a restart must not hand the 149 to level 4.
    cd->expValue = 99;
    frame();
    cd->expValue = 100;
    frame();
    cd->expValue = 120;
    frame();
    cd->expValue = 149;
    frame();
    cd->expValue = 150;
    frame();
    EXPECT_EQ(cd->lvlValue, 4);
    EXPECT_EQ(PlayerPrefs::GetInt(keys::kExperience), 0);

    engine_.reset();  // quit: committed to disk
    engine_ = std::make_unique<Engine>(EngineOptions{folder_, false});
    cd = build();
    frame();
    EXPECT_EQ(cd->lvlValue, 4);
    EXPECT_EQ(cd->expValue, 0);
    EXPECT_EQ(cd->expValueRequired, 150);
}

TEST_F(EngineTest, WalletChangesStartFromTheStoredBalance) {
    PlayerPrefs::SetInt("Coins", 100);
    GameObject* w = world().Create("Wallet");
    auto* wallet = w->AddComponent<CoinData>();
    wallet->TotalCoinText = world().Create("Text")->AddComponent<Text>();
    wallet->buyClip = AudioClip::Load("buy");
    wallet->errorClip = AudioClip::Load("error");
    w->AddComponent<AudioSource>();
    frame();
    EXPECT_EQ(wallet->TotalCoinText->text, "100");

    PlayerPrefs::SetInt("Coins", 1500);  // a shop changed the balance meanwhile
    wallet->SetCoin(-200);
    EXPECT_EQ(wallet->GetCoin(), 1300);
    EXPECT_EQ(PlayerPrefs::GetInt("Coins"), 1300);
    EXPECT_EQ(wallet->TotalCoinText->text, "1,300");
    wallet->ChangeCoin(-2000);
    EXPECT_EQ(wallet->TotalCoinText->text, "-700");  // no lower bound

    PlayerPrefs::SetInt("Coins", INT_MAX - 1);
    wallet->SetCoin(10);  // stays the highest balance rather than turning negative
    EXPECT_EQ(PlayerPrefs::GetInt("Coins"), INT_MAX);

    wallet->PlayAudio(0);
    wallet->PlayAudio(1);
    wallet->PlayAudio(-1);
    EXPECT_EQ(countEvents("sound", "clip", "buy"), 1);
    EXPECT_EQ(countEvents("sound", "clip", "error"), 2);
}

TEST(CoinFormat, GroupedAndSuffixed) {
    struct Case {
        int32_t value;
        const char* grouped;
        const char* suffixed;
    } cases[] = {
        {0, "0", "0 C"},
        {7, "7", "7 C"},
        {999, "999", "999 C"},
        {1000, "1,000", "1000 C"},
        {12345, "12,345", "12345 C"},
        {1234567, "1,234,567", "1234567 C"},
        {-1234, "-1,234", "-1234 C"},
        {INT_MIN, "-2,147,483,648", "-2147483648 C"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(coins::Grouped(c.value, ","), c.grouped);
        EXPECT_EQ(coins::Suffixed(c.value), c.suffixed);
    }
    EXPECT_EQ(coins::Grouped(1234567, coins::GroupSeparatorOf("de-DE")), "1.234.567");
    EXPECT_EQ(coins::GroupSeparatorOf("en-US"), ",");
    EXPECT_EQ(coins::GroupSeparatorOf(""), ",");
    EXPECT_EQ(coins::GroupSeparatorOf("de-CH"), "\u2019");
}

}  // namespace
