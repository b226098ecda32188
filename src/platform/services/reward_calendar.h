// DailyRewards: the daily-reward calendar, a panel of seven days claimed one per day.
//
// One claim per universal-time day, days claimed in order 1 to 7 and then from 1 again.
// Missing a whole day restarts the streak at day 1. A clock that moves backwards never
// makes a claim possible early: a claim waits for the first day after the last claimed
// day, whatever the clock did meanwhile. The calendar keeps its own two keys in the
// preference store, so the streak survives a restart:
//   "DailyRewardsDay"        the day last claimed (1 to 7)
//   "DailyRewardsLastClaim"  when it was claimed, "MM/dd/yyyy HH:mm:ss" universal time
// A claim stores both keys, then runs onClaimPrize with the day number (1 to 7); the
// game asks GetReward(day) for what to pay.
//
// The panel: one image and one text per day (drawn in the claimed, claimable or locked
// colour, the text reading "Day N" and the reward), a claim button that is interactable
// only while a claim is possible, and a text that counts down to the next claim. It
// updates itself while active; the day state is worked out from the clock every frame,
// the texts change only when what they show changes.
//
// Scene data: type "DailyRewards", fields "rewards" ([{"unit": "Coins", "reward": 100},
// ... one per day]), "dayImages", "dayTexts", "claimButton", "timerText" (with
// "timerPrefix" and "readyText"), the three colours and "onClaimPrize"; operation
// "Claim" (for the claim button).
// Depends on core, ui, prefs and the universal clock.
#pragma once

#include "platform/core/gameobject.h"
#include "platform/device/clock.h"
#include "platform/scene/registry.h"
#include "platform/ui/widgets.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tc {

// What a reward pays: `reward` of `unit` ("Coins").
struct RewardRecord {
    std::string unit;
    int32_t reward = 0;
    bool operator==(const RewardRecord&) const = default;
};

// {"unit": "Coins", "reward": 100}: both keys optional, nothing else allowed.
template <>
struct CodecFor<RewardRecord> {
    static const Codec& get();
};

namespace detail {
// Reads the keys of a reward object; `extra` names one more whole-number key the caller
// handles (with `extraValue` and `extraRequired`), or is empty. For the reward codecs.
bool ReadRewardKeys(const nlohmann::json& in, RewardRecord* out, std::string_view extra, int32_t* extraValue,
                    bool extraRequired, FieldReader& r);
// Writes "HH:MM:SS" (hours not capped) for a non-negative number of seconds into `out`,
// reusing its storage; false when it already held exactly that.
bool WriteCountdown(std::string& out, std::string_view prefix, int64_t seconds);
}  // namespace detail

class DailyRewards : public Behaviour {
public:
    static constexpr int kDays = 7;
    static constexpr std::string_view kDayKey = "DailyRewardsDay";
    static constexpr std::string_view kLastClaimKey = "DailyRewardsLastClaim";

    std::vector<RewardRecord> rewards;  // day 1 first
    std::vector<Ref<Image>> dayImages;
    std::vector<Ref<Text>> dayTexts;
    Ref<Button> claimButton;
    Ref<Text> timerText;
    std::string timerPrefix = "Next reward in ";
    std::string readyText = "Your reward is ready!";
    Color claimedColor{0.55f, 0.85f, 0.55f, 1};
    Color claimableColor{1.0f, 0.82f, 0.3f, 1};
    Color lockedColor{0.6f, 0.6f, 0.65f, 1};
    // Run after each claim with the day claimed (a whole number, 1 to 7).
    UiEvent<float> onClaimPrize;

    // Where the calendar stands at a moment.
    struct State {
        int day = 1;             // the day the next claim grants
        bool claimable = true;   // whether that claim can be made now
        int claimed = 0;         // days of the running week shown as claimed (0 to 7)
        DateTime nextClaimAt;    // when the next claim becomes possible (if not now)
    };
    // The state for a last claim of `lastDay` at `lastClaim` (nullopt: never claimed).
    static State StateAt(int lastDay, std::optional<DateTime> lastClaim, DateTime now);

    // The calendar the game asks for rewards: the one awake most recently.
    static DailyRewards* Instance();
    // The reward of `day` (1 to 7); an empty reward, with an error, for any other day.
    RewardRecord GetReward(int day) const;
    State state() const { return StateAt(lastDay_, lastClaim_, Clock::UtcNow()); }
    // Claims today's reward if it can be claimed now; otherwise does nothing.
    void Claim();

    void Awake() override;
    void OnEnable() override;
    void Update() override;

private:
    TC_REGISTRY_ACCESS(DailyRewards);
    void load();
    void show(const State& s, DateTime now);

    int lastDay_ = 0;
    std::optional<DateTime> lastClaim_;
    // What the panel shows now, so that a frame changes only what changed.
    int shownDay_ = -1;
    bool shownClaimable_ = false;
    int shownClaimed_ = -1;
    int64_t shownSeconds_ = -1;
};

}  // namespace tc
