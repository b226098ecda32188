// Preference store: semantics, persistence, the dirty flag, Commit and CommitNow, and
// broken store files (moved aside, empty store, error line). Every test gets its own
// folder under /tmp; the files on disk are inspected with a plain SQLite connection.
#include "platform/prefs/prefs.h"

#include "platform/core/log.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace tc {
namespace {

namespace fs = std::filesystem;

using Value = std::variant<int32_t, std::string>;
using Contents = std::map<std::string, Value>;

// Value(v) picks the variant alternative from the type ForEach passes, so the integer 5 and the
// text "5" compare unequal. The tests lean on this to check types along with values.
Contents contentsOf(const Prefs& p) {
    Contents c;
    p.ForEach([&](const std::string& k, const auto& v) { c.emplace(k, Value(v)); });
    return c;
}

// The rows of a store file, read with a connection of our own (as a second process would).
// A kind other than 1 (integer) or 2 (text) is kept as the text "kind=<n>".
Contents readDisk(const std::string& path) {
    Contents c;
    sqlite3* db = nullptr;
    // Opened read-only, so a missing store file is a test failure here and is not created as an
    // empty database.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db);
        // SQLite can hand out a connection even when opening fails, and it carries the error
        // message. It is closed here too, after the message has been read.
        sqlite3_close(db);
        return c;
    }
    // Stays null when the prepare fails; sqlite3_finalize accepts null, so both branches share the
    // cleanup at the end.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT key, kind, ival, sval FROM prefs", -1, &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot read " << path << ": " << sqlite3_errmsg(db);
    } else {
        while (sqlite3_step(st) == SQLITE_ROW) {
            // The length comes from the column's byte count and not from a terminator, so a key
            // with a zero byte inside comes back whole.
            std::string key(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), size_t(sqlite3_column_bytes(st, 0)));
            int kind = sqlite3_column_int(st, 1);
            if (kind == 1) {
                // sqlite3_column_int keeps only the low 32 bits, so a larger stored number would
                // show up here wrapped and not as a failure.
                c[key] = int32_t(sqlite3_column_int(st, 2));
            } else if (kind == 2) {
                // A NULL sval gives a null pointer with a byte count of 0. It is read as empty
                // text, because std::string must not be built from null.
                auto t = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
                c[key] = std::string(t ? t : "", size_t(sqlite3_column_bytes(st, 3)));
            } else {
                c[key] = "kind=" + std::to_string(kind);
            }
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return c;
}

// Creates the database when the file does not exist yet, which the wrong-schema tests rely on. The
// ASSERT leaves only this helper; the calling test goes on after a failed open.
void execSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    // err is still null when the statements succeeded, and sqlite3_free does nothing for null.
    sqlite3_free(err);
    sqlite3_close(db);
}

// Replaces whatever the file held. Binary mode keeps the bytes as given, and the stream is flushed
// and closed on return, so a Prefs opened next sees the whole file.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

// A file that cannot be opened reads as an empty string, so comparing the result with non-empty
// expected bytes also proves that the file exists.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The same seed gives the same bytes on every run, because the output of mt19937 is fixed by the
// standard; each character is the low byte of one draw. Different seeds keep the store and its log
// distinguishable.
std::string garbage(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(rng());
    return s;
}

// Matches ".bad-" anywhere in the name, so the companions of a moved store, such as
// "prefs.sqlite.bad-1-wal", are listed too. Only names are returned, without the folder.
std::vector<std::string> badFiles(const std::string& folder) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().find(".bad-") != std::string::npos) out.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting lets the tests compare the list with a
    // literal one.
    std::sort(out.begin(), out.end());
    return out;
}

// Returns copies of the captured lines at error level, in capture order. Warnings are left out, so
// an empty result does not mean a silent log.
std::vector<LogLine> errorLines() {
    std::vector<LogLine> out;
    for (const LogLine& l : Log::Captured())
        if (l.level == LogLevel::Error) out.push_back(l);
    return out;
}

