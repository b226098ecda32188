// The audio mixer: groups in a tree, each with a volume in decibels.
//
// The game has one mixer, "MainMixer": the group "Master" with "Music" and "Sfx" below
// it. Each group's volume is exposed under the group's own name, so the settings screen
// turns music off with SetFloat("Music", -80). A group's gain is 10^(dB / 20) times its
// parent's; at -80 dB (the floor) a group is silent. Volumes run from -80 to +20 dB and
// start at 0 dB in every run. A source with no output group plays through Master.
//
// The mixer is asset kind "audio mixer" and its groups kind "audio mixer group", so scene
// data names them ("MainMixer", "Sfx"). The layout is shared by every engine; the volumes
// belong to the running engine's audio system (audio_system.h). Every SetFloat that is
// taken is recorded as a "mixer" event {"parameter", "db"}. Frame thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tc {

struct AudioMixerGroup {
    std::string name;
    int index = 0;    // position in AudioMixer::groups()
    int parent = -1;  // index of the parent group; -1 for Master
};

// 10^(dB / 20); 0 at or below -80 dB.
float DecibelToGain(float decibels);

class AudioMixer {
public:
    static constexpr float kSilentDb = -80;
    static constexpr float kMaxDb = 20;
    enum Group { kMaster = 0, kMusic = 1, kSfx = 2, kGroupCount = 3 };

    // The game's mixer.
    static const std::shared_ptr<AudioMixer>& Main();

    const std::string& name() const { return name_; }

    // Sets an exposed parameter in decibels (clamped to -80 .. +20). False, with an error
    // in the log, for a name that is not exposed or a value that is not a number.
    bool SetFloat(std::string_view parameter, float decibels);
    // The parameter's value now; false when the name is not exposed.
    bool GetFloat(std::string_view parameter, float& decibels) const;

    const std::vector<std::shared_ptr<AudioMixerGroup>>& groups() const { return groups_; }
    // The group of that name, or null.
    std::shared_ptr<AudioMixerGroup> FindGroup(std::string_view name) const;

private:
    AudioMixer();
    int exposed(std::string_view parameter) const;
    std::string name_;
    std::vector<std::shared_ptr<AudioMixerGroup>> groups_;
};

}  // namespace tc
