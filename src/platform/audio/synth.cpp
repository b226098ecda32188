// Sound recipes rendered into PCM. Sections:
//   1. reading recipes (checked fields with paths)
//   2. layers: oscillator, pitch glide and vibrato, envelope, filter, tremolo, drive
//   3. effects: echo and reverb, run straight or around a loop
//   4. sounds
//   5. songs: chords, patterns, notes
#include "platform/audio/synth.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace tc::synth {

using json = nlohmann::json;

namespace {

constexpr double kPi = 3.14159265358979323846;
// A double, so that divisions by the rate keep their fraction.
constexpr double kSampleRate = kRate;
// Envelope times are the time a level takes to fall by 60 dB.
const double kLn1000 = std::log(1000.0);
// Longest sound or song a recipe may make, so a typo cannot fill the memory.
constexpr double kMaxSeconds = 120;
constexpr int kMaxUnison = 8;

// ---- 1. reading recipes --------------------------------------------------------------------

struct Bad : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A JSON object whose fields are read with range checks. Unknown fields are refused, so a
// misspelt "atack" is an error rather than a silently missing attack.
class Node {
public:
    // The node keeps a reference to `j`, so the recipe must outlive it. The path serves error
    // texts only and is empty at the top of the recipe. Spelling is checked here, before a field
    // is read.
    Node(const json& j, std::string path, std::initializer_list<std::string_view> fields) : j_(j), path_(std::move(path)) {
        if (!j.is_object()) throw Bad(where() + "needs an object");
        for (auto it = j.begin(); it != j.end(); ++it)
            if (std::find(fields.begin(), fields.end(), it.key()) == fields.end())
                throw Bad(at(it.key()) + ": unknown field");
    }

    bool has(const std::string& k) const { return j_.contains(k); }
    // A missing field makes at() throw the JSON library's own exception, which Run does not catch,
    // so callers test has() first.
    const json& raw(const std::string& k) const { return j_.at(k); }
    std::string at(const std::string& k) const { return path_.empty() ? k : path_ + "." + k; }

    // The default is returned without the range check, so a caller can pass a value outside the
    // range to mark a field as not given: `duration` defaults to -1 although a written one must be
    // 0 or more.
    double num(const std::string& k, double def, double lo, double hi) const {
        if (!has(k)) return def;
        return Number(raw(k), at(k), lo, hi);
    }
    double req(const std::string& k, double lo, double hi) const {
        if (!has(k)) throw Bad(at(k) + ": missing");
        return Number(raw(k), at(k), lo, hi);
    }
    // A value written as 5.0 is stored as a floating-point number and refused. `hi` must not be
    // negative, because it is converted to unsigned: 2^64 - 1 would read as -1, inside the -48 to
    // 48 of `transpose`, if it were not first compared as unsigned.
    int integer(const std::string& k, int def, int lo, int hi) const {
        if (!has(k)) return def;
        const json& v = raw(k);
        // A huge unsigned number must not wrap around into the range.
        const bool ok = v.is_number_integer() && (!v.is_number_unsigned() || v.get<uint64_t>() <= uint64_t(hi)) &&
                        v.get<int64_t>() >= lo && v.get<int64_t>() <= hi;
        if (!ok) throw Bad(at(k) + ": needs a whole number from " + Text(lo) + " to " + Text(hi));
        return int(v.get<int64_t>());
    }
    bool flag(const std::string& k, bool def) const {
        if (!has(k)) return def;
        if (!raw(k).is_boolean()) throw Bad(at(k) + ": needs true or false");
        return raw(k).get<bool>();
    }
    std::string text(const std::string& k, const std::string& def) const {
        if (!has(k)) return def;
        if (!raw(k).is_string()) throw Bad(at(k) + ": needs a text");
        return raw(k).get<std::string>();
    }

    static double Number(const json& v, const std::string& path, double lo, double hi) {
        // Written as a negated "inside the range" so that a NaN, for which both comparisons are
        // false, is refused as well.
        if (!v.is_number() || !(v.get<double>() >= lo && v.get<double>() <= hi))
            throw Bad(path + ": needs a number from " + Text(lo) + " to " + Text(hi));
        return v.get<double>();
    }

private:
    std::string where() const { return path_.empty() ? "recipe: " : path_ + ": "; }
    static std::string Text(double d) {
        char b[32];
        std::snprintf(b, sizeof b, "%g", d);
        return b;
    }