// Builds the full expected text, so tests using it pin the wording, both paths and the number.
// With n = 1 the second path is the store's path followed by ".bad-1".
std::string movedLine(const std::string& path, const std::string& reason, int n) {
    return fmt::format("prefs: cannot read the store \"{}\" ({}); moved it to \"{}.bad-{}\" and started an empty store",
                       path, reason, path, n);
}

// Gives each test an empty folder and an empty log capture. Tests open their own Prefs, often in
// an inner block, because leaving the block runs the destructor, which commits and closes the
// store before the files are inspected.
class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/toycube-prefs-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        file = dir + "/prefs.sqlite";
        // Expected error lines stay off the terminal and are captured instead. The capture belongs
        // to Log and not to the fixture, so lines from earlier tests are cleared before this one
        // starts.
        Log::SetStderr(false);
        Log::SetCapture(true);
        Log::ClearCapture();
    }
    void TearDown() override {
        // With stderr silenced during the test, the captured lines are the only trace of what the
        // store reported, so a failed test prints them.
        if (HasFailure())
            for (const LogLine& l : Log::Captured()) std::fprintf(stderr, "log [%s] %s\n", Log::LevelName(l.level), l.text.c_str());
        Log::SetStderr(true);
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // TearDown.
        fs::remove_all(dir, ec);
    }
    // A store that held a few hundred keys, closed cleanly (so everything is in the main file).
    void writeBigStore() {
        // 300 values of 200 bytes make 60,000 bytes of text before keys and page overhead, enough
        // to spread the store over many pages for the truncation test. The data is committed when
        // p is destroyed at the end of the function.
        Prefs p(dir);
        for (int i = 0; i < 300; ++i) p.SetString(fmt::format("key{}", i), std::string(200, char('a' + i % 26)));
        p.SetInt("Coins", 120);
    }
    std::string dir, file;
};

// ---- semantics ------------------------------------------------------------------

TEST_F(PrefsTest, MissingKeysReadZeroAndEmptyText) {
    // Reading a missing key must neither create it nor mark the store dirty. The file itself
    // already exists after construction, with nothing set.
    Prefs p(dir);
    EXPECT_EQ(p.path(), file);
    EXPECT_EQ(p.GetInt("Coins"), 0);
    EXPECT_EQ(p.GetString("Coins"), "");
    EXPECT_FALSE(p.HasKey("Coins"));
    EXPECT_FALSE(p.dirty());
    EXPECT_TRUE(contentsOf(p).empty());
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(errorLines().empty());
}

TEST_F(PrefsTest, ASetReplacesValueAndType) {
    // A key holds one value of one type. Reading it as the other type gives that type's default, 0
    // or empty text, and a set of the other type replaces the old value completely, in memory and
    // on disk.
    Prefs p(dir);
    p.SetInt("k", 7);
    EXPECT_TRUE(p.HasKey("k"));
    EXPECT_EQ(p.GetInt("k"), 7);
    EXPECT_EQ(p.GetString("k"), "");  // an integer read as text
    p.SetString("k", "seven");
    EXPECT_EQ(p.GetString("k"), "seven");
    EXPECT_EQ(p.GetInt("k"), 0);  // a text read as an integer
    p.SetInt("k", -3);
    EXPECT_EQ(p.GetInt("k"), -3);
    EXPECT_EQ(p.GetString("k"), "");
    p.SetString("t", "12");
    EXPECT_EQ(p.GetInt("t"), 0);  // no parsing
    p.CommitNow();
    EXPECT_EQ(readDisk(file), (Contents{{"k", -3}, {"t", std::string("12")}}));
}

