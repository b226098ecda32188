// TimedRewards: rewards that can be claimed again once their own period has passed.
//
// Each reward has a period in seconds; it can be claimed at once the first time, then
// again when its period has passed since its last claim. A clock that moves backwards
// never makes a claim possible early: the wait always runs to last claim + period. The
// last claims live in the preference store under keys of this component's own,
// "TimedRewardsLastClaim" + index ("MM/dd/yyyy HH:mm:ss", universal time), so they
// survive a restart. A claim stores its time, then runs onClaimPrize with the reward's
// index; the game asks GetReward(index) for what to pay.
//
// The panel: per reward a claim button (interactable only while that reward can be
// claimed, bound to Claim with the reward's index), a text that counts down to the next
// claim ("01:59:59", or readyText), and a text naming the reward ("25 Coins"). Texts
// change only when the second they show changes.
//
// Scene data: type "TimedRewards", fields "rewards" ([{"unit": "Coins", "reward": 25,
// "period": 3600}, ...]), "claimButtons", "timerTexts", "rewardTexts", "readyText" and
// "onClaimPrize"; operation "Claim" (index). Depends on the reward record of
// reward_calendar.h, core, ui, prefs and the universal clock.
#pragma once

#include "platform/services/reward_calendar.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tc {

// A reward paid again every `period` seconds.
struct TimedReward : RewardRecord {
    int32_t period = 0;
};

// {"unit": "Coins", "reward": 25, "period": 3600}; "period" required, at least 1.
template <>
struct CodecFor<TimedReward> {
    static const Codec& get();
};

class TimedRewards : public Behaviour {
public:
    static constexpr std::string_view kLastClaimKey = "TimedRewardsLastClaim";

    std::vector<TimedReward> rewards;
    std::vector<Ref<Button>> claimButtons;
    std::vector<Ref<Text>> timerTexts;
    std::vector<Ref<Text>> rewardTexts;
    std::string readyText = "Ready!";
    // Run after each claim with the reward's index (a whole number).
    UiEvent<float> onClaimPrize;

    // The component the game asks for rewards: the one awake most recently.
    static TimedRewards* Instance();
    // The reward with that index; an empty reward, with an error, for any other index.
    RewardRecord GetReward(int index) const;
    // Whole seconds until reward `index` can be claimed (0: it can be now).
    int64_t SecondsLeft(int index, DateTime now) const;
    bool CanClaim(int index) const { return index >= 0 && index < int(rewards.size()) && SecondsLeft(index, Clock::UtcNow()) == 0; }
    // Claims reward `index` if it can be claimed now; otherwise does nothing.
    void Claim(int index);

    void Awake() override;
    void OnEnable() override;
    void Update() override;

private:
    TC_REGISTRY_ACCESS(TimedRewards);
    void load();
    void show(DateTime now);

    std::vector<std::optional<DateTime>> last_;  // per reward: its last claim
    std::vector<int64_t> shown_;                 // per reward: the seconds its text shows
    std::vector<Color> buttonColours_;           // per claim button: its tint when it can be used
};

}  // namespace tc
