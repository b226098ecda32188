// The reward components: the daily calendar's streak rules, one claim per day, the
// timed rewards' periods, both across a restart and with a clock that moves backwards,
// the panels they draw, and their reward records in scene data.
#include "platform/core/log.h"
#include "platform/prefs/player_prefs.h"
#include "platform/scene/scene_data.h"
#include "platform/services/reward_calendar.h"
#include "platform/services/timed_rewards.h"
#include "support/engine_fixture.h"

#include <cstring>

using namespace tc;

namespace {

// A moment in December 2026, noon unless told otherwise. The result is dereferenced without a
// check, so the parts must form a real date and time.
DateTime At(int day, int hour = 12, int minute = 0) { return *DateTime::FromParts(2026, 12, day, hour, minute); }

// Runs each test on a fake clock that starts at 09:00 on the 10th and moves only when a test sets
// or advances it, so the countdown texts can be compared exactly.
class RewardsTest : public tc::testing::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Clock::SetFake(At(10, 9));
    }
    void TearDown() override {
        Clock::ClearFake();
        EngineTest::TearDown();
    }
    // A calendar with its panel, shown once it is filled in (as a scene shows it); claims
    // are counted by day.
    DailyRewards* calendar() {
        GameObject* panel = world().Create("Calendar");
        // Inactive while the lists and references are filled, so the component is not shown half
        // wired; SetActive(true) comes last.
        panel->SetActive(false);
        auto* c = panel->AddComponent<DailyRewards>();
        // Entry d - 1 of each list belongs to day d, and day d pays d * 10 coins, so day 1 pays 10
        // and day 7 pays 70.
        for (int d = 1; d <= DailyRewards::kDays; ++d) {
            c->rewards.push_back({"Coins", d * 10});
            GameObject* cell = world().Create("Day", nullptr, panel->transform());
            c->dayImages.emplace_back(cell->AddComponent<Image>());
            c->dayTexts.emplace_back(world().Create("Text", nullptr, cell->transform())->AddComponent<Text>());
        }
        c->claimButton = world().Create("Claim", nullptr, panel->transform())->AddComponent<Button>();
        c->timerText = world().Create("Timer", nullptr, panel->transform())->AddComponent<Text>();
        // The event carries the day as a float, so it is turned back into an int for comparison.
        c->onClaimPrize.AddListener([this](float day) { days_.push_back(int(day)); });
        panel->SetActive(true);
        return c;
    }
    static constexpr Color kClaimGreen{0.24f, 0.75f, 0.48f, 1};
    static Color look(const Ref<Button>& b) { return b->GetComponent<Image>()->color; }
    TimedRewards* timed() {
        GameObject* panel = world().Create("Gifts");
        panel->SetActive(false);
        auto* t = panel->AddComponent<TimedRewards>();
        // Rewards 0 and 1 wait one minute and one hour and pay half their period in coins, 30 and
        // 1800, so the two cannot be mistaken for each other.
        for (int32_t period : {60, 3600}) {
            TimedReward r;
            r.unit = "Coins";
            r.reward = period / 2;
            r.period = period;
            t->rewards.push_back(r);
            GameObject* claim = world().Create("Claim", nullptr, panel->transform());
            // The colour is set before the panel is shown, so a test can check that a greyed
            // button later gets its own colour back.
            claim->AddComponent<Image>()->color = kClaimGreen;
            t->claimButtons.emplace_back(claim->AddComponent<Button>());
            t->timerTexts.emplace_back(world().Create("Timer", nullptr, panel->transform())->AddComponent<Text>());
        }
        t->onClaimPrize.AddListener([this](float index) { claims_.push_back(int(index)); });
        panel->SetActive(true);
        return t;
    }
    // Quit and start again on the same store; what was claimed before is forgotten here.
    void restart() {
        days_.clear();
        claims_.clear();
        // The old engine is destroyed before the new one is built; a plain assignment would build
        // the second while the first still lived on the same folder. Pointers from calendar() or
        // timed() are invalid afterwards, so tests call those again.
        engine_.reset();
        engine_ = std::make_unique<Engine>(EngineOptions{folder_, false});
    }
    std::vector<int> days_;
    std::vector<int> claims_;
};

