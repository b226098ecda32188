#include "platform/audio/audio_clip.h"

#include "platform/core/log.h"
#include "platform/scene/assets.h"

#include <SDL.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <time.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstring>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace tc {

namespace {


bool ReadFile(const std::string& path, std::string& bytes, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    bytes = std::move(s).str();
    return true;
}

// Asset names are plain words, optionally in subfolders: never a path that leaves the
// audio folder.
bool PlainName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.back() == '/') return false;
    size_t partStart = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/') {
            std::string_view part = name.substr(partStart, i - partStart);
            if (part.empty() || part == "." || part == "..") return false;
            partStart = i + 1;
            continue;
        }
        char c = name[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                  c == '.' || c == ' ';
        if (!ok) return false;
    }
    return true;
}

std::shared_ptr<AudioClip> LoadAsset(const std::string& name, std::string& error) {
    if (!PlainName(name)) {
        error = "\"" + name + "\" is not an audio clip name";
        return nullptr;
    }
    for (const char* ext : {".json", ".wav"}) {
        std::string path = Assets::Path("audio/" + name + ext);
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) return AudioClip::LoadFile(path, name, error);
    }
    error = "no audio clip \"" + name + "\" (neither audio/" + name + ".json nor audio/" + name + ".wav)";
    return nullptr;
}

const bool kAudioClipKind = Assets::RegisterKind<AudioClip>("audio clip", LoadAsset);

std::atomic<bool> g_background{false};

// Every clip rendered in the background, for ReleaseUnused.
std::vector<std::weak_ptr<AudioClip>>& backgroundClips() {
    static std::vector<std::weak_ptr<AudioClip>> clips;
    return clips;
}

}  // namespace

struct RecipeSource {
    nlohmann::json recipe;
    std::string path;
    bool song = false;
};

// The one worker that renders recipes handed over by loads: sounds first (a press wants
// them soon), songs after, each in the order asked; a sound asked for while a song renders
// is rendered in one of the song's pauses.
//
// The worker shares the CPU with the frame thread and the GL driver's raster threads. On
// two cores a song rendered flat out (a few hundred milliseconds) makes every frame it
// overlaps nearly twice as long, and the lowest scheduling priority does not prevent that
// (the frame's threads wait on each other many times a frame and the worker runs in every
// gap, at the cost of their caches). So it renders in slices of about a millisecond and
// takes at most kShare of one core over time: a song comes in over the first second of its
// scene instead of its first few frames. Whoever waits for the rendering
// (WaitForRendering, a clip's Wait: tests and tools, no frame to protect) lifts the limit.
class ClipRenderer {
public:
    struct Job {
        std::shared_ptr<const AudioClip> clip;
        std::shared_ptr<const RecipeSource> source;
    };

    // The share of one core the worker takes over time, and the most it takes at once.
    static constexpr double kShare = 0.25;
    static constexpr std::chrono::microseconds kSlice{1500};

    static ClipRenderer& Get() {
        static ClipRenderer renderer;
        return renderer;
    }

    void Add(Job job, bool soon) {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
        if (soon) {
            jobs_.insert(jobs_.begin() + std::ptrdiff_t(sounds_), std::move(job));
            ++sounds_;
        } else {
            jobs_.push_back(std::move(job));
        }
        ++queued_;
        wake_.notify_all();
    }

    void Hold(bool on) {
        std::lock_guard lock(mutex_);
        held_ = on;
        wake_.notify_all();
    }

    void WaitIdle() {
        std::unique_lock lock(mutex_);
        ++hurry_;
        wake_.notify_all();
        idle_.wait(lock, [this] { return done_ == queued_; });
        --hurry_;
    }

    // While on, the worker renders flat out (someone is waiting for a clip).
    void Hurry(bool on) {
        std::lock_guard lock(mutex_);
        hurry_ += on ? 1 : -1;
        wake_.notify_all();
    }

