// What every toy on a cube face shares: the vibration manager, the experience
// controller and the vibration request.
//
// The vibration setting is the active flag of the scene object tagged "vibratemanager".
// A toy looks it up at start (finders see active objects only, so a toy that starts
// while vibration is off keeps no manager and treats vibration as off from then on).
// Experience goes to CoinDatas on the scene object "Coin XP"; a toy adds 1 to its
// expValue and nothing else. Depends on core, device and progression.
#pragma once

#include "platform/core/gameobject.h"
#include "platform/device/device.h"
#include "progression/coin_datas.h"

#include <cstdint>
#include <limits>

namespace tc::game::toys {

// The active manager, now set active (which changes nothing), or null.
inline GameObject* FindVibrateManager() {
    GameObject* m = GameObject::FindWithTag("vibratemanager");
    if (m) m->SetActive(true);
    return m;
}

inline bool VibrationOn(const Ref<GameObject>& manager) { return manager && manager->activeSelf(); }

// The experience controller of the scene, or null when there is no "Coin XP".
inline CoinDatas* FindExperience() {
    GameObject* g = GameObject::Find("Coin XP");
    return g ? g->GetComponent<CoinDatas>() : nullptr;
}

// Saturates at the 32-bit limit: a stored "Exp Value" of 2147483647 stays there.
inline void AddExperience(CoinDatas* cd) {
    if (cd && cd->expValue < std::numeric_limits<int32_t>::max()) cd->expValue += 1;
}

inline void Vibrate(int milliseconds) { Device::Vibrate(milliseconds); }

}  // namespace tc::game::toys
