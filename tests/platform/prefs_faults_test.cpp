// Preference store under faults of the device and the file: a full device, a read-only
// data folder, a damaged page, and values of the wrong kind.
//
// The device's faults come from a file system of our own under SQLite (a VFS over the
// real one): it counts the bytes of the test's folder and refuses a write that would grow
// them past the room left (SQLITE_FULL), or opens every file read-only and refuses to make
// new ones, as a read-only folder does.
#include "platform/prefs/prefs.h"

#include "platform/core/log.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace tc {
namespace {

namespace fs = std::filesystem;

using Value = std::variant<int32_t, std::string>;
using Contents = std::map<std::string, Value>;

Contents contentsOf(const Prefs& p) {
    Contents c;
    p.ForEach([&](const std::string& k, const auto& v) { c.emplace(k, Value(v)); });
    return c;
}

// The rows of a store file, read with a plain connection of our own.
Contents readDisk(const std::string& path) {
    Contents c;
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT key, kind, ival, sval FROM prefs", -1, &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot read " << path << ": " << sqlite3_errmsg(db);
    } else {
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string key(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), size_t(sqlite3_column_bytes(st, 0)));
            if (sqlite3_column_int(st, 1) == 1) c[key] = int32_t(sqlite3_column_int(st, 2));
            else c[key] = std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)), size_t(sqlite3_column_bytes(st, 3)));
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return c;
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

std::vector<LogLine> linesAt(LogLevel level) {
    std::vector<LogLine> out;
    for (const LogLine& l : Log::Captured())
        if (l.level == level) out.push_back(l);
    return out;
}

int countContaining(const std::string& text) {
    int n = 0;
    for (const LogLine& l : Log::Captured()) n += l.text.find(text) != std::string::npos;
    return n;
}

// ---- the faulty device -----------------------------------------------------------------

struct Device {
    static inline sqlite3_vfs* real = nullptr;
    static inline sqlite3_vfs vfs{};
    static inline sqlite3_io_methods methods{};
    static inline std::string folder;
    static inline std::atomic<int64_t> room{INT64_MAX};  // bytes the folder may hold
    static inline std::atomic<bool> readOnly{false};
    static inline std::atomic<int> refusedWrites{0};

    struct File {
        sqlite3_file base;
        sqlite3_file* real;  // the real VFS's file, right after this struct
    };
    static sqlite3_file* of(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

    static int64_t used() {
        int64_t n = 0;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(folder, ec))
            if (e.is_regular_file(ec)) n += int64_t(e.file_size(ec));
        return n;
    }

    static int xWrite(sqlite3_file* f, const void* buf, int amt, sqlite3_int64 off) {
        sqlite3_file* r = of(f);
        sqlite3_int64 size = 0;
        r->pMethods->xFileSize(r, &size);
        if (off + amt > size && used() + (off + amt - size) > room.load()) {
            ++refusedWrites;
            return SQLITE_FULL;
        }
        return r->pMethods->xWrite(r, buf, amt, off);
    }

