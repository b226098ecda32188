// Device services (recorded requests, refusals, swapping the implementation, the
// development-build flag) and the universal clock (calendar, arithmetic, text forms, fake).
#include "platform/core/events.h"
#include "platform/core/recorded_event.h"
#include "platform/core/log.h"
#include "platform/device/clock.h"
#include "platform/device/device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tc {
namespace {

// Restores TOYCUBE_DEVELOPMENT_BUILD to what it was when the test began.
class EnvGuard {
public:
    // Shared with the flag test, which sets and unsets the variable under this name, so the guard
    // saves and restores the very variable that test changes.
    static constexpr const char* kName = "TOYCUBE_DEVELOPMENT_BUILD";
    EnvGuard() {
        // The text is copied because a later setenv or unsetenv may invalidate the pointer getenv
        // returned. A null result leaves saved_ without a value.
        if (const char* v = std::getenv(kName)) saved_ = v;
    }
    ~EnvGuard() {
        // The last argument 1 makes setenv overwrite whatever the test left behind. A variable
        // that was unset has to be removed, since setting it to an empty text would still leave it
        // defined.
        if (saved_) setenv(kName, saved_->c_str(), 1);
        else unsetenv(kName);
    }
private:
    // No value means the variable was unset at the start, which is a different state from being
    // set to an empty text.
    std::optional<std::string> saved_;
};

// The device, the event list and the log are reached through static calls and so outlive a test;
// the fixture clears them around each one so that counts start from zero.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetStderr(false);
        // Captured lines are what ErrorCount and the message checks read, so capture has to be on
        // before a test makes its first device call.
        Log::SetCapture(true);
        Log::ClearCapture();
        Events::Clear();
        Device::Reset();
    }
    void TearDown() override {
        // Runs before env_ is destroyed, so the environment still holds the test's own value at
        // this point.
        Device::Reset();
        Events::Clear();
    }

    static int ErrorCount() {
        int n = 0;
        // The comparison adds 1 for an error line and 0 for one of another level, so a warning
        // does not count here.
        for (auto& line : Log::Captured()) n += line.level == LogLevel::Error;
        return n;
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the variable is put
    // back even when a failed ASSERT leaves the test body early.
    EnvGuard env_;
};

TEST_F(DeviceTest, HeadlessDeviceRecordsEveryRequestInOrder) {
    EXPECT_FALSE(Device::QuitRequested());

    Device::Vibrate(40);
    Device::Vibrate(0);  // a switch with vibration off still asks, for 0 ms
    Device::Share({"Share Via", "text/plain", "Play Toycube", "https://example.org/store"});
    Device::OpenURL("https://example.org/privacy");
    Device::Quit();

    const auto& events = Events::All();
    // ASSERT rather than EXPECT, because the lines below index up to events[4] and a shorter list
    // would be read out of bounds.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].kind, "vibrate");
    // A braced list of string-first pairs becomes a JSON object. Comparing the whole object also
    // catches an extra or missing key, which a lookup of "ms" would not.
    EXPECT_EQ(events[0].data, nlohmann::json({{"ms", 40}}));
    EXPECT_EQ(events[1].data, nlohmann::json({{"ms", 0}}));
    EXPECT_EQ(events[2].kind, "share");
    EXPECT_EQ(events[2].data, nlohmann::json({{"chooser_title", "Share Via"},
                                              {"mime_type", "text/plain"},
                                              {"subject", "Play Toycube"},
                                              {"text", "https://example.org/store"}}));
    EXPECT_EQ(events[3].kind, "open_url");
    EXPECT_EQ(events[3].data, nlohmann::json({{"url", "https://example.org/privacy"}}));
    EXPECT_EQ(events[4].kind, "quit");
    EXPECT_TRUE(Device::QuitRequested());
    EXPECT_EQ(ErrorCount(), 0);

    // The quit flag stays up until it is cleared. Two ways are checked: ClearQuitRequest here,
    // then a second Quit followed by a full Reset.
    Device::ClearQuitRequest();
    EXPECT_FALSE(Device::QuitRequested());
    Device::Quit();
    Device::Reset();
    EXPECT_FALSE(Device::QuitRequested());
}

