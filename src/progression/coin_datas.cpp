/*
 * Turns experience points into levels using live values (expValue, expValueRequired, lvlValue) and
 * a second set, prefixed "current", that tracks what was last loaded or saved. Start loads the
 * second set and copies points and requirement into the live values; the level is carried over
 * later, in Update. Update runs the rank check first, so the display and the store writes after it
 * see the result.
 */
#include "progression/coin_datas.h"

#include "frame/keys.h"
#include "platform/core/world.h"
#include "platform/scene/registry.h"

#include <limits>
#include <string>

namespace tc::game {

// Passes 4, 9, ... 54: 9 % 5 is 4, so leaving 9 for 10 counts, while 59 is past the range.
bool CoinDatas::IsUnlockLevel(int32_t oldLevel) { return oldLevel >= 4 && oldLevel <= 54 && oldLevel % 5 == 4; }

void CoinDatas::Start() {
    if (GameObject* unlocked = GameObject::Find("New Cube Unlocked")) unlockAnim = unlocked->GetComponent<Animator>();
    if (UIParticleSystem* e = ps.get()) e->Lifetime = 0;
    if (int32_t v = PlayerPrefs::GetInt(keys::kLevel); v != 0) currentLvlValue = v;
    if (int32_t v = PlayerPrefs::GetInt(keys::kExperience); v != 0) currentexpValue = v;
    if (int32_t v = PlayerPrefs::GetInt(keys::kRequired); v != 0) currentexpValueRequired = v;
    expValueRequired = currentexpValueRequired;
    expValue = currentexpValue;
}

void CoinDatas::Update() {
    rankedThisFrame_ = false;
    // With both at 0, as on a first run with default fields, 0 >= 0 holds at once: level 0 becomes
    // 1 and the requirement 100.
    if (expValue >= expValueRequired) RankUp();
    if (Text* t = lvlText.get()) t->text = std::to_string(lvlValue);
    if (Slider* s = xpProgress.get()) {
        s->setValue(float(expValue));
        s->setMaxValue(float(expValueRequired));
    }
    if (lvlValue > currentLvlValue) {
        currentLvlValue = lvlValue;
        PlayerPrefs::SetInt(keys::kLevel, lvlValue);
    }
    // Brings a loaded level into play: with 7 loaded and lvlValue at 0, lvlValue becomes 7 here.
    if (currentLvlValue > lvlValue) {
        lvlValue = currentLvlValue;
        PlayerPrefs::SetInt(keys::kLevel, currentLvlValue);
    }
    if (expValue >= 1) {
        currentexpValue = expValue;
        PlayerPrefs::SetInt(keys::kExperience, expValue);
    } else if (rankedThisFrame_ && PlayerPrefs::HasKey(keys::kExperience)) {
        // The new level starts from 0: forget the old level's points, so that a restart
        // now does not hand them to the new level.
        currentexpValue = 0;
        PlayerPrefs::SetInt(keys::kExperience, 0);
    }
    // Saved only on growth: going from 120 to 150 writes, the following 150 does not.
    if (expValueRequired > currentexpValueRequired) {
        currentexpValueRequired = expValueRequired;
        PlayerPrefs::SetInt(keys::kRequired, expValueRequired);
    }
}

void CoinDatas::RankUp() {
    const int32_t old = lvlValue;
    if (old >= 1) {
        if (AudioSource* a = asa.get()) a->PlayOneShot(ac);
        if (UIParticleSystem* e = ps.get()) e->Lifetime = 2;
        StartRoutine("Partic", Partic());
        if (IsUnlockLevel(old)) {
            if (Animator* anim = unlockAnim.get()) anim->Play("cubunlocked");
            if (AudioSource* a = asa.get()) a->PlayOneShot(ac2);
        }
    }
    lvlValue = old < std::numeric_limits<int32_t>::max() ? old + 1 : old;  // a stored level at the limit stays
    // Surplus points are dropped: 130 against a requirement of 100 also leaves 0.
    expValue = 0;
    if (old >= 0 && old <= 6) expValueRequired = kRequirement[size_t(old)];
    rankedThisFrame_ = true;
    rankedFrom_ = old;
}

Routine CoinDatas::Partic() {
    co_await WaitSeconds(2);
    // Fetched after the wait, as the emitter may be gone by then.
    if (UIParticleSystem* e = ps.get()) e->Lifetime = 0;
}

TC_REGISTER(CoinDatas, "CoinDatas") {
    t.finds("New Cube Unlocked");
    t.field("xpProgress", &CoinDatas::xpProgress);
    t.field("expValue", &CoinDatas::expValue);
    t.field("currentexpValue", &CoinDatas::currentexpValue);
    t.field("expValueRequired", &CoinDatas::expValueRequired);
    t.field("ps", &CoinDatas::ps);
    t.field("currentexpValueRequired", &CoinDatas::currentexpValueRequired);
    t.field("asa", &CoinDatas::asa);
    t.field("ac", &CoinDatas::ac);
    t.field("ac2", &CoinDatas::ac2);
    t.field("lvlText", &CoinDatas::lvlText);
    t.field("lvlValue", &CoinDatas::lvlValue);
    t.field("currentLvlValue", &CoinDatas::currentLvlValue);
}

}  // namespace tc::game