TEST(DailyRewardsState, StreakRules) {
    // Three inputs, then the three expected results. For example, day 3 claimed on the 10th and
    // asked on the 11th gives day 4, claimable, with 3 days shown as claimed.
    struct Case {
        const char* what;
        int lastDay;
        std::optional<DateTime> last;
        DateTime now;
        int day;
        bool claimable;
        int claimed;
    } cases[] = {
        {"never claimed", 0, std::nullopt, At(10), 1, true, 0},
        {"claimed earlier today", 3, At(10, 0, 5), At(10, 23, 59), 4, false, 3},
        {"the next day, just after midnight", 3, At(10, 23, 59), At(11, 0, 0), 4, true, 3},
        {"the day after day 7 starts a new week", 7, At(10), At(11), 1, true, 0},
        {"a missed day restarts the streak", 5, At(10), At(12), 1, true, 0},
        {"clock moved back before the last claim", 4, At(10), At(8), 5, false, 4},
        {"a stored day that is no day", 9, At(10), At(11), 1, true, 0},
    };
    for (const Case& c : cases) {
        DailyRewards::State s = DailyRewards::StateAt(c.lastDay, c.last, c.now);
        EXPECT_EQ(s.day, c.day) << c.what;
        EXPECT_EQ(s.claimable, c.claimable) << c.what;
        EXPECT_EQ(s.claimed, c.claimed) << c.what;
        // Only rows that cannot be claimed have a next time to check, and those rows all have a
        // last claim to dereference. The time is the midnight after that claim, even when the
        // clock now stands before it.
        if (!c.claimable) {
            EXPECT_EQ(s.nextClaimAt, c.last->Date().AddSeconds(86'400)) << c.what;
        }
    }
}

TEST_F(RewardsTest, TheCalendarPaysOncePerDayInOrderAndSurvivesARestart) {
    DailyRewards* c = calendar();
    frame();
    EXPECT_TRUE(c->claimButton->interactable);
    EXPECT_EQ(c->dayTexts[0]->text, "Day 1\n10 Coins");
    EXPECT_EQ(c->dayImages[0]->color, c->claimableColor);
    EXPECT_EQ(c->dayImages[1]->color, c->lockedColor);
    EXPECT_EQ(c->timerText->text, c->readyText);

    c->Claim();
    c->Claim();  // the same day: nothing
    frame();
    EXPECT_EQ(days_, std::vector<int>{1});
    EXPECT_EQ(PlayerPrefs::GetInt(DailyRewards::kDayKey), 1);
    // Month comes first: this is the fake clock's 10 December at 09:00.
    EXPECT_EQ(PlayerPrefs::GetString(DailyRewards::kLastClaimKey), "12/10/2026 09:00:00");
    EXPECT_FALSE(c->claimButton->interactable);
    EXPECT_EQ(c->dayImages[0]->color, c->claimedColor);
    EXPECT_EQ(c->dayImages[1]->color, c->lockedColor);
    EXPECT_EQ(c->timerText->text, "Next reward in 15:00:00");  // to the next universal midnight
    EXPECT_EQ(c->GetReward(7), (RewardRecord{"Coins", 70}));
    // A day past the list gives an empty record and a log line instead of an out-of-range access.
    EXPECT_EQ(c->GetReward(8), RewardRecord{});
    EXPECT_TRUE(Log::Contains("The daily-reward calendar has no reward for day 8 (it lists 7)"));

    // A restart keeps the streak; the clock moved back a week grants nothing early.
    restart();
    // From noon on the 3rd to midnight starting the 11th is seven and a half days, shown as 180
    // hours because the text does not split off days.
    Clock::SetFake(At(3));
    c = calendar();
    frame();
    c->Claim();
    EXPECT_TRUE(days_.empty());
    EXPECT_FALSE(c->claimButton->interactable);
    EXPECT_EQ(c->timerText->text, "Next reward in 180:00:00");
    Clock::SetFake(At(11, 0, 0));
    frame();
    EXPECT_TRUE(c->claimButton->interactable);
    c->Claim();
    EXPECT_EQ(days_, std::vector<int>{2});

    // A whole day missed: the streak starts again at day 1.
    Clock::SetFake(At(13));
    // Claimed without a frame in between, so Claim has to judge by the clock itself and not by
    // what the panel last drew. Day 2 was claimed on the 11th and the 12th was missed.
    c->Claim();
    EXPECT_EQ(days_, (std::vector<int>{2, 1}));
}

TEST_F(RewardsTest, AnUnreadableLastClaimIsReportedAndRestartsTheStreak) {
    // A stored day 4 would normally lead to day 5, but without a readable date the streak cannot
    // be proved, so the claim pays day 1.
    PlayerPrefs::SetInt(DailyRewards::kDayKey, 4);
    PlayerPrefs::SetString(DailyRewards::kLastClaimKey, "yesterday");
    DailyRewards* c = calendar();
    frame();
    EXPECT_TRUE(Log::Contains("The daily-reward calendar cannot read its last claim \"yesterday\" (key "
                              "\"DailyRewardsLastClaim\"); the streak starts again"));
    c->Claim();
    EXPECT_EQ(days_, std::vector<int>{1});
}

TEST_F(RewardsTest, TimedRewardsWaitForTheirOwnPeriodWhateverTheClockDoes) {
    TimedRewards* t = timed();
    frame();
    EXPECT_TRUE(t->claimButtons[0]->interactable);
    t->Claim(0);
    t->Claim(0);
    t->Claim(1);
    frame();
    EXPECT_EQ(claims_, (std::vector<int>{0, 1}));
    EXPECT_FALSE(t->claimButtons[0]->interactable);
    EXPECT_EQ(look(t->claimButtons[0]), kGreyedControl) << "a button that does nothing must not look ready";
    EXPECT_EQ(t->timerTexts[0]->text, "00:01:00");
    EXPECT_EQ(t->timerTexts[1]->text, "01:00:00");
    EXPECT_EQ(PlayerPrefs::GetString("TimedRewardsLastClaim1"), "12/10/2026 09:00:00");

    Clock::Advance(59);
    frame();
    // One second early, so this claim must do nothing; the list of claims checked further down
    // shows that it left no entry.
    t->Claim(0);
    EXPECT_EQ(t->timerTexts[0]->text, "00:00:01");
    // Exactly 60 seconds after the claim the reward is ready; the period's end itself counts as
    // over.
    Clock::Advance(1);
    frame();
    EXPECT_EQ(t->timerTexts[0]->text, t->readyText);
    EXPECT_EQ(look(t->claimButtons[0]), kClaimGreen);
    EXPECT_EQ(look(t->claimButtons[1]), kGreyedControl);
    t->Claim(0);
    EXPECT_EQ(claims_, (std::vector<int>{0, 1, 0}));

    // Back two hours and a restart: the wait still runs to last claim + period.
    restart();
    // The clock goes from 09:01 to 07:01. Reward 1 is due at 10:00, which leaves 02:59:00, and
    // reward 0, claimed again at 09:01, is due at 09:02, which leaves 7260 seconds.
    Clock::Advance(-7200);
    t = timed();
    frame();
    t->Claim(0);
    t->Claim(1);
    EXPECT_TRUE(claims_.empty());
    EXPECT_EQ(t->timerTexts[1]->text, "02:59:00");
    EXPECT_EQ(t->SecondsLeft(0, Clock::UtcNow()), 7260);

    t->Claim(2);
    EXPECT_TRUE(Log::Contains("The timed rewards have no reward 2 to claim (they list 2)"));
    EXPECT_EQ(t->GetReward(1), (RewardRecord{"Coins", 1800}));
}

TEST_F(RewardsTest, RewardRecordsInSceneData) {
    // The second daily reward has no unit, which is allowed and reads as empty text. The table
    // below breaks this same text one piece at a time.
    const std::string good = R"({"objects": [{"name": "Gifts", "components": [
        {"DailyRewards": {"rewards": [{"unit": "Coins", "reward": 100}, {"reward": 5}]}},
        {"TimedRewards": {"rewards": [{"unit": "Gems", "reward": 2, "period": 90}]}}]}]})";
    std::vector<std::string> errors;
    auto plan = scenedata::PlanScene(good, "scenes/Gifts.json", errors);
    // Stops the test when planning fails, since the plan is dereferenced next, and prints the
    // collected errors.
    ASSERT_TRUE(plan) << ::testing::PrintToString(errors);
    scenedata::BuildScene(*plan, nullptr);
    GameObject* g = world().Find("Gifts");
    EXPECT_EQ(g->GetComponent<DailyRewards>()->rewards, (std::vector<RewardRecord>{{"Coins", 100}, {"", 5}}));
    const TimedReward& r = g->GetComponent<TimedRewards>()->rewards.at(0);
    EXPECT_EQ(r.unit, "Gems");
    EXPECT_EQ(r.reward, 2);
    EXPECT_EQ(r.period, 90);

    // Each row replaces one piece of the good text and names a part of the error it must cause: an
    // unknown key, a fraction, a period of 0, a missing period, and a number where a record
    // belongs.
    struct Bad {
        const char* from;
        const char* to;
        const char* error;
    } bad[] = {
        {R"("reward": 5)", R"("amount": 5)", "\"amount\" is not a key of a reward"},
        {R"("reward": 5)", R"("reward": 5.5)", "whole"},
        {R"("period": 90)", R"("period": 0)", "a timed reward's \"period\" is at least 1 second, not 0"},
        {R"(, "period": 90)", "", "a reward needs \"period\""},
        {R"({"reward": 5})", "7", "expected a reward"},
    };
    for (const Bad& b : bad) {
        std::string text = good;
        // If a piece is no longer found in the good text, replace throws for the position npos, so
        // a row cannot silently test the unchanged scene.
        text.replace(text.find(b.from), strlen(b.from), b.to);
        // Cleared for each row, so a message from an earlier row cannot satisfy this one.
        errors.clear();
        EXPECT_FALSE(scenedata::PlanScene(text, "scenes/Gifts.json", errors)) << b.to;
        std::string all;
        for (auto& e : errors) all += e + "\n";
        EXPECT_NE(all.find(b.error), std::string::npos) << all;
    }
}

}  // namespace