TEST_F(DeviceTest, OpensOnlyAbsoluteWebAndMailLinks) {
    struct Case {
        std::string url;
        bool opens;
    };
    // The case with an explicit length of 21 holds the 20 characters of the link plus the NUL.
    // Without the length, the string would end before the NUL and become an acceptable link, so
    // the case would test nothing.
    const std::vector<Case> cases = {
        {"https://example.org/privacy", true},
        {"HTTP://example.org/", true},
        {"mailto:hello@example.org", true},
        {"https://example.org/caf\xC3\xA9", true},  // UTF-8 in the path
        {"", false},
        {"example.org/privacy", false},             // no scheme
        {"--help", false},                          // would read as an option to a link opener
        {"1http://example.org", false},             // a scheme starts with a letter
        {"https:", false},                          // nothing after the scheme
        {"https://example.org/a b", false},
        {"https://example.org/\nhttps://other.example", false},
        {"https://example.org/\t", false},
        {std::string("https://example.org/\0x", 21), false},
        // Well-formed, but a scheme the desktop would hand to a file manager, a script
        // engine, a network share, a remote shell or a terminal.
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"smb://host/share", false},
        {"ssh://host", false},
        {"x-terminal-emulator:ls", false},
        {"market://details?id=org.example.toycube", false},
        {"https.evil:x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Events and log are emptied for each link, so the counts below are 0 or 1 for this link
        // alone and do not add up over the table.
        Events::Clear();
        Log::ClearCapture();
        Device::OpenURL(c.url);
        // An accepted link gives one event and no error, a refused one gives no event and one
        // error; checking both shows that a refusal is reported and not silently dropped.
        EXPECT_EQ(Events::Count("open_url"), c.opens ? 1 : 0);
        EXPECT_EQ(ErrorCount(), c.opens ? 0 : 1);
    }
}

TEST_F(DeviceTest, NegativeVibrationIsRefusedWithAnError) {
    Device::Vibrate(-5);
    // The limit lies just below zero: the request for 0 ms in the first test is recorded, while -5
    // leaves only the log line.
    EXPECT_EQ(Events::Count("vibrate"), 0);
    EXPECT_TRUE(Log::Contains("Vibration of -5 ms refused: the duration cannot be negative."));
}

// A platform stand-in that keeps what reached it.
class SpyDevice : public DeviceServices {
public:
    // Keeps a reference to the caller's vector, so the vector must outlive the spy. The test
    // declares it before any pointer that can own the spy.
    explicit SpyDevice(std::vector<std::string>& calls) : calls_(calls) {}
    void Vibrate(int ms) override { calls_.push_back("vibrate " + std::to_string(ms)); }
    void Share(const ShareRequest& r) override { calls_.push_back("share " + r.text); }
    void OpenURL(const std::string& url) override { calls_.push_back("open " + url); }
    void Quit() override { calls_.push_back("quit"); }
private:
    std::vector<std::string>& calls_;
};

TEST_F(DeviceTest, InstalledServicesReplaceTheRecorder) {
    std::vector<std::string> calls;
    // Install hands back the implementation it replaces, and the caller then owns it.
    auto previous = Device::Install(std::make_unique<SpyDevice>(calls));
    // The cast succeeds only if the replaced object is the headless recorder, which shows what was
    // in place after the Reset in SetUp.
    EXPECT_NE(dynamic_cast<HeadlessDevice*>(previous.get()), nullptr);

    Device::Vibrate(35);
    Device::Vibrate(-1);          // refused before it reaches the platform
    Device::OpenURL("not a link");
    Device::Share({"Share Via", "text/plain", "s", "body"});
    Device::OpenURL("https://example.org");
    Device::Quit();

    // Six requests were made and four arrive: the negative vibration and the malformed link are
    // stopped by the checks in front of the implementation, so a platform class need not repeat
    // them.
    EXPECT_EQ(calls, (std::vector<std::string>{"vibrate 35", "share body", "open https://example.org", "quit"}));
    // The list stays empty because recording is the work of the headless implementation and not of
    // the Device calls themselves.
    EXPECT_TRUE(Events::All().empty());
    EXPECT_TRUE(Device::QuitRequested());  // the facade keeps the flag whatever is installed

    // Null is a valid argument and brings back a recorder. The returned spy stays alive until the
    // test ends, so its call list can still be compared below.
    auto spy = Device::Install(nullptr);  // back to a recorder
    EXPECT_NE(dynamic_cast<SpyDevice*>(spy.get()), nullptr);
    Device::Vibrate(10);
    EXPECT_EQ(Events::Count("vibrate"), 1);
    // Still the four calls from before: the vibration of 10 ms went to the new recorder and did
    // not reach the spy as well.
    EXPECT_EQ(calls.size(), 4u);
}

