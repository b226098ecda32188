// The software mixer: every sound the game plays is a voice here.
//
// Each audio source (audio_source.h) owns a channel: its volume, pitch, loop flag and
// output group, its main voice (the clip Play starts from the beginning) and any number
// of one-shot voices that overlap it. Mix renders the next frames of 48 kHz stereo float
// output: each voice is resampled by linear interpolation at its pitch, scaled by its
// volumes and its group's gain and added in. Gain changes glide over one block of at
// most 512 frames, and a voice that is stopped or restarted fades out over 5 ms, so
// neither clicks.
//
// Who mixes. In the windowed game only the SDL audio callback calls Mix, on the device
// thread, once the driver has called SetDeviceDriven(true); it must close the device
// before the engine goes:
//     SDL_AudioSpec want{};
//     want.freq = AudioSystem::kSampleRate;  want.format = AUDIO_F32SYS;  want.channels = 2;
//     want.samples = 512;  want.userdata = AudioSystem::Current();
//     want.callback = [](void* audio, Uint8* out, int bytes) {
//         static_cast<AudioSystem*>(audio)->Mix(reinterpret_cast<float*>(out), bytes / 8);
//     };
//     device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);  // SDL converts as needed
//     AudioSystem::Current()->SetDeviceDriven(true);
//     SDL_PauseAudioDevice(device, 0);
// Pausing the device (focus loss) is the driver's business; the game's own pause is
// AudioListener's. In headless runs the engine's last hook of the frame
// (hooks.endOfFrame) mixes as many frames as the frame lasted in unscaled time (a device
// plays in real time whatever the time scale), into a scratch buffer: voices end, loops
// turn and spectra move as a player would hear them, and every sound a frame starts,
// whichever step started it, is heard from that frame's slice on. Everything but Mix runs
// on the frame thread. One mutex guards what both threads touch; the frame thread holds
// it to change a few values, the callback for one mix.
//
// The global pause silences the output and holds every voice where it is. There are 128
// voices; when all are busy a new sound takes the place of the oldest fading voice, else
// of the oldest one-shot. Mixing allocates nothing.
//
// Engine module "audio": one AudioSystem per engine. Depends on audio_clip.h,
// audio_mixer.h, fft.h and app/engine.h.
#pragma once

#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_mixer.h"
#include "platform/audio/fft.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tc {

class AudioSystem {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;
    static constexpr int kMaxVoices = 128;
    static constexpr int kFadeFrames = 240;   // 5 ms
    static constexpr int kBlockFrames = 512;  // gain changes glide over one block
    // A one-shot whose clip is still rendering is dropped once it would start this late.
    static constexpr int kMaxLateFrames = kSampleRate / 10;  // 100 ms
    // Longest output history a source keeps for its spectrum (8,192 bins).
    static constexpr int kMaxHistory = 2 * SpectrumAnalyzer::kMaxBins;

    AudioSystem();
    ~AudioSystem();
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    // The running engine's audio system, or null.
    static AudioSystem* Current();
    // Unique among the systems of a run, so a channel is never taken for one of another.
    uint64_t id() const { return id_; }

    // ---- device thread -----------------------------------------------------------------
    // Renders the next `frames` frames into `out` (interleaved left/right, overwritten).
    void Mix(float* out, int frames);

    // ---- frame thread ------------------------------------------------------------------
    // On: only the device pulls output; the frame no longer advances the mixer.
    void SetDeviceDriven(bool on) { deviceDriven_ = on; }
    bool deviceDriven() const { return deviceDriven_; }
    // Headless: mixes `seconds` worth of output (carrying the fraction of a frame over)
    // and drops it. Does nothing while the device drives the mixer.
    void Advance(double seconds);
    // Lets go of the clips of voices that have ended (kept until their slot is taken).
    void DropEndedClips();

