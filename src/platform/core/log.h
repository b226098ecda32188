// Log: three levels, the exact line text kept, any number of sinks.
//
// Sinks: standard error (on by default), a file (see Log::OpenFile) and an in-memory
// capture used by tests and by the scenario report. Lines are plain text; the level is
// kept beside the text, never mixed into it, so tests and reports can compare the text
// the game logged letter for letter. Standard error and the file read like a log: each
// line starts with the local time to the millisecond, then the level
// ("2026-12-22 08:00:00.125 [info] Coins"); the capture keeps the text alone.
#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tc {

enum class LogLevel { Info, Warning, Error };

struct LogLine {
    LogLevel level;
    std::string text;
};

class Log {
public:
    static void Info(std::string_view text) { Write(LogLevel::Info, text); }
    static void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
    static void Error(std::string_view text) { Write(LogLevel::Error, text); }

    template <class... A>
    static void Info(fmt::format_string<A...> f, A&&... a) { Write(LogLevel::Info, fmt::format(f, std::forward<A>(a)...)); }
    template <class... A>
    static void Warning(fmt::format_string<A...> f, A&&... a) { Write(LogLevel::Warning, fmt::format(f, std::forward<A>(a)...)); }
    template <class... A>
    static void Error(fmt::format_string<A...> f, A&&... a) { Write(LogLevel::Error, fmt::format(f, std::forward<A>(a)...)); }

    static void Write(LogLevel level, std::string_view text);

    // Standard error sink; on by default, tests usually switch it off.
    static void SetStderr(bool on);
    // Appends every line to this file (created if missing); an empty path closes it.
    static bool OpenFile(const std::string& path);
    // Starts this run's file at `path`, keeping the run before it: an existing `path`
    // becomes `previous` (replacing the one before that), so the folder holds two runs'
    // logs and never grows. False when the file cannot be opened.
    static bool OpenRotated(const std::string& path, const std::string& previous);
    // "2026-12-22 08:00:00.125 [info] text": a line as the sinks write it.
    static std::string Format(LogLevel level, std::string_view text);

    // In-memory capture: every line since the last ClearCapture.
    static void SetCapture(bool on);
    static const std::vector<LogLine>& Captured();
    static void ClearCapture();
    // True when a captured line has exactly this text.
    static bool Contains(std::string_view text);

    static const char* LevelName(LogLevel level);
};

}  // namespace tc
