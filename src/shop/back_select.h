// BackSelect: the background shop, the cube shop's simpler twin for the backdrop behind
// the cube. Shows one background at a time (created here at start from the stored
// index), steps to the next or previous one, buys a locked one with coins and starts the
// play scene with an owned one, requesting an interstitial ad on every select.
//
// Ownership is "Bok" + index = 3, the current background "BokID", the balance "Coins".
// Where it differs from the cube shop: the price reads "120 C", the balance after a buy
// too; a buy without enough coins opens the shop panel at once and does nothing else;
// the first-run block grants background 0 only; there are no per-frame rules, no level
// gate and no daily reward.
//
// What the screen tells the player: each background has a name (`Names`, shown on
// `boksNameText`); the price sits under the buy button in the scene data, so an owned
// background shows none; the play button (`Select`) is greyed and takes no press until
// the background on show is owned. Depends on shop_common.h, the wallet, the ad manager (by the
// object "AdsInit"), audio, ui and scenes.
#pragma once

#include "platform/scene/registry.h"
#include "progression/coin_data.h"
#include "shop/shop_common.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tc::game {

class BackSelect : public Behaviour {
public:
    std::vector<TemplateRef> boks;
    Ref<Transform> point;  // where the shown background is created
    std::shared_ptr<AudioClip> arrowclicksound;
    std::shared_ptr<AudioClip> startsound;
    std::shared_ptr<AudioClip> buyingsound;
    std::shared_ptr<AudioClip> closesound;
    std::vector<int32_t> Values;  // prices
    Ref<GameObject> Lock;
    Ref<GameObject> Shop;
    Ref<GameObject> Buy;
    int32_t ID = 0;
    Ref<Text> boksPriceText;
    Ref<Text> Totalcoin;
    Ref<GameObject> Loading;
    std::string levelName = "gamescene";
    std::vector<std::string> Names;
    Ref<Text> boksNameText;
    Ref<Button> Select;  // the play button

    void Start() override;

    void NextBok() { step(+1); }
    void PrevBok() { step(-1); }
    void SelectBok();
    void BuyBok();
    void buyFromShop();
    void CloseShop(GameObject* target);
    void CloseShopOpen(GameObject* target);
    void Butonback();
    void ShowAd();
    void OnClaimPrizeTimedRewards(int index);

    bool owned(int index) const { return keys::IsYes(keys::Bok(index)); }

private:
    TC_REGISTRY_ACCESS(BackSelect);
    void step(int direction);
    void showOwnership();
    void showPrice();
    void play(const std::shared_ptr<AudioClip>& clip) { shop::PlayOnce(arrowssound, clip); }

    Ref<AudioSource> arrowssound;
    Ref<CoinData> tCoin;
    Color selectColour_{1, 1, 1, 1};  // the play button's own colour, while it can play
};

}  // namespace tc::game
