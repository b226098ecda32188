// What the player sees of their level besides the experience controller's own bar and
// number.
//
//   LevelUpShow  in the play scene, beside the experience controller ("Coin XP"): the
//                bar's numbers ("37 / 120"), and at each level-up from level 1 on the
//                "Level up!" banner (animator state "levelup") with the new level
//                ("Level 2"); when the level-up opens a cube, the unlock banner's text
//                names it ("New cube: Sun!"), the cube whose level in the cube shop
//                (`shop`, its template) is the new level; with none, the text stays.
//   LevelLabel   the level as a number on a text, read from the store at start (the
//                home screen's badge; 1 before anything is stored, as play starts there)
//
// Both only read; texts change only when what they show changes, so a steady frame
// allocates nothing. Depends on the experience controller, the cube shop, ui, anim and
// prefs.
#pragma once

#include "platform/anim/animation.h"
#include "platform/core/gameobject.h"
#include "platform/scene/registry.h"
#include "platform/ui/widgets.h"
#include "progression/coin_datas.h"

#include <cstdint>
#include <string>

namespace tc::game {

class LevelUpShow : public Behaviour {
public:
    Ref<CoinDatas> experience;  // "Coin XP" unless set
    Ref<Text> numbers;          // "37 / 120"
    Ref<Animator> banner;       // plays "levelup"
    Ref<Text> bannerLevel;      // "Level 2"
    Ref<Text> unlockText;       // the unlock banner's text
    TemplateRef shop;           // the cube shop, for the names and levels of the cubes

    void Start() override;
    void LateUpdate() override;

    // The unlock banner's text for reaching `level`, or empty when no cube opens there.
    std::string unlockLine(int32_t level) const;

private:
    int32_t shownExp_ = -1, shownRequired_ = -1;
};

class LevelLabel : public Behaviour {
public:
    Ref<Text> label;  // the own Text unless set

    void Start() override;
};

}  // namespace tc::game