    const json& j_;
    std::string path_;
};

// ---- 2. layers ----------------------------------------------------------------------------

enum class Wave { Sine, Triangle, Saw, Square, Noise };
enum class FilterType { None, Lowpass, Highpass, Bandpass };

// Settings of one layer as the recipe gives them. Rendering reads but does not change them, so a
// song uses one Layer for many notes, each with its own pitch, gate and seed.
struct Layer {
    Wave wave = Wave::Sine;
    double freq = 0;          // Hz; 0 plays the note it is given (instruments)
    double ratio = 1;         // times freq or the note
    double bend = 0;          // semitones reached after `glide` seconds
    double glide = 0;
    double detune = 0;        // cents
    int unison = 1;           // detuned copies, spread over `spread` cents
    double spread = 0;
    double vibratoRate = 0, vibratoDepth = 0;  // Hz, cents
    double tremoloRate = 0, tremoloDepth = 0;  // Hz, 0..1
    double width = 0.5;       // pulse width of the square
    double start = 0;         // seconds after the sound or note begins
    double attack = 0.002, decay = 0.3, sustain = 0, release = 0.05;
    double duration = -1;     // note-off time of a sound's layer; default attack + decay
    double gain = 1, pan = 0, drive = 0;
    FilterType filter = FilterType::None;
    // `cutoffTo` 0 means the cutoff stays put; `sweep` 0 means a moving cutoff takes the whole
    // length of the layer to arrive.
    double cutoff = 1000, cutoffTo = 0, sweep = 0, q = 0.7071;
};

// Reads one layer and fills in the defaults. `needsPitch` is true for the layers of a sound, which
// have no other source of pitch, and false for instruments, where a song supplies the note.
Layer ReadLayer(const json& j, const std::string& path, bool needsPitch) {
    Node n(j, path, {"wave", "freq", "note", "ratio", "bend", "glide", "detune", "unison", "spread", "vibrato",
                     "tremolo", "width", "start", "attack", "decay", "sustain", "release", "duration", "gain", "pan",
                     "drive", "filter"});
    Layer L;
    static const std::map<std::string, Wave> kWaves = {{"sine", Wave::Sine}, {"triangle", Wave::Triangle},
                                                       {"saw", Wave::Saw}, {"square", Wave::Square},
                                                       {"noise", Wave::Noise}};
    std::string wave = n.text("wave", "sine");
    auto w = kWaves.find(wave);
    if (w == kWaves.end()) throw Bad(n.at("wave") + ": \"" + wave + "\" is not sine, triangle, saw, square or noise");
    L.wave = w->second;
    L.freq = n.num("freq", 0, 0, 20000);
    if (n.has("note")) {
        if (n.has("freq")) throw Bad(n.at("note") + ": give freq or note, not both");
        // NoteFrequency answers 0 for a name it cannot read, and a real note is above 0, so the
        // next test catches bad names.
        L.freq = NoteFrequency(n.text("note", ""));
        if (L.freq <= 0) throw Bad(n.at("note") + ": not a note name such as \"A4\" or \"C#5\"");
    }
    // Noise has no pitch and is let through. A written freq of 0 counts as not given.
    if (needsPitch && L.wave != Wave::Noise && L.freq <= 0) throw Bad(path + ": needs a freq or a note");
    L.ratio = n.num("ratio", 1, 0.001, 64);
    L.bend = n.num("bend", 0, -96, 96);
    L.glide = n.num("glide", 0, 0, 60);
    L.detune = n.num("detune", 0, -2400, 2400);
    L.unison = n.integer("unison", 1, 1, kMaxUnison);
    L.spread = n.num("spread", 0, 0, 1200);
    if (n.has("vibrato")) {
        Node v(n.raw("vibrato"), n.at("vibrato"), {"rate", "depth"});
        L.vibratoRate = v.req("rate", 0, 100);
        L.vibratoDepth = v.req("depth", 0, 1200);
    }
    if (n.has("tremolo")) {
        Node v(n.raw("tremolo"), n.at("tremolo"), {"rate", "depth"});
        L.tremoloRate = v.req("rate", 0, 100);
        L.tremoloDepth = v.req("depth", 0, 1);
    }
    L.width = n.num("width", 0.5, 0.05, 0.95);
    L.start = n.num("start", 0, 0, kMaxSeconds);
    L.attack = n.num("attack", L.attack, 0, 10);
    // The lower bounds of decay and release keep the divisors in RenderLayer's envelope factors
    // away from zero.
    L.decay = n.num("decay", L.decay, 0.001, 30);
    L.sustain = n.num("sustain", 0, 0, 1);
    L.release = n.num("release", L.release, 0.001, 30);
    L.duration = n.num("duration", -1, 0, kMaxSeconds);
    L.gain = n.num("gain", 1, 0, 16);
    L.pan = n.num("pan", 0, -1, 1);
    L.drive = n.num("drive", 0, 0, 20);
    if (n.has("filter")) {
        Node f(n.raw("filter"), n.at("filter"), {"type", "cutoff", "to", "sweep", "q"});
        std::string type = f.text("type", "lowpass");
        if (type == "lowpass") L.filter = FilterType::Lowpass;
        else if (type == "highpass") L.filter = FilterType::Highpass;
        else if (type == "bandpass") L.filter = FilterType::Bandpass;
        else throw Bad(f.at("type") + ": \"" + type + "\" is not lowpass, highpass or bandpass");
        // The cutoff is required and at least 10, so the ratio `to` / cutoff that drives the sweep
        // is finite.
        L.cutoff = f.req("cutoff", 10, 22000);
        L.cutoffTo = f.num("to", 0, 10, 22000);
        L.sweep = f.num("sweep", 0, 0, 60);
        L.q = f.num("q", 0.7071, 0.1, 30);
    }
    return L;
}

std::vector<Layer> ReadLayers(const Node& n, const std::string& key, bool needsPitch) {
    // The path grows with each level, so an error inside the first layer reads like
    // "layers[0].filter.cutoff: missing".
    if (!n.has(key) || !n.raw(key).is_array() || n.raw(key).empty()) throw Bad(n.at(key) + ": needs a list of layers");
    std::vector<Layer> out;
    for (size_t i = 0; i < n.raw(key).size(); ++i)
        out.push_back(ReadLayer(n.raw(key)[i], n.at(key) + "[" + std::to_string(i) + "]", needsPitch));
    return out;
}

// The note-off time of a layer and the length of what it renders.
double GateOf(const Layer& L, double noteGate) {
    // A note's gate comes first, then the layer's own duration, then attack plus decay. A negative
    // value means not given in both of the first two.
    double gate = noteGate >= 0 ? noteGate : L.duration >= 0 ? L.duration : L.attack + L.decay;
    // With no sustain the level is 60 dB down once the decay time is over, so holding on would
    // only render near silence. With attack 0.002 and decay 0.3, a note held for 2 s is let go at
    // 0.302 s.
    if (L.sustain <= 0) gate = std::min(gate, L.attack + L.decay);
    return gate;
}
// The release runs after the gate and is 60 dB down at its end, which is where the render stops.
// The layer's `start` is not counted; callers add it.
double SecondsOf(const Layer& L, double noteGate) { return GateOf(L, noteGate) + L.release; }

// A small xorshift generator. The same seed gives the same numbers, so a recipe renders the same
// samples each time.
struct Random {
    uint32_t s;
    // The multiplier is odd, so different seeds stay different after it and neighbouring ones land
    // far apart. Zero is replaced because xorshift maps zero to itself and would return nothing
    // else.
    explicit Random(uint32_t seed) : s(seed * 2654435761u + 0x9E3779B9u) { if (!s) s = 1; }
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // Uses the top 24 bits over 2^24, so the largest result is 16777215 / 16777216, just below 1.
    double unit() { return (next() >> 8) * (1.0 / 16777216.0); }      // [0, 1)
    double bipolar() { return unit() * 2 - 1; }                        // [-1, 1)
};

// Band-limited step correction for saw and square edges (polynomial BLEP).
inline double Blep(double t, double dt) {
    // Here `t` is the phase since the edge and `dt` the phase step of one sample. Within one
    // sample after the edge the result is -(1 - t)², rising from -1 to 0. Take a saw with dt 0.1:
    // at phase 0.05 the plain value -0.9 becomes -0.9 + 0.25 = -0.65.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1;
    }
    // Within one sample before the edge the result is (1 + t)², rising from 0 to 1. The same saw
    // at phase 0.95 goes from 0.9 to 0.9 - 0.25 = 0.65, the mirror of the sample after the edge.
    // The two ranges stay apart only while dt is below 0.5, which RenderWave's cap ensures.
    if (t > 1 - dt) {
        t = (t - 1) / dt;
        return t * t + t + t + 1;
    }
    return 0;
}

// sin(2π × phase) for any phase, to about 1e-7: the odd Taylor series to the 13th power
// after folding the phase into a quarter turn around 0. Several times faster than
// std::sin, which matters with a sine per sample per voice.
inline double Sin2Pi(double phase) {
    double x = phase - std::floor(phase);       // [0, 1)
    x = x < 0.5 ? x : x - 1;                    // [-0.5, 0.5)
    // Phase 0.4 folds to 0.1, and sin(0.8π) and sin(0.2π) are both 0.588. Phase 0.75 has become
    // -0.25 and gives -1. Without the fold the short series would drift off toward half a turn.
    if (x > 0.25) x = 0.5 - x;
    else if (x < -0.25) x = -0.5 - x;           // [-0.25, 0.25]: sin is odd and mirrored
    const double y = 2 * kPi * x, y2 = y * y;
    return y * (1 + y2 * (-1.0 / 6 + y2 * (1.0 / 120 + y2 * (-1.0 / 5040 + y2 * (1.0 / 362880 +
               y2 * (-1.0 / 39916800 + y2 * (1.0 / 6227020800.0)))))));
}

