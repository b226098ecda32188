#include "platform/core/log.h"

#include <mutex>

namespace tc {
namespace {
struct LogState {
    std::mutex mutex;  // the prefs writer thread may log
    bool toStderr = true;
    bool capture = true;
    std::FILE* file = nullptr;
    std::vector<LogLine> lines;
};
LogState& state() {
    static LogState s;
    return s;
}
}  // namespace

const char* Log::LevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
    }
    return "info";
}

void Log::Write(LogLevel level, std::string_view text) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.toStderr) fmt::print(stderr, "[{}] {}\n", LevelName(level), text);
    if (s.file) {
        fmt::print(s.file, "[{}] {}\n", LevelName(level), text);
        std::fflush(s.file);
    }
    if (s.capture) s.lines.push_back({level, std::string(text)});
}

void Log::SetStderr(bool on) { std::lock_guard lock(state().mutex); state().toStderr = on; }

bool Log::OpenFile(const std::string& path) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.file) std::fclose(s.file);
    s.file = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
    return path.empty() || s.file != nullptr;
}

void Log::SetCapture(bool on) { std::lock_guard lock(state().mutex); state().capture = on; }
const std::vector<LogLine>& Log::Captured() { return state().lines; }
void Log::ClearCapture() { std::lock_guard lock(state().mutex); state().lines.clear(); }

bool Log::Contains(std::string_view text) {
    std::lock_guard lock(state().mutex);
    for (auto& l : state().lines)
        if (l.text == text) return true;
    return false;
}

}  // namespace tc