    ~ClipRenderer() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            // Left unrendered at exit: whoever still waits on one is told it failed.
            for (Job& j : jobs_) Finish(*j.clip, AudioClip::kFailed);
            jobs_.clear();
            wake_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }

private:
    using Clock = std::chrono::steady_clock;

    static void Finish(const AudioClip& clip, int state) {
        clip.state_.store(state, std::memory_order_release);
        clip.state_.notify_all();
    }

    static Clock::duration ThreadCpu() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    }

    // A sound waiting while a song renders: taken off the queue (with the lock held).
    bool TakeSound(Job& job) {
        if (sounds_ == 0 || held_ || stop_) return false;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        --sounds_;
        return true;
    }

    // Between two pieces of a render: sleeps while the worker is ahead of its share of
    // the CPU, renders waiting sounds when `song`. False once the renderer stops.
    bool Pause(bool song) {
        const Clock::time_point now = Clock::now();
        const Clock::duration cpu = ThreadCpu();
        credit_ += std::chrono::duration_cast<Clock::duration>((now - lastWall_) * kShare) - (cpu - lastCpu_);
        credit_ = std::min<Clock::duration>(credit_, kSlice);
        lastWall_ = now;
        lastCpu_ = cpu;
        std::unique_lock lock(mutex_);
        if (credit_ < Clock::duration::zero() && hurry_ == 0) {
            const auto rest = std::chrono::duration_cast<Clock::duration>(-credit_ / kShare);
            wake_.wait_for(lock, rest, [this] { return stop_ || hurry_ > 0; });
        }
        if (stop_) return false;
        if (hurry_ > 0) credit_ = kSlice;
        Job sound;
        if (song && TakeSound(sound)) {
            lock.unlock();
            Render(sound, false);
            lock.lock();
            ++done_;
            idle_.notify_all();
        }
        return !stop_;
    }

    void Render(Job& job, bool song) {
        Pcm pcm;
        std::string why;
        const synth::Pause pause = [this, song] { return Pause(song); };
        if (synth::Render(job.source->recipe, pcm, why, pause)) {
            const_cast<AudioClip&>(*job.clip).fill(std::move(pcm), /*compact=*/true, pause);
        } else {
            // A render stopped at exit is not an error of the recipe.
            if (!stopping()) Log::Error("{}: {}", job.source->path, why);
            Finish(*job.clip, AudioClip::kFailed);
        }
        job = {};
    }

    bool stopping() {
        std::lock_guard lock(mutex_);
        return stop_;
    }

    void Run() {
        pthread_setname_np(pthread_self(), "sound worker");
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stop_ || (!held_ && !jobs_.empty()); });
                if (stop_) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
                if (sounds_ > 0) --sounds_;
            }
            const bool song = job.source->song;
            Render(job, song);
#ifdef __GLIBC__
            // Within its share before the trim too, which takes milliseconds of its own
            // after a song.
            Pause(song);
            // A song's scratch buffers are tens of megabytes; glibc keeps freed memory
            // of this thread's heap for reuse unless asked to give it back.
            malloc_trim(0);
#endif
            std::lock_guard lock(mutex_);
            ++done_;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Job> jobs_;
    size_t sounds_ = 0;  // sounds at the front of jobs_
    uint64_t queued_ = 0, done_ = 0;
    int hurry_ = 0;
    bool stop_ = false, held_ = false;
    std::thread thread_;
    // The worker's own: its CPU credit (time waiting for work saves up at most a slice),
    // and where the last pause left off.
    Clock::duration credit_{};
    Clock::time_point lastWall_;
    Clock::duration lastCpu_{};
};

void AudioClip::SetBackgroundRendering(bool on) { g_background.store(on); }
bool AudioClip::backgroundRendering() { return g_background.load(); }
void AudioClip::WaitForRendering() { ClipRenderer::Get().WaitIdle(); }
void AudioClip::HoldRendering(bool on) { ClipRenderer::Get().Hold(on); }