TEST_F(PrefsTest, ValuesPersistAcrossReopen) {
    // Placed inside a quoted SQL literal, this text would end the literal and drop the table. It
    // is used both as a key and as a value.
    const std::string nasty = "x'); DROP TABLE prefs; --";
    // The explicit length 3 keeps the zero byte and the "b"; without it the string would stop at
    // "a".
    const std::string withNul("a\0b", 3);
    {
        Prefs p(dir);
        p.SetInt("Coins", 120);
        p.SetInt("max", INT32_MAX);
        p.SetInt("min", INT32_MIN);
        p.SetInt("zero", 0);
        p.SetString("empty", "");
        p.SetString("name", "Grüße, 立方体");
        p.SetString(nasty, nasty);
        p.SetString("", "empty key");
        p.SetString(withNul, withNul);
        p.SetString("long", std::string(100000, 'z'));
        p.CommitNow();
    }
    Prefs p(dir);
    EXPECT_EQ(p.GetInt("Coins"), 120);
    EXPECT_EQ(p.GetInt("max"), INT32_MAX);
    EXPECT_EQ(p.GetInt("min"), INT32_MIN);
    EXPECT_TRUE(p.HasKey("zero"));
    EXPECT_EQ(p.GetInt("zero"), 0);
    EXPECT_TRUE(p.HasKey("empty"));
    EXPECT_EQ(p.GetString("empty"), "");
    EXPECT_EQ(p.GetInt("empty"), 0);
    EXPECT_EQ(p.GetString("name"), "Grüße, 立方体");
    EXPECT_EQ(p.GetString(nasty), nasty);  // keys and values only ever travel as bound parameters
    EXPECT_EQ(p.GetString(""), "empty key");
    EXPECT_EQ(p.GetString(withNul), withNul);
    // The key with the zero byte must not have been cut down to "a" on its way to the disk or
    // back.
    EXPECT_FALSE(p.HasKey("a"));
    EXPECT_EQ(p.GetString("long"), std::string(100000, 'z'));
    // Ten sets with ten different keys, the empty key among them, so a merged or lost key changes
    // the count.
    EXPECT_EQ(contentsOf(p).size(), 10u);
    EXPECT_FALSE(p.dirty());
    EXPECT_TRUE(errorLines().empty());
}

TEST_F(PrefsTest, ForEachVisitsEveryKeySortedWithItsType) {
    // The keys go in as b, a, c, so the expected order can only come from sorting and not from
    // insertion.
    Prefs p(dir);
    p.SetInt("b", 2);
    p.SetString("a", "one");
    p.SetInt("c", 3);
    p.SetInt("gone", 4);
    p.DeleteKey("gone");
    std::vector<std::string> seen;
    p.ForEach([&](const std::string& k, const auto& v) {
        // v is a const reference, so its type has to be decayed before the comparison. The branch
        // must be decided at compile time, because to_string(v) does not compile for text.
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, int32_t>) seen.push_back(k + "=" + std::to_string(v));
        else seen.push_back(k + "='" + v + "'");
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"a='one'", "b=2", "c=3"}));
    const auto lvalue = [&](const std::string& k, const auto&) { seen.push_back(k); };
    p.ForEach(lvalue);  // a const lvalue callable works too
    // The second walk appends its three keys to the three entries already in seen, hence 6.
    EXPECT_EQ(seen.size(), 6u);
}

TEST_F(PrefsTest, DeleteKeyIsPersisted) {
    {
        Prefs p(dir);
        p.SetInt("a", 1);
        p.SetInt("b", 2);
        p.SetString("c", "3");
        // Puts all three rows on disk first, so the deletes below have real rows to remove and are
        // not just cancelled sets in memory.
        p.CommitNow();
        p.DeleteKey("a");
        p.DeleteKey("c");
        EXPECT_FALSE(p.HasKey("a"));
        EXPECT_EQ(p.GetInt("a"), 0);
        EXPECT_EQ(p.GetString("c"), "");
        p.CommitNow();
        EXPECT_EQ(readDisk(file), (Contents{{"b", 2}}));
        // From here nothing is committed by hand; the destructor writes this last group, and the
        // rows are read only after the block has closed.
        p.SetInt("a", 10);  // a deleted key can come back
        p.DeleteKey("b");
        p.SetInt("b", 20);  // deleted and set again within one frame
        p.SetInt("n", 5);
        p.DeleteKey("n");   // set and deleted within one frame: never reaches the disk
    }
    EXPECT_EQ(readDisk(file), (Contents{{"a", 10}, {"b", 20}}));
    Prefs p(dir);
    EXPECT_EQ(contentsOf(p), (Contents{{"a", 10}, {"b", 20}}));
}

