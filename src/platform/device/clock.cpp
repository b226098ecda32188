/*
 * Converts between a tick count, calendar fields and text, and supplies the current time, real or
 * faked. Parsing runs a Reader over the text, which checks only digits and separators, and hands
 * the numbers to FromParts, which rejects dates and times that do not exist; formatting goes the
 * other way through Parts. Tick values are kept within 0 and kMaxTicks wherever a DateTime is made
 * here, and the arithmetic and the unchecked optional dereferences rely on that. The methods of
 * Clock share one process-wide atomic, which starts out as not faked.
 */
#include "platform/device/clock.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cmath>

namespace tc {
namespace {

// ---- calendar arithmetic (std::chrono's proleptic Gregorian calendar) -----------------

namespace chr = std::chrono;

// Day 0 of the ticks, 0001-01-01, counted from the system clock's epoch (1970-01-01).
constexpr chr::sys_days kDay0 = chr::sys_days(chr::year(1) / chr::January / 1);
// kDay0 lies before 1970, so its day count is negative (-719,162); negating it gives the ticks to
// add to a Unix time.
constexpr int64_t kUnixEpochTicks = -int64_t{kDay0.time_since_epoch().count()} * DateTime::kTicksPerDay;
static_assert(kUnixEpochTicks == 719'162 * DateTime::kTicksPerDay);

// ---- text reading -------------------------------------------------------------------

// A cursor over the text being parsed; every read either consumes and succeeds or fails.
struct Reader {
    std::string_view text;
    size_t pos = 0;

    bool AtEnd() const { return pos == text.size(); }

    bool Literal(char c) {
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }

    // Between minDigits and maxDigits decimal digits (at most 4, so no overflow).
    bool Number(int minDigits, int maxDigits, int& out) {
        // A failed read may already have moved pos past some digits, so callers must give up
        // rather than try another form from there.
        int value = 0, count = 0;
        while (count < maxDigits && pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            value = value * 10 + (text[pos] - '0');
            ++pos;
            ++count;
        }
        // A digit left over means the field is too long ("123/1/2026"), not a new field.
        if (count < minDigits || (pos < text.size() && text[pos] >= '0' && text[pos] <= '9'))
            return false;
        out = value;
        return true;
    }

    // Case-insensitive two-letter designator, "AM" or "PM".
    bool Designator(bool& pm) {
        if (text.size() - pos < 2) return false;
        // Setting bit 0x20 lower-cases ASCII letters: 'P' (0x50) becomes 'p' (0x70).
        const char a = static_cast<char>(text[pos] | 0x20), m = static_cast<char>(text[pos + 1] | 0x20);
        if (m != 'm' || (a != 'a' && a != 'p')) return false;
        pm = a == 'p';
        pos += 2;
        return true;
    }
};

// ---- the fake ---------------------------------------------------------------------------

// Ticks of the fake, or kNotFaked. One atomic keeps "is it faked" and "what time" together.
constexpr int64_t kNotFaked = -1;
std::atomic<int64_t>& FakeTicks() {
    static std::atomic<int64_t> ticks{kNotFaked};
    return ticks;
}

DateTime SystemNow() {
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, DateTime::kTicksPerSecond>>;
    const auto sinceEpoch = std::chrono::duration_cast<Ticks>(
        std::chrono::system_clock::now().time_since_epoch());
    return DateTime::FromTicks(kUnixEpochTicks + sinceEpoch.count()).value_or(DateTime::MaxValue());
}

}  // namespace

// ---- DateTime -------------------------------------------------------------------------------

std::optional<DateTime> DateTime::FromTicks(int64_t ticks) {
    // Refusing negative ticks also keeps kNotFaked (-1) from ever being a real time.
    if (ticks < 0 || ticks > kMaxTicks) return std::nullopt;
    return DateTime(ticks);
}

std::optional<DateTime> DateTime::FromParts(int year, int month, int day, int hour, int minute, int second) {
    // These checks come before the chrono types are built because month and day hold only small
    // values there; an unchecked 257 could turn into a valid month.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    const chr::year_month_day date{chr::year(year), chr::month(unsigned(month)), chr::day(unsigned(day))};
    if (!date.ok()) return std::nullopt;  // February 30, April 31, ...
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    const int64_t days = (chr::sys_days(date) - kDay0).count();
    const int64_t seconds = (int64_t{hour} * 60 + minute) * 60 + second;
    return DateTime(days * kTicksPerDay + seconds * kTicksPerSecond);
}

CalendarParts DateTime::Parts() const {
    CalendarParts p;
    const chr::year_month_day date{kDay0 + chr::days(ticks_ / kTicksPerDay)};
    p.year = int(date.year());
    p.month = int(unsigned(date.month()));
    p.day = int(unsigned(date.day()));
    // Ticks are never negative, so division and remainder both round down. For 18:05:09 this is
    // 65,109: 65,109 / 3600 = 18, 1085 % 60 = 5 and 65,109 % 60 = 9.
    const int64_t secondOfDay = ticks_ % kTicksPerDay / kTicksPerSecond;
    p.hour = static_cast<int>(secondOfDay / 3600);
    p.minute = static_cast<int>(secondOfDay / 60 % 60);
    p.second = static_cast<int>(secondOfDay % 60);
    return p;
}

DateTime DateTime::AddSeconds(double seconds) const {
    if (std::isnan(seconds)) return *this;
    // Any step longer than the whole range saturates; clamping the double first keeps the
    // conversion to an integer defined.
    const double limit = static_cast<double>(kMaxTicks);
    // An infinite step survives the rounding and is caught by the clamp below. The sum then stays
    // near 6.3e18 at most, under the int64_t limit of about 9.2e18.
    const double delta = std::round(seconds * static_cast<double>(kTicksPerSecond));
    const int64_t step = static_cast<int64_t>(delta < -limit ? -limit : (delta > limit ? limit : delta));
    int64_t result = ticks_ + step;  // both within +-kMaxTicks: cannot overflow
    if (result < 0) result = 0;
    if (result > kMaxTicks) result = kMaxTicks;
    return DateTime(result);
}

std::string DateTime::ToString() const {
    const CalendarParts p = Parts();
    return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}", p.month, p.day, p.year, p.hour, p.minute, p.second);
}

// Fixed-width fields, largest unit first, make these strings sort in time order.
std::string DateTime::ToIsoString() const {
    const CalendarParts p = Parts();
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", p.year, p.month, p.day, p.hour, p.minute, p.second);
}

std::optional<DateTime> DateTime::Parse(std::string_view text) {
    Reader r{text};
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (!(r.Number(1, 2, month) && r.Literal('/') && r.Number(1, 2, day) && r.Literal('/') &&
          r.Number(4, 4, year) && r.Literal(' ') && r.Number(1, 2, hour) && r.Literal(':') &&
          r.Number(1, 2, minute) && r.Literal(':') && r.Number(1, 2, second)))
        return std::nullopt;
    // A space here commits the text to a designator, so "18:05:09 " with nothing after the space
    // fails.
    if (r.Literal(' ')) {
        bool pm = false;
        if (!r.Designator(pm) || hour < 1 || hour > 12) return std::nullopt;
        // The remainder turns 12 into 0 before the afternoon offset: 12 AM gives 0, 12 PM gives
        // 12, 6 PM gives 18.
        hour = hour % 12 + (pm ? 12 : 0);
    }
    if (!r.AtEnd()) return std::nullopt;
    return FromParts(year, month, day, hour, minute, second);
}

std::optional<DateTime> DateTime::ParseIso(std::string_view text) {
    Reader r{text};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!(r.Number(4, 4, year) && r.Literal('-') && r.Number(2, 2, month) && r.Literal('-') &&
          r.Number(2, 2, day) && r.Literal('T') && r.Number(2, 2, hour) && r.Literal(':') &&
          r.Number(2, 2, minute) && r.Literal(':') && r.Number(2, 2, second)))
        return std::nullopt;
    // The result is ignored because the letter is optional; a Literal that fails leaves pos alone,
    // so any other character, even a lower-case 'z', is caught by AtEnd.
    r.Literal('Z');
    if (!r.AtEnd()) return std::nullopt;
    return FromParts(year, month, day, hour, minute, second);
}

