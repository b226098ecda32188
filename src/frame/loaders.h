// The play scene's loaders: they build the cube and the background chosen in the shops.
//
//   CubeLoader  at creation, unless an object tagged "Player" is already there, clones
//               brimlets["CubeID"] at its own position and rotation; its home button
//               shows the loading indicator, clicks, loads "Homescene" in the background
//               and asks "AdsInit" for an interstitial
//   BackLoader  the same for the background: tag "Background", boks["BokID"]
// Both run at creation, so the cube and the background exist before anything starts. A
// stored index outside the list (the list was shortened after it was written) creates
// template 0, with a warning.
//
// Browsing the shops stores the index on show, owned or not, so the play scene's loaders
// are told to build only what the player has (onlyPlayable): a cube that is owned or open
// by the player's level (the levels are the cube shop's, from its template `shop`), a
// background that is owned. Anything else creates entry 0, with a warning. The home
// preview's loader shows whatever was browsed to. Depends on prefs, scenes, audio, the
// cube and background shops and the ad manager.
#pragma once

#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_source.h"
#include "platform/core/gameobject.h"
#include "platform/scene/registry.h"

#include <memory>
#include <vector>

namespace tc::game {

class CubeLoader : public Behaviour {
public:
    std::shared_ptr<AudioClip> ui5;
    Ref<AudioSource> ratehome;
    std::vector<TemplateRef> brimlets;
    Ref<GameObject> Loading;
    // Only a cube the player may play is created; which cubes open by level is read
    // from the cube shop `shop` (without it, only owned cubes).
    bool onlyPlayable = false;
    TemplateRef shop;

    void Awake() override;
    void Start() override;

    void Homebutton();
    void ShowAd();
    void ShowInst();
};

class BackLoader : public Behaviour {
public:
    std::vector<TemplateRef> boks;
    // Only an owned background is created.
    bool onlyPlayable = false;
    // The background shop whose backgrounds `boks` lists (for the data check).
    TemplateRef shop;

    void Awake() override;
};

}  // namespace tc::game
