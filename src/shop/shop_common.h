// What the cube shop and the background shop share: showing and hiding their designer
// objects (a missing one is skipped), one-shot sounds on their own source, the balance
// in the store, designer lists read safely, and the timed-reward payout.
//
// The balance has one home, "Coins"; a change reads it, adds and writes it back at once,
// kept within 32 bits instead of wrapping round to the other sign (as the wallet does).
// Depends on frame/keys.h, progression/coin_format.h, the reward components, audio, ui
// and scenes.
#pragma once

#include "frame/keys.h"
#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_source.h"
#include "platform/core/gameobject.h"
#include "platform/core/log.h"
#include "platform/scene/scene.h"
#include "platform/services/timed_rewards.h"
#include "platform/ui/widgets.h"
#include "progression/coin_format.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tc::game::shop {

// What the data check accepts in the shop lists: a price in coins and the level a cube
// opens at (99 marks a cube coming soon, 100 one given by the reward calendar).
inline constexpr int32_t kMaxPrice = 100000;
inline constexpr int32_t kMaxLevel = 100;

inline void SetActive(const Ref<GameObject>& go, bool on) {
    if (GameObject* g = go.get()) g->SetActive(on);
}
inline bool ActiveSelf(const Ref<GameObject>& go) { return go && go->activeSelf(); }

inline void SetEnabled(const Ref<Text>& t, bool on) {
    if (Text* x = t.get()) x->setEnabled(on);
}
inline void SetText(const Ref<Text>& t, std::string text) {
    if (Text* x = t.get()) x->text = std::move(text);
}
inline void ShowBalance(const Ref<Text>& t) { SetText(t, coins::StoredGrouped()); }

inline void PlayOnce(const Ref<AudioSource>& source, const std::shared_ptr<AudioClip>& clip) {
    if (AudioSource* s = source.get()) s->PlayOneShot(clip);
}

// Adds `amount` (negative: takes it) to the stored balance.
inline void AddCoins(int64_t amount) { coins::AddToStored(keys::kCoins, amount); }

// Entry `i` of a designer list, or `fallback` past its end.
template <class T>
const T& At(const std::vector<T>& list, int i, const T& fallback = T{}) {
    return i >= 0 && size_t(i) < list.size() ? list[size_t(i)] : fallback;
}

// An index read from the store, used to pick from a list of `count` entries: outside the
// list it falls back to 0 with a warning (the list was shortened since it was written).
inline int StoredIndex(std::string_view key, int count) {
    int32_t i = PlayerPrefs::GetInt(key);
    if (i >= 0 && i < count) return i;
    if (count > 0) Log::Warning("The stored \"{}\" {} lies outside the {} entries; showing entry 0", key, i, count);
    return 0;
}

inline void LoadWithIndicator(const Ref<GameObject>& loading, std::string_view scene) {
    SetActive(loading, true);
    SceneManager::LoadSceneAsync(scene);
}

// Destroys the item on show: the object with that tag ("Player", "Background").
inline void DestroyShown(std::string_view tag) {
    if (GameObject* shown = GameObject::FindWithTag(tag)) Destroy(shown);
}

// Creates `item` at `point`'s position and rotation (at the origin without a point).
inline void CreateAt(const TemplateRef& item, const Ref<Transform>& point) {
    GameObject* t = item.get();
    if (!t) return;
    if (Transform* p = point.get())
        Instantiate(*t, p->position(), p->rotation());
    else
        Instantiate(*t);
}

// The timed-reward payout both shops make: log the reward's unit, then its amount, and
// add the amount to the balance. False when there is no timed-reward component.
inline bool PayTimedReward(int index) {
    TimedRewards* rewards = TimedRewards::Instance();
    if (!rewards) {
        Log::Error("There is no timed-reward component to pay reward {}", index);
        return false;
    }
    RewardRecord r = rewards->GetReward(index);
    Log::Info(r.unit);
    Log::Info(std::to_string(r.reward));
    AddCoins(r.reward);
    return true;
}

}  // namespace tc::game::shop