// `phase` must lie in [0, 1) and `dt` is the phase step per sample, used only to round off edges.
// RenderWave passes a compile-time `w`, so the switch can vanish from its loop.
inline double Oscillator(Wave w, double phase, double dt, double width) {
    switch (w) {
        case Wave::Sine: return Sin2Pi(phase);
        // The shift by three quarters makes the wave start at zero and rise as the sine does:
        // phase 0 gives 0, phase 0.25 gives 1 and phase 0.75 gives -1.
        case Wave::Triangle: {
            double p = phase + 0.75;
            p -= std::floor(p);
            return 4 * std::abs(p - 0.5) - 1;
        }
        // The saw falls from 1 to -1 where the phase wraps, so the correction, built for a rising
        // step, is subtracted.
        case Wave::Saw: return 2 * phase - 1 - Blep(phase, dt);
        case Wave::Square: {
            // Centred: a pulse of width w averages 2w - 1, which would be a DC offset.
            double v = (phase < width ? 1 : -1) - (2 * width - 1);
            // p2 is the phase counted from the falling edge: it is 0 when the phase equals
            // `width`. The rising edge at 0 adds its correction and the falling one subtracts it.
            // With width 0.25 the levels are 1.5 and -0.5, and 0.25 × 1.5 - 0.75 × 0.5 = 0.
            double p2 = phase + 1 - width;
            p2 -= std::floor(p2);
            return v + Blep(phase, dt) - Blep(p2, dt);
        }
        // Noise needs a random source, so RenderLayer fills it in without coming here.
        case Wave::Noise: return 0;
    }
    return 0;
}

