// Recorded events: what the game did that a player would see or feel (sounds,
// animations, particles, vibrations, scene loads, ads, links, shares).
//
// Services append here in headless and windowed runs alike; the scenario report and the
// tests read the list back. Recording is cheap but allocates, so it is meant for things
// that happen on a player's action, not every frame.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace tc {

struct RecordedEvent {
    int frame = 0;        // Time::frameCount when it happened
    std::string kind;     // "vibrate", "share", "sound", "scene_load", ...
    nlohmann::json data;  // kind-specific fields
};

class Events {
public:
    static void Record(std::string_view kind, nlohmann::json data = nlohmann::json::object());
    static const std::vector<RecordedEvent>& All();
    static void Clear();
    // Number of recorded events of this kind.
    static int Count(std::string_view kind);
    // The frame number stamped on new events; the engine sets it every frame.
    static void SetFrame(int frame);
};

}  // namespace tc
