// Sound recipes: small JSON descriptions of sounds and songs, rendered into float PCM
// when a clip is first loaded, so the game ships no recorded audio.
//
// Two kinds of recipe (the format is written up in assets/audio/README.md):
//   "sound"  layers of enveloped, filtered oscillators or noise, mixed and optionally sent
//            through an echo and a small reverb; a looped sound (a rolling ball) is
//            rendered a little longer and cross-faded into its own start;
//   "music"  a looped song: a tempo, a chord per bar, instruments built from the same
//            layers, and parts that play step patterns of chord tones, notes or drum
//            hits. Notes that ring past the end of the loop continue at its start, and the
//            echo and reverb run around the loop twice, so the loop has no seam.
// Rendering is deterministic (noise comes from fixed seeds): tests and scenario runs hear
// the same samples every time. Every value is range-checked; a bad recipe is refused with
// the path of the field at fault. Depends on nlohmann JSON only.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>
#include <vector>

namespace tc {

// Interleaved float samples at a sample rate.
struct Pcm {
    int frequency = 48000;
    int channels = 1;
    std::vector<float> samples;
    int frames() const { return channels > 0 ? int(samples.size() / size_t(channels)) : 0; }
};

namespace synth {

// Recipes render at this rate, the rate of the mixer.
inline constexpr int kRate = 48000;

// Called between the pieces of a render (a layer of one note, a few thousand samples of
// echo and reverb), each well under a millisecond of work, so a renderer in the background
// can give the CPU back there (see ClipRenderer). It changes nothing in the samples.
// Returning false stops the render: Render then returns false, "the render was stopped".
using Pause = std::function<bool()>;

// Renders `recipe` into `out`. A bad recipe returns false with `error` naming the field
// and the fault, e.g. "layers[2].attack: needs a number from 0 to 10".
bool Render(const nlohmann::json& recipe, Pcm& out, std::string& error, const Pause& pause = {});
// Reads every field of `recipe` as Render does, without rendering: the same answer and
// the same `error` for a bad recipe, in microseconds instead of up to a few hundred
// milliseconds (so a recipe can be checked on load and rendered later, off the frame).
// One reading holds: a recipe that passes renders, except one whose samples all trim away.
bool Check(const nlohmann::json& recipe, std::string& error);

// The frequency of a note name such as "A4" (440 Hz), "C#5" or "Bb3"; 0 when the text is
// not a note name.
double NoteFrequency(const std::string& name);

}  // namespace synth
}  // namespace tc
