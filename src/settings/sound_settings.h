// The settings behaviours: music and sound effects through the mixer, vibration through
// the vibration manager, the global audio pause and slow motion. Each switch has an on
// and an off operation (bound to interface buttons) rather than a toggle.
//
//   BGSoundScript  music and sound effects. Their states live in the store under
//                  "MusicOff" and "SfxOff" (1 on, 0 off, whatever the names say); a
//                  fresh store gets both on ("FirstRun2" = 3 marks the defaults as
//                  written). Start restores the mixer ("Music" 0.569 dB or -80 dB, "Sfx"
//                  0 dB or -80 dB) and shows the matching on/off objects; the operations
//                  set 0 dB or -80 dB and the store, and leave the objects to the
//                  designer's bindings.
//   Vibrationsa    vibration: the active flag of the scene's manager (tagged
//                  "vibratemanager"), remembered under "Vibration" (1 on, 0 off, missing
//                  means on). A scene starts with its manager active, so every toy finds
//                  it at start; at the end of that first frame the stored choice is put
//                  on the manager, so a player who turned vibration off is not buzzed
//                  again on the next screen.
//   Mutesong       pauses and resumes all audio output.
//   SlowmoToggler  time scale 0.25 (slow motion) or 1.
// Depends on audio, prefs, core and frame/keys.h.
#pragma once

#include "platform/audio/audio_mixer.h"
#include "platform/core/gameobject.h"
#include "platform/core/routine.h"
#include "platform/scene/registry.h"

#include <memory>
#include <string_view>

namespace tc::game {

inline constexpr std::string_view kVibrationKey = "Vibration";

class BGSoundScript : public Behaviour {
public:
    static constexpr float kOnDb = 0;
    static constexpr float kMusicAtStartDb = 0.569f;
    static constexpr float kOffDb = AudioMixer::kSilentDb;

    int audioS = 1;
    int sfxoS = 1;
    Ref<GameObject> musOn;
    Ref<GameObject> musOff;
    Ref<GameObject> sfOn;
    Ref<GameObject> sfOf;
    std::shared_ptr<AudioMixer> musicMixer;

    void Start() override;

    void audioOn();
    void audioOff();
    void sfxOn();
    void sfxOff();

private:
    void set(std::string_view parameter, float decibels);
};

class Vibrationsa : public Behaviour {
public:
    Ref<GameObject> VibrateManager;
    Ref<GameObject> vibrateOn;
    Ref<GameObject> vibrateOff;

    void Start() override;

    void butonvibon();
    void butonviboff();

    // The stored choice: true unless "Vibration" holds 0.
    static bool StoredOn();

private:
    Routine applyStored();
    void show(bool on);
};

class Mutesong : public Behaviour {
public:
    void mutebuts();
    void openmusicbuts();
};

class SlowmoToggler : public Behaviour {
public:
    static constexpr float kSlowScale = 0.25f;
    void Slowmo(bool slowmo);
};

}  // namespace tc::game