// State-variable filter in its trapezoidal form: stable while the cutoff moves.
struct Svf {
    // a1, a2, a3 and k are coefficients; ic1 and ic2 are the memory of the two integrators. set()
    // replaces only the coefficients, so the signal carries on through a change of cutoff.
    double a1 = 0, a2 = 0, a3 = 0, k = 0, ic1 = 0, ic2 = 0;
    void set(double cutoff, double q) {
        // The tangent runs to infinity at half the sample rate, so the cutoff is held to 0.45 of
        // the rate.
        double g = std::tan(kPi * std::min(cutoff, 0.45 * kSampleRate) / kSampleRate);
        k = 1 / q;
        a1 = 1 / (1 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    // One step yields all three outputs: v1 is the band, v2 the low part, and the high part is the
    // input less both, with the band weighted by k = 1 / q. Each sample must pass through once and
    // in order, because the memory moves on with each call.
    double run(double v0, FilterType type) {
        double v3 = v0 - ic2;
        double v1 = a1 * ic1 + a2 * v3;
        double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        switch (type) {
            case FilterType::Lowpass: return v2;
            case FilterType::Highpass: return v0 - k * v1 - v2;
            case FilterType::Bandpass: return v1;
            case FilterType::None: break;
        }
        return v0;
    }
};

// The raw wave of one layer into `out`, one tight loop per wave: `pitch` (when not
// empty) scales the frequency sample by sample.
template <Wave W>
void RenderWave(double f0, const std::vector<double>& pitch, int voices, const double* spread, double* phase,
                double width, std::vector<float>& out) {
    // Copies with unrelated phases add in power rather than amplitude, so each is scaled by one
    // over the root of their number: four copies play at 0.5 each. Samples are added to `out`,
    // which must hold zeros at the start.
    const double voiceNorm = 1 / std::sqrt(double(voices));
    for (int u = 0; u < voices; ++u) {
        const double dt0 = f0 * spread[u] / kSampleRate;
        double p = phase[u];
        for (size_t i = 0; i < out.size(); ++i) {
            // A step is the part of a cycle that passes in one sample. The cap just below half
            // keeps Blep's two ranges apart and means one subtraction below is enough to bring the
            // phase back under 1. Pitches above about half the sample rate are flattened to it.
            const double dt = std::min(pitch.empty() ? dt0 : dt0 * pitch[i], 0.49);
            out[i] += float(Oscillator(W, p, dt, width) * voiceNorm);
            p += dt;
            if (p >= 1) p -= 1;
        }
    }
}

// Renders one layer, mono, from its own start, for a note of `noteHz` (0: the layer's
// own pitch) held for `noteGate` seconds (negative: the layer's own duration). The stages
// run one after the other over the whole layer: wave, filter, drive, envelope.
void RenderLayer(const Layer& L, double noteHz, double velocity, double noteGate, uint32_t seed,
                 std::vector<float>& out, std::vector<double>& pitch) {
    const double gate = GateOf(L, noteGate);
    const int n = std::max(0, int(std::ceil(SecondsOf(L, noteGate) * kSampleRate)));
    // `out` and `pitch` are the caller's working buffers. They are refilled on each call and keep
    // their capacity, so a song with many notes seldom has to allocate.
    out.assign(size_t(n), 0.0f);
    Random rnd(seed);

    // Pitch: a glide moves it by `bend` semitones over `glide` seconds, evenly in pitch,
    // then it stays; vibrato swings it around that.
    pitch.clear();
    // A glide needs both a time and a bend; otherwise this is 0 and the pitch stays where it is.
    const int glideN = L.glide > 0 && L.bend != 0 ? int(L.glide * kSampleRate) : 0;
    // When neither glide nor vibrato is wanted, `pitch` stays empty and RenderWave runs at a fixed
    // step.
    if (L.wave != Wave::Noise && (glideN > 0 || L.vibratoDepth > 0)) {
        pitch.resize(size_t(n));
        // The bend is split into equal ratios, one per sample. A bend of 12 over 100 samples
        // multiplies by 2^(1/100) each time and has doubled the frequency after 100.
        const double glideMul = glideN > 0 ? std::exp2(L.bend / 12 / glideN) : 1;
        double glide = 1;
        for (int i = 0; i < n; ++i) {
            // The value is taken before the glide moves on, so the first sample has the starting
            // pitch. Past `glideN` the factor is no longer multiplied and holds the bent pitch.
            double m = glide;
            if (i < glideN) glide *= glideMul;
            // 1,200 cents are an octave, so a depth of 50 swings the frequency between 1 / 1.0293
            // and 1.0293 times its value.
            if (L.vibratoDepth > 0) m *= std::exp2(L.vibratoDepth / 1200 * Sin2Pi(L.vibratoRate * i / kSampleRate));
            pitch[size_t(i)] = m;
        }
    }

    // A layer with its own frequency keeps it whatever note is played, as a drum in a song may
    // want; the others follow the note. Ratio and detune apply to both.
    const double f0 = (L.freq > 0 ? L.freq : noteHz) * L.ratio * std::exp2(L.detune / 1200);
    std::array<double, kMaxUnison> phase{}, spread{};
    const int voices = L.unison;
    for (int u = 0; u < voices; ++u) {
        // Copies are spread evenly around the middle: three with a spread of 20 get -10, 0 and 10
        // cents. A single voice is handled apart because voices - 1 would divide by zero.
        const double cents = voices == 1 ? 0 : L.spread * (double(u) / (voices - 1) - 0.5);
        spread[size_t(u)] = std::exp2(cents / 1200);
        // One voice starts where its wave crosses zero going up; copies start anywhere.
        phase[size_t(u)] = voices > 1 ? rnd.unit() : L.wave == Wave::Saw ? 0.5 : 0;
    }
    // The wave is chosen once here, so each sample loop is compiled for a single shape.
    switch (L.wave) {
        case Wave::Sine: RenderWave<Wave::Sine>(f0, pitch, voices, spread.data(), phase.data(), L.width, out); break;
        case Wave::Triangle: RenderWave<Wave::Triangle>(f0, pitch, voices, spread.data(), phase.data(), L.width, out); break;
        case Wave::Saw: RenderWave<Wave::Saw>(f0, pitch, voices, spread.data(), phase.data(), L.width, out); break;
        case Wave::Square: RenderWave<Wave::Square>(f0, pitch, voices, spread.data(), phase.data(), L.width, out); break;
        case Wave::Noise:
            for (float& x : out) x = float(rnd.bipolar());
            break;
    }

    if (L.filter != FilterType::None) {
        Svf svf;
        svf.set(L.cutoff, L.q);
        const bool sweeping = L.cutoffTo > 0;
        // The sweep length in samples. The index divided by it is limited to 1 further down, so
        // the cutoff rests at its target when the sweep ends before the layer does.
        const double sweepN = (L.sweep > 0 ? L.sweep : SecondsOf(L, noteGate)) * kSampleRate;
        // The cutoff is moved on every 16th sample, since set() and the power cost far more than a
        // filter step. It moves by equal ratios: from 200 to 3,200 Hz, the halfway point is 200 ×
        // 16^0.5 = 800 Hz.
        for (int i = 0; i < n; ++i) {
            if (sweeping && (i & 15) == 0)
                svf.set(L.cutoff * std::pow(L.cutoffTo / L.cutoff, std::min(i / sweepN, 1.0)), L.q);
            out[size_t(i)] = float(svf.run(out[size_t(i)], L.filter));
        }
    }
    // Dividing by tanh(drive) keeps a sample of 1 at 1 while quieter ones are lifted: with drive
    // 2, 0.5 becomes 0.76 / 0.96 = 0.79. Drive 0 has to be skipped because the divisor would be 0.
    // Working ahead of the envelope, the distortion does not thin out as the note fades.
    if (L.drive > 0) {
        const double norm = 1 / std::tanh(L.drive);
        for (float& x : out) x = float(std::tanh(x * L.drive) * norm);
    }

    // Envelope: a linear attack, then a fall toward `sustain`; after the gate, the
    // release.
    const int attackN = int(L.attack * kSampleRate);
    const int gateN = int(gate * kSampleRate);
    // A per-sample factor whose product over the decay time is 1 / 1000, that is 60 dB. The
    // release factor below is built the same way.
    const double decayMul = std::exp(-kLn1000 / (L.decay * kSampleRate));
    const double releaseMul = std::exp(-kLn1000 / (L.release * kSampleRate));
    const double amp = L.gain * velocity;
    // `env` lives across the loop so that the release continues from the level the note had
    // reached, without a jump.
    double fall = 1, env = 0;
    for (int i = 0; i < n; ++i) {
        if (i < gateN) {
            if (i < attackN) {
                // Counting from i + 1 makes the last attack sample exactly 1. With no attack this
                // branch is not entered, so there is no division by zero.
                env = double(i + 1) / attackN;
            } else {
                // Only the part above `sustain` decays. With sustain 0.4 the level starts at 0.4 +
                // 0.6 = 1 and settles toward 0.4.
                env = L.sustain + (1 - L.sustain) * fall;
                fall *= decayMul;
            }
        } else {
            // A gate that ends during the attack is released from where it was: half way up, the
            // fall starts at 0.5.
            env *= releaseMul;
        }
        // Tremolo only lowers the level: a depth of 0.5 swings it between 0.5 and 1, a depth of 1
        // between 0 and 1.
        double trem = 1;
        if (L.tremoloDepth > 0)
            trem = 1 - L.tremoloDepth * (0.5 + 0.5 * Sin2Pi(L.tremoloRate * i / kSampleRate));
        out[size_t(i)] = float(out[size_t(i)] * env * trem * amp);
    }
}

// Adds a mono layer into interleaved `dst` at `offset`, panned; with `wrap` samples past
// the end continue at the start (a loop), else they are dropped.
void AddPanned(const std::vector<float>& src, std::vector<float>& dst, int channels, int64_t offset, double pan,
               bool wrap) {
    const int64_t frames = int64_t(dst.size()) / channels;
    // An empty target would make the modulo below divide by zero.
    if (frames == 0) return;
    // The centre plays both sides at full level, and panning turns the far side down: pan 0.5
    // gives left 0.5 and right 1. `pan` must stay within -1 to 1, or one gain turns negative.
    const float gl = float(std::min(1.0, 1 - pan)), gr = float(std::min(1.0, 1 + pan));
    for (size_t i = 0; i < src.size(); ++i) {
        int64_t at = offset + int64_t(i);
        if (at >= frames) {
            if (!wrap) break;
            // The modulo lets a note longer than the loop go round it more than once.
            at %= frames;
        }
        // A mono target has no sides, so the pan is ignored.
        if (channels == 1) {
            dst[size_t(at)] += src[i];
        } else {
            dst[size_t(at) * 2] += src[i] * gl;
            dst[size_t(at) * 2 + 1] += src[i] * gr;
        }
    }
}

// Rounds to the nearest frame. Song steps are converted from their time since the start, so
// rounding errors do not add up from step to step.
int64_t ToFrames(double seconds) { return int64_t(std::llround(seconds * kSampleRate)); }

// Between two pieces of a render: the caller's pause, which may stop it.
void Breathe(const Pause* pause) {
    // No pause, or an empty one, means carry on. A pause that returns false ends the render by an
    // exception, which Run turns into an error text.
    if (pause && *pause && !(*pause)()) throw Bad("the render was stopped");
}

// ---- 3. effects --------------------------------------------------------------------------

struct EchoSettings {
    // A mix of 0 means the effect is off, so an Echo block that is absent from the recipe costs
    // nothing.
    double delay = 0, feedback = 0, mix = 0, damp = 0;
};
struct ReverbSettings {
    double mix = 0, room = 0.5, damp = 0.5;
};
struct Effects {
    EchoSettings echo;
    ReverbSettings reverb;
    // Lets ApplyEffects leave at once, before it copies the samples.
    bool any() const { return echo.mix > 0 || reverb.mix > 0; }
    // How long the effects ring on after the sound stops.
    double tail() const {
        double t = 0;
        // Counts the repeats until the feedback has brought them down to 1 / 1000, plus the first.
        // With feedback 0.5 that is 9.97 + 1 delays, about 2.7 s for a delay of 0.25 s. Feedback
        // near 0 is taken apart, as its logarithm runs to minus infinity.
        if (echo.mix > 0)
            t = echo.delay * (echo.feedback > 0.001 ? std::log(0.001) / std::log(echo.feedback) + 1 : 1);
        if (reverb.mix > 0) t = std::max(t, 0.5 + 2.5 * reverb.room);
        // Strong feedback can ring for minutes: 0.95 with a 4 s delay comes to over 500 s. The cap
        // bounds the extra rendering.
        return std::min(t, 20.0);
    }
};

// Effects starts with both mixes at 0, while the defaults here are above 0, so naming an effect
// switches it on and a written mix of 0 switches it off again.
Effects ReadEffects(const Node& n) {
    Effects fx;
    if (n.has("echo")) {
        Node e(n.raw("echo"), n.at("echo"), {"delay", "feedback", "mix", "damp"});
        fx.echo.delay = e.req("delay", 0.001, 4);
        fx.echo.feedback = e.num("feedback", 0.3, 0, 0.95);
        fx.echo.mix = e.num("mix", 0.3, 0, 1);
        fx.echo.damp = e.num("damp", 0.3, 0, 1);
    }
    if (n.has("reverb")) {
        Node r(n.raw("reverb"), n.at("reverb"), {"mix", "room", "damp"});
        fx.reverb.mix = r.num("mix", 0.2, 0, 1);
        fx.reverb.room = r.num("room", 0.5, 0, 1);
        fx.reverb.damp = r.num("damp", 0.5, 0, 1);
    }
    return fx;
}

// A delay line whose feedback is softened by a one-pole low-pass.
struct Echo {
    std::vector<float> line;
    size_t pos = 0;
    double lp = 0, feedback = 0, damp = 0;
    // The line has at least one sample, so `pos` is a valid index from the first call.
    Echo(const EchoSettings& s) : line(size_t(std::max(1.0, s.delay * kSampleRate)), 0.0f), feedback(s.feedback), damp(s.damp) {}
    // Returns only the delayed sound; ApplyEffects adds it to the dry signal. The first repeat
    // comes out as it went in, because the damping sits in the feedback path alone. With damp 0
    // `lp` equals the delayed sample, and with damp 1 it stays 0 and nothing repeats again.
    double run(double x) {
        double d = line[pos];
        lp += (d - lp) * (1 - damp);
        line[pos] = float(x + lp * feedback);
        if (++pos == line.size()) pos = 0;
        return d;
    }
};

// Schroeder-Moorer reverb in the classic arrangement: eight damped combs in parallel,
// then four all-passes; the right channel's lines are a little longer for width.
struct Reverb {
    // A delay line fed back into itself. `store` remembers the low-passed output, so high tones
    // die away sooner than low ones.
    struct Comb {
        std::vector<float> buf;
        size_t pos = 0;
        double store = 0;
    };
    struct Allpass {
        std::vector<float> buf;
        size_t pos = 0;
    };
    std::array<Comb, 8> combs;
    std::array<Allpass, 4> allpasses;
    double feedback, damp;

    // The feedback runs from 0.7 to 0.98 as the room goes from 0 to 1. Below 1 the combs die out;
    // at 1 they would ring for ever.
    Reverb(const ReverbSettings& s, int stereoSpread) : feedback(0.7 + 0.28 * s.room), damp(0.4 * s.damp) {
        static constexpr int kComb[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
        static constexpr int kAllpass[4] = {556, 441, 341, 225};
        // The line lengths are counted in samples at 44,100 Hz, so they are scaled to keep their
        // times at this rate: 1,116 samples are about 25 ms.
        const double scale = kSampleRate / 44100.0;
        for (size_t i = 0; i < combs.size(); ++i) combs[i].buf.assign(size_t((kComb[i] + stereoSpread) * scale), 0.0f);
        for (size_t i = 0; i < allpasses.size(); ++i)
            allpasses[i].buf.assign(size_t((kAllpass[i] + stereoSpread) * scale), 0.0f);
    }
    double run(double x) {
        const double in = x * 0.015;
        double out = 0;
        for (Comb& c : combs) {
            double y = c.buf[c.pos];
            // One-pole low-pass inside the loop: damp 0 passes the sample unchanged, and more
            // damping leans on the previous value.
            c.store = y * (1 - damp) + c.store * damp;
            c.buf[c.pos] = float(in + c.store * feedback);
            if (++c.pos == c.buf.size()) c.pos = 0;
            out += y;
        }
        // The all-passes run in series, each taking the output of the one before. The buffer must
        // be written before `out` is replaced, because it stores this stage's input.
        for (Allpass& a : allpasses) {
            double b = a.buf[a.pos];
            a.buf[a.pos] = float(out + b * 0.5);
            if (++a.pos == a.buf.size()) a.pos = 0;
            out = b - out;
        }
        return out * 3;  // the classic wet level
    }
};

// Runs the effects over `pcm` in place. Around a loop the delay lines are first filled
// by a run over the loop's end (as long as the effects ring), so its start hears its end.
void ApplyEffects(const Effects& fx, Pcm& pcm, bool loop, const Pause* pause) {
    if (!fx.any()) return;
    const size_t ch = size_t(pcm.channels);
    const size_t frames = size_t(pcm.frames());
    // The warm-up is limited to one pass over the loop, even if the effects ring for longer.
    const size_t warm = loop ? std::min(frames, size_t(ToFrames(fx.tail()))) : 0;
    const std::vector<float> dry = pcm.samples;
    // Each channel gets fresh delay lines, so nothing leaks from one side to the other.
    for (size_t c = 0; c < ch; ++c) {
        std::optional<Echo> echo;
        std::optional<Reverb> reverb;
        if (fx.echo.mix > 0) echo.emplace(fx.echo);
        // The left channel gets no extra length, the right 23 samples before scaling.
        if (fx.reverb.mix > 0) reverb.emplace(fx.reverb, int(c) * 23);
        for (size_t k = 0; k < warm + frames; ++k) {
            // The pause gets its turn once in 8,192 frames of each channel, which keeps a long
            // render interruptible at little cost.
            if ((k & 8191) == 8191) Breathe(pause);
            // With 1,000 frames and a warm-up of 300, k from 0 to 299 reads frames 700 to 999, and
            // k = 300 starts again at frame 0.
            const size_t i = k < warm ? frames - warm + k : k - warm;
            const double x = dry[i * ch + c];
            // Echo and reverb both hear the dry sample, so they work side by side and the reverb
            // does not pick up the echoes.
            double y = x;
            if (echo) y += fx.echo.mix * echo->run(x);
            if (reverb) y += fx.reverb.mix * reverb->run(x);
            // What comes out during the warm-up is dropped; that pass is there only to fill the
            // lines.
            if (k >= warm) pcm.samples[i * ch + c] = float(y);
        }
    }
}

// Scales the loudest sample of either channel to `peak`, up or down, with one factor so the stereo
// balance holds. It follows that layer gains matter only relative to each other. Silence is left
// alone, as it has no peak to divide by.
void Normalize(Pcm& pcm, double peak) {
    float top = 0;
    for (float s : pcm.samples) top = std::max(top, std::abs(s));
    if (top <= 0) return;
    const float k = float(peak / top);
    for (float& s : pcm.samples) s *= k;
}

// Drops the silent end of a sound that was rendered with room for its effects.
void TrimSilence(Pcm& pcm) {
    const float kFloor = 1e-4f;
    size_t frames = size_t(pcm.frames());
    const size_t ch = size_t(pcm.channels);
    // A frame goes only when it is quiet on all channels. One frame is kept, so a fully silent
    // sound still has a sample and passes Run's test for an empty render.
    while (frames > 1) {
        bool quiet = true;
        for (size_t c = 0; c < ch; ++c) quiet = quiet && std::abs(pcm.samples[(frames - 1) * ch + c]) < kFloor;
        if (!quiet) break;
        --frames;
    }
    pcm.samples.resize(frames * ch);
}

// ---- 4. sounds ---------------------------------------------------------------------------

void RenderSound(const json& j, Pcm& pcm, bool render, const Pause* pause) {
    // Reads and checks the whole recipe whether or not it renders. With `render` false it returns
    // before the samples are allocated, leaving `pcm` with its format only.
    Node n(j, "", {"kind", "channels", "peak", "loop", "length", "layers", "echo", "reverb"});
    pcm.frequency = kRate;
    pcm.channels = n.integer("channels", 1, 1, 2);
    const double peak = n.num("peak", 0.8, 0.01, 1);
    const bool loop = n.flag("loop", false);
    const std::vector<Layer> layers = ReadLayers(n, "layers", true);
    const Effects fx = ReadEffects(n);

    double end = 0;
    // The sound lasts until its latest layer has finished its release.
    for (const Layer& L : layers) end = std::max(end, L.start + SecondsOf(L, -1));
    // A loop is rendered a cross-fade longer than its length, and the extra end is blended
    // into its start so the seam cannot be heard.
    double length = 0, fade = 0;
    if (loop) {
        length = n.req("length", 0.05, kMaxSeconds);
        // At most 0.1 s, and no more than a quarter of the loop: a length of 0.2 s gets a fade of
        // 0.05 s.
        fade = std::min(0.1, length / 4);
        // A loop's length does not depend on its layers. What they play beyond it is cut off, and
        // layers that end sooner leave silence.
        end = length + fade;
    } else {
        if (n.has("length")) throw Bad("length: only a looped sound has a length");
        // Room for the echo and reverb to ring out. TrimSilence removes what they do not use.
        end += fx.tail();
    }
    // Tested before the samples are allocated, since layer starts, durations and effect tails can
    // add up to more than each field's own limit.
    if (end > kMaxSeconds) throw Bad("recipe: longer than 120 s");
    if (!render) return;

    pcm.samples.assign(size_t(ToFrames(end)) * size_t(pcm.channels), 0.0f);
    std::vector<float> tmp;
    std::vector<double> pitch;
    for (size_t i = 0; i < layers.size(); ++i) {
        // The seed is the layer's number, so two noise layers do not play the same noise. Full
        // velocity and a negative gate leave level and length to the layer.
        RenderLayer(layers[i], 0, 1, -1, uint32_t(i + 1), tmp, pitch);
        AddPanned(tmp, pcm.samples, pcm.channels, ToFrames(layers[i].start), layers[i].pan, false);
        Breathe(pause);
    }
    if (loop) {
        const size_t ch = size_t(pcm.channels);
        const size_t keep = size_t(ToFrames(length)), blend = size_t(ToFrames(fade));
        for (size_t i = 0; i < blend; ++i) {
            // Equal power: the two ends are unrelated noise or tones, not copies.
            double a = (double(i) + 0.5) / double(blend);
            float head = float(std::sin(a * kPi / 2)), tail = float(std::cos(a * kPi / 2));
            for (size_t c = 0; c < ch; ++c) {
                float& s = pcm.samples[i * ch + c];
                // At the first frame this is almost wholly the sample at `keep`, the one that
                // would have followed the last kept frame, so playback runs on smoothly when it
                // jumps back. The overrun then fades out under the real beginning.
                s = s * head + pcm.samples[(keep + i) * ch + c] * tail;
            }
        }
        pcm.samples.resize(keep * ch);
    }
    // The effects come after the blend, so their warm-up runs over the loop as it will be played.
    ApplyEffects(fx, pcm, loop, pause);
    // Trimming measures the mix before it is scaled, so its floor does not depend on `peak`. A
    // loop is not trimmed, since that would change its length.
    if (!loop) TrimSilence(pcm);
    Normalize(pcm, peak);
}

// ---- 5. songs ----------------------------------------------------------------------------

struct Chord {
    int root = 0;               // pitch class, C = 0
    std::vector<int> tones;     // semitones above the root, lowest first
};

// "C", "C#", "Db" at the start of a text: the pitch class and how many letters it took.
bool ParsePitchClass(std::string_view s, int& pc, size_t& used) {
    static constexpr int kLetters[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (s.empty() || s[0] < 'A' || s[0] > 'G') return false;
    pc = kLetters[s[0] - 'A'];
    used = 1;
    if (s.size() > 1 && (s[1] == '#' || s[1] == 'b')) {
        // Adding 11 is one semitone down without going below zero: Cb is (0 + 11) % 12 = 11, and
        // B# is (11 + 1) % 12 = 0.
        pc = (pc + (s[1] == '#' ? 1 : 11)) % 12;
        used = 2;
    }
    return true;
}

bool ParseChord(std::string_view s, Chord& c) {
    // The transparent comparison lets find() take a string_view. The names follow the root: in
    // "Am7" the root is 9 and "m7" is looked up.
    static const std::map<std::string, std::vector<int>, std::less<>> kQualities = {
        {"", {0, 4, 7}},           {"m", {0, 3, 7}},          {"7", {0, 4, 7, 10}},    {"maj7", {0, 4, 7, 11}},
        {"m7", {0, 3, 7, 10}},     {"6", {0, 4, 7, 9}},       {"m6", {0, 3, 7, 9}},    {"sus2", {0, 2, 7}},
        {"sus4", {0, 5, 7}},       {"dim", {0, 3, 6}},        {"add9", {0, 4, 7, 14}}, {"maj9", {0, 4, 7, 11, 14}},
        {"m9", {0, 3, 7, 10, 14}}, {"9", {0, 4, 7, 10, 14}},
    };
    size_t used = 0;
    if (!ParsePitchClass(s, c.root, used)) return false;
    auto q = kQualities.find(s.substr(used));
    // All the text after the root must be a known quality, so a chord with anything extra behind
    // it is refused.
    if (q == kQualities.end()) return false;
    c.tones = q->second;
    return true;
}

// Semitones above the chord's root for a degree: 1, 3, 5 and 7 are chord tones (7 is the
// octave when the chord has no seventh), 2, 4 and 6 the ninth, eleventh and thirteenth
// below the octave, and 8 and up repeat the pattern an octave higher.
int DegreeSemitones(const Chord& c, int degree) {
    // Degrees count from 1. For a C chord, degree 10 is octave 1, step 2: the third, 4, plus 12
    // gives 16 semitones.
    const int octave = (degree - 1) / 7, step = (degree - 1) % 7;
    int s = 0;
    switch (step) {
        case 0: s = c.tones[0]; break;
        case 1: s = 2; break;
        case 2: s = c.tones[1]; break;
        case 3: s = 5; break;
        case 4: s = c.tones[2]; break;
        case 5: s = 9; break;
        // A fourth tone of 12 or more is a ninth, not a seventh: add9 has 14 there, so its degree
        // 7 falls back to the octave.
        case 6: s = c.tones.size() > 3 && c.tones[3] < 12 ? c.tones[3] : 12; break;
    }
    return s + 12 * octave;
}

int ParseMidiNote(std::string_view s) {
    int pc = 0;
    size_t used = 0;
    // A note needs an octave number, so "C#" alone fails. The octave has one or two digits and no
    // sign.
    if (!ParsePitchClass(s, pc, used) || used >= s.size()) return -1;
    int octave = 0;
    for (size_t i = used; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9' || i - used > 1) return -1;
        octave = octave * 10 + (s[i] - '0');
    }
    // "Cb4" and "B#3" cross the octave line the way players read them.
    if (s[0] == 'C' && s.size() > 1 && s[1] == 'b') octave -= 1;
    if (s[0] == 'B' && s.size() > 1 && s[1] == '#') octave += 1;
    // C4 is 12 × 5 + 0 = 60 and A4 is 69. Cb4 has pitch class 11 in octave 3 and gives 59; B#3 has
    // 0 in octave 4 and gives 60. Even Cb0 comes to 11, which leaves -1 free to mean failure.
    return 12 * (octave + 1) + pc;
}

// Note 69 is 440 Hz, and 12 notes more double it: 81 is 880 Hz.
double MidiFrequency(double midi) { return 440.0 * std::exp2((midi - 69) / 12); }

// Layers played together for each note. `gain` is multiplied with the part's own gain.
struct Instrument {
    std::vector<Layer> layers;
    double gain = 1;
    double note = 60;  // pitch of an "x" hit
};

// One step of a pattern.
struct Step {
    // A Tie starts nothing itself; it lengthens the note before it.
    enum Kind { Rest, Tie, Hit, Degree, FullChord, Note } kind = Rest;
    int value = 0;         // degree or MIDI note
    double velocity = 1;
};

// The words of a pattern or a chord list: spaces and '|' only separate.
std::vector<std::string> Words(const std::string& text) {
    // Runs of separators produce no empty words. A text with nothing else gives an empty list,
    // which both callers refuse.
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == '|') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j])) && text[j] != '|') ++j;
        words.push_back(text.substr(i, j - i));
        i = j;
    }
    return words;
}