    static void install(const std::string& dir) {
        folder = dir;
        room = INT64_MAX;
        readOnly = false;
        refusedWrites = 0;
        if (!real) {
            real = sqlite3_vfs_find(nullptr);
            vfs = *real;
            vfs.zName = "toycube-test-device";
            vfs.szOsFile = int(sizeof(File)) + real->szOsFile;
            vfs.xOpen = [](sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) -> int {
                auto* file = reinterpret_cast<File*>(f);
                file->base.pMethods = nullptr;
                file->real = reinterpret_cast<sqlite3_file*>(file + 1);
                if (readOnly && (flags & SQLITE_OPEN_READWRITE)) {
                    std::error_code ec;
                    if (!name || !fs::exists(name, ec)) return SQLITE_CANTOPEN;
                    flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
                }
                int rc = real->xOpen(real, name, file->real, flags, outFlags);
                if (file->real->pMethods) file->base.pMethods = &methods;
                return rc;
            };
            vfs.xDelete = [](sqlite3_vfs*, const char* name, int syncDir) {
                return readOnly ? SQLITE_IOERR_DELETE : real->xDelete(real, name, syncDir);
            };
            vfs.xAccess = [](sqlite3_vfs*, const char* name, int what, int* out) {
                if (readOnly && what == SQLITE_ACCESS_READWRITE) {
                    *out = 0;
                    return SQLITE_OK;
                }
                return real->xAccess(real, name, what, out);
            };
            methods.iVersion = 3;
            methods.xClose = [](sqlite3_file* f) { return of(f)->pMethods->xClose(of(f)); };
            methods.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return of(f)->pMethods->xRead(of(f), b, n, o); };
            methods.xWrite = xWrite;
            methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) { return of(f)->pMethods->xTruncate(of(f), n); };
            methods.xSync = [](sqlite3_file* f, int fl) { return of(f)->pMethods->xSync(of(f), fl); };
            methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) { return of(f)->pMethods->xFileSize(of(f), n); };
            methods.xLock = [](sqlite3_file* f, int l) { return of(f)->pMethods->xLock(of(f), l); };
            methods.xUnlock = [](sqlite3_file* f, int l) { return of(f)->pMethods->xUnlock(of(f), l); };
            methods.xCheckReservedLock = [](sqlite3_file* f, int* o) { return of(f)->pMethods->xCheckReservedLock(of(f), o); };
            methods.xFileControl = [](sqlite3_file* f, int op, void* a) { return of(f)->pMethods->xFileControl(of(f), op, a); };
            methods.xSectorSize = [](sqlite3_file* f) { return of(f)->pMethods->xSectorSize(of(f)); };
            methods.xDeviceCharacteristics = [](sqlite3_file* f) { return of(f)->pMethods->xDeviceCharacteristics(of(f)); };
            methods.xShmMap = [](sqlite3_file* f, int pg, int sz, int ext, void volatile** p) {
                return of(f)->pMethods->xShmMap(of(f), pg, sz, ext, p);
            };
            methods.xShmLock = [](sqlite3_file* f, int o, int n, int fl) { return of(f)->pMethods->xShmLock(of(f), o, n, fl); };
            methods.xShmBarrier = [](sqlite3_file* f) { of(f)->pMethods->xShmBarrier(of(f)); };
            methods.xShmUnmap = [](sqlite3_file* f, int d) { return of(f)->pMethods->xShmUnmap(of(f), d); };
            methods.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return of(f)->pMethods->xFetch(of(f), o, n, p); };
            methods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) { return of(f)->pMethods->xUnfetch(of(f), o, p); };
        }
        sqlite3_vfs_register(&vfs, /*makeDefault=*/1);
    }
    static void uninstall() {
        sqlite3_vfs_unregister(&vfs);
        sqlite3_vfs_register(real, 1);
    }
};

class PrefsFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/toycube-prefs-faults-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        file = dir + "/prefs.sqlite";
        Log::SetStderr(false);
        Log::SetCapture(true);
        Log::ClearCapture();
        Device::install(dir);
    }
    void TearDown() override {
        Device::uninstall();
        if (HasFailure())
            for (const LogLine& l : Log::Captured()) std::fprintf(stderr, "log [%s] %s\n", Log::LevelName(l.level), l.text.c_str());
        Log::SetStderr(true);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string dir, file;
};

std::string keyOf(int i) { return fmt::format("Cube{}", i); }
std::string valueOf(int i, int frame) { return std::string(100, char('a' + (i + frame) % 26)); }

// ---- a full device -------------------------------------------------------------------------