void AudioClip::Want() const {
    int released = kReleased;
    if (!state_.compare_exchange_strong(released, kPending)) return;
    ClipRenderer::Get().Add({shared_from_this(), recipe_}, !recipe_->song);
}

void AudioClip::ReleaseUnused() {
    auto& clips = backgroundClips();
    std::erase_if(clips, [](const std::weak_ptr<AudioClip>& w) { return w.expired(); });
    for (const auto& weak : clips) {
        std::shared_ptr<AudioClip> clip = weak.lock();
        if (!clip || !clip->ready() || clip->frames_ < clip->frequency_) continue;
        // Held by the recipe cache, the asset cache when it came through Load, and `clip`
        // here: anything more is a user.
        const long caches = 2 + (Assets::NameOf(clip.get()).empty() ? 0 : 1);
        if (clip.use_count() > caches) continue;
        std::vector<float>().swap(clip->data_);
        std::vector<int16_t>().swap(clip->compact_);
        clip->frames_ = 0;
        clip->state_.store(kReleased, std::memory_order_release);
    }
}

void AudioClip::Wait() const {
    int s = state_.load(std::memory_order_acquire);
    if (s != kPending) return;
    ClipRenderer::Get().Hurry(true);
    while (s == kPending) {
        state_.wait(s, std::memory_order_acquire);
        s = state_.load(std::memory_order_acquire);
    }
    ClipRenderer::Get().Hurry(false);
}

void AudioClip::fill(Pcm pcm, bool compact, const synth::Pause& pause) {
    frequency_ = pcm.frequency;
    channels_ = pcm.channels;
    frames_ = pcm.frames();
    if (compact) {
        compact_.resize(pcm.samples.size());
        for (size_t i = 0; i < compact_.size(); ++i) {
            // A song's samples take several milliseconds to convert.
            if ((i & 65535) == 65535 && pause) pause();
            compact_[i] = int16_t(std::lround(std::clamp(pcm.samples[i], -1.0f, 1.0f) * 32767.0f));
        }
        data_.clear();
    } else {
        data_ = std::move(pcm.samples);
        compact_.clear();
    }
    state_.store(kReady, std::memory_order_release);
    state_.notify_all();
}

std::shared_ptr<AudioClip> AudioClip::Create(std::string_view name, int frequency, int channels,
                                             std::vector<float> samples) {
    if (frequency < 1000 || frequency > 384000 || (channels != 1 && channels != 2) || samples.empty() ||
        samples.size() % size_t(channels) != 0 || samples.size() / size_t(channels) > size_t(INT32_MAX)) {
        Log::Error("audio clip \"{}\": needs a rate from 1000 to 384000, 1 or 2 channels and whole frames", name);
        return nullptr;
    }
    std::shared_ptr<AudioClip> clip(new AudioClip());
    clip->name_ = name;
    clip->frequency_ = frequency;
    clip->channels_ = channels;
    clip->frames_ = int(samples.size() / size_t(channels));
    clip->data_ = std::move(samples);
    return clip;
}

std::shared_ptr<AudioClip> AudioClip::LoadFile(const std::string& path, std::string_view name, std::string& error) {
    std::string bytes;
    if (!ReadFile(path, bytes, error)) return nullptr;
    Pcm pcm;
    const bool recipe = path.size() >= 5 && path.compare(path.size() - 5, 5, ".json") == 0;
    if (recipe) {
        // A recipe renders the same samples every time, so each text is rendered once per
        // run, however many engines (tests) come and go.
        static std::map<std::string, std::shared_ptr<AudioClip>> rendered;
        const std::string key = std::string(name) + '\n' + bytes;
        if (auto it = rendered.find(key); it != rendered.end()) return it->second;
        nlohmann::json j = nlohmann::json::parse(bytes, nullptr, false, true);
        if (j.is_discarded()) {
            error = path + ": not valid JSON";
            return nullptr;
        }
        std::string why;
        if (backgroundRendering()) {
            // Checked now, so a bad recipe is refused by the load as ever; rendered later.
            if (!synth::Check(j, why)) {
                error = path + ": " + why;
                return nullptr;
            }
            std::shared_ptr<AudioClip> clip(new AudioClip());
            clip->name_ = name;
            clip->state_.store(kReleased, std::memory_order_relaxed);
            const bool song = j.value("kind", std::string()) == "music";
            clip->recipe_ = std::make_shared<const RecipeSource>(RecipeSource{std::move(j), path, song});
            clip->Want();
            backgroundClips().push_back(clip);
            rendered[key] = clip;
            return clip;
        }
        if (!synth::Render(j, pcm, why)) {
            error = path + ": " + why;
            return nullptr;
        }
        auto clip = Make(name, std::move(pcm));
        rendered[key] = clip;
        return clip;
    } else if (!DecodeWav(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), pcm, error)) {
        error = path + ": " + error;
        return nullptr;
    }
    return Make(name, std::move(pcm));
}

