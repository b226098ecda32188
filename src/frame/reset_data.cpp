/*
 * Clears the stored data or shows the balance, through two operations registered by name.
 */
#include "frame/reset_data.h"

#include "platform/prefs/player_prefs.h"
#include "platform/scene/registry.h"
#include "platform/scene/scene.h"
#include "progression/coin_format.h"

namespace tc::game {

void ResetData::Reset() {
    PlayerPrefs::DeleteAll();
    // Loading after the wipe lets the rebuilt scene start from the emptied store.
    SceneManager::LoadScene(SceneManager::GetActiveScene().buildIndex());
}

void ResetData::coooin() {
    if (Text* t = Totalcoin.get()) t->text = coins::StoredSuffixed();
}

TC_REGISTER(ResetData, "ResetData") {
    t.field("Totalcoin", &ResetData::Totalcoin);
    t.op("Reset", &ResetData::Reset);
    t.op("coooin", &ResetData::coooin);
}

}  // namespace tc::game