// A long run keeps its log small: it is folded into the main file every 100 pages or so
// and cut back to the size limit, where it used to grow to about 4 MB.
TEST_F(PrefsFaultTest, TheLogStaysSmallThroughALongRun) {
    Prefs p(dir);
    for (int frame = 0; frame < 700; ++frame) {
        for (int i = 0; i < 16; ++i) p.SetString(keyOf((frame * 16 + i) % 64), valueOf(i, frame));
        p.SetInt("Coins", frame);
        p.CommitNow();  // a frame of real length: one batch each
    }
    EXPECT_GT(p.stats().checkpoints, 3u);
    EXPECT_LE(fs::file_size(file + "-wal"), 600u * 1024);
    EXPECT_EQ(readDisk(file), contentsOf(p));
}

// The device fills up while the log holds committed frames. The write that needs more
// room fails; the store folds its log into the main file and cuts it, and the next commit
// writes everything from memory into the room that gave back. Later the device is full
// even for that; the values live on in memory and reach the disk once there is room.
TEST_F(PrefsFaultTest, AFullDeviceStopsSavingOnlyUntilThereIsRoom) {
    auto play = [](Prefs& p, int frame) {
        for (int i = 0; i < 64; i += 4) p.SetString(keyOf(i + frame % 4), valueOf(i, frame));
        p.SetInt("Coins", frame);
    };
    {
        Prefs p(dir);
        for (int i = 0; i < 64; ++i) p.SetString(keyOf(i), valueOf(i, 0));
        for (int frame = 1; frame <= 20; ++frame) {
            play(p, frame);
            p.CommitNow();
        }
    }  // closed: everything is in the main file, which has taken its shape
    Prefs p(dir);
    for (int frame = 1; frame <= 5; ++frame) {
        play(p, frame);
        p.CommitNow();
    }
    ASSERT_GT(fs::file_size(file + "-wal"), 40u * 1024);  // the log holds those frames
    ASSERT_EQ(p.stats().checkpoints, 0u);

    // 1. Nearly full: not a byte more.
    Device::room = Device::used();
    for (int frame = 21; frame <= 30; ++frame) {
        play(p, frame);
        p.Commit();
    }
    p.CommitNow();
    EXPECT_GT(Device::refusedWrites.load(), 0);
    EXPECT_EQ(readDisk(file), contentsOf(p));
    EXPECT_EQ(countContaining("cannot write the store"), 1);
    EXPECT_EQ(countContaining(fmt::format("prefs: the store \"{}\" is written again", file)), 1);

    // 2. Full even for the log: nothing is written, nothing is lost.
    Device::room = 0;
    for (int frame = 31; frame <= 40; ++frame) {
        p.SetInt("Coins", frame);
        p.SetString("Last", fmt::format("frame {}", frame));
        p.Commit();
    }
    p.CommitNow();
    EXPECT_EQ(p.GetInt("Coins"), 40);
    EXPECT_EQ(readDisk(file).at("Coins"), Value(30));
    EXPECT_EQ(countContaining("cannot write the store"), 2);  // one line for each streak of failures

    // Room again: the next commit catches up.
    Device::room = INT64_MAX;
    p.SetInt("Coins", 41);
    p.CommitNow();
    EXPECT_EQ(readDisk(file), contentsOf(p));
    EXPECT_EQ(readDisk(file).at("Last"), Value(std::string("frame 40")));
    EXPECT_EQ(countContaining("is written again"), 2);
    EXPECT_TRUE(linesAt(LogLevel::Warning).empty());
}

// ---- a read-only data folder ----------------------------------------------------------------

