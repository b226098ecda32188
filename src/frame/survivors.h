// The objects that outlive scene loads.
//
//   DontDestroy        marks its object to survive, then removes its own object when
//                      another DontDestroy is alive: the first one stays for the run, the
//                      copies later scenes bring go
//   DontDestroyOnLoad  marks its object to survive, with no duplicate check
//   Audiosceneload     at start finds the music player (tag "Steve"), switches it to the
//                      scene's track when the scene names one (clip), plays it from the
//                      beginning and marks it to survive
// Depends on scenes and audio.
#pragma once

#include "platform/audio/audio_source.h"
#include "platform/core/gameobject.h"
#include "platform/scene/registry.h"

namespace tc::game {

class DontDestroy : public Behaviour {
public:
    void Awake() override;
};

class DontDestroyOnLoad : public Behaviour {
public:
    void Awake() override;
};

class Audiosceneload : public Behaviour {
public:
    // The music player, found at start.
    Ref<GameObject> musicPlayer;
    // The scene's track (the menus' or the play scene's); none keeps the player's clip.
    std::shared_ptr<AudioClip> clip;

    void Start() override;
};

}  // namespace tc::game
