/*
 * Turns one log call into up to three copies: a stamped line on standard error, the same line in a
 * file, and the bare text in memory. Write is where the three sinks meet, and it reads their
 * switches from a single LogState under that state's mutex. OpenFile and OpenRotated replace the
 * file sink, closing the one before, so at most one log file is open at a time.
 */
#include "platform/core/log.h"

#include <chrono>
#include <ctime>
#include <filesystem>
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
// Built on the first call, so code that logs from a static initialiser elsewhere finds it ready.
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

std::string Log::Format(LogLevel level, std::string_view text) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    // The remainder of the milliseconds since the epoch is the part within the second:
    // 1700000000125 % 1000 gives 125.
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03} [{}] {}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis, LevelName(level), text);
}

void Log::Write(LogLevel level, std::string_view text) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // With both text sinks off, the clock read and the formatting are skipped; capture needs
    // neither.
    if (s.toStderr || s.file) {
        const std::string line = Format(level, text);
        if (s.toStderr) fmt::print(stderr, "{}\n", line);
        if (s.file) {
            fmt::print(s.file, "{}\n", line);
            // Flushed after each line, so lines already written survive if the process crashes.
            std::fflush(s.file);
        }
    }
    if (s.capture) s.lines.push_back({level, std::string(text)});
}

void Log::SetStderr(bool on) { std::lock_guard lock(state().mutex); state().toStderr = on; }

bool Log::OpenFile(const std::string& path) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.file) std::fclose(s.file);
    s.file = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
    // An empty path counts as success, because closing the file was the request.
    return path.empty() || s.file != nullptr;
}

bool Log::OpenRotated(const std::string& path, const std::string& previous) {
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        if (s.file) std::fclose(s.file);
        // The lock is dropped during the rename, so the pointer must be null by then: a Write from
        // another thread skips the file instead of using a closed one.
        s.file = nullptr;
    }
    std::error_code ec;
    // Errors land in ec instead of throwing, so a failed rename does not keep the new file from
    // being opened.
    if (std::filesystem::exists(path, ec)) std::filesystem::rename(path, previous, ec);  // replaces the older one
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.file = std::fopen(path.c_str(), "w");
    return s.file != nullptr;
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
