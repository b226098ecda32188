// The universal clock: a UTC date-and-time value and the "now" the game reads.
//
// DateTime counts 100 ns ticks since 0001-01-01 00:00:00 UTC in the proleptic Gregorian
// calendar, up to 9999-12-31 23:59:59.9999999. Tick 0 is DateTime::MinValue(), which the
// game uses as "not set yet" (a default-constructed DateTime is that value).
//
// Text forms:
//   ToString()     "MM/dd/yyyy HH:mm:ss", e.g. "12/22/2026 18:05:09": the general date and
//                  time text in the invariant culture. Fractions of a second are dropped,
//                  not rounded. This is what the rewarded-ad cooldowns keep in the prefs.
//   Parse()        reads that text back; see its comment for what else it accepts.
//   ToIsoString()  "yyyy-MM-ddTHH:mm:ssZ"; ParseIso() reads it (scenario files set the
//                  clock with it).
//
// Clock::UtcNow() is the system clock unless a test or a scenario has faked it, after
// which it only moves when told to (Advance). Everything here is plain value code on the
// standard library; the fake is an atomic so a stray read from another thread is safe.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tc {

// Calendar fields of a DateTime, all 1-based except the time of day.
struct CalendarParts {
    int year = 1;
    int month = 1;   // 1-12
    int day = 1;     // 1-31
    int hour = 0;    // 0-23
    int minute = 0;  // 0-59
    int second = 0;  // 0-59
    bool operator==(const CalendarParts&) const = default;
};

class DateTime {
public:
    static constexpr int64_t kTicksPerSecond = 10'000'000;
    static constexpr int64_t kTicksPerDay = kTicksPerSecond * 86'400;
    static constexpr int64_t kMaxTicks = 3'155'378'975'999'999'999;  // 9999-12-31 23:59:59.9999999

    constexpr DateTime() = default;  // MinValue()

    static constexpr DateTime MinValue() { return DateTime(0); }
    static constexpr DateTime MaxValue() { return DateTime(kMaxTicks); }

    // Nullopt when ticks lie outside MinValue() .. MaxValue().
    static std::optional<DateTime> FromTicks(int64_t ticks);
    // Nullopt for a date or time that does not exist (month 13, February 29 of a common
    // year, hour 24, second 60, year 0 or 10000, ...).
    static std::optional<DateTime> FromParts(int year, int month, int day,
                                             int hour = 0, int minute = 0, int second = 0);

    constexpr int64_t Ticks() const { return ticks_; }
    CalendarParts Parts() const;
    // Midnight at the start of the same day.
    DateTime Date() const { return DateTime(ticks_ - ticks_ % kTicksPerDay); }

    // Rounded to the nearest tick and clamped to MinValue() .. MaxValue(), so a cooldown of
    // an absurd length saturates instead of wrapping around. NaN changes nothing.
    DateTime AddSeconds(double seconds) const;
    // (*this - earlier) in seconds; negative when `earlier` is in fact later.
    double SecondsSince(DateTime earlier) const {
        return static_cast<double>(ticks_ - earlier.ticks_) / kTicksPerSecond;
    }

    constexpr auto operator<=>(const DateTime&) const = default;

    std::string ToString() const;
    std::string ToIsoString() const;

    // Reads the general date-and-time text: "M/d/yyyy H:mm:ss" where month, day, hour,
    // minute and second take one or two digits and the year exactly four, one space
    // between date and time, and optionally " AM" or " PM" (any letter case) after the
    // time, which then reads as a 12-hour clock (hour 1-12; 12 AM is midnight). Every
    // field is range-checked against the real calendar. Nothing may precede or follow the
    // text, not even white space. Nullopt for anything else; the caller says what failed.
    static std::optional<DateTime> Parse(std::string_view text);
    // Reads "yyyy-MM-ddTHH:mm:ss" with an optional trailing "Z"; every field has exactly
    // its number of digits. Nullopt otherwise (offsets other than Z are not accepted).
    static std::optional<DateTime> ParseIso(std::string_view text);

private:
    explicit constexpr DateTime(int64_t ticks) : ticks_(ticks) {}
    int64_t ticks_ = 0;
};

class Clock {
public:
    // The current UTC time: the system clock, or the fake once one is set.
    static DateTime UtcNow();

    // From now on UtcNow() returns `now` until advanced, set again or cleared.
    static void SetFake(DateTime now);
    // Moves the fake forward (or back, for negative seconds) with DateTime::AddSeconds.
    // Without a fake, the clock becomes faked at the real current time plus `seconds`, so
    // a scenario that only advances still gets a clock that stays put between steps.
    static void Advance(double seconds);
    // Back to the system clock.
    static void ClearFake();
    static bool IsFaked();
};

}  // namespace tc