std::shared_ptr<AudioClip> AudioClip::Make(std::string_view name, Pcm pcm) {
    std::shared_ptr<AudioClip> clip(new AudioClip());
    clip->name_ = name;
    clip->fill(std::move(pcm));
    return clip;
}

std::shared_ptr<AudioClip> AudioClip::Load(std::string_view name) {
    std::string error;
    auto clip = Assets::Load<AudioClip>(name, &error);
    if (!clip) Log::Error("{}", error);
    return clip;
}

bool AudioClip::DecodeWav(const unsigned char* p, size_t size, Pcm& out, std::string& error) {
    // SDL reads the file (PCM, float, A-law, mu-law, MS and IMA ADPCM) into its own sample
    // format; its converter then makes 32-bit floats of them at the file's rate and
    // channel count.
    if (size > size_t(INT32_MAX)) {
        error = "the file is too large";
        return false;
    }
    // A data chunk cut short is refused rather than played in part.
    SDL_SetHint(SDL_HINT_WAVE_TRUNCATION, "strict");
    SDL_AudioSpec wav{};
    Uint8* buffer = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV_RW(SDL_RWFromConstMem(p, int(size)), 1, &wav, &buffer, &length)) {
        error = std::string("not a readable WAV file: ") + SDL_GetError();
        return false;
    }
    struct Free {
        Uint8* b;
        ~Free() { SDL_FreeWAV(b); }
    } owned{buffer};
    if (wav.channels != 1 && wav.channels != 2) {
        error = std::to_string(int(wav.channels)) + " channels: clips are mono or stereo";
        return false;
    }
    if (wav.freq < 1000 || wav.freq > 384000) {
        error = "sample rate " + std::to_string(wav.freq) + " is outside 1000 to 384000";
        return false;
    }
    const size_t frameBytes = size_t(SDL_AUDIO_BITSIZE(wav.format) / 8) * wav.channels;
    const size_t frames = frameBytes ? length / frameBytes : 0;
    if (frames == 0) {
        error = "no samples";
        return false;
    }
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, wav.format, wav.channels, wav.freq, AUDIO_F32SYS, wav.channels, wav.freq) < 0) {
        error = std::string("cannot convert the samples: ") + SDL_GetError();
        return false;
    }
    const size_t bytes = frames * frameBytes;
    std::vector<Uint8> work(bytes * size_t(cvt.len_mult > 0 ? cvt.len_mult : 1));
    std::memcpy(work.data(), buffer, bytes);
    cvt.buf = work.data();
    cvt.len = int(bytes);
    if (cvt.needed && SDL_ConvertAudio(&cvt) < 0) {
        error = std::string("cannot convert the samples: ") + SDL_GetError();
        return false;
    }
    out.frequency = wav.freq;
    out.channels = wav.channels;
    out.samples.resize(frames * wav.channels);
    std::memcpy(out.samples.data(), work.data(), out.samples.size() * sizeof(float));
    for (float& v : out.samples)
        if (!std::isfinite(v)) v = 0;
    return true;
}

}  // namespace tc
