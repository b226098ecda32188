// AudioSource: plays clips from a game object. AudioListener: the global pause.
//
// A source has a clip, a volume (0 to 1), a pitch (0.01 to 3; 2 plays an octave up in
// half the time), a loop flag, play-on-awake (off unless set) and an output group of the
// mixer (none: Master).
//   Play()            starts the clip from its beginning, cutting off what Play started
//                     before (one-shots play on);
//   PlayOneShot(c, s) plays clip c once at volume × s on top of whatever the source
//                     plays; any number overlap, none loops;
//   Stop()            stops the clip and every one-shot;
//   isPlaying()       the clip or a one-shot is still sounding. A global pause keeps them
//                     playing, silently, where they are.
// A source with play-on-awake starts its clip each time it is enabled; disabling it,
// deactivating its object or destroying it stops what it plays. Volume, pitch, loop and
// group changes reach what is playing at once. A source on a disabled or inactive object
// plays nothing (with a warning), as does Play without a clip.
//
// GetSpectrumData gives the magnitude spectrum of what the source puts out right now,
// after its volume and its mixer group's volume, so a muted group gives a silent
// spectrum, and a global pause one too (fft.h has the bins and windows): the
// source starts keeping its last output on the first request, so that first spectrum is
// silent. GetOutputData gives the raw samples.
//
// Scene data: type "AudioSource", fields "clip" (an audio clip by name), "volume",
// "pitch", "loop", "playOnAwake" and "outputAudioMixerGroup" ("Music", "Sfx"), bindable
// operations "Play" and "Stop". Fields written through the registry while the source
// plays reach the mixer at its next Play.
//
// Recorded events: "sound" {"clip", "object", "oneShot"} for every clip that starts;
// "sound_stop" {"object", "clip"} when a stop silences something; "audio_pause"
// {"paused"} for every change of the global pause. Frame thread only.
// Depends on core/component.h and fft.h (the system, clips and mixer groups are only
// named here).
#pragma once

#include "platform/audio/fft.h"
#include "platform/core/component.h"
#include "platform/scene/registry_access.h"

#include <cstdint>
#include <memory>
#include <span>

namespace tc {

class AudioClip;
class AudioSystem;
struct AudioMixerGroup;

class AudioSource final : public Component {
public:
    AudioSource() = default;
    AudioSource(const AudioSource& other);
    ~AudioSource() override;

    const std::shared_ptr<AudioClip>& clip() const { return clip_; }
    // A new clip stops what Play started.
    void setClip(std::shared_ptr<AudioClip> clip);
    float volume() const { return volume_; }
    void setVolume(float volume);
    float pitch() const { return pitch_; }
    void setPitch(float pitch);
    bool loop() const { return loop_; }
    void setLoop(bool loop);
    bool playOnAwake() const { return playOnAwake_; }
    void setPlayOnAwake(bool on) { playOnAwake_ = on; }
    const std::shared_ptr<AudioMixerGroup>& outputAudioMixerGroup() const { return output_; }
    void setOutputAudioMixerGroup(std::shared_ptr<AudioMixerGroup> group);

    void Play();
    void PlayOneShot(const std::shared_ptr<AudioClip>& clip, float volumeScale = 1);
    void Stop();
    bool isPlaying() const;

    // `samples.size()` magnitudes (a power of two from 64 to 8,192) of side `channel`
    // (0 left, 1 right). A bad size or channel logs an error and leaves zeros.
    void GetSpectrumData(std::span<float> samples, int channel, FFTWindow window);
    // The last `samples.size()` output samples (at most 16,384) of side `channel`.
    void GetOutputData(std::span<float> samples, int channel);

    void OnEnable() override;
    void OnDisable() override;

private:
    TC_REGISTRY_ACCESS(AudioSource);
    AudioSystem* system() const;  // the system of the open channel, or null
    AudioSystem* open();          // opens the channel on first use; null without audio
    void configure();
    bool stopAll();
    const char* objectName() const;

    std::shared_ptr<AudioClip> clip_;
    float volume_ = 1;
    float pitch_ = 1;
    bool loop_ = false;
    bool playOnAwake_ = false;
    std::shared_ptr<AudioMixerGroup> output_;
    int channel_ = -1;
    uint64_t systemId_ = 0;  // the audio system the channel belongs to
};

class AudioListener {
public:
    // The global pause: every source falls silent and holds its place until resumed.
    static bool pause();
    static void setPause(bool paused);
};

}  // namespace tc
