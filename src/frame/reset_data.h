// ResetData: the reset screen. Reset wipes every stored key (the game's, the reward
// calendars' and the ad cooldowns) and reloads the scene; coooin shows the balance as
// "120 C". Depends on ui, prefs and scenes.
#pragma once

#include "platform/core/gameobject.h"
#include "platform/ui/widgets.h"

namespace tc::game {

class ResetData : public Behaviour {
public:
    Ref<Text> Totalcoin;

    void Reset();
    void coooin();
};

}  // namespace tc::game
