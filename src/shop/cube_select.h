// CubeSelect: the cube shop. Shows one cube at a time (its preview, name, price and level
// requirement), steps to the next or previous cube, buys a locked cube with coins and
// starts the play scene with a playable cube. The same behaviour serves the first scene
// and the background scene with its buttons, and pays out the daily-reward calendar
// (coins, and on the seventh day cube 1) and the timed rewards.
//
// The store holds everything that lasts: "Cube" + index = 3 for an owned cube, "CubeID"
// the current cube, "Coins" the balance, "Lvl Value" the player's level. The start and
// the per-frame rules test the scene's name: "HomeScene" shows the texts at start,
// "FirstScene" leaves the select button and the price alone, and neither "FirstScene"
// nor "BackgroundScene" runs the per-frame rules. The per-frame rules override what
// stepping showed, from the next frame on:
//   1. level 99 (a cube still to come): no buy, lock, select or open-by-level;
//   2. price 1 (a cube won otherwise): no buy, lock or open-by-level;
//   3. level requirement met: the select button instead of buy, lock and open.
// Mended faults:
//   - a cube whose level requirement is met shows the select button (rule 3), so
//     SelectCube plays it as it plays an owned cube (it used to play only the sound);
//   - the shop tells the truth about the cube on show, every frame and after every
//     step, buy and reward: owned or open by level, it shows only the select button; a
//     cube for sale shows its lock, price, buy button and "Buy or Required Lvl: " line; a
//     cube not for sale (price 1, or level 99) keeps its lock and says how to get it
//     instead ("Day 7 reward" for cube 1, "Reach level N", "Coming soon"). Rules 1 and 2
//     used to hide the lock of such a cube, so it showed nothing at all, and the seventh
//     daily reward only ever took locks away. The price and the level line sit under the
//     buy button and the lock in the scene data, so they hide with them.
// Depends on shop_common.h, the wallet, the reward components, audio, ui and scenes.
#pragma once

#include "platform/scene/registry.h"
#include "platform/services/reward_calendar.h"
#include "progression/coin_data.h"
#include "shop/shop_common.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tc::game {

class CubeSelect : public Behaviour {
public:
    static constexpr int32_t kComingSoonLevel = 99;
    static constexpr int32_t kSpecialPrice = 1;
    static constexpr int kDailyRewardCube = 1;  // the cube the seventh daily reward grants

    std::vector<TemplateRef> brimlets;      // the play-scene cubes: only their number is used
    std::vector<TemplateRef> brimletsPrev;  // previews, same order
    Ref<GameObject> nextButton;             // the select (play) button
    Ref<Transform> point;                   // where previews are created
    std::shared_ptr<AudioClip> arrowclicksound;
    std::shared_ptr<AudioClip> startsound;
    std::shared_ptr<AudioClip> buyingsound;
    std::shared_ptr<AudioClip> closesound;
    Ref<AudioSource> audioms;
    Ref<AudioSource> arrowssound;
    std::vector<int32_t> Values;           // prices
    std::vector<std::string> Names;
    std::vector<std::string> RequireLvl;   // level requirements as shown
    std::vector<int32_t> lvlValues;        // the level from which each cube is available
    Ref<GameObject> Lock;
    Ref<GameObject> Shop;
    Ref<GameObject> Buy;
    Ref<GameObject> Open;
    Ref<GameObject> DailyRew;              // the daily-reward panel, with the calendar
    int32_t ID = 0;
    Ref<Text> brimletsPriceText;
    Ref<Text> brimletsNameText;
    Ref<Text> Totalcoin;
    Ref<GameObject> Loading;
    std::string levelName = "gamescene";
    Ref<CoinData> tCoin;
    Ref<Text> levlTxt;
    int32_t currentLvlValue = 0;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;
    void Update() override;

    void NextCube() { step(+1); }
    void PrevCube() { step(-1); }
    void SelectCube();
    void BuyCube();
    void buyFromShop();
    void destroi();
    void backfirstScene();
    void playjumpy();
    void CloseShop(GameObject* target);
    void CloseShopOpen(GameObject* target);
    void cup1();
    void dailyr();
    void escap();

    void OnClaimPrizeDailyRewards(int day);
    void OnClaimPrizeTimedRewards(int index);

    bool owned(int index) const { return keys::IsYes(keys::Cube(index)); }
    // The player's level reaches the cube's requirement.
    bool availableByLevel(int index) const { return OpenByLevel(lvlValues, index, currentLvlValue); }
    // Whether `level` reaches the requirement of cube `index` in `levels` (a cube past the
    // end of the list never opens by level).
    static bool OpenByLevel(const std::vector<int32_t>& levels, int index, int32_t level) {
        return index >= 0 && size_t(index) < levels.size() && level >= levels[size_t(index)];
    }

private:
    TC_REGISTRY_ACCESS(CubeSelect);
    void step(int direction);
    int cubeCount() const { return int(brimlets.size()); }
    // The level line of a cube: how to get it.
    std::string levelLine(int index) const;
    bool forSale(int index) const {
        return shop::At(lvlValues, index) != kComingSoonLevel && shop::At(Values, index) != kSpecialPrice;
    }
    // The buttons, lock and texts of the cube on show, from what is true of it now
    // (the per-frame rules; changes only what differs, so a steady frame allocates nothing).
    void showState();
    // Its price, name and level line.
    void showTexts();
    void play(const std::shared_ptr<AudioClip>& clip) { shop::PlayOnce(arrowssound, clip); }

    std::string sceneName_;  // the active scene's, at creation
    bool frameRules_ = true;  // whether the per-frame rules run in that scene
    Ref<DailyRewards> calendar_;  // whose claims this shop pays while enabled
    int claimListener_ = 0;
};

}  // namespace tc::game