TEST_F(PrefsFaultTest, AReadOnlyFolderLoadsTheSavedProgressAndSaysOnceThatNothingIsSaved) {
    {
        Prefs p(dir);
        p.SetInt("Coins", 1234);
        p.SetString("CubeID", "7");
    }
    Device::readOnly = true;
    {
        Prefs p(dir);
        EXPECT_EQ(contentsOf(p), (Contents{{"CubeID", std::string("7")}, {"Coins", 1234}}));
        p.SetInt("Coins", 1000);  // the game goes on in memory
        p.Commit();
        p.CommitNow();
        EXPECT_EQ(p.GetInt("Coins"), 1000);
        EXPECT_FALSE(p.dirty());
    }
    ASSERT_EQ(Log::Captured().size(), 1u);
    const LogLine& line = Log::Captured()[0];
    EXPECT_EQ(line.level, LogLevel::Warning);
    EXPECT_EQ(line.text.rfind(fmt::format("prefs: cannot write the store \"{}\" (", file), 0), 0u) << line.text;
    EXPECT_NE(line.text.find("); loaded the saved progress, but changes will not be saved this run"), std::string::npos)
        << line.text;
    Device::readOnly = false;
    EXPECT_EQ(readDisk(file).at("Coins"), Value(1234));
}

TEST_F(PrefsFaultTest, AReadOnlyFolderWithNoStoreIsAnEmptyGame) {
    Device::readOnly = true;
    Prefs p(dir);
    EXPECT_TRUE(contentsOf(p).empty());
    ASSERT_EQ(linesAt(LogLevel::Error).size(), 1u);
    EXPECT_NE(linesAt(LogLevel::Error)[0].text.find("preferences will not be saved this run"), std::string::npos);
}

// The same on a real folder and file the process may not write, as a player's data folder
// on a read-only mount or with the wrong owner would be. Root may write anywhere, so this
// is skipped as root; run the tests as another user to see it.
TEST(PrefsReadOnly, ARealReadOnlyFolderLoadsTheSavedProgress) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
    char tmpl[] = "/tmp/toycube-prefs-ro-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, file = dir + "/prefs.sqlite";
    Log::SetStderr(false);
    Log::SetCapture(true);
    {
        Prefs p(dir);
        p.SetInt("Coins", 1234);
        p.SetString("CubeID", "7");
    }
    fs::permissions(file, fs::perms::owner_read);
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    Log::ClearCapture();
    {
        Prefs p(dir);
        EXPECT_EQ(contentsOf(p), (Contents{{"CubeID", std::string("7")}, {"Coins", 1234}}));
        p.SetInt("Coins", 1);
        p.CommitNow();
    }
    EXPECT_EQ(linesAt(LogLevel::Error).size(), 0u);
    ASSERT_EQ(linesAt(LogLevel::Warning).size(), 1u);
    EXPECT_NE(linesAt(LogLevel::Warning)[0].text.find("changes will not be saved this run"), std::string::npos)
        << linesAt(LogLevel::Warning)[0].text;
    fs::permissions(dir, fs::perms::owner_all);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readDisk(file).at("Coins"), Value(1234));
    Log::SetStderr(true);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// ---- a damaged page -----------------------------------------------------------------------

