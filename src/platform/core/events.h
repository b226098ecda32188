// Recorded events: what the game did that a player would see or feel (sounds,
// animations, particles, vibrations, scene loads, ads, links, shares).
//
// Kept only while recording is on: in tests and in headless runs whose report lists them.
// The windowed game (and a scenario that leaves its event list out) records nothing, so
// a long run never grows. Call sites ask before they build an event's data, so a run that
// records nothing builds nothing either:
//   if (Events::Wanted("sound")) Events::Record("sound", {{"clip", name}});
// When not recording, Wanted still counts each kind (Count stays right for the steps that
// check a click arrived) in a small table that stops allocating once each kind was seen.
// Reading the list back needs recorded_event.h; making the data needs nlohmann/json.hpp.
// Depends on nlohmann JSON's forward declarations.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace tc {

struct RecordedEvent;  // recorded_event.h

class Events {
public:
    // True when recording is on; otherwise counts one event of `kind`.
    static bool Wanted(std::string_view kind);
    // An event with empty data ({}).
    static void Record(std::string_view kind);
    static void Record(std::string_view kind, nlohmann::json data);
    static const std::vector<RecordedEvent>& All();  // empty while not recording
    static void Clear();
    // Number of events of this kind since the last Clear.
    static int Count(std::string_view kind);
    // The frame number stamped on new events; the engine sets it every frame.
    static void SetFrame(int frame);
    // How many events were ever recorded (Clear does not lower it): a service that
    // records the same thing frame after frame checks that nothing came in between and
    // counts the repeat on its last event instead of recording another.
    static uint64_t Serial();
    // The last event, when it is still the one recorded as `serial`; else null.
    static RecordedEvent* LastIf(uint64_t serial);
    // On by default; the engine sets it from its options.
    static void SetRecording(bool on);
    static bool Recording();
};

}  // namespace tc
