// CoinDatas: the experience controller on the scene object "Coin XP".
//
// Toys add points straight to the public counter expValue; every frame the controller
// turns points into levels (at most one level per frame), shows the level on a text and
// the points on a slider, and writes level, points and requirement to the preference
// store ("Lvl Value", "Exp Value", "Current Exp Value Required"; a stored 0 counts as
// nothing stored). A level-up from level 1 on plays a sound and two seconds of interface
// particles; reaching level 5, 10, ... 55 also plays the cube-unlocked animation.
// In the frame of a level-up "Exp Value" is written as 0, so a restart right after a
// level-up starts the new level from its start instead of restoring the old level's
// last points. Depends on ui, audio, anim and the interface particle emitter.
#pragma once

#include "platform/anim/animation.h"
#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_source.h"
#include "platform/core/routine.h"
#include "platform/ui/widgets.h"
#include "progression/ui_particle_system.h"

#include <array>
#include <cstdint>
#include <memory>

namespace tc::game {

class CoinDatas : public Behaviour {
public:
    Ref<Slider> xpProgress;
    int32_t expValue = 0;
    int32_t currentexpValue = 0;
    int32_t expValueRequired = 0;
    Ref<UIParticleSystem> ps;
    int32_t currentexpValueRequired = 0;
    Ref<AudioSource> asa;
    std::shared_ptr<AudioClip> ac;
    std::shared_ptr<AudioClip> ac2;
    Ref<Text> lvlText;
    int32_t lvlValue = 0;
    int32_t currentLvlValue = 0;

    // New requirement by the level being left (levels 0 to 6; later levels keep 250).
    static constexpr std::array<int32_t, 7> kRequirement = {100, 120, 150, 150, 150, 200, 250};
    // Levels being left that unlock a cube: reaching 5, 10, ..., 55.
    static bool IsUnlockLevel(int32_t oldLevel);

    void Start() override;
    void Update() override;

    Routine Partic();

    // The level left by this frame's level-up, or -1 when there was none this frame
    // (for what shows the level-up, which runs after the controller's frame).
    int32_t rankedUpFrom() const { return rankedThisFrame_ ? rankedFrom_ : -1; }

private:
    TC_REGISTRY_ACCESS(CoinDatas);
    void RankUp();
    Ref<Animator> unlockAnim;
    bool rankedThisFrame_ = false;
    int32_t rankedFrom_ = 0;
};

}  // namespace tc::game