TEST_F(DeviceTest, DevelopmentBuildFlagComesFromTheEnvironmentUntilSet) {
    struct Case {
        const char* value;  // null: variable unset
        bool on;
        bool warns;
    };
    // Matching is on the whole text, ignoring case. "10" is not taken for "1" and " 1" is not
    // trimmed; an unknown value means off and gives a warning, so a typing mistake does not turn
    // the flag on.
    const Case cases[] = {
        {nullptr, false, false}, {"", false, false},    {"0", false, false},
        {"false", false, false}, {"FALSE", false, false}, {"1", true, false},
        {"true", true, false},   {"True", true, false},   {"yes", false, true},
        {"10", false, true},     {" 1", false, true},
    };
    for (const auto& c : cases) {
        // The replacement text is needed because value is null for the unset case and a null
        // pointer cannot be printed as a string.
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value) setenv(EnvGuard::kName, c.value, 1);
        else unsetenv(EnvGuard::kName);
        // Reset comes after the variable is changed and makes the next query take its answer from
        // the environment again.
        Device::Reset();
        Log::ClearCapture();
        EXPECT_EQ(Device::IsDevelopmentBuild(), c.on);
        // Counts log lines of every level, so an accepted value must leave the log quite empty.
        EXPECT_EQ(Log::Captured().size(), c.warns ? 1u : 0u);
    }

    // The variable says on while the code sets off, so the answer shows which of the two wins.
    setenv(EnvGuard::kName, "1", 1);
    Device::Reset();
    Device::SetDevelopmentBuild(false);
    EXPECT_FALSE(Device::IsDevelopmentBuild());
    Device::SetDevelopmentBuild(true);
    // With the variable gone the environment would answer false, so the true below can only come
    // from the value that was set.
    unsetenv(EnvGuard::kName);
    EXPECT_TRUE(Device::IsDevelopmentBuild());  // a set value no longer looks at the environment
    Device::Reset();
    EXPECT_FALSE(Device::IsDevelopmentBuild());
}

// ---- DateTime ---------------------------------------------------------------------------

DateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    auto t = DateTime::FromParts(y, mo, d, h, mi, s);
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns a DateTime.
    EXPECT_TRUE(t.has_value()) << y << "-" << mo << "-" << d << " " << h << ":" << mi << ":" << s;
    // Impossible parts have already been reported as a failure; the fallback lets the test go on
    // without reading an empty optional.
    return t.value_or(DateTime::MinValue());
}

