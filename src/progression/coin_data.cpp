#include "progression/coin_data.h"

#include "platform/prefs/player_prefs.h"
#include "platform/scene/registry.h"
#include "progression/coin_format.h"

#include <limits>

namespace tc {

void CoinData::Start() {
    audioSource = GetComponent<AudioSource>();
    totalCoin = PlayerPrefs::GetInt(totalCoinKey);
    UpdateDisplay();
}

void CoinData::UpdateDisplay() {
    if (Text* t = TotalCoinText.get()) t->text = coins::StoredGrouped();
}

void CoinData::SetCoin(int32_t value) {
    // The store is the balance's one home: start from it, not from what was read at start.
    // The sum stays within 32 bits instead of wrapping round to the other sign.
    int64_t sum = int64_t(PlayerPrefs::GetInt(totalCoinKey)) + value;
    sum = std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    totalCoin = int32_t(sum);
    PlayerPrefs::SetInt(totalCoinKey, totalCoin);
    UpdateDisplay();
}

void CoinData::PlayAudio(int32_t id) {
    AudioSource* source = audioSource.get();
    if (!source) return;
    source->PlayOneShot(id == 0 ? buyClip : errorClip);
}

TC_REGISTER(CoinData, "CoinData") {
    t.field("totalCoin", &CoinData::totalCoin);
    t.field("totalCoinKey", &CoinData::totalCoinKey);
    t.field("TotalCoinText", &CoinData::TotalCoinText);
    t.field("buyClip", &CoinData::buyClip);
    t.field("errorClip", &CoinData::errorClip);
    t.op("UpdateDisplay", &CoinData::UpdateDisplay);
    t.op("coinUpdate", &CoinData::coinUpdate);
    t.op("SetCoin", &CoinData::SetCoin);
    t.op("ChangeCoin", &CoinData::ChangeCoin);
    t.op("PlayAudio", &CoinData::PlayAudio);
}

}  // namespace tc