TEST_F(PrefsTest, DeleteAllIsPersistedInOrderWithLaterSets) {
    {
        Prefs p(dir);
        for (int i = 0; i < 20; ++i) p.SetInt(fmt::format("k{}", i), i);
        // The twenty rows must be on disk before DeleteAll, so that the next commit has to clear
        // stored rows as well as pending changes.
        p.CommitNow();
        p.SetInt("k1", 100);  // before the DeleteAll: gone with it
        p.DeleteAll();
        EXPECT_FALSE(p.HasKey("k1"));
        EXPECT_TRUE(contentsOf(p).empty());
        EXPECT_TRUE(p.dirty());
        p.SetInt("k2", 200);  // after the DeleteAll, same frame: kept
        p.SetString("new", "n");
        p.CommitNow();
        EXPECT_EQ(readDisk(file), (Contents{{"k2", 200}, {"new", std::string("n")}}));
        // Left to the destructor, which shows that a DeleteAll with no later set is also written
        // on close.
        p.DeleteAll();
    }
    EXPECT_TRUE(readDisk(file).empty());
    Prefs p(dir);
    EXPECT_TRUE(contentsOf(p).empty());
}

TEST_F(PrefsTest, ChangedAndChangedBackWithinAFrameStoresTheFinalValue) {
    // The value leaves 5, turns into text and returns to 5. The row must end as the integer 5,
    // with no trace of the steps between, neither the 6 nor the text type.
    Prefs p(dir);
    p.SetInt("a", 5);
    p.CommitNow();
    p.SetInt("a", 6);
    p.SetInt("a", 5);
    p.SetString("a", "x");
    p.SetInt("a", 5);
    p.CommitNow();
    EXPECT_EQ(readDisk(file), (Contents{{"a", 5}}));
}

// ---- the dirty flag ------------------------------------------------------------------

TEST_F(PrefsTest, DirtyFlagFollowsRealChangesOnly) {
    {
        // Steps that expect the flag to rise start from a clean store, committed just before, so
        // each check sees the effect of one call only.
        Prefs p(dir);
        EXPECT_FALSE(p.dirty());
        p.SetInt("a", 1);
        EXPECT_TRUE(p.dirty());
        p.Commit();
        EXPECT_FALSE(p.dirty());  // handed over
        p.SetInt("a", 1);
        EXPECT_FALSE(p.dirty());  // same value: free
        p.SetString("s", "x");
        p.CommitNow();
        p.SetString("s", "x");
        EXPECT_FALSE(p.dirty());
        p.DeleteKey("missing");
        EXPECT_FALSE(p.dirty());  // nothing to delete
        p.SetInt("s", 0);
        EXPECT_TRUE(p.dirty());  // a text key set to 0: type changes
        p.CommitNow();
        p.SetString("s", "");
        EXPECT_TRUE(p.dirty());  // integer 0 to empty text: type changes
        p.CommitNow();
        p.SetInt("zero", 0);
        EXPECT_TRUE(p.dirty());  // a missing key set to 0 comes into being
        p.CommitNow();
        p.Commit();  // nothing to hand over
        EXPECT_FALSE(p.dirty());
        p.DeleteKey("zero");
        EXPECT_TRUE(p.dirty());
        p.CommitNow();
        EXPECT_FALSE(p.dirty());
    }
    Prefs p(dir);
    EXPECT_FALSE(p.dirty());
    // The store was left with a = 1 as an integer and s as empty text, so setting the same values
    // and types again changes nothing and the flag stays down.
    p.SetInt("a", 1);  // the value loaded from disk counts as held
    p.SetString("s", "");
    EXPECT_FALSE(p.dirty());
    EXPECT_FALSE(p.HasKey("zero"));
}