    void SetPaused(bool paused);
    bool paused() const { return paused_; }
    // A mixer group's own volume in decibels (AudioMixer checks the values).
    void SetGroupVolume(int group, float decibels);
    float groupVolume(int group) const { return groupDb_[size_t(group)]; }
    // Voices sounding now (fading ones included).
    int activeVoices() const;

    // ---- channels (what AudioSource uses) ------------------------------------------------
    struct ChannelSettings {
        float volume = 1;
        float pitch = 1;
        bool loop = false;
        int group = AudioMixer::kMaster;
    };
    int OpenChannel(const ChannelSettings& settings);
    void CloseChannel(int channel);
    void Configure(int channel, const ChannelSettings& settings);
    // Starts `clip` from its beginning as the channel's main voice, fading out the one
    // before. False when no voice can be had.
    bool Play(int channel, std::shared_ptr<const AudioClip> clip);
    // Adds a voice playing `clip` once at `volumeScale`. False when no voice can be had.
    bool PlayOneShot(int channel, std::shared_ptr<const AudioClip> clip, float volumeScale);
    // Fades out every voice of the channel; true when one was sounding.
    bool Stop(int channel);
    // Fades out the main voice only; true when it was sounding.
    bool StopMain(int channel);
    bool IsPlaying(int channel) const;
    // The channel's last `count` output samples of one side (0 left, 1 right), oldest
    // first, after its volume and its group's gain (what is heard). The first call starts the recording,
    // so it reads silence.
    void ReadOutput(int channel, int side, float* out, int count);
    // The magnitude spectrum of the channel's last 2 × bins output samples (fft.h).
    void Spectrum(int channel, int side, float* out, int bins, FFTWindow window);

private:
    struct Voice {
        const AudioClip* clip = nullptr;
        double pos = 0;         // in clip frames
        float scale = 1;        // one-shot volume scale
        float volume = 1;       // the channel's volume
        float pitch = 1;
        float gain = 0;         // gain applied at the end of the last block, before the group
        int group = 0;
        int channel = -1;       // owning channel; -1 once detached to fade out
        int fade = 0;           // frames of fade-out left; 0 when not fading
        int waited = 0;         // frames mixed while its clip was still rendering
        bool loop = false;
        bool oneShot = false;
        bool active = false;
        uint64_t serial = 0;    // start order, for taking voices when all are busy
    };
    struct Channel {
        ChannelSettings settings;
        int main = -1;          // main voice, or -1
        int voices = 0;         // voices attached (main and one-shots)
        std::vector<float> history;  // stereo ring of the channel's output; empty: not recording
        uint64_t written = 0;        // frames written into the ring
    };

    int takeVoice();
    void startVoice(int v, int channel, const AudioClip* clip, float scale, bool oneShot);
    void fadeOut(int v);
    void endVoice(int v);
    void mixBlock(float* out, int frames);
    void mixVoice(Voice& v, float* dst, int frames, float groupFrom, float groupTo);
    void updateGroupGains();

    mutable std::mutex mutex_;
    // Shared with the device thread (under mutex_).
    std::array<Voice, kMaxVoices> voices_{};
    std::vector<Channel> channels_;
    std::array<float, AudioMixer::kGroupCount> groupGain_{};   // target gain of each group
    std::array<float, AudioMixer::kGroupCount> groupApplied_{};  // gain at the end of the last block
    std::array<float, kBlockFrames * kChannels> scratch_{};
    bool paused_ = false;
    uint64_t serial_ = 0;

    // Frame thread only.
    std::array<std::shared_ptr<const AudioClip>, kMaxVoices> holds_;  // keeps each voice's clip alive
    std::array<float, AudioMixer::kGroupCount> groupDb_{};
    std::vector<int> freeChannels_;
    std::vector<float> advanceBuffer_;
    std::vector<float> spectrumInput_;
    double owed_ = 0;
    uint64_t id_ = 0;
    bool deviceDriven_ = false;
    SpectrumAnalyzer analyzer_;
};

}  // namespace tc
