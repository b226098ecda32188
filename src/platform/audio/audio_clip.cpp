#include "platform/audio/audio_clip.h"

#include "platform/core/log.h"
#include "platform/scene/assets.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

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

uint32_t U32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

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
// them soon), songs after, each in the order asked.
class ClipRenderer {
public:
    struct Job {
        std::shared_ptr<const AudioClip> clip;
        std::shared_ptr<const RecipeSource> source;
    };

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
        idle_.wait(lock, [this] { return done_ == queued_; });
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
    static void Finish(const AudioClip& clip, int state) {
        clip.state_.store(state, std::memory_order_release);
        clip.state_.notify_all();
    }

    void Run() {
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
            Pcm pcm;
            std::string why;
            if (synth::Render(job.source->recipe, pcm, why)) {
                const_cast<AudioClip&>(*job.clip).fill(std::move(pcm));
            } else {
                Log::Error("{}: {}", job.source->path, why);
                Finish(*job.clip, AudioClip::kFailed);
            }
            job = {};
#ifdef __GLIBC__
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
    bool stop_ = false, held_ = false;
    std::thread thread_;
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
        clip->frames_ = 0;
        clip->state_.store(kReleased, std::memory_order_release);
    }
}

void AudioClip::Wait() const {
    int s = state_.load(std::memory_order_acquire);
    while (s == kPending) {
        state_.wait(s, std::memory_order_acquire);
        s = state_.load(std::memory_order_acquire);
    }
}

void AudioClip::fill(Pcm pcm) {
    frequency_ = pcm.frequency;
    channels_ = pcm.channels;
    frames_ = pcm.frames();
    data_ = std::move(pcm.samples);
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
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) {
        error = "not a WAV file (no RIFF WAVE header)";
        return false;
    }
    int format = 0, channels = 0, bits = 0, blockAlign = 0;
    uint32_t rate = 0;
    const unsigned char* data = nullptr;
    size_t dataSize = 0;
    bool haveFormat = false;
    size_t at = 12;
    while (at + 8 <= size) {
        const unsigned char* chunk = p + at;
        const size_t len = U32(chunk + 4);
        if (len > size - at - 8) {
            error = "the \"" + std::string(reinterpret_cast<const char*>(chunk), 4) + "\" chunk runs past the end of the file";
            return false;
        }
        const unsigned char* body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (len < 16) {
                error = "the format chunk is too short";
                return false;
            }
            format = U16(body);
            channels = U16(body + 2);
            rate = U32(body + 4);
            blockAlign = U16(body + 12);
            bits = U16(body + 14);
            // WAVE_FORMAT_EXTENSIBLE names the real format in the first two bytes of its
            // sub-format id.
            if (format == 0xFFFE && len >= 26) format = U16(body + 24);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = body;
            dataSize = len;
        }
        at += 8 + len + (len & 1);  // chunks are padded to an even length
    }
    if (!haveFormat || !data) {
        error = haveFormat ? "no data chunk" : "no format chunk";
        return false;
    }
    const bool isFloat = format == 3 && bits == 32;
    const bool isInt = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (!isFloat && !isInt) {
        error = "format " + std::to_string(format) + " with " + std::to_string(bits) +
                "-bit samples is not 8/16/24/32-bit integer or 32-bit float PCM";
        return false;
    }
    if (channels != 1 && channels != 2) {
        error = std::to_string(channels) + " channels: clips are mono or stereo";
        return false;
    }
    if (rate < 1000 || rate > 384000) {
        error = "sample rate " + std::to_string(rate) + " is outside 1000 to 384000";
        return false;
    }
    const int bytesPerSample = bits / 8;
    if (blockAlign != bytesPerSample * channels) {
        error = "block size " + std::to_string(blockAlign) + " does not match " + std::to_string(channels) + " × " +
                std::to_string(bits) + " bits";
        return false;
    }
    const size_t frames = dataSize / size_t(blockAlign);
    if (frames == 0) {
        error = "no samples";
        return false;
    }
    out.frequency = int(rate);
    out.channels = channels;
    out.samples.resize(frames * size_t(channels));
    for (size_t i = 0; i < out.samples.size(); ++i) {
        const unsigned char* s = data + i * size_t(bytesPerSample);
        float v = 0;
        if (isFloat) {
            std::memcpy(&v, s, 4);
            if (!std::isfinite(v)) v = 0;
        } else if (bits == 8) {
            v = (float(s[0]) - 128.0f) / 128.0f;
        } else if (bits == 16) {
            v = float(int16_t(U16(s))) / 32768.0f;
        } else if (bits == 24) {
            int32_t x = int32_t(uint32_t(s[0]) << 8 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 24) >> 8;
            v = float(x) / 8388608.0f;
        } else {
            v = float(double(int32_t(U32(s))) / 2147483648.0);
        }
        out.samples[i] = v;
    }
    return true;
}

}  // namespace tc