// ---- Commit and CommitNow --------------------------------------------------------------

TEST_F(PrefsTest, CommitNowIsDurableWhenItReturns) {
    Prefs p(dir);
    p.SetInt("Coins", 5);
    p.SetString("CubeID", "3");
    p.CommitNow();
    // Read through a second connection while p is still open, so the rows must already be
    // committed to the database and not just be held by the Prefs object.
    EXPECT_EQ(readDisk(file), (Contents{{"Coins", 5}, {"CubeID", std::string("3")}}));
    p.SetInt("Coins", 6);
    p.CommitNow();
    EXPECT_EQ(readDisk(file), (Contents{{"Coins", 6}, {"CubeID", std::string("3")}}));
}

// The writer is held up (another connection holds the write lock, as a checkpoint's slow
// fsync would hold it): frames go on, their changes wait in memory and all go in the
// next batch once the writer is free. A Commit that waited would stall here for the
// writer's five-second busy wait.
TEST_F(PrefsTest, CommitNeverWaitsForTheWriterAndChangesMadeMeanwhileGoInTheNextBatch) {
    Prefs p(dir);
    p.SetInt("Coins", 1);
    p.CommitNow();
    sqlite3* blocker = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &blocker), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, without changing anything. Other connections
    // can still read, which is why readDisk works below while the writer is stuck.
    ASSERT_EQ(sqlite3_exec(blocker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    p.SetInt("Coins", 2);
    p.Commit();  // handed over; the writer now waits for the lock
    // Taken after the first Commit, which was handed over, so the difference below counts only the
    // loop's commits.
    const auto before = p.stats();
    for (int frame = 3; frame <= 10; ++frame) {
        p.SetInt("Coins", frame);
        p.SetInt(fmt::format("frame{}", frame), frame);
        // frame4 was set two frames earlier and is still waiting in memory, so this delete must
        // cancel it before the next batch is written.
        if (frame == 6) p.DeleteKey("frame4");
        p.Commit();
        EXPECT_TRUE(p.dirty());  // kept in memory
        EXPECT_EQ(p.GetInt("Coins"), frame);
    }
    const auto held = p.stats();
    // Frames 3 to 10 are eight commits, and each finds the writer still busy with the batch that
    // holds Coins = 2, so all eight are deferred.
    EXPECT_EQ(held.deferredCommits - before.deferredCommits, 8u);
    EXPECT_EQ(held.durableCommits, 1u);  // only the first CommitNow is on disk
    EXPECT_EQ(readDisk(file), (Contents{{"Coins", 1}}));

    ASSERT_EQ(sqlite3_exec(blocker, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(blocker);
    // Has to wait for the batch that was blocked and then write everything gathered since, or the
    // rows below would still show Coins = 2.
    p.CommitNow();
    const Contents want{{"Coins", 10}, {"frame3", 3}, {"frame5", 5}, {"frame6", 6},
                        {"frame7", 7}, {"frame8", 8}, {"frame9", 9}, {"frame10", 10}};
    EXPECT_EQ(readDisk(file), want);
    // Equal counts mean that no batch handed to the writer is still waiting to reach the disk.
    EXPECT_EQ(p.stats().durableCommits, p.stats().commits);
    EXPECT_TRUE(errorLines().empty());
}

TEST_F(PrefsTest, CommitWritesWithoutAnyFurtherCall) {
    Prefs p(dir);
    p.SetInt("Coins", 9);
    p.Commit();
    // Polls, since Commit gives no sign of when the row lands. The ten-second limit turns a writer
    // that does nothing into a failed comparison instead of an endless loop, and the steady clock
    // is not moved by changes to the system time.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (readDisk(file).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(readDisk(file), (Contents{{"Coins", 9}}));
}

TEST_F(PrefsTest, ManyFramesEndWithTheLastValues) {
    // Commits come as fast as the loop runs, so they can arrive while an earlier batch is still
    // being written. Whatever gets merged, the disk must end equal to memory.
    Prefs p(dir);
    for (int frame = 1; frame <= 500; ++frame) {
        p.SetInt("frame", frame);
        p.SetInt(fmt::format("k{}", frame % 10), frame);
        if (frame % 3 == 0) p.SetString("s", std::string(size_t(frame % 17), 'q'));
        // Runs after the set, so in frame 150, which is a multiple of both 3 and 50, the text is
        // set and deleted before one Commit.
        if (frame % 50 == 0) p.DeleteKey("s");
        p.Commit();
    }
    p.CommitNow();
    Contents disk = readDisk(file);
    EXPECT_EQ(disk, contentsOf(p));
    EXPECT_EQ(disk.at("frame"), Value(500));
    EXPECT_EQ(disk.at("k0"), Value(500));
    EXPECT_EQ(disk.at("k9"), Value(499));
    // The last set of "s" is in frame 498 and the last delete in frame 500, so the key must be
    // gone at the end.
    EXPECT_FALSE(disk.count("s"));
}

TEST_F(PrefsTest, TheDestructorCommits) {
    {
        Prefs p(dir);
        p.SetInt("Coins", 77);
        p.SetString("BokID", "2");
    }
    // SQLite removes the log file when the last connection closes cleanly. This is checked before
    // readDisk, whose own connection may create one again.
    EXPECT_FALSE(fs::exists(file + "-wal"));  // closed cleanly: everything is in the main file
    EXPECT_EQ(readDisk(file), (Contents{{"BokID", std::string("2")}, {"Coins", 77}}));
}

TEST_F(PrefsTest, TheFolderIsCreated) {
    // None of the three levels exists yet, so the store has to create the parents as well as the
    // last folder.
    std::string nested = dir + "/a/b/c";
    {
        Prefs p(nested);
        EXPECT_EQ(p.path(), nested + "/prefs.sqlite");
        p.SetInt("x", 1);
    }
    Prefs p(nested);
    EXPECT_EQ(p.GetInt("x"), 1);
}

TEST_F(PrefsTest, AFolderThatCannotBeMadeGivesAWorkingInMemoryStore) {
    // A regular file already has the name the store wants for its folder, so the folder cannot be
    // created whatever the permissions are.
    writeFile(dir + "/file", "not a folder");
    Prefs p(dir + "/file");
    p.SetInt("x", 1);
    p.Commit();
    p.CommitNow();
    EXPECT_EQ(p.GetInt("x"), 1);
    // Both kinds of commit still clear the flag without a file behind them, and the single error
    // line shows that they do not report the problem again.
    EXPECT_FALSE(p.dirty());
    ASSERT_EQ(errorLines().size(), 1u);
    EXPECT_NE(errorLines()[0].text.find("preferences will not be saved this run"), std::string::npos)
        << errorLines()[0].text;
}

// ---- broken store files ------------------------------------------------------------------

TEST_F(PrefsTest, AGarbageStoreIsMovedAsideAndAnEmptyStoreTakesItsPlace) {
    // The log file is garbage too, with different bytes, so the checks below can tell whether each
    // file kept its own contents under its new name.
    const std::string bytes = garbage(8192, 1), walBytes = garbage(4096, 2);
    writeFile(file, bytes);
    writeFile(file + "-wal", walBytes);
    {
        Prefs p(dir);
        EXPECT_TRUE(contentsOf(p).empty());
        EXPECT_EQ(p.GetInt("Coins"), 0);
        p.SetInt("Coins", 3);
    }
    EXPECT_TRUE(Log::Contains(movedLine(file, "file is not a database", 1)));
    ASSERT_EQ(errorLines().size(), 1u);
    // Compared inside EXPECT_TRUE, so a mismatch does not print thousands of random bytes.
    EXPECT_TRUE(readFile(file + ".bad-1") == bytes);  // kept as it was, beside the new store
    EXPECT_TRUE(readFile(file + ".bad-1-wal") == walBytes);
    // SQLite may have made an index file beside the log; it moves along with them.
    const std::vector<std::string> moved = badFiles(dir);
    EXPECT_TRUE(moved == (std::vector<std::string>{"prefs.sqlite.bad-1", "prefs.sqlite.bad-1-wal"}) ||
                moved == (std::vector<std::string>{"prefs.sqlite.bad-1", "prefs.sqlite.bad-1-shm",
                                                   "prefs.sqlite.bad-1-wal"}))
        << ::testing::PrintToString(moved);
    // The new store is a good one.
    Log::ClearCapture();
    Prefs p(dir);
    EXPECT_EQ(p.GetInt("Coins"), 3);
    EXPECT_TRUE(errorLines().empty());
    // Opening the replacement store moves nothing, so the list of moved files is unchanged.
    EXPECT_EQ(badFiles(dir), moved);
}

TEST_F(PrefsTest, ATextFileIsMovedAside) {
    writeFile(file, "{\"Coins\": 12}\n");
    Prefs p(dir);
    EXPECT_TRUE(contentsOf(p).empty());
    EXPECT_TRUE(Log::Contains(movedLine(file, "file is not a database", 1)));
}

TEST_F(PrefsTest, MovedAsideStoresTakeTheFirstFreeNumber) {
    // A number counts as taken when either the store name or its -wal name exists. Here 1 is taken
    // by a store and 2 only by a log, so the first move gets 3 and the second gets 4.
    writeFile(file + ".bad-1", "older");
    writeFile(file + ".bad-2-wal", "older wal");
    writeFile(file, garbage(1000, 3));
    { Prefs p(dir); }
    EXPECT_TRUE(Log::Contains(movedLine(file, "file is not a database", 3)));
    EXPECT_EQ(readFile(file + ".bad-1"), "older");
    writeFile(file, garbage(1000, 4));
    { Prefs p(dir); }
    EXPECT_TRUE(Log::Contains(movedLine(file, "file is not a database", 4)));
    EXPECT_EQ(badFiles(dir),
              (std::vector<std::string>{"prefs.sqlite.bad-1", "prefs.sqlite.bad-2-wal", "prefs.sqlite.bad-3",
                                        "prefs.sqlite.bad-4"}));
}

// Truncated at several points: inside the header, inside the first page, and further on.
TEST_F(PrefsTest, ATruncatedStoreIsMovedAside) {
    writeBigStore();
    // With no log file left, the main file alone holds the whole store, so the copy below is
    // complete and can be cut at known sizes.
    ASSERT_FALSE(fs::exists(file + "-wal"));
    const std::string whole = readFile(file);
    const Contents original = readDisk(file);
    // More than 16 pages of 4096 bytes ensures that the cuts at half the size and one page from
    // the end fall well past the first page.
    ASSERT_GT(whole.size(), 16u * 4096);
    // An SQLite header takes 100 bytes: 40 cuts into it, 100 leaves just the header, 3000 ends
    // inside the first page and 4096 exactly after it. The last size leaves a partial final page.
    for (size_t size : {size_t(40), size_t(100), size_t(3000), size_t(4096), whole.size() / 2, whole.size() - 4096,
                        whole.size() - 100}) {
        SCOPED_TRACE(fmt::format("truncated to {} of {} bytes", size, whole.size()));
        // Each size starts in an empty folder, so the moved file gets number 1 every time.
        fs::remove_all(dir);
        fs::create_directories(dir);
        writeFile(file, whole.substr(0, size));
        Log::ClearCapture();
        // Declared outside the block because it is compared after the store has closed. Looking
        // the kept keys up with original.at throws for a key the store did not hold, so an
        // invented key fails the test as well.
        Contents kept;
        {
            Prefs p(dir);
            kept = contentsOf(p);
            p.SetInt("after", 1);
        }
        // What still read is kept, each key with the value it had; nothing else.
        for (auto& [k, v] : kept) EXPECT_EQ(v, original.at(k)) << k;
        ASSERT_EQ(errorLines().size(), 1u);
        const std::string line = errorLines()[0].text;
        // rfind with start position 0 can match only at the beginning, so this is a prefix test.
        // The reason in brackets is left open, since it may differ with the place of the cut.
        EXPECT_EQ(line.rfind(fmt::format("prefs: cannot read the store \"{}\" (", file), 0), 0u) << line;
        // Stops after "started" because what follows may depend on whether rows were recovered.
        EXPECT_NE(line.find(fmt::format("; moved it to \"{}.bad-1\" and started ", file)), std::string::npos) << line;
        EXPECT_TRUE(readFile(file + ".bad-1") == whole.substr(0, size));
        Contents after = kept;
        after["after"] = 1;
        EXPECT_EQ(readDisk(file), after);
    }
}

TEST_F(PrefsTest, AStoreWithTheWrongSchemaIsMovedAside) {
    // The table name is right but the columns are not. Its row for Coins must not be carried over,
    // so the new store ends with 4 alone.
    execSql(file, "CREATE TABLE prefs(a TEXT, b INTEGER); INSERT INTO prefs VALUES('Coins', 3);");
    {
        Prefs p(dir);
        EXPECT_TRUE(contentsOf(p).empty());
        p.SetInt("Coins", 4);
    }
    EXPECT_TRUE(Log::Contains(
        movedLine(file, "wrong schema: the prefs table is not (key PRIMARY KEY, kind, ival, sval)", 1)));
    EXPECT_TRUE(fs::exists(file + ".bad-1"));
    EXPECT_EQ(readDisk(file), (Contents{{"Coins", 4}}));
}

TEST_F(PrefsTest, SomeoneElsesDatabaseIsMovedAside) {
    execSql(file, "CREATE TABLE scores(name TEXT, points INTEGER);");
    { Prefs p(dir); }
    EXPECT_TRUE(Log::Contains(movedLine(file, "wrong schema: no prefs table", 1)));
    EXPECT_TRUE(fs::exists(file + ".bad-1"));
}

TEST_F(PrefsTest, AnEmptyFileIsAnEmptyStore) {
    // SQLite treats a file of zero bytes as a new, empty database, so this is not a broken store:
    // no error is logged and nothing is moved.
    writeFile(file, "");
    {
        Prefs p(dir);
        p.SetInt("a", 1);
    }
    EXPECT_TRUE(errorLines().empty());
    EXPECT_TRUE(badFiles(dir).empty());
    EXPECT_EQ(readDisk(file), (Contents{{"a", 1}}));
}

TEST_F(PrefsTest, AnUnreadableRowIsSkippedWithAWarning) {
    {
        Prefs p(dir);
        p.SetInt("good", 1);
    }
    // The values are given by position: key, kind, ival, sval. Kind 9 is neither integer nor text,
    // and 4294967296 is 2^32, beyond INT32_MAX; cut to 32 bits it would pass as 0.
    execSql(file,
            "INSERT INTO prefs VALUES('odd kind', 9, 1, NULL);"
            "INSERT INTO prefs VALUES('too big', 1, 4294967296, NULL);");
    Prefs p(dir);
    EXPECT_EQ(contentsOf(p), (Contents{{"good", 1}}));
    // One bad row costs only that row. The file stays in place and the good row still loads, with
    // warnings but no error line.
    EXPECT_TRUE(errorLines().empty());
    EXPECT_TRUE(badFiles(dir).empty());
    EXPECT_TRUE(Log::Contains(fmt::format("prefs: the store \"{}\" has an unreadable value for key \"odd kind\"; skipped it", file)));
    EXPECT_TRUE(Log::Contains(fmt::format("prefs: the store \"{}\" has an unreadable value for key \"too big\"; skipped it", file)));
}

}  // namespace
}  // namespace tc