// ---- Clock ------------------------------------------------------------------------------------

DateTime Clock::UtcNow() {
    // Loaded once, so a ClearFake on another thread cannot slip in between the test and the use.
    const int64_t fake = FakeTicks().load(std::memory_order_relaxed);
    if (fake != kNotFaked) return *DateTime::FromTicks(fake);
    return SystemNow();
}

void Clock::SetFake(DateTime now) { FakeTicks().store(now.Ticks(), std::memory_order_relaxed); }

void Clock::Advance(double seconds) {
    auto& fake = FakeTicks();
    int64_t current = fake.load(std::memory_order_relaxed);
    for (;;) {
        const DateTime from = current != kNotFaked ? *DateTime::FromTicks(current) : SystemNow();
        const int64_t next = from.AddSeconds(seconds).Ticks();
        // On failure the exchange reloads current, and the step is worked out again from the newer
        // value. Two threads that each advance a set fake by 5 seconds therefore move it by 10 in
        // total.
        if (fake.compare_exchange_weak(current, next, std::memory_order_relaxed)) return;
    }
}

void Clock::ClearFake() { FakeTicks().store(kNotFaked, std::memory_order_relaxed); }

// A fake set to MinValue() stores 0 and still counts as faked.
bool Clock::IsFaked() { return FakeTicks().load(std::memory_order_relaxed) != kNotFaked; }

}  // namespace tc
