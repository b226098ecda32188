/*
 * Keeps a list of events while recording is on and a tally per kind while it is off, in one state
 * shared by all callers. Both Wanted and Record add to the tally when recording is off, so a
 * caller that gets false from Wanted must skip Record or the event counts twice. Count sums the
 * list and the tallies.
 */
#include "platform/core/events.h"

#include "platform/core/recorded_event.h"

#include <utility>

namespace tc {
namespace {
struct State {
    std::vector<RecordedEvent> events;
    std::vector<std::pair<std::string, int>> counts;  // while not recording
    bool recording = true;
    int frame = 0;
    uint64_t serial = 0;  // events ever recorded
};
State& state() {
    static State s;
    return s;
}

void countOne(std::string_view kind) {
    auto& counts = state().counts;
    for (auto& [k, n] : counts)
        if (k == kind) {
            ++n;
            return;
        }
    counts.emplace_back(std::string(kind), 1);
}
}  // namespace

bool Events::Wanted(std::string_view kind) {
    if (state().recording) return true;
    countOne(kind);
    return false;
}

void Events::Record(std::string_view kind) { Record(kind, nlohmann::json::object()); }

void Events::Record(std::string_view kind, nlohmann::json data) {
    State& s = state();
    if (!s.recording) {
        countOne(kind);
        return;
    }
    s.events.push_back({s.frame, std::string(kind), std::move(data)});
    ++s.serial;
}

uint64_t Events::Serial() { return state().serial; }

RecordedEvent* Events::LastIf(uint64_t serial) {
    State& s = state();
    // Clear leaves the serial as it was, so a matching serial can meet an empty list. The pointer
    // goes into the vector, and a later Record may move its elements, so don't keep it.
    return s.recording && serial == s.serial && !s.events.empty() ? &s.events.back() : nullptr;
}

const std::vector<RecordedEvent>& Events::All() { return state().events; }

void Events::Clear() {
    state().events.clear();
    // Zeroing keeps the kind strings, so counting them again allocates nothing.
    for (auto& [k, n] : state().counts) n = 0;
}

int Events::Count(std::string_view kind) {
    const State& s = state();
    int n = 0;
    for (auto& e : s.events) n += e.kind == kind;
    for (auto& [k, c] : s.counts) n += k == kind ? c : 0;
    return n;
}

void Events::SetFrame(int frame) { state().frame = frame; }

void Events::SetRecording(bool on) {
    state().recording = on;
    // Swapping with an empty vector releases the memory, which clear() would keep as capacity.
    if (!on) std::vector<RecordedEvent>().swap(state().events);
}

bool Events::Recording() { return state().recording; }

}  // namespace tc
