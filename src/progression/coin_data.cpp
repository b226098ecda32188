/*
 * Keeps a running copy of the stored coin balance in totalCoin, puts each change through the store
 * first, then redraws the text from the store rather than from that copy.
 */
#include "progression/coin_data.h"

#include "platform/prefs/player_prefs.h"
#include "platform/scene/registry.h"
#include "progression/coin_format.h"


namespace tc::game {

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
    totalCoin = coins::AddToStored(totalCoinKey, value);
    UpdateDisplay();
}

void CoinData::PlayAudio(int32_t id) {
    AudioSource* source = audioSource.get();
    // Null until Start has found the source, or when the object has none; the call is then silent.
    if (!source) return;
    source->PlayOneShot(id == 0 ? buyClip : errorClip);
}

// audioSource is not registered here because Start fills it from the object's own components.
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

}  // namespace tc::game
