/*
 * Turns the experience controller's values into text and a banner, and writes nothing back to it.
 * LevelUpShow compares the values with those it last wrote, and on a level-up asks the cube shop's
 * template which cube opens. LevelLabel stands apart and reads the stored level once.
 */
#include "shop/level_show.h"

#include "frame/keys.h"
#include "platform/prefs/player_prefs.h"
#include "shop/cube_select.h"

#include <fmt/format.h>

namespace tc::game {

void LevelUpShow::Start() {
    if (!experience)
        if (GameObject* xp = GameObject::Find("Coin XP")) experience = xp->GetComponent<CoinDatas>();
}

// Reads the lists straight from the template. The first cube with the level wins: levels {0, 3, 5}
// and names {"Red", "Moon", "Sun"} give "New cube: Sun!" for 5.
std::string LevelUpShow::unlockLine(int32_t level) const {
    const GameObject* t = shop.get();
    const CubeSelect* cubes = t ? t->GetComponent<CubeSelect>() : nullptr;
    if (!cubes) return {};
    for (size_t i = 0; i < cubes->lvlValues.size() && i < cubes->Names.size(); ++i)
        if (cubes->lvlValues[i] == level) return "New cube: " + cubes->Names[i] + "!";
    return {};
}

void LevelUpShow::LateUpdate() {
    const CoinDatas* xp = experience.get();
    if (!xp) return;
    // The remembered values start at -1, so the first pass writes the text even at 0 experience.
    if (Text* t = numbers.get(); t && (xp->expValue != shownExp_ || xp->expValueRequired != shownRequired_)) {
        shownExp_ = xp->expValue;
        shownRequired_ = xp->expValueRequired;
        t->text = fmt::format("{} / {}", shownExp_, shownRequired_);
    }
    const int32_t from = xp->rankedUpFrom();
    if (from < 1) return;  // none this frame, or the silent first one
    if (Text* t = bannerLevel.get()) t->text = fmt::format("Level {}", xp->lvlValue);
    if (Animator* a = banner.get()) a->Play("levelup");
    // Two different levels are in play: the test takes the level just left, the cube lookup the
    // level reached.
    if (CoinDatas::IsUnlockLevel(from))
        if (std::string line = unlockLine(xp->lvlValue); !line.empty())
            if (Text* t = unlockText.get()) t->text = std::move(line);
}

void LevelLabel::Start() {
    if (!label) label = GetComponent<Text>();
    const int32_t level = PlayerPrefs::GetInt(keys::kLevel);
    if (Text* t = label.get()) t->text = std::to_string(level > 0 ? level : 1);
}

TC_REGISTER(LevelUpShow, "LevelUpShow") {
    t.field("experience", &LevelUpShow::experience);
    t.field("numbers", &LevelUpShow::numbers);
    t.field("banner", &LevelUpShow::banner);
    t.field("bannerLevel", &LevelUpShow::bannerLevel);
    t.field("unlockText", &LevelUpShow::unlockText);
    t.field("shop", &LevelUpShow::shop);
    // An unset reference makes Start search by name, so that object is reported as needed.
    t.check([](const LevelUpShow& l, DataFindings& found) {
        if (!l.experience) found.objects.emplace_back("Coin XP");
    });
}

TC_REGISTER(LevelLabel, "LevelLabel") { t.field("label", &LevelLabel::label); }

}  // namespace tc::game