std::vector<Step> ParsePattern(const std::string& text, const std::string& path) {
    std::vector<Step> steps;
    // Taken by value, because the velocity is cut off the word before its kind is decided: "5:0.8"
    // leaves "5".
    for (std::string tok : Words(text)) {
        Step st;
        if (auto colon = tok.find(':'); colon != std::string::npos) {
            char* end = nullptr;
            std::string v = tok.substr(colon + 1);
            st.velocity = std::strtod(v.c_str(), &end);
            // An empty text after the colon needs its own test, as strtod would return 0 with
            // nothing left over. The negated range also refuses "nan", which strtod accepts.
            if (v.empty() || *end || !(st.velocity >= 0 && st.velocity <= 4))
                throw Bad(path + ": \"" + tok + "\": the velocity after ':' needs a number from 0 to 4");
            tok.resize(colon);
        }
        if (tok == ".") st.kind = Step::Rest;
        else if (tok == "-") st.kind = Step::Tie;
        else if (tok == "x") st.kind = Step::Hit;
        else if (tok == "c") st.kind = Step::FullChord;
        else if (!tok.empty() && std::all_of(tok.begin(), tok.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            st.kind = Step::Degree;
            // More than two digits become 0 and fail the range test below, so stoi is not given a
            // number too large for it.
            st.value = tok.size() <= 2 ? std::stoi(tok) : 0;
            if (st.value < 1 || st.value > 22) throw Bad(path + ": \"" + tok + "\": a chord degree runs from 1 to 22");
        } else if (int m = ParseMidiNote(tok); m >= 0) {
            st.kind = Step::Note;
            st.value = m;
        } else {
            throw Bad(path + ": \"" + tok + "\" is not a step ('.', '-', 'x', 'c', a chord degree or a note name)");
        }
        if ((st.kind == Step::Rest || st.kind == Step::Tie) && st.velocity != 1)
            throw Bad(path + ": a rest or a tie has no velocity");
        steps.push_back(st);
        if (steps.size() > 65536) throw Bad(path + ": too many steps");
    }
    if (steps.empty()) throw Bad(path + ": needs at least one step");
    return steps;
}

// Reads one chord per word. A missing field reads as an empty text and ends in the error for an
// empty list.
std::vector<Chord> ReadChords(const Node& n) {
    std::vector<Chord> chords;
    for (const std::string& word : Words(n.text("chords", ""))) {
        Chord c;
        if (!ParseChord(word, c)) throw Bad(n.at("chords") + ": \"" + word + "\" is not a chord such as C, Am, G7 or Fmaj7");
        chords.push_back(c);
    }
    if (chords.empty()) throw Bad(n.at("chords") + ": needs one chord per bar, such as \"C G Am F\"");
    return chords;
}

std::map<std::string, Instrument> ReadInstruments(const Node& n) {
    if (!n.has("instruments") || !n.raw("instruments").is_object() || n.raw("instruments").empty())
        throw Bad("instruments: needs an object of named instruments");
    std::map<std::string, Instrument> instruments;
    for (auto it = n.raw("instruments").begin(); it != n.raw("instruments").end(); ++it) {
        Node in(it.value(), "instruments." + it.key(), {"layers", "gain", "note"});
        Instrument inst;
        // No pitch is demanded here, because RenderSong passes each layer the note to play.
        inst.layers = ReadLayers(in, "layers", false);
        inst.gain = in.num("gain", 1, 0, 16);
        if (in.has("note")) {
            inst.note = ParseMidiNote(in.text("note", ""));
            if (inst.note < 0) throw Bad(in.at("note") + ": not a note name such as \"C4\"");
        }
        instruments[it.key()] = std::move(inst);
    }
    return instruments;
}

void RenderSong(const json& j, Pcm& pcm, bool render, const Pause* pause) {
    // As with a sound, the fields are checked whether or not the song is rendered. A song is
    // always a loop: notes and effects that outlast the end carry on at its start.
    Node n(j, "", {"kind", "channels", "peak", "tempo", "beatsPerBar", "stepsPerBeat", "swing", "bars", "chords",
                   "instruments", "parts", "echo", "reverb"});
    pcm.frequency = kRate;
    pcm.channels = n.integer("channels", 2, 1, 2);
    const double peak = n.num("peak", 0.8, 0.01, 1);
    const double tempo = n.req("tempo", 20, 400);
    const int beatsPerBar = n.integer("beatsPerBar", 4, 1, 16);
    const int stepsPerBeat = n.integer("stepsPerBeat", 4, 1, 12);
    const double swing = n.num("swing", 0, 0, 0.5);
    // At tempo 120 with 4 steps to the beat, a step is 60 / 120 / 4 = 0.125 s.
    const double stepSeconds = 60.0 / tempo / stepsPerBeat;
    const int barSteps = beatsPerBar * stepsPerBeat;

    const std::vector<Chord> chords = ReadChords(n);
    // Without `bars` the song is one pass through the chords. More bars repeat them, fewer leave
    // the last ones unused.
    const int bars = n.integer("bars", int(chords.size()), 1, 1024);
    const double seconds = bars * barSteps * stepSeconds;
    if (seconds > kMaxSeconds) throw Bad("bars: the song would be longer than 120 s");
    const std::map<std::string, Instrument> instruments = ReadInstruments(n);

    const int64_t loopFrames = ToFrames(seconds);
    if (render) pcm.samples.assign(size_t(loopFrames) * size_t(pcm.channels), 0.0f);
    if (!n.has("parts") || !n.raw("parts").is_array() || n.raw("parts").empty())
        throw Bad("parts: needs a list of parts");
    std::vector<float> tmp;
    std::vector<double> pitch;
    const json& parts = n.raw("parts");
    for (size_t p = 0; p < parts.size(); ++p) {
        const std::string path = "parts[" + std::to_string(p) + "]";
        Node part(parts[p], path, {"instrument", "pattern", "octave", "transpose", "gain", "pan", "gate", "from", "to",
                                   "humanize"});
        std::string name = part.text("instrument", "");
        auto inst = instruments.find(name);
        if (inst == instruments.end()) throw Bad(part.at("instrument") + ": no instrument \"" + name + "\"");
        // A pattern is a text, or a list of texts (one per line of music) read as one.
        std::string pattern;
        if (!part.has("pattern")) throw Bad(part.at("pattern") + ": missing");
        if (part.raw("pattern").is_array()) {
            for (const json& line : part.raw("pattern")) {
                if (!line.is_string()) throw Bad(part.at("pattern") + ": needs a text or a list of texts");
                pattern += line.get<std::string>() + " ";
            }
        } else {
            pattern = part.text("pattern", "");
        }
        const std::vector<Step> steps = ParsePattern(pattern, part.at("pattern"));
        const int octave = part.integer("octave", 4, 0, 8);
        const int transpose = part.integer("transpose", 0, -48, 48);
        const double gain = part.num("gain", 1, 0, 16) * inst->second.gain;
        const double pan = part.num("pan", 0, -1, 1);
        const double gateFraction = part.num("gate", 1, 0.05, 4);
        // Bars count from 0 and `to` is exclusive. The lower limit from + 1 gives each part at
        // least one bar to play.
        const int from = part.integer("from", 0, 0, bars - 1);
        const int to = part.integer("to", bars, from + 1, bars);
        const double humanize = part.num("humanize", 0, 0, 1);
        // Each part has its own seed, so humanized parts vary independently yet come out the same
        // in each render.
        Random rnd(uint32_t(p * 7919 + 17));
        // The part's fields have all been read by now, so a check without rendering finds the same
        // mistakes in them.
        if (!render) continue;

        for (int s = from * barSteps; s < to * barSteps; ++s) {
            // `s` counts steps from the start of the song, while the pattern starts afresh at the
            // part's first bar and repeats from there.
            const Step& st = steps[size_t(s - from * barSteps) % steps.size()];
            // Ties were already counted by the note before them; one that follows a rest stays
            // silent.
            if (st.kind == Step::Rest || st.kind == Step::Tie) continue;
            int held = 1;
            // In "x - - ." the hit is held for 3 steps. Ties are followed across the pattern's
            // repeat, but not past the part's last bar.
            while (s + held < to * barSteps && steps[size_t(s + held - from * barSteps) % steps.size()].kind == Step::Tie)
                ++held;
            // The chord is that of the bar in which the note begins, so a note held over the bar
            // line keeps it.
            const Chord& chord = chords[size_t(s / barSteps) % chords.size()];
            // Octave 4 with root C gives 60, so degree 3 of a C chord plays 64. Only degrees and
            // full chords use this; hits and named notes bring their own pitch and take just the
            // transposition.
            const int rootMidi = 12 * (octave + 1) + chord.root + transpose;
            std::array<double, 8> notes{};
            size_t count = 0;
            switch (st.kind) {
                case Step::Hit: notes[count++] = inst->second.note + transpose; break;
                case Step::Degree: notes[count++] = rootMidi + DegreeSemitones(chord, st.value); break;
                case Step::FullChord:
                    for (int t : chord.tones)
                        if (count < notes.size()) notes[count++] = rootMidi + t;
                    break;
                case Step::Note: notes[count++] = st.value + transpose; break;
                default: break;
            }
            // Humanizing only softens: with 0.2 the factor lies between 0.8 and 1. The number is
            // drawn once, so all notes of a chord share it.
            const double velocity = st.velocity * gain * (1 - humanize * rnd.unit());
            // Each odd step of the song is delayed by a fraction of a step. With swing 0.5 and
            // steps of 0.125 s, step 1 starts at 0.1875 s.
            const double start = (s + (s % 2 == 1 ? swing : 0)) * stepSeconds;
            const double gate = held * stepSeconds * gateFraction;
            for (size_t k = 0; k < count; ++k) {
                for (size_t l = 0; l < inst->second.layers.size(); ++l) {
                    const Layer& L = inst->second.layers[l];
                    // The seed combines step, layer, note and part, so repeated hits get other
                    // noise and other unison phases, while the next render repeats them exactly.
                    RenderLayer(L, MidiFrequency(notes[k]), velocity, gate,
                                uint32_t(s * 131 + int(l) * 17 + int(k) + int(p) * 7877), tmp, pitch);
                    // Pans add up and are clamped, since AddPanned's gains turn negative beyond 1.
                    // Wrapping puts a note's tail at the start of the loop.
                    AddPanned(tmp, pcm.samples, pcm.channels, ToFrames(start + L.start),
                              std::clamp(pan + L.pan, -1.0, 1.0), true);
                    Breathe(pause);
                }
            }
        }
    }
    const Effects fx = ReadEffects(n);
    if (!render) return;
    ApplyEffects(fx, pcm, true, pause);
    Normalize(pcm, peak);
}

}  // namespace

