// Audio clips: immutable float PCM that sources play.
//
// A clip named "click" is the asset assets/audio/click.json (a sound recipe, rendered when
// first loaded, see synth.h) or assets/audio/click.wav (8-, 16-, 24- or 32-bit integer or
// 32-bit float PCM, mono or stereo, any rate: the mixer resamples while it plays).
// Clips are asset kind "audio clip": scene data names them, Assets::Load<AudioClip> finds
// them, and every user shares one object. Clips are held by shared pointers, and a
// playing voice holds its clip too, so no clip goes away while it sounds.
// A broken or missing file is refused with a message naming the file and the fault. A
// recipe is rendered once per run: an engine that loads it again gets the same samples.
//
// Background rendering. A song takes a few hundred milliseconds to render, far more than
// a frame. With background rendering on (the windowed game turns it on), loading a recipe
// only checks it (a bad one is still refused at once) and hands the rendering to one
// worker thread, sounds before songs; the clip is not ready() until its samples are in.
// The worker takes a quarter of one core at most, in slices, so the frames it shares the
// CPU with stay short; a song is ready within about a second of its scene's start.
// Nothing on the frame thread waits for it: the mixer holds a voice of a clip that is not
// ready and starts it once the clip is, and a one-shot that would start more than 100 ms
// late is dropped instead. Off (the default: headless runs, tests and tools, which want the
// same samples at the same frame every run), a recipe renders inside the load.
// With it on, a long clip (a song) that nothing in the game refers to any more lets its
// samples go (ReleaseUnused, every two seconds from the audio system); playing it or
// giving it to a source again renders it again on the worker.
// Depends on synth.h and scene/assets.h.
#pragma once

#include "platform/audio/synth.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tc {

class AudioClip : public std::enable_shared_from_this<AudioClip> {
public:
    const std::string& name() const { return name_; }
    // What follows reads 0 or null until the clip is ready.
    int frequency() const { return frequency_; }  // frames per second
    int channels() const { return channels_; }    // 1 or 2
    int samples() const { return frames_; }       // frames (samples per channel)
    float length() const { return frequency_ ? float(double(frames_) / frequency_) : 0.0f; }  // seconds
    // Interleaved samples: floats, or for a compact clip 16-bit integers (full scale
    // 32767) with data() null. Recipes rendered in the background are compact: the
    // windowed game holds its songs in half the memory, 96 dB below full scale being well
    // under anything the mix lets through.
    const float* data() const { return data_.empty() ? nullptr : data_.data(); }
    const int16_t* compactData() const { return compact_.empty() ? nullptr : compact_.data(); }
    bool compact() const { return !compact_.empty(); }

    // The samples are in (always, but for a recipe still rendering in the background).
    bool ready() const { return state_.load(std::memory_order_acquire) == kReady; }
    // Rendering in the background failed (logged); the clip never becomes ready.
    bool failed() const { return state_.load(std::memory_order_acquire) == kFailed; }
    // Blocks until the clip is ready or has failed. Not for the frame thread of a game.
    void Wait() const;

    static void SetBackgroundRendering(bool on);
    static bool backgroundRendering();
    // Blocks until every recipe handed to the worker so far is rendered (tests, tools).
    static void WaitForRendering();
    // Holds the worker before its next recipe while on (tests: a clip that stays pending).
    static void HoldRendering(bool on);
    // A clip whose samples were let go renders again (on the worker). Sources call it
    // when they get a clip and when they play one.
    void Want() const;
    // Lets go of the samples of every background-rendered clip of at least a second that
    // only the caches refer to. Frame thread.
    static void ReleaseUnused();

    // A clip made by code: `frequency` 1,000 to 384,000, `channels` 1 or 2, samples
    // interleaved and a whole number of frames. Null, with an error in the log, otherwise.
    static std::shared_ptr<AudioClip> Create(std::string_view name, int frequency, int channels,
                                             std::vector<float> samples);
    // Reads a recipe (.json) or a WAV file (.wav); null with `error` set on failure.
    static std::shared_ptr<AudioClip> LoadFile(const std::string& path, std::string_view name, std::string& error);
    // The clip of that asset name (cached); null, with an error in the log, when it is
    // missing or broken.
    static std::shared_ptr<AudioClip> Load(std::string_view name);

    // Decodes a WAV file held in memory with SDL's reader and converter (integer and float
    // PCM, A-law, mu-law, MS and IMA ADPCM; mono or stereo); false with `error` set when it cannot.
    static bool DecodeWav(const unsigned char* bytes, size_t size, Pcm& out, std::string& error);

private:
    friend class ClipRenderer;
    enum State : int { kReady, kPending, kFailed, kReleased };
    AudioClip() = default;
    static std::shared_ptr<AudioClip> Make(std::string_view name, Pcm pcm);
    // The samples (as 16-bit ones if compact, `pause` called between pieces of that), then ready.
    void fill(Pcm pcm, bool compact = false, const synth::Pause& pause = {});
    mutable std::atomic<int> state_{kReady};
    // A background-rendered recipe, kept so that released samples can be rendered again.
    std::shared_ptr<const struct RecipeSource> recipe_;
    std::string name_;
    int frequency_ = 0;
    int channels_ = 0;
    int frames_ = 0;
    std::vector<float> data_;
    std::vector<int16_t> compact_;
};

}  // namespace tc
