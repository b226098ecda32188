// Recorded events: what the game did that a player would see or feel (sounds,
// animations, particles, vibrations, scene loads, ads, links, shares).
//
// Services append here in headless and windowed runs alike; the scenario report and the
// tests read the list back. Recording is cheap but allocates, so it is meant for things
// that happen on a player's action, not every frame. Reading the list back needs
// recorded_event.h; making the data needs nlohmann/json.hpp. Depends on nlohmann JSON's
// forward declarations.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string_view>
#include <vector>

namespace tc {

struct RecordedEvent;  // recorded_event.h

class Events {
public:
    // An event with empty data ({}).
    static void Record(std::string_view kind);
    static void Record(std::string_view kind, nlohmann::json data);
    static const std::vector<RecordedEvent>& All();
    static void Clear();
    // Number of recorded events of this kind.
    static int Count(std::string_view kind);
    // The frame number stamped on new events; the engine sets it every frame.
    static void SetFrame(int frame);
};

}  // namespace tc