// The result 0 means the text is not a note name; ReadLayer relies on that.
double NoteFrequency(const std::string& name) {
    int m = ParseMidiNote(name);
    return m < 0 ? 0 : MidiFrequency(m);
}

namespace {

// Reads every field of the recipe; renders the samples too when `out` is given.
bool Run(const json& recipe, Pcm* out, std::string& error, const Pause* pause) {
    // Recipe errors are thrown as Bad from any depth and end up here as a text and a false result.
    // Other exceptions pass through to the caller.
    try {
        if (!recipe.is_object()) throw Bad("recipe: needs an object");
        std::string kind = "sound";
        if (recipe.contains("kind")) {
            // Indexing a const object needs an existing key, hence the contains() test around
            // this.
            if (!recipe["kind"].is_string()) throw Bad("kind: needs \"sound\" or \"music\"");
            kind = recipe["kind"].get<std::string>();
        }
        // The render goes into a local, so the caller's `out` is untouched when anything fails or
        // the render is stopped.
        Pcm pcm;
        if (kind == "sound") RenderSound(recipe, pcm, out != nullptr, pause);
        else if (kind == "music") RenderSong(recipe, pcm, out != nullptr, pause);
        else throw Bad("kind: \"" + kind + "\" is not sound or music");
        if (!out) return true;
        if (pcm.frames() == 0) throw Bad("recipe: renders no samples");
        *out = std::move(pcm);
        return true;
    } catch (const Bad& e) {
        error = e.what();
        return false;
    }
}

}  // namespace

bool Render(const json& recipe, Pcm& out, std::string& error, const Pause& pause) {
    return Run(recipe, &out, error, &pause);
}

// Takes the same path through the recipe as Render but stops short of making samples, so it needs
// neither an output nor a pause.
bool Check(const json& recipe, std::string& error) { return Run(recipe, nullptr, error, nullptr); }

}  // namespace tc::synth
