// CoinData: the coin wallet on a screen that shows the balance.
//
// The balance lives in the preference store under "Coins"; this behaviour shows it on a
// text, offers change operations for interface buttons and plays the buy or error sound.
// Shops find it by type and refresh it at their start. A change re-reads the stored
// balance first, so a change made elsewhere (a shop purchase, a reward) is never
// overwritten by a stale one. Depends on ui, audio and prefs.
#pragma once

#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_source.h"
#include "platform/core/gameobject.h"
#include "platform/ui/widgets.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tc::game {

class CoinData : public Behaviour {
public:
    int32_t totalCoin = 0;
    std::string totalCoinKey = "Coins";
    Ref<Text> TotalCoinText;
    Ref<AudioSource> audioSource;
    std::shared_ptr<AudioClip> buyClip;
    std::shared_ptr<AudioClip> errorClip;

    void Start() override;

    // Shows "Coins" grouped ("12,345").
    void UpdateDisplay();
    void coinUpdate() { UpdateDisplay(); }
    int32_t GetCoin() const { return totalCoin; }
    // Adds `value` (it adds, it does not replace), stores the balance, refreshes the text.
    void SetCoin(int32_t value);
    void ChangeCoin(int32_t value) { SetCoin(value); }
    // 0: the buy sound; anything else: the error sound.
    void PlayAudio(int32_t id);
};

}  // namespace tc::game
