#include "platform/core/events.h"

#include "platform/core/recorded_event.h"

namespace tc {
namespace {
std::vector<RecordedEvent>& list() {
    static std::vector<RecordedEvent> events;
    return events;
}
int g_frame = 0;
}  // namespace

void Events::Record(std::string_view kind) { Record(kind, nlohmann::json::object()); }
void Events::Record(std::string_view kind, nlohmann::json data) {
    list().push_back({g_frame, std::string(kind), std::move(data)});
}
const std::vector<RecordedEvent>& Events::All() { return list(); }
void Events::Clear() { list().clear(); }
int Events::Count(std::string_view kind) {
    int n = 0;
    for (auto& e : list()) n += e.kind == kind;
    return n;
}
void Events::SetFrame(int frame) { g_frame = frame; }

}  // namespace tc
