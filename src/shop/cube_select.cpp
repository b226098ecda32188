/*
 * Runs the cube shop around one number, ID, the position of the cube on show in several parallel
 * lists. Awake settles from the scene's name whether the per-frame rules apply, and Start and
 * Update rely on that. Stepping, buying and rewards write to the store and set the buttons
 * directly; where the rules apply, showState then has the last word and derives the buttons afresh
 * from ownership, level and price. Ownership is read from the store on each query, so a cube
 * granted elsewhere shows up without any message to the shop. While enabled, the shop also listens
 * to the daily-reward calendar and pays its claims.
 */
#include "shop/cube_select.h"

#include "frame/scene_names.h"
#include "platform/core/world.h"
#include "platform/device/device.h"

namespace tc::game {

namespace {
using scenes::kBackgroundScene;
using scenes::kFirstScene;
using scenes::kHomeScene;
constexpr std::string_view kShown = "Player";  // the tag of the cube on show
}  // namespace

// The order of the tests matters: a cube with level 99 and price 1 reads "Coming soon", not a
// reward line. With price 1 and level 10, cube 1 reads "Day 7 reward" and cube 4 "Reach level 10".
std::string CubeSelect::levelLine(int index) const {
    const int32_t level = shop::At(lvlValues, index);
    if (level == kComingSoonLevel) return "Coming soon";
    if (shop::At(Values, index) == kSpecialPrice)
        return index == kDailyRewardCube ? "Day 7 reward" : "Reach level " + std::to_string(level);
    return "Buy or Required Lvl: " + shop::At(RequireLvl, index);
}

// Writes the price even for a cube that is not for sale; showState is what disables that text.
void CubeSelect::showTexts() {
    shop::SetText(brimletsPriceText, std::to_string(shop::At(Values, ID)));
    shop::SetText(brimletsNameText, shop::At(Names, ID));
    shop::SetText(levlTxt, levelLine(ID));
}

// Sorts the cube into one of three cases. Playable shows the select button alone; for sale shows
// lock, buy button, price and level line; neither shows the lock and the level line. Ownership or
// level wins over price, so an owned cube priced 1 is simply playable.
void CubeSelect::showState() {
    const bool playable = owned(ID) || availableByLevel(ID);
    const bool sale = !playable && forSale(ID);
    shop::SetActive(Lock, !playable);
    shop::SetActive(Buy, sale);
    // Hidden in all three cases: under these rules the select button does the job for a cube open
    // by level.
    shop::SetActive(Open, false);
    shop::SetActive(nextButton, playable);
    shop::SetEnabled(brimletsPriceText, sale);
    shop::SetEnabled(levlTxt, !playable);
}

void CubeSelect::Awake() {
    sceneName_ = SceneManager::GetActiveScene().name();
    frameRules_ = sceneName_ != kFirstScene && sceneName_ != kBackgroundScene;
}

void CubeSelect::OnEnable() {
    GameObject* panel = DailyRew.get();
    calendar_ = panel ? panel->GetComponent<DailyRewards>() : nullptr;
    // The id is kept because OnDisable needs it to take exactly this listener off again.
    if (DailyRewards* c = calendar_.get())
        claimListener_ = c->onClaimPrize.AddListener(*this, [this](float day) { OnClaimPrizeDailyRewards(int(day)); });
}

// Pairs with OnEnable. Without the removal, each disable and enable would leave one more listener
// behind and a single claim would be paid several times.
void CubeSelect::OnDisable() {
    if (DailyRewards* c = calendar_.get()) c->onClaimPrize.RemoveListener(claimListener_);
    calendar_ = nullptr;
}

void CubeSelect::Start() {
    shop::ShowBalance(Totalcoin);
    // A stored 0 counts as no level yet and leaves the value set in the scene data in force.
    if (int32_t level = PlayerPrefs::GetInt(keys::kLevel); level != 0) currentLvlValue = level;
    if (Open.assigned()) shop::SetActive(Open, false);

    audioms = arrowssound = GetComponent<AudioSource>();
    tCoin = FindObjectOfType<CoinData>();
    if (AudioSource* s = audioms.get()) s->setVolume(1);

    // Runs once per store: cube 0 is owned from the start, so there is a playable cube before any
    // coin is earned. The flag is written last, after the grants it stands for.
    if (!keys::IsYes(keys::kFirstRun)) {
        keys::SetYes(keys::Cube(0));
        keys::SetYes(keys::Bok(0));
        keys::SetYes(keys::kFirstRun);
    }
    // Replaces any ID set in the scene data, and has to come before the texts and buttons below,
    // which all read ID.
    ID = shop::StoredIndex(keys::kCubeId, cubeCount());
    if (CoinData* wallet = tCoin.get()) wallet->UpdateDisplay();

    if (sceneName_ == kHomeScene) showTexts();
    // Looks at ownership alone. In the first and background scenes this state stands; elsewhere
    // showState at the end of Start replaces it and also takes level and price into account.
    bool own = owned(ID);
    shop::SetActive(Lock, !own);
    shop::SetActive(Buy, !own);
    if (sceneName_ != kFirstScene) {
        shop::SetActive(nextButton, own);
        shop::SetEnabled(brimletsPriceText, !own);
    }
    if (frameRules_) showState();
}

void CubeSelect::Update() {
    // The three rules (level 99, price 1, level requirement met), told truthfully: see
    // showState and the header.
    if (frameRules_) showState();
}

// Stops at both ends instead of wrapping: with 5 cubes, a step forward from ID 4 stays at 4. The
// preview is still rebuilt and the click still sounds.
void CubeSelect::step(int direction) {
    shop::SetEnabled(levlTxt, true);
    if (direction > 0 && ID < cubeCount() - 1) ++ID;
    if (direction < 0 && ID > 0) --ID;
    // Browsing alone stores the cube, bought or not, so a later Start begins from the last one
    // looked at.
    PlayerPrefs::SetInt(keys::kCubeId, ID);
    ID = PlayerPrefs::GetInt(keys::kCubeId);
    // The old preview goes before the new one is made: the removal works by tag, and in the
    // reverse order it could find the new cube.
    shop::DestroyShown(kShown);
    shop::CreateAt(shop::At(brimletsPrev, ID), point);

    if (owned(ID)) {
        shop::SetActive(Lock, false);
        shop::SetActive(Buy, false);
        shop::SetActive(Open, false);
        shop::SetActive(nextButton, true);
        shop::SetEnabled(brimletsPriceText, false);
    } else {
        shop::SetActive(Lock, true);
        shop::SetActive(Buy, true);
        shop::SetActive(nextButton, false);
        shop::SetEnabled(brimletsPriceText, true);
        // Open by level but not owned: the Open object takes the place of Buy while the lock
        // stays. This is the final state in scenes without the per-frame rules.
        if (availableByLevel(ID)) {
            shop::SetActive(Open, true);
            shop::SetActive(Buy, false);
        }
        if (!availableByLevel(ID)) shop::SetActive(Open, false);
    }
    play(arrowclicksound);
    // The level line always follows the cube (a cube priced 0 used to keep the line of
    // the cube before it).
    showTexts();
    // Applied within the same call, so the interim button state above is not left standing until
    // the next Update.
    if (frameRules_) showState();
}

// The sound answers every press, but a cube neither owned nor open by level goes no further:
// nothing is stored and no scene loads.
void CubeSelect::SelectCube() {
    play(startsound);
    // Mended: a cube available by level shows the select button, so it plays too.
    if (!owned(ID) && !availableByLevel(ID)) return;
    PlayerPrefs::SetInt(keys::kCubeId, ID);
    shop::LoadWithIndicator(Loading, levelName);
}

void CubeSelect::BuyCube() {
    play(closesound);
    int32_t price = shop::At(Values, ID);
    if (PlayerPrefs::GetInt(keys::kCoins) >= price) {
        keys::SetYes(keys::Cube(ID));
        // Widened before the minus sign, so the negation cannot overflow 32 bits.
        shop::AddCoins(-int64_t(price));
        shop::SetActive(Lock, false);
        shop::SetActive(Buy, false);
        shop::SetActive(nextButton, true);
        play(buyingsound);
        shop::ShowBalance(Totalcoin);
    }
    // Buy still being active means the purchase did not go through: with 150 coins and a price of
    // 200 the store is untouched and the Shop object opens. After a purchase Buy is already
    // hidden, so Shop stays as it was.
    if (shop::ActiveSelf(Buy)) shop::SetActive(Shop, true);
    if (shop::ActiveSelf(Open)) shop::SetActive(Shop, false);
    if (frameRules_) showState();
}

void CubeSelect::OnClaimPrizeDailyRewards(int day) {
    DailyRewards* calendar = DailyRewards::Instance();
    // The amount comes from the calendar, so without one nothing is paid and the claim is only
    // logged.
    if (!calendar) {
        Log::Error("There is no daily-reward calendar to pay day {}", day);
        return;
    }
    RewardRecord r = calendar->GetReward(day);
    Log::Info(r.unit);
    Log::Info(std::to_string(r.reward));
    if (day == DailyRewards::kDays) {
        // The same cube as kDailyRewardCube, which levelLine announces as the day 7 reward; the
        // two have to change together.
        keys::SetYes(keys::Cube(1));
        shop::AddCoins(r.reward);
        shop::ShowBalance(Totalcoin);
        // Mended: the cube on show shows its real lock and buy button, whichever way they
        // were before (it used to lose them whatever it was).
        const bool own = owned(ID);
        shop::SetActive(Lock, !own);
        shop::SetActive(Buy, !own);
        if (frameRules_) showState();
        return;
    }
    shop::AddCoins(r.reward);
    shop::ShowBalance(Totalcoin);
    play(buyingsound);
}

void CubeSelect::OnClaimPrizeTimedRewards(int index) {
    // A false result leaves the balance text alone and plays no sound.
    if (!shop::PayTimedReward(index)) return;
    shop::ShowBalance(Totalcoin);
    play(buyingsound);
}

void CubeSelect::buyFromShop() { shop::LoadWithIndicator(Loading, scenes::kShop); }

void CubeSelect::destroi() { shop::DestroyShown(kShown); }

void CubeSelect::backfirstScene() { shop::LoadWithIndicator(Loading, kFirstScene); }

void CubeSelect::playjumpy() {
    play(startsound);
    shop::LoadWithIndicator(Loading, kHomeScene);
}

void CubeSelect::CloseShop(GameObject* target) {
    if (target) target->SetActive(false);
    play(closesound);
}

// Despite its name this one shows the target; CloseShop is the one that hides it.
void CubeSelect::CloseShopOpen(GameObject* target) {
    if (target) target->SetActive(true);
    play(closesound);
}

void CubeSelect::cup1() {
    keys::SetYes(keys::Cube(4));
    shop::SetActive(Lock, false);
}

void CubeSelect::dailyr() { shop::SetActive(DailyRew, true); }

void CubeSelect::escap() { Device::Quit(); }

// The lists are read with the same ID while cubeCount() looks at brimlets alone, so the check
// measures them all against brimlets. With 6 cubes and 5 names it reports "Names has 5 entries for
// the 6 cubes of brimlets".
TC_REGISTER(CubeSelect, "CubeSelect") {
    // Each list has an entry per cube of brimlets.
    t.check([](const CubeSelect& s, DataFindings& found) {
        const size_t n = s.brimlets.size();
        const std::pair<const char*, size_t> lists[] = {{"brimletsPrev", s.brimletsPrev.size()}, {"Values", s.Values.size()},
                                                        {"Names", s.Names.size()},           {"RequireLvl", s.RequireLvl.size()},
                                                        {"lvlValues", s.lvlValues.size()}};
        for (const auto& [name, size] : lists)
            if (size != n) found.problems.push_back(fmt::format("{} has {} entries for the {} cubes of brimlets", name, size, n));
        // Prices a player can pay and levels a player can reach (99 and 100: not by level).
        for (size_t i = 0; i < s.Values.size(); ++i)
            if (s.Values[i] < 0 || s.Values[i] > shop::kMaxPrice)
                found.problems.push_back(fmt::format("Values[{}] = {} is out of range 0..{}", i, s.Values[i], shop::kMaxPrice));
        for (size_t i = 0; i < s.lvlValues.size(); ++i)
            if (s.lvlValues[i] < 0 || s.lvlValues[i] > shop::kMaxLevel)
                found.problems.push_back(fmt::format("lvlValues[{}] = {} is out of range 0..{}", i, s.lvlValues[i], shop::kMaxLevel));
    });
    t.loadsScene(scenes::kShop).loadsScene(kFirstScene).loadsScene(kHomeScene);
    t.field("brimlets", &CubeSelect::brimlets);
    t.field("brimletsPrev", &CubeSelect::brimletsPrev);
    t.field("nextButton", &CubeSelect::nextButton);
    t.field("point", &CubeSelect::point);
    t.field("arrowclicksound", &CubeSelect::arrowclicksound);
    t.field("startsound", &CubeSelect::startsound);
    t.field("buyingsound", &CubeSelect::buyingsound);
    t.field("closesound", &CubeSelect::closesound);
    t.field("Values", &CubeSelect::Values);
    t.field("Names", &CubeSelect::Names);
    t.field("RequireLvl", &CubeSelect::RequireLvl);
    t.field("lvlValues", &CubeSelect::lvlValues);
    t.field("Lock", &CubeSelect::Lock);
    t.field("Shop", &CubeSelect::Shop);
    t.field("Buy", &CubeSelect::Buy);
    t.field("Open", &CubeSelect::Open);
    t.field("DailyRew", &CubeSelect::DailyRew);
    t.field("ID", &CubeSelect::ID);
    t.field("brimletsPriceText", &CubeSelect::brimletsPriceText);
    t.field("brimletsNameText", &CubeSelect::brimletsNameText);
    t.field("Totalcoin", &CubeSelect::Totalcoin);
    t.field("Loading", &CubeSelect::Loading);
    // This scene name is data and can differ per object, unlike the constants declared with
    // loadsScene above.
    t.field("levelName", &CubeSelect::levelName).holdsSceneName();
    t.field("levlTxt", &CubeSelect::levlTxt);
    t.field("currentLvlValue", &CubeSelect::currentLvlValue);
    t.op("NextCube", &CubeSelect::NextCube);
    t.op("PrevCube", &CubeSelect::PrevCube);
    t.op("SelectCube", &CubeSelect::SelectCube);
    t.op("BuyCube", &CubeSelect::BuyCube);
    t.op("buyFromShop", &CubeSelect::buyFromShop);
    t.op("destroi", &CubeSelect::destroi);
    t.op("backfirstScene", &CubeSelect::backfirstScene);
    t.op("playjumpy", &CubeSelect::playjumpy);
    t.op("CloseShop", &CubeSelect::CloseShop);
    t.op("CloseShopOpen", &CubeSelect::CloseShopOpen);
    t.op("cup1", &CubeSelect::cup1);
    t.op("dailyr", &CubeSelect::dailyr);
    t.op("escap", &CubeSelect::escap);
    // OnEnable already attaches this method to the calendar's claim event; wiring it to the same
    // event in the scene data as well would pay each claim twice.
    t.op("OnClaimPrizeDailyRewards", &CubeSelect::OnClaimPrizeDailyRewards);
    t.op("OnClaimPrizeTimedRewards", &CubeSelect::OnClaimPrizeTimedRewards);
}

}  // namespace tc::game