// A store of 300 texts and "Coins", one page of it overwritten with garbage: a page of
// rows, or a page of the key index. Every row on another page is kept, the rows on the
// damaged page are counted as lost, and the damaged file is moved aside as it was.
TEST_F(PrefsFaultTest, ADamagedPageLosesOnlyTheRowsOnIt) {
    Device::uninstall();  // the real file system only
    struct Case {
        const char* name;
        bool rowsPage;
    };
    for (const Case& c : {Case{"a page of rows", true}, Case{"a page of the key index", false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        {
            Prefs p(dir);
            for (int i = 0; i < 300; ++i) p.SetString(fmt::format("key{}", i), std::string(200, char('a' + i % 26)));
            p.SetInt("Coins", 120);
        }
        const Contents original = readDisk(file);
        std::string bytes = readFile(file);
        ASSERT_EQ(bytes.size() % 4096, 0u);
        // The page that holds "key150": in a row its text follows (the kind byte 2 first);
        // in the index, its rowid.
        const std::string inRow = "key150\x02" + std::string(200, char('a' + 150 % 26));
        size_t rowAt = bytes.find(inRow), at = rowAt;
        ASSERT_NE(rowAt, std::string::npos);
        if (!c.rowsPage) {
            for (at = bytes.find("key150"); at != std::string::npos && at / 4096 == rowAt / 4096;)
                at = bytes.find("key150", at + 1);
            ASSERT_NE(at, std::string::npos);
        }
        const size_t page = at / 4096;
        ASSERT_GT(page, 0u);
        // The rows on that page are the ones to lose.
        Contents want = original;
        size_t onPage = 0;
        if (c.rowsPage) {
            const std::string pageBytes = bytes.substr(page * 4096, 4096);
            // Each row's key: "key", digits, then the kind byte 2 of its text.
            for (size_t k = pageBytes.find("key"); k != std::string::npos; k = pageBytes.find("key", k + 1)) {
                size_t end = k + 3;
                while (end < pageBytes.size() && std::isdigit(static_cast<unsigned char>(pageBytes[end]))) ++end;
                if (end > k + 3 && end < pageBytes.size() && pageBytes[end] == '\x02')
                    onPage += want.erase(pageBytes.substr(k, end - k));
            }
            ASSERT_GT(onPage, 3u);
        }
        std::mt19937 rng{unsigned(page)};
        for (size_t i = 0; i < 4096; ++i) bytes[page * 4096 + i] = char(rng());
        writeFile(file, bytes);

        Log::ClearCapture();
        {
            Prefs p(dir);
            EXPECT_EQ(contentsOf(p), want);
            p.SetInt("after", 1);
        }
        ASSERT_EQ(linesAt(LogLevel::Error).size(), 1u);
        const std::string line = linesAt(LogLevel::Error)[0].text;
        EXPECT_EQ(line.rfind(fmt::format("prefs: cannot read the store \"{}\" (", file), 0), 0u) << line;
        EXPECT_NE(line.find(fmt::format("; moved it to \"{}.bad-1\" and started a new store with the {} keys that "
                                        "still read ({} lost)",
                                        file, want.size(), onPage)),
                  std::string::npos)
            << line;
        EXPECT_TRUE(readFile(file + ".bad-1") == bytes);
        EXPECT_FALSE(fs::exists(file + ".salvage"));
        want["after"] = 1;
        EXPECT_EQ(readDisk(file), want);
        Log::ClearCapture();
        {
            Prefs p(dir);  // the new store is a sound one
            EXPECT_EQ(contentsOf(p), want);
        }
        EXPECT_TRUE(linesAt(LogLevel::Error).empty());
    }
    Device::install(dir);
}

// A salvage cut short after the damaged store went aside: the salvaged store is put in place.
TEST_F(PrefsFaultTest, AnInterruptedSalvageIsFinished) {
    {
        Prefs p(dir);
        p.SetInt("Coins", 55);
    }
    fs::rename(file, file + ".salvage");
    Prefs p(dir);
    EXPECT_EQ(p.GetInt("Coins"), 55);
    EXPECT_FALSE(fs::exists(file + ".salvage"));
    EXPECT_TRUE(linesAt(LogLevel::Error).empty());
}

// ---- values of the wrong kind -----------------------------------------------------------------

TEST_F(PrefsFaultTest, AValueOfTheWrongKindReadsEmptyAndIsNamedOncePerKey) {
    Prefs p(dir);
    p.SetString("Coins", "abc");
    p.SetInt("CubeID", 3);
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(p.GetInt("Coins"), 0);
        EXPECT_EQ(p.GetString("CubeID"), "");
        EXPECT_EQ(p.GetInt("CubeID"), 3);  // the right kind says nothing
    }
    const std::vector<LogLine> w = linesAt(LogLevel::Warning);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].text, "prefs: \"Coins\" holds a text where an integer is read; it reads as 0");
    EXPECT_EQ(w[1].text, "prefs: \"CubeID\" holds an integer where a text is read; it reads as \"\"");
}

}  // namespace
}  // namespace tc
