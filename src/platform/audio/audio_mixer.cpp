/*
 * Maps mixer parameter names to group indices and passes decibel levels to the running audio
 * system. The mixer itself stores no levels: SetFloat and GetFloat resolve a name, then write or
 * read the value in AudioSystem::Current(), so both fail while none is running. Asset loads by
 * name return the one shared mixer or its groups.
 */
#include "platform/audio/audio_mixer.h"

#include "platform/audio/audio_system.h"
#include "platform/core/events.h"
#include "platform/core/log.h"
#include "platform/scene/assets.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace tc {

float DecibelToGain(float decibels) {
    // Written as a negated comparison so that NaN also gives 0 instead of reaching pow. Above the
    // threshold, 20 dB is a factor of ten: -20 gives 0.1 and 0 gives 1.
    if (!(decibels > AudioMixer::kSilentDb)) return 0;
    return std::pow(10.0f, decibels / 20.0f);
}

AudioMixer::AudioMixer() : name_("MainMixer") {
    const char* names[kGroupCount] = {"Master", "Music", "Sfx"};
    for (int i = 0; i < kGroupCount; ++i) {
        auto g = std::make_shared<AudioMixerGroup>();
        g->name = names[i];
        g->index = i;
        // Master is the root, marked by parent -1; the other groups hang directly under it.
        g->parent = i == kMaster ? -1 : kMaster;
        groups_.push_back(std::move(g));
    }
}

const std::shared_ptr<AudioMixer>& AudioMixer::Main() {
    static const std::shared_ptr<AudioMixer> mixer(new AudioMixer());
    return mixer;
}

// A group's volume parameter has the group's own name, matched exactly, case included; -1 means no
// such group.
int AudioMixer::exposed(std::string_view parameter) const {
    for (auto& g : groups_)
        if (g->name == parameter) return g->index;
    return -1;
}

bool AudioMixer::SetFloat(std::string_view parameter, float decibels) {
    const int group = exposed(parameter);
    if (group < 0) {
        Log::Error("audio mixer \"{}\" has no exposed parameter \"{}\"", name_, parameter);
        return false;
    }
    // Must come before the clamp, which would let NaN through.
    if (!std::isfinite(decibels)) {
        Log::Error("audio mixer \"{}\": \"{}\" needs a number of decibels", name_, parameter);
        return false;
    }
    AudioSystem* audio = AudioSystem::Current();
    if (!audio) {
        Log::Error("audio mixer \"{}\": no audio system is running", name_);
        return false;
    }
    const float db = std::clamp(decibels, kSilentDb, kMaxDb);
    audio->SetGroupVolume(group, db);
    if (Events::Wanted("mixer")) Events::Record("mixer", {{"parameter", std::string(parameter)}, {"db", db}});
    return true;
}

// On failure `decibels` keeps the caller's value and nothing is logged, unlike SetFloat.
bool AudioMixer::GetFloat(std::string_view parameter, float& decibels) const {
    const int group = exposed(parameter);
    AudioSystem* audio = AudioSystem::Current();
    if (group < 0 || !audio) return false;
    decibels = audio->groupVolume(group);
    return true;
}

std::shared_ptr<AudioMixerGroup> AudioMixer::FindGroup(std::string_view name) const {
    for (auto& g : groups_)
        if (g->name == name) return g;
    return nullptr;
}

namespace {

// The initializer registers both loaders during static initialization; the mixer is built only
// when Main() is first called.
const bool kMixerKinds = [] {
    Assets::RegisterKind<AudioMixer>("audio mixer", [](const std::string& name, std::string& error) {
        if (name == AudioMixer::Main()->name()) return AudioMixer::Main();
        error = "no audio mixer \"" + name + "\" (the mixer is \"" + AudioMixer::Main()->name() + "\")";
        return std::shared_ptr<AudioMixer>();
    });
    Assets::RegisterKind<AudioMixerGroup>("audio mixer group", [](const std::string& name, std::string& error) {
        auto group = AudioMixer::Main()->FindGroup(name);
        if (!group) error = "no audio mixer group \"" + name + "\" (Master, Music or Sfx)";
        return group;
    });
    return true;
}();

}  // namespace

}  // namespace tc
