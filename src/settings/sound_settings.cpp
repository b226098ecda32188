/*
 * Applies the player's settings and restores the lasting ones when a scene starts. BGSoundScript
 * sets mixer levels and Vibrationsa switches an object on or off; both write each choice to
 * PlayerPrefs and read it back in Start. Mutesong and SlowmoToggler change global state and store
 * nothing. The vibration operations also update their own on/off objects, while the sound
 * operations leave that to the caller.
 */
#include "settings/sound_settings.h"

#include "frame/keys.h"
#include "platform/audio/audio_source.h"
#include "platform/core/time.h"
#include "platform/prefs/player_prefs.h"

namespace tc::game {

namespace {
void showIf(const Ref<GameObject>& go, bool on) {
    if (GameObject* g = go.get()) g->SetActive(on);
}
}  // namespace

// ---- music and sound effects ------------------------------------------------------------

void BGSoundScript::set(std::string_view parameter, float decibels) {
    // With no mixer assigned the level is skipped, but the callers still update the field and the
    // store.
    if (AudioMixer* m = musicMixer.get()) m->SetFloat(parameter, decibels);
}

void BGSoundScript::Start() {
    // Runs until the marker is stored. Without it, a missing value could not be told from a switch
    // the player turned off.
    if (PlayerPrefs::GetInt(keys::kFirstRun2) != keys::kYes) {
        audioS = 1;
        PlayerPrefs::SetInt(keys::kMusicOff, 1);
        sfxoS = 1;
        PlayerPrefs::SetInt(keys::kSfxOff, 1);
        // Set after both defaults, so a store that has the marker has them too.
        keys::SetYes(keys::kFirstRun2);
    }
    // Read back on later runs as well, so the values the scene gave these fields do not survive
    // Start.
    audioS = PlayerPrefs::GetInt(keys::kMusicOff);
    sfxoS = PlayerPrefs::GetInt(keys::kSfxOff);
    // A stored value other than 0 or 1 leaves that switch as the scene has it.
    if (audioS == 1 || audioS == 0) {
        // Both objects are set, whichever look the scene was saved with. With a stored 2, neither
        // they nor the mixer would be touched.
        showIf(musOff, audioS == 0);
        showIf(musOn, audioS == 1);
        set("Music", audioS == 1 ? kMusicAtStartDb : kOffDb);
    }
    if (sfxoS == 1 || sfxoS == 0) {
        showIf(sfOf, sfxoS == 0);
        showIf(sfOn, sfxoS == 1);
        set("Sfx", sfxoS == 1 ? kOnDb : kOffDb);
    }
}

void BGSoundScript::audioOn() {
    // The field must change along with the store, because SettingsPanel::Refresh reads the field
    // and not the store.
    audioS = 1;
    set("Music", kOnDb);
    PlayerPrefs::SetInt(keys::kMusicOff, 1);
}

void BGSoundScript::audioOff() {
    audioS = 0;
    set("Music", kOffDb);
    PlayerPrefs::SetInt(keys::kMusicOff, 0);
}

void BGSoundScript::sfxOn() {
    sfxoS = 1;
    set("Sfx", kOnDb);
    PlayerPrefs::SetInt(keys::kSfxOff, 1);
}

void BGSoundScript::sfxOff() {
    sfxoS = 0;
    set("Sfx", kOffDb);
    PlayerPrefs::SetInt(keys::kSfxOff, 0);
}

// ---- vibration ---------------------------------------------------------------------------

bool Vibrationsa::StoredOn() { return PlayerPrefs::GetInt(kVibrationKey, 1) != 0; }

void Vibrationsa::show(bool on) {
    showIf(vibrateOn, on);
    showIf(vibrateOff, !on);
}

void Vibrationsa::Start() {
    // The switch shows the stored choice at once; only the manager has to wait for the end of the
    // frame.
    show(StoredOn());
    StartRoutine(applyStored());
}

// The toys of the scene look the manager up in their own start, which finds it only while
// it is active; the stored choice goes onto it once every start of the first frame ran.
Routine Vibrationsa::applyStored() {
    co_await EndOfFrame{};
    // The choice is read after the wait, so a button pressed during that first frame still counts.
    if (GameObject* m = VibrateManager.get()) m->SetActive(StoredOn());
}

void Vibrationsa::butonvibon() {
    // The look and the store are updated even if the manager is gone, so the choice still reaches
    // the next scene.
    if (GameObject* m = VibrateManager.get()) m->SetActive(true);
    show(true);
    PlayerPrefs::SetInt(kVibrationKey, 1);
}

void Vibrationsa::butonviboff() {
    if (GameObject* m = VibrateManager.get()) m->SetActive(false);
    show(false);
    PlayerPrefs::SetInt(kVibrationKey, 0);
}

// ---- pause and slow motion --------------------------------------------------------------

void Mutesong::mutebuts() { AudioListener::setPause(true); }
void Mutesong::openmusicbuts() { AudioListener::setPause(false); }

// Sets the scale outright, so asking for slow motion twice stays at 0.25 and does not drop to
// 0.0625. Turning it off gives 1, whatever the scale was before.
void SlowmoToggler::Slowmo(bool slowmo) { Time::setTimeScale(slowmo ? kSlowScale : 1.0f); }

// ---- registration ---------------------------------------------------------------------------

TC_REGISTER(BGSoundScript, "BGSoundScript") {
    t.field("audioS", &BGSoundScript::audioS);
    t.field("sfxoS", &BGSoundScript::sfxoS);
    t.field("musOn", &BGSoundScript::musOn);
    t.field("musOff", &BGSoundScript::musOff);
    t.field("sfOn", &BGSoundScript::sfOn);
    t.field("sfOf", &BGSoundScript::sfOf);
    t.field("musicMixer", &BGSoundScript::musicMixer);
    t.op("audioOn", &BGSoundScript::audioOn);
    t.op("audioOff", &BGSoundScript::audioOff);
    t.op("sfxOn", &BGSoundScript::sfxOn);
    t.op("sfxOff", &BGSoundScript::sfxOff);
}

TC_REGISTER(Vibrationsa, "Vibrationsa") {
    t.field("VibrateManager", &Vibrationsa::VibrateManager);
    t.field("vibrateOn", &Vibrationsa::vibrateOn);
    t.field("vibrateOff", &Vibrationsa::vibrateOff);
    t.op("butonvibon", &Vibrationsa::butonvibon);
    t.op("butonviboff", &Vibrationsa::butonviboff);
}

TC_REGISTER(Mutesong, "Mutesong") {
    t.op("mutebuts", &Mutesong::mutebuts);
    t.op("openmusicbuts", &Mutesong::openmusicbuts);
}

// One operation serves both directions here: the binding passes true or false.
TC_REGISTER(SlowmoToggler, "SlowmoToggler") { t.op("Slowmo", &SlowmoToggler::Slowmo); }

}  // namespace tc::game
