// Audio costs, compared in one run:
//   - the spectrum of 1,024 samples into 512 bins (target: under 20 µs), as the speaker
//     toy asks for it (the source's output read under the mixer's lock, windowed,
//     transformed, magnitudes), and the analyser alone, beside the KissFFT call alone;
//   - mixing 32 voices into one 10 ms stereo buffer at 48 kHz (480 frames; target: under
//     100 µs), with the voices at their clip's own rate and with every voice resampled.
#include "platform/audio/audio_system.h"
#include "platform/app/engine.h"
#include "platform/audio/audio_source.h"
#include "platform/core/log.h"

#include <benchmark/benchmark.h>
#include <kissfft/kiss_fftr.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

using namespace tc;

namespace {

std::unique_ptr<Engine> MakeEngine() {
    Log::SetStderr(false);
    auto dir = std::filesystem::temp_directory_path() / "toycube-bench-audio";
    std::filesystem::create_directories(dir);
    auto engine = std::make_unique<Engine>(EngineOptions{dir.string(), false});
    AudioSystem::Current()->SetDeviceDriven(true);  // the benchmark is the device
    return engine;
}

// A second of a chord, so spectra and mixes work on real-looking signals.
std::shared_ptr<AudioClip> Chord(int channels) {
    std::vector<float> s(size_t(AudioSystem::kSampleRate) * size_t(channels));
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i / size_t(channels)) / AudioSystem::kSampleRate;
        s[i] = float(0.2 * (std::sin(2 * M_PI * 261.6 * t) + std::sin(2 * M_PI * 329.6 * t) +
                            std::sin(2 * M_PI * 392.0 * t)));
    }
    return AudioClip::Create("chord", AudioSystem::kSampleRate, channels, std::move(s));
}

void BM_KissFftAlone1024(benchmark::State& state) {
    kiss_fftr_cfg cfg = kiss_fftr_alloc(1024, 0, nullptr, nullptr);
    std::vector<float> in(1024);
    for (size_t i = 0; i < in.size(); ++i) in[i] = float(std::sin(0.1 * double(i)));
    std::vector<kiss_fft_cpx> out(513);
    for (auto _ : state) {
        kiss_fftr(cfg, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    kiss_fftr_free(cfg);
}

void BM_SpectrumAnalyzer512Bins(benchmark::State& state) {
    SpectrumAnalyzer analyzer;
    std::vector<float> in(1024), out(512);
    for (size_t i = 0; i < in.size(); ++i) in[i] = float(std::sin(0.1 * double(i)));
    for (auto _ : state) {
        analyzer.Compute(in.data(), out.data(), 512, FFTWindow::Blackman);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_SourceSpectrum512Bins(benchmark::State& state) {
    auto engine = MakeEngine();
    auto* source = engine->world().Create("Speaker")->AddComponent<AudioSource>();
    source->setClip(Chord(2));
    source->setLoop(true);
    source->Play();
    std::vector<float> bins(512), device(2 * 2048);
    source->GetSpectrumData(bins, 0, FFTWindow::Blackman);
    AudioSystem::Current()->Mix(device.data(), 2048);
    for (auto _ : state) {
        source->GetSpectrumData(bins, 0, FFTWindow::Blackman);
        benchmark::DoNotOptimize(bins.data());
    }
}

// 32 sources on long looping clips, half mono and half stereo; `pitched` plays every
// voice off its clip's rate (interpolated).
void Mix32Voices(benchmark::State& state, bool pitched) {
    auto engine = MakeEngine();
    auto mono = Chord(1), stereo = Chord(2);
    for (int i = 0; i < 32; ++i) {
        auto* s = engine->world().Create("Toy")->AddComponent<AudioSource>();
        s->setClip(i % 2 ? stereo : mono);
        s->setLoop(true);
        s->setVolume(0.5f);
        s->setOutputAudioMixerGroup(AudioMixer::Main()->FindGroup(i % 4 ? "Sfx" : "Music"));
        if (pitched) s->setPitch(0.8f + 0.01f * float(i));
        s->Play();
    }
    constexpr int kFrames = AudioSystem::kSampleRate / 100;  // 10 ms
    std::vector<float> out(2 * kFrames);
    for (auto _ : state) {
        AudioSystem::Current()->Mix(out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["voices"] = AudioSystem::Current()->activeVoices();
}
void BM_Mix32VoicesAtClipRate(benchmark::State& state) { Mix32Voices(state, false); }
void BM_Mix32VoicesResampled(benchmark::State& state) { Mix32Voices(state, true); }

BENCHMARK(BM_KissFftAlone1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpectrumAnalyzer512Bins)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SourceSpectrum512Bins)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mix32VoicesAtClipRate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mix32VoicesResampled)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
