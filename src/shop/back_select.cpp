/*
 * Lets the player leaf through backgrounds, buy them and start the play scene with an owned one.
 * ID is the index on show: Start and step set it, create that background at the point and redraw
 * price and ownership, and the buy and select operations act on it. Stepping stores the index too,
 * so the stored one may be a background the player does not own. SelectBok therefore checks
 * ownership before it loads the scene.
 */
#include "shop/back_select.h"

#include "ads/ad_manager.h"
#include "frame/scene_names.h"
#include "platform/core/world.h"

namespace tc::game {

namespace {
constexpr std::string_view kShown = "Background";  // the tag of the background on show
}  // namespace

// Reads ownership from the store on each call, so it has to run after a change of ID and after a
// purchase.
void BackSelect::showOwnership() {
    bool own = owned(ID);
    shop::SetActive(Lock, !own);
    shop::SetActive(Buy, !own);
    if (Button* b = Select.get()) {
        b->interactable = own;
        if (Image* look = b->GetComponent<Image>()) look->color = own ? selectColour_ : kGreyedControl;
    }
}

void BackSelect::showPrice() {
    shop::SetText(boksPriceText, coins::Suffixed(shop::At(Values, ID)));
    shop::SetText(boksNameText, shop::At(Names, ID));
}

void BackSelect::Start() {
    tCoin = FindObjectOfType<CoinData>();
    arrowssound = GetComponent<AudioSource>();
    // Must come before the first showOwnership, which may grey the button; read later, the grey
    // would be taken for the button's own colour.
    if (Button* b = Select.get())
        if (Image* look = b->GetComponent<Image>()) selectColour_ = look->color;
    // Gives a new player one background that can be selected. The marker keeps this from running
    // again.
    if (!keys::IsYes(keys::kFirstRun)) {
        keys::SetYes(keys::Bok(0));
        keys::SetYes(keys::kFirstRun);
    }
    ID = shop::StoredIndex(keys::kBokId, int(boks.size()));
    shop::CreateAt(shop::At(boks, ID), point);
    if (CoinData* wallet = tCoin.get()) wallet->UpdateDisplay();
    showPrice();
    showOwnership();
}

void BackSelect::step(int direction) {
    // The ends do not wrap: with three backgrounds, a step up from 2 stays at 2, though the rest
    // still runs and the sound plays. The size is cast to int before the subtraction, so an empty
    // list gives -1 and ID does not move.
    if (direction > 0 && ID < int(boks.size()) - 1) ++ID;
    if (direction < 0 && ID > 0) --ID;
    PlayerPrefs::SetInt(keys::kBokId, ID);
    // The old background is found by tag, so it goes before the new one is created; otherwise the
    // new one could be caught by the same search.
    shop::DestroyShown(kShown);
    ID = PlayerPrefs::GetInt(keys::kBokId);
    shop::CreateAt(shop::At(boks, ID), point);
    showOwnership();
    play(arrowclicksound);
    showPrice();
}

void BackSelect::SelectBok() {
    // Comes before the ownership check, so a call for a locked background requests the ad as well.
    ShowAd();
    if (!owned(ID)) return;
    PlayerPrefs::SetInt(keys::kBokId, ID);
    shop::SetActive(Loading, true);
    play(startsound);
    SceneManager::LoadSceneAsync(levelName);
}

void BackSelect::ShowAd() { AdManager::ShowOnAdsInit(); }

void BackSelect::BuyBok() {
    play(closesound);
    int32_t price = shop::At(Values, ID);
    // A balance equal to the price is enough: 120 coins buy at 120 and leave 0, while 119 only
    // opens the shop panel.
    if (PlayerPrefs::GetInt(keys::kCoins) < price) {
        shop::SetActive(Shop, true);
        return;
    }
    keys::SetYes(keys::Bok(ID));
    // Widened before the minus sign, so the negation cannot overflow.
    shop::AddCoins(-int64_t(price));
    showOwnership();  // the lock and the buy button go, the play button wakes
    play(buyingsound);
    // Reads the balance back from the store, so it must follow the payment.
    shop::SetText(Totalcoin, coins::StoredSuffixed());
}

void BackSelect::OnClaimPrizeTimedRewards(int index) {
    // When nothing was paid out, the balance text stays as it is and no sound plays.
    if (!shop::PayTimedReward(index)) return;
    shop::ShowBalance(Totalcoin);
    play(buyingsound);
}

void BackSelect::buyFromShop() { shop::LoadWithIndicator(Loading, scenes::kShop); }

void BackSelect::CloseShop(GameObject* target) {
    if (target) target->SetActive(false);
    play(closesound);
}

// Shows the target, the reverse of CloseShop, but with the same sound. A null target leaves just
// the sound.
void BackSelect::CloseShopOpen(GameObject* target) {
    if (target) target->SetActive(true);
    play(closesound);
}

void BackSelect::Butonback() {
    shop::SetActive(Loading, true);
    play(startsound);
    SceneManager::LoadSceneAsync(scenes::kHomescene);
}

TC_REGISTER(BackSelect, "BackSelect") {
    t.loadsScene(scenes::kHomescene);
    t.check([](const BackSelect& s, DataFindings& found) {
        // ID indexes all three lists, so Values and Names need one entry per background. A
        // mismatch is recorded and the check goes on, so one run reports all of them.
        for (const auto& [name, size] : {std::pair<const char*, size_t>{"Values", s.Values.size()}, {"Names", s.Names.size()}})
            if (size != s.boks.size())
                found.problems.push_back(fmt::format("{} has {} entries for the {} backgrounds of boks", name, size, s.boks.size()));
        // A negative price would pay the player: at -50, BuyBok would add 50 coins.
        for (size_t i = 0; i < s.Values.size(); ++i)
            if (s.Values[i] < 0 || s.Values[i] > shop::kMaxPrice)
                found.problems.push_back(fmt::format("Values[{}] = {} is out of range 0..{}", i, s.Values[i], shop::kMaxPrice));
    });
    t.loadsScene(scenes::kShop);
    t.field("boks", &BackSelect::boks);
    t.field("point", &BackSelect::point);
    t.field("arrowclicksound", &BackSelect::arrowclicksound);
    t.field("startsound", &BackSelect::startsound);
    t.field("buyingsound", &BackSelect::buyingsound);
    t.field("closesound", &BackSelect::closesound);
    t.field("Values", &BackSelect::Values);
    t.field("Lock", &BackSelect::Lock);
    t.field("Shop", &BackSelect::Shop);
    t.field("Buy", &BackSelect::Buy);
    // Start replaces this with the stored index, so a value set in the scene does not choose the
    // first background.
    t.field("ID", &BackSelect::ID);
    t.field("boksPriceText", &BackSelect::boksPriceText);
    t.field("Totalcoin", &BackSelect::Totalcoin);
    t.field("Loading", &BackSelect::Loading);
    t.field("levelName", &BackSelect::levelName).holdsSceneName();
    t.field("Names", &BackSelect::Names);
    t.field("boksNameText", &BackSelect::boksNameText);
    t.field("Select", &BackSelect::Select);
    t.op("NextBok", &BackSelect::NextBok);
    t.op("PrevBok", &BackSelect::PrevBok);
    t.op("SelectBok", &BackSelect::SelectBok);
    t.op("BuyBok", &BackSelect::BuyBok);
    t.op("buyFromShop", &BackSelect::buyFromShop);
    t.op("CloseShop", &BackSelect::CloseShop);
    t.op("CloseShopOpen", &BackSelect::CloseShopOpen);
    t.op("Butonback", &BackSelect::Butonback);
    t.op("ShowAd", &BackSelect::ShowAd);
    t.op("OnClaimPrizeTimedRewards", &BackSelect::OnClaimPrizeTimedRewards);
}

}  // namespace tc::game
