// Recorded events: what the game did that a player would see or feel (sounds,
// animations, particles, vibrations, scene loads, ads, links, shares).
//
// Services append here in headless and windowed runs alike; the scenario report and the
// tests read the list back. Recording is cheap but allocates, so it is meant for things
// that happen on a player's action, not every frame.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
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
    // How many events were ever recorded (Clear does not lower it): a service that
    // records the same thing frame after frame checks that nothing came in between and
    // counts the repeat on its last event instead of recording another (see Repeat).
    static uint64_t Serial();
    // The last event, when it is still the one recorded as `serial`; else null.
    static RecordedEvent* LastIf(uint64_t serial);
};

}  // namespace tc
