// The speaker toy's frame, compared in one run (target: under 20 µs for the whole frame):
//   - GunAudio's four steps on a playing source: the 512-bin Blackman spectrum of the
//     source's output, the eight bands, the smoothed copy and the normalised values;
//   - the spectrum step alone;
//   - KissFFT alone, on the same 1,024 output samples the spectrum is made from.
#include "platform/audio/audio_system.h"
#include "platform/app/engine.h"
#include "platform/audio/audio_source.h"
#include "platform/core/log.h"
#include "toys/audio_toys.h"

#include <benchmark/benchmark.h>
#include <kissfft/kiss_fftr.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <vector>

using namespace tc;
using namespace tc::game;

namespace {

// An engine whose speaker plays a looping chord with a beat, mixed ahead so the source
// has a full window of output to analyse.
struct Speaker {
    std::unique_ptr<Engine> engine;
    AudioSource* source = nullptr;
    GunAudio* gun = nullptr;

    Speaker() {
        Log::SetStderr(false);
        auto dir = std::filesystem::temp_directory_path() / "toycube-bench-speaker";
        std::filesystem::create_directories(dir);
        engine = std::make_unique<Engine>(EngineOptions{dir.string(), false});
        AudioSystem::Current()->SetDeviceDriven(true);  // the benchmark is the device
        std::vector<float> s(size_t(AudioSystem::kSampleRate));
        for (size_t i = 0; i < s.size(); ++i) {
            const double t = double(i) / AudioSystem::kSampleRate;
            const double kick = std::exp(-30 * std::fmod(t, 0.5)) * std::sin(2 * std::numbers::pi * 60 * t);
            s[i] = float(0.15 * (std::sin(2 * std::numbers::pi * 261.6 * t) + std::sin(2 * std::numbers::pi * 329.6 * t) +
                                 std::sin(2 * std::numbers::pi * 392.0 * t)) + 0.4 * kick);
        }
        GameObject* go = engine->world().Create("Speaker");
        source = go->AddComponent<AudioSource>();
        source->setClip(AudioClip::Create("beat", AudioSystem::kSampleRate, 1, std::move(s)));
        source->setLoop(true);
        gun = go->AddComponent<GunAudio>();
        engine->RunFrames(1);  // GunAudio takes its source at start
        source->Play();
        std::vector<float> first(GunAudio::kBins), device(2 * 2048);
        source->GetSpectrumData(first, 0, FFTWindow::Blackman);  // starts the output record
        AudioSystem::Current()->Mix(device.data(), 2048);
    }
};

void BM_GunAudioFrame(benchmark::State& state) {
    Speaker sp;
    for (auto _ : state) {
        sp.gun->GetSpectrumAudioSource();
        sp.gun->MakeFrequencyBands();
        sp.gun->BandBuffer();
        sp.gun->CreateAudioBands();
        benchmark::DoNotOptimize(GunAudio::audioBandBuffer.data());
    }
    state.counters["band1"] = GunAudio::freqBand[1];
}

void BM_GunAudioSpectrumStep(benchmark::State& state) {
    Speaker sp;
    for (auto _ : state) {
        sp.gun->GetSpectrumAudioSource();
        benchmark::DoNotOptimize(GunAudio::sampLes.data());
    }
}

void BM_KissFftSameSamples(benchmark::State& state) {
    Speaker sp;
    std::vector<float> samples(2 * GunAudio::kBins);
    sp.source->GetOutputData(samples, 0);
    kiss_fftr_cfg cfg = kiss_fftr_alloc(int(samples.size()), 0, nullptr, nullptr);
    std::vector<kiss_fft_cpx> out(samples.size() / 2 + 1);
    for (auto _ : state) {
        kiss_fftr(cfg, samples.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    kiss_fftr_free(cfg);
}

}  // namespace

BENCHMARK(BM_GunAudioFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GunAudioSpectrumStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KissFftSameSamples)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