TEST(DateTimeTest, KnownInstantsHaveTheirTickCounts) {
    EXPECT_EQ(DateTime().Ticks(), 0);
    EXPECT_EQ(At(1, 1, 1), DateTime::MinValue());
    // One tick is 100 ns and a day has 864,000,000,000 of them, so this is 719,162 days after
    // 0001-01-01.
    EXPECT_EQ(At(1970, 1, 1).Ticks(), 621'355'968'000'000'000);
    EXPECT_EQ(At(2000, 1, 1).Ticks(), 630'822'816'000'000'000);
    // kMaxTicks is the last tick of the last second, so the start of that second lies 9,999,999
    // ticks before it.
    EXPECT_EQ(At(9999, 12, 31, 23, 59, 59).Ticks(), DateTime::kMaxTicks - (DateTime::kTicksPerSecond - 1));
    EXPECT_EQ(At(2026, 12, 22, 18, 5, 9).Date(), At(2026, 12, 22));
    EXPECT_EQ(DateTime::MaxValue().Parts(), (CalendarParts{9999, 12, 31, 23, 59, 59}));

    // The valid range includes both ends: one tick outside gives no value, while kMaxTicks itself
    // is accepted below.
    EXPECT_EQ(DateTime::FromTicks(-1), std::nullopt);
    EXPECT_EQ(DateTime::FromTicks(DateTime::kMaxTicks + 1), std::nullopt);
    EXPECT_EQ(DateTime::FromTicks(DateTime::kMaxTicks), DateTime::MaxValue());
}

// Walks every day of the calendar, checking each against its predecessor with the plain
// leap-year rule, so the day-count arithmetic is right on every century and era edge.
TEST(DateTimeTest, EveryDayConvertsToItsCalendarDateAndBack) {
    auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    auto monthLength = [&](int y, int m) {
        static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        return m == 2 && leap(y) ? 29 : kDays[m - 1];
    };
    CalendarParts expected{1, 1, 1, 12, 34, 56};
    // 45,296 seconds into the day. A time other than midnight checks at the same time that
    // splitting off the day leaves hours, minutes and seconds intact.
    const int64_t timeOfDay = (12 * 3600 + 34 * 60 + 56) * DateTime::kTicksPerSecond;
    int64_t days = 0;
    // The step past the last day stays far below the int64_t limit, so the sum that ends the loop
    // cannot overflow.
    for (int64_t ticks = timeOfDay; ticks <= DateTime::kMaxTicks; ticks += DateTime::kTicksPerDay, ++days) {
        const DateTime t = *DateTime::FromTicks(ticks);
        const CalendarParts p = t.Parts();
        // A plain test with FAIL ends the walk at the first wrong day, so one mistake does not
        // print a failure for millions of days.
        if (p != expected) {
            FAIL() << "day " << days << ": got " << t.ToIsoString() << ", expected " << expected.year << "-"
                   << expected.month << "-" << expected.day;
        }
        if (DateTime::FromParts(p.year, p.month, p.day, p.hour, p.minute, p.second) != t) {
            FAIL() << "day " << days << " (" << t.ToIsoString() << ") does not convert back";
        }
        // The expected date moves on by this simple counting alone and takes nothing from
        // DateTime, so an error there cannot hide itself.
        if (++expected.day > monthLength(expected.year, expected.month)) {
            expected.day = 1;
            if (++expected.month > 12) {
                expected.month = 1;
                ++expected.year;
            }
        }
    }
    // The increment after 9999-12-31 has already rolled the expected date over to a year that
    // DateTime itself cannot hold.
    EXPECT_EQ(expected, (CalendarParts{10000, 1, 1, 12, 34, 56}));
    // 9999 years of 365 days make 3,649,635, and the leap days add 2499 - 99 + 24 = 2424.
    EXPECT_EQ(days, 3'652'059);
}

TEST(DateTimeTest, ImpossibleCalendarPartsAreRejected) {
    struct Case {
        int y, mo, d, h, mi, s;
    };
    // Each row has one impossible field, or a day its month lacks, so no row passes by being
    // refused for another reason. 1900 is no leap year because it divides by 100 but not by 400.
    const Case cases[] = {
        {0, 1, 1, 0, 0, 0},     {10000, 1, 1, 0, 0, 0}, {2026, 0, 1, 0, 0, 0},  {2026, 13, 1, 0, 0, 0},
        {2026, 1, 0, 0, 0, 0},  {2026, 1, 32, 0, 0, 0}, {2026, 4, 31, 0, 0, 0}, {2025, 2, 29, 0, 0, 0},
        {1900, 2, 29, 0, 0, 0}, {2024, 2, 30, 0, 0, 0}, {2026, 1, 1, 24, 0, 0}, {2026, 1, 1, -1, 0, 0},
        {2026, 1, 1, 0, 60, 0}, {2026, 1, 1, 0, 0, 60}, {2026, 1, 1, 0, 0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateTime::FromParts(c.y, c.mo, c.d, c.h, c.mi, c.s), std::nullopt)
            << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
    }
    EXPECT_TRUE(DateTime::FromParts(2000, 2, 29).has_value());
    EXPECT_TRUE(DateTime::FromParts(2024, 2, 29).has_value());
}

TEST(DateTimeTest, AddSecondsAndDifferences) {
    struct Case {
        DateTime from;
        double seconds;
        DateTime expected;
    };
    // The same hour added to 28 February at 23:00 lands on the 29th in 2024 and on 1 March in
    // 2025. A NaN leaves the time unchanged, while an infinity goes to the end of the range.
    const Case cases[] = {
        {At(2026, 12, 22, 12, 0, 0), 30, At(2026, 12, 22, 12, 0, 30)},
        {At(2026, 12, 31, 23, 59, 59), 1, At(2027, 1, 1)},
        {At(2024, 2, 28, 23, 0, 0), 3600, At(2024, 2, 29)},
        {At(2025, 2, 28, 23, 0, 0), 3600, At(2025, 3, 1)},
        {At(2026, 3, 1), -1, At(2026, 2, 28, 23, 59, 59)},
        {At(2026, 1, 1), 86400.0 * 365, At(2027, 1, 1)},
        // Beyond either end the result saturates instead of wrapping.
        {At(1, 1, 1, 0, 0, 5), -10, DateTime::MinValue()},
        {At(9999, 12, 31, 23, 59, 59), 3600, DateTime::MaxValue()},
        {At(2026, 1, 1), 1e300, DateTime::MaxValue()},
        {At(2026, 1, 1), -std::numeric_limits<double>::infinity(), DateTime::MinValue()},
        {At(2026, 1, 1), std::numeric_limits<double>::quiet_NaN(), At(2026, 1, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from.ToIsoString() + " + " + std::to_string(c.seconds));
        EXPECT_EQ(c.from.AddSeconds(c.seconds), c.expected);
    }

    const DateTime noon = At(2026, 12, 22, 12, 0, 0);
    // A quarter of 10,000,000 ticks per second.
    EXPECT_EQ(noon.AddSeconds(0.25).Ticks() - noon.Ticks(), 2'500'000);
    // This is 0.6 of a tick, which rounds to 1; cutting off the fraction would give 0.
    EXPECT_EQ(noon.AddSeconds(1e-7 * 0.6).Ticks() - noon.Ticks(), 1);  // nearest tick
    EXPECT_DOUBLE_EQ(noon.AddSeconds(30.5).SecondsSince(noon), 30.5);
    EXPECT_DOUBLE_EQ(noon.SecondsSince(noon.AddSeconds(30)), -30);
    // 2024 is a leap year, hence 366 days between the two New Years.
    EXPECT_DOUBLE_EQ(At(2025, 1, 1).SecondsSince(At(2024, 1, 1)), 366.0 * 86400);
    EXPECT_LT(noon, noon.AddSeconds(1e-7));
    EXPECT_GT(noon, DateTime::MinValue());
}

TEST(DateTimeTest, GeneralTextRoundTrips) {
    struct Case {
        DateTime time;
        const char* text;
    };
    const Case cases[] = {
        {At(2026, 12, 22, 18, 5, 9), "12/22/2026 18:05:09"},
        {At(2026, 1, 2, 3, 4, 5), "01/02/2026 03:04:05"},
        {At(2024, 2, 29, 0, 0, 0), "02/29/2024 00:00:00"},
        {At(2026, 12, 22, 12, 0, 30), "12/22/2026 12:00:30"},
        {DateTime::MinValue(), "01/01/0001 00:00:00"},
        {At(999, 7, 4, 23, 59, 59), "07/04/0999 23:59:59"},
        {At(9999, 12, 31, 23, 59, 59), "12/31/9999 23:59:59"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.time.ToString(), c.text);
        // The round trip is exact because the times in the table are whole seconds; the text has
        // no place for a fraction.
        EXPECT_EQ(DateTime::Parse(c.text), c.time);
    }
    // Fractions of a second are dropped, never rounded up into the next second.
    EXPECT_EQ(At(2026, 12, 31, 23, 59, 59).AddSeconds(0.9999).ToString(), "12/31/2026 23:59:59");
    // The largest value lies 9,999,999 ticks into its second, the hardest case for dropping the
    // fraction: rounding up would need the year 10000.
    EXPECT_EQ(DateTime::MaxValue().ToString(), "12/31/9999 23:59:59");
}

TEST(DateTimeTest, ParseAcceptsShortFieldsAndTwelveHourTimes) {
    struct Case {
        const char* text;
        DateTime expected;
    };
    // Twelve is the special hour: 12 AM becomes 0 and 12 PM stays 12, while 6 PM becomes 18. The
    // marker is read in either case, even mixed as in "pM".
    const Case cases[] = {
        {"1/2/2026 3:04:05", At(2026, 1, 2, 3, 4, 5)},
        {"12/22/2026 6:05:09 PM", At(2026, 12, 22, 18, 5, 9)},
        {"12/22/2026 06:05:09 am", At(2026, 12, 22, 6, 5, 9)},
        {"12/22/2026 12:00:00 AM", At(2026, 12, 22, 0, 0, 0)},
        {"12/22/2026 12:30:00 PM", At(2026, 12, 22, 12, 30, 0)},
        {"12/22/2026 11:59:59 pM", At(2026, 12, 22, 23, 59, 59)},
        {"2/29/2000 0:0:0", At(2000, 2, 29)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DateTime::Parse(c.text), c.expected);
    }
}

TEST(DateTimeTest, ParseRejectsWhatIsNotADateAndTime) {
    // The table holds std::string so that the last case keeps its NUL: 19 characters of valid text
    // plus one. As a plain C string it would end early and parse.
    const std::string cases[] = {
        "",
        "12/22/2026",                  // no time
        "12/22/2026 18:05",            // no seconds
        "13/01/2026 00:00:00",         // month
        "0/10/2026 00:00:00",
        "02/29/2025 00:00:00",         // not a leap year
        "02/29/1900 00:00:00",
        "04/31/2026 00:00:00",
        "12/00/2026 00:00:00",
        "12/22/0000 00:00:00",         // no year 0
        "12/22/26 18:05:09",           // two-digit year
        "12/22/20260 18:05:09",
        "123/1/2026 00:00:00",
        "12/22/2026 24:00:00",
        "12/22/2026 23:60:00",
        "12/22/2026 23:59:60",
        "12/22/2026 18:05:09x",        // trailing junk
        "12/22/2026 18:05:09 ",
        "12/22/2026 18:05:09 XM",
        "12/22/2026 18:05:09 PMX",
        "12/22/2026 13:00:00 PM",      // 12-hour clock runs 1-12
        "12/22/2026 0:00:00 AM",
        " 12/22/2026 18:05:09",
        "12/22/2026  18:05:09",
        "12-22-2026 18:05:09",
        "2026-12-22T18:05:09",
        "+1/22/2026 18:05:09",
        "12/22/2026 18:05:09.5",
        std::string("12/22/2026 18:05:09\0", 20),
    };
    for (const auto& text : cases) {
        EXPECT_EQ(DateTime::Parse(text), std::nullopt) << '"' << text << '"';
    }
}

TEST(DateTimeTest, IsoTextForScenarioFiles) {
    // The closing Z is optional on input and changes nothing, as the time is taken as UTC either
    // way.
    EXPECT_EQ(DateTime::ParseIso("2026-12-22T18:05:09Z"), At(2026, 12, 22, 18, 5, 9));
    EXPECT_EQ(DateTime::ParseIso("2026-12-22T18:05:09"), At(2026, 12, 22, 18, 5, 9));
    EXPECT_EQ(DateTime::ParseIso("0001-01-01T00:00:00Z"), DateTime::MinValue());
    EXPECT_EQ(At(2026, 1, 2, 3, 4, 5).ToIsoString(), "2026-01-02T03:04:05Z");

    // Unlike the general form, this one has fixed field widths, so a one-digit month is refused.
    // Offsets and fractions are refused rather than ignored, as dropping them would change the
    // time meant.
    const char* bad[] = {
        "",
        "2026-12-22",
        "2026-12-22 18:05:09",
        "2026-2-22T18:05:09",
        "2026-13-22T18:05:09",
        "2025-02-29T00:00:00",
        "2026-12-22T24:00:00",
        "2026-12-22T18:05:09ZZ",
        "2026-12-22T18:05:09+01:00",
        "2026-12-22T18:05:09.5Z",
        "12/22/2026 18:05:09",
    };
    for (const char* text : bad) EXPECT_EQ(DateTime::ParseIso(text), std::nullopt) << '"' << text << '"';
}

// ---- Clock ------------------------------------------------------------------------------

class ClockTest : public ::testing::Test {
protected:
    // The fake is static state shared by all users of the clock, so it is cleared on both sides of
    // a test and cannot leak into the next.
    void SetUp() override { Clock::ClearFake(); }
    void TearDown() override { Clock::ClearFake(); }

    // Seconds since 1970-01-01, the count std::time gives, to check the real clock against.
    static double UnixSecondsOf(DateTime t) { return t.SecondsSince(At(1970, 1, 1)); }
};

TEST_F(ClockTest, RealClockIsTheSystemTimeInUtc) {
    EXPECT_FALSE(Clock::IsFaked());
    // The clock is read between two calls of std::time, so the checks hold however long the test
    // is paused in between.
    const double before = static_cast<double>(std::time(nullptr));
    const double now = UnixSecondsOf(Clock::UtcNow());
    const double after = static_cast<double>(std::time(nullptr));
    // std::time reads a coarse clock that may lag the precise one by a few milliseconds,
    // also across a second boundary.
    EXPECT_GE(now, before);
    // std::time gives whole seconds, so the precise clock may run up to 1 s ahead of it; the other
    // 0.05 s covers the lag.
    EXPECT_LT(now, after + 1.05);
}

TEST_F(ClockTest, FakeHoldsStillUntilAdvanced) {
    const DateTime start = At(2026, 12, 22, 12, 0, 0);
    Clock::SetFake(start);
    EXPECT_TRUE(Clock::IsFaked());
    EXPECT_EQ(Clock::UtcNow(), start);
    EXPECT_EQ(Clock::UtcNow(), start);

    Clock::Advance(30);
    EXPECT_EQ(Clock::UtcNow(), At(2026, 12, 22, 12, 0, 30));
    Clock::Advance(0.5);
    // From 12:00:30, plus 0.5 s and minus 3600.5 s is exactly one hour back, so the half second
    // must survive between the two calls.
    Clock::Advance(-3600.5);
    EXPECT_EQ(Clock::UtcNow(), At(2026, 12, 22, 11, 0, 30));
    // Advancing a fake stops at the end of the range, just as AddSeconds does.
    Clock::Advance(1e300);
    EXPECT_EQ(Clock::UtcNow(), DateTime::MaxValue());

    Clock::SetFake(DateTime::MinValue());  // the minimum date is a valid fake, not "unset"
    EXPECT_TRUE(Clock::IsFaked());
    EXPECT_EQ(Clock::UtcNow(), DateTime::MinValue());

    Clock::ClearFake();
    EXPECT_FALSE(Clock::IsFaked());
    // Clearing returns to the running system time, not to the last fake. The 2 s allow for the
    // whole seconds of std::time and the time between the reads.
    EXPECT_NEAR(UnixSecondsOf(Clock::UtcNow()), static_cast<double>(std::time(nullptr)), 2.0);
}

TEST_F(ClockTest, AdvanceWithoutAFakeFreezesFromTheRealTime) {
    const double before = static_cast<double>(std::time(nullptr));
    // With no fake set, the real time is read once, the hour is added and the sum becomes the
    // fake.
    Clock::Advance(3600);
    EXPECT_TRUE(Clock::IsFaked());
    const DateTime frozen = Clock::UtcNow();
    EXPECT_NEAR(UnixSecondsOf(frozen), before + 3600, 2.0);
    // Two reads of a running clock would normally differ by some ticks, so equality shows that
    // time has stopped.
    EXPECT_EQ(Clock::UtcNow(), frozen);
}

}  // namespace
}  // namespace tc
