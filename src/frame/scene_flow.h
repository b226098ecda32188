// The buttons and timers that move the player from scene to scene.
//
//   Splash        the splash screen: once more than setTime seconds of frame time have
//                 passed since it started, loads "FirstScene" (synchronously)
//   stivs         the first scene's play button: a click, the loading indicator, then
//                 "HomeScene" loads in the background
//   GameManager2  a direct play button: "gamescene", synchronously
//   BackKey       the desktop's (and a phone's) back: Esc or the mouse's back button
//                 presses the first of `buttons` that is on screen and takes presses
//                 (an open panel's close button first, then the screen's own back
//                 button), exactly as a click would; with none of them, Esc on a screen
//                 that `quits` (the first one) quits the game. Nothing happens while a
//                 full-screen ad is up: the ad has the screen.
//
// The loads of the other screens (shops, play scene, utility buttons) sit with their
// behaviours. Depends on scenes, audio and time.
#pragma once

#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_source.h"
#include "platform/core/gameobject.h"
#include "platform/scene/registry.h"
#include "platform/ui/widgets.h"

#include <memory>
#include <vector>

namespace tc::game {

class Splash : public Behaviour {
public:
    float setTime = 1.6f;

    void Start() override;
    void Update() override;

    // Seconds of frame time counted so far.
    double elapsed() const { return timer; }

private:
    // Counted in double precision from the game clock: a sum of single-precision frame
    // times drifts, and at some frame rates it would pass 1.6 s a frame early.
    double timer = 0;
    double lastTime_ = 0;
    bool counting_ = false;
};

class stivs : public Behaviour {
public:
    Ref<AudioSource> aso2;
    Ref<GameObject> Loading;
    std::shared_ptr<AudioClip> startsound;

    void Start() override;
    void PlayButton();
};

class GameManager2 : public Behaviour {
public:
    void butonselect();
};

class BackKey : public Behaviour {
public:
    static constexpr int kMouseBack = 3;  // the mouse's back (first side) button

    std::vector<Ref<Button>> buttons;  // in the order they are tried
    bool quits = false;

    void Update() override;
    // One step back, as the key does (quitting from the first screen only when
    // `mayQuit`: Esc may, the mouse's back button may not); true when something took it.
    bool Back(bool mayQuit);
};

}  // namespace tc::game
