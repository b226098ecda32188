// SettingsPanel: the panel the gear opens in the home and play scenes.
//
// It carries the settings behaviours on its own object (BGSoundScript, Vibrationsa,
// Mutesong, SlowmoToggler) and shows each setting as a switch made of two objects, the
// "on" look and the "off" look; pressing the one shown calls the setting's operation and
// then Refresh, which shows the look of the state as it now is. Pause and slow motion are
// global, so a panel opened in a new scene shows what is still in force.
//
// "Reset progress" does not wipe anything by itself: it opens the confirmation ("Reset
// all progress?") whose Reset button is bound to ResetData.Reset and whose Cancel closes
// it again. Depends on settings/sound_settings.h.
#pragma once

#include "platform/core/gameobject.h"
#include "settings/sound_settings.h"

namespace tc::game {

class SettingsPanel : public Behaviour {
public:
    Ref<GameObject> panel;    // shown by Open, hidden by Close
    Ref<GameObject> confirm;  // the reset confirmation
    Ref<GameObject> pauseOn;
    Ref<GameObject> pauseOff;
    Ref<GameObject> slowOn;
    Ref<GameObject> slowOff;

    void Start() override;

    void Open();
    void Close();
    void AskReset();
    void CancelReset();
    // Shows every switch in the look of its state now.
    void Refresh();
};

}  // namespace tc::game
