// Preference store: memory map on the frame thread, SQLite writer thread behind it.
//
// Contents
//   1. Memory: entries, the dirty list, the batch handed to the writer
//   2. Opening: checks, moving a broken store aside, loading
//   3. The writer thread
//   4. The public calls
//
// The frame thread owns the map. A change marks its entry "queued" and appends a pointer
// to it to the dirty list (map nodes never move, and a vector that keeps its capacity
// does not allocate in a steady frame). Deleting a key leaves a tombstone entry until the
// next commit, so the deletion travels in the same list as the sets; DeleteAll clears the
// map and raises a flag that the batch carries first. Commit copies the queued entries
// into a reusable batch (strings keep their capacity) and wakes the writer; one batch is
// in flight at most, so the batch buffer is the writer's alone until it reports done.
#include "platform/prefs/prefs.h"

#include "platform/core/log.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tc {
namespace {

namespace fs = std::filesystem;

// ---- 1. Memory ---------------------------------------------------------------

// Stored in the "kind" column; None is a tombstone in memory, never on disk.
enum class Kind : uint8_t { None = 0, Int = 1, Text = 2 };

struct Entry {
    std::string text;  // Kind::Text; keeps its capacity across type changes
    int32_t ival = 0;  // Kind::Int
    Kind kind = Kind::None;
    bool queued = false;  // on the dirty list
    mutable bool kindWarned = false;  // read as the other kind once already: said so in the log
};

// Transparent, so lookups take a string_view as it is. Deliberately not noexcept: libstdc++
// then keeps each node's hash beside it, and a lookup that walks a bucket compares hashes
// instead of hashing the neighbouring keys again.
struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using Map = std::unordered_map<std::string, Entry, KeyHash, std::equal_to<>>;
using Node = Map::value_type;

struct Record {
    std::string key;
    std::string text;
    int32_t ival = 0;
    Kind kind = Kind::None;  // None: delete the key
};

struct Batch {
    uint64_t throughCommit = 0; // the commits whose changes this batch completes
    bool clearAll = false;      // DELETE every row before the records
    size_t count = 0;           // records[0, count) are this batch
    std::vector<Record> records;  // grows to the largest batch, then is reused
};

std::string inQuotes(std::string_view s) { return fmt::format("\"{}\"", s); }

// WAL size (pages) that makes the writer fold the WAL back into the main file: about
// 400 KB, so the log never holds more than a few seconds of busy play and a nearly full
// device has little of it to find room for.
constexpr int kCheckpointPages = 100;
// What SQLite leaves of the WAL file once it starts again from the top (bytes): above
// the checkpoint size, so a normal run reuses its log and never cuts and regrows it.
constexpr int kJournalSizeLimit = 512 * 1024;

// Keys a damaged page may hide past the last row read: rowids looked up one by one before
// the salvage gives up on the rest of the table.
constexpr int64_t kSalvageProbes = 4096;

int64_t nanosSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
}

void raiseTo(std::atomic<int64_t>& a, int64_t v) {
    int64_t old = a.load(std::memory_order_relaxed);
    while (v > old && !a.compare_exchange_weak(old, v, std::memory_order_relaxed)) {
    }
}

// One row of the prefs table as the columns (key, kind, ival, sval) from `col` on; false
// when the value is not one we could have written.
bool decodeRow(sqlite3_stmt* st, int col, std::string& key, Entry& e) {
    auto keyText = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    key.assign(keyText ? keyText : "", size_t(sqlite3_column_bytes(st, col)));
    int64_t kind = sqlite3_column_int64(st, col + 1);
    if (kind == int64_t(Kind::Int) && sqlite3_column_type(st, col + 2) == SQLITE_INTEGER &&
        sqlite3_column_int64(st, col + 2) >= INT32_MIN && sqlite3_column_int64(st, col + 2) <= INT32_MAX) {
        e.kind = Kind::Int;
        e.ival = int32_t(sqlite3_column_int64(st, col + 2));
        return true;
    }
    if (kind == int64_t(Kind::Text) && sqlite3_column_type(st, col + 3) == SQLITE_TEXT) {
        e.kind = Kind::Text;
        auto text = reinterpret_cast<const char*>(sqlite3_column_text(st, col + 3));
        e.text.assign(text ? text : "", size_t(sqlite3_column_bytes(st, col + 3)));
        return true;
    }
    return false;
}

// "file:" URI of a path, for the flags only a URI can carry.
std::string fileUri(const std::string& path) {
    std::string out = "file:";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') out += char(c);
        else out += fmt::format("%{:02X}", c);
    }
    return out;
}

// ---- 2. Opening ----------------------------------------------------------------

// How an attempt to open the store ended.
enum class OpenResult { Ok, Unreadable, Unavailable };

struct Statement {
    sqlite3_stmt* s = nullptr;
    ~Statement() { sqlite3_finalize(s); }
};

// Errors that say the file itself is bad (as opposed to locked, unreadable, full...).
bool isContentError(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT ||
           rc == SQLITE_IOERR_SHORT_READ;
}

}  // namespace

struct Prefs::Impl {
    std::string path;
    Map map;
    std::vector<Node*> dirtyList;
    bool clearAll = false;

    // SQLite: opened and read in the constructor, then used by the writer only.
    sqlite3* db = nullptr;
    sqlite3_stmt* beginStmt = nullptr;
    sqlite3_stmt* commitStmt = nullptr;
    sqlite3_stmt* rollbackStmt = nullptr;
    sqlite3_stmt* clearStmt = nullptr;
    sqlite3_stmt* upsertStmt = nullptr;
    sqlite3_stmt* deleteStmt = nullptr;

    // Hand-over. `handed` is the frame thread's count of batches given to the writer,
    // `done` the writer's count of batches finished; equal means nothing is in flight.
    Batch batch;
    std::thread writer;
    std::mutex mutex;
    std::condition_variable workCv, doneCv;
    bool pending = false;  // guarded by mutex
    bool stop = false;     // guarded by mutex
    uint64_t handed = 0;
    std::atomic<uint64_t> done{0};
    std::atomic<bool> writeFailed{false};  // the frame thread then rewrites everything
    bool failureLogged = false;            // writer thread only: one line per failure streak
    int walPages = 0;                      // writer thread only: WAL size after the last commit

    // Counts for Stats(). `commits` and `deferred` are the frame thread's, the rest the writer's.
    uint64_t commits = 0;
    uint64_t deferred = 0;
    std::atomic<uint64_t> durable{0}, failedBatches{0}, checkpoints{0};
    std::atomic<int64_t> longestBatchNs{0}, longestCheckpointNs{0};

    // -- memory ------------------------------------------------------------------
    void queue(Node& n) {
        if (!n.second.queued) {
            n.second.queued = true;
            dirtyList.push_back(&n);
        }
    }
    bool isDirty() const { return clearAll || !dirtyList.empty(); }
    const Entry* find(std::string_view key) const {
        auto it = map.find(key);
        return it == map.end() ? nullptr : &it->second;
    }

    // -- opening -----------------------------------------------------------------
    void open(const std::string& folder);
    OpenResult tryOpen(std::string& reason);
    OpenResult load(bool& needsTable, std::string& reason);
    bool openReadOnly();
    bool moveAside(std::string& bad, std::string& error) const;
    struct Salvaged {
        bool table = false;  // the file had our table to read from
        Map rows;
        size_t lost = 0;     // keys the key index names whose rows no longer read
    };
    void salvage(Salvaged& out) const;
    static void salvageFrom(sqlite3* from, Salvaged& out);
    bool writeSalvage(const std::string& file, const Map& rows, std::string& error) const;
    void closeDb();
    std::string dbError() const { return db ? sqlite3_errmsg(db) : "out of memory"; }

    // -- writer ------------------------------------------------------------------
    void writerLoop();
    bool writeBatch(std::string& error);
    bool step(sqlite3_stmt* s, std::string& error);

    // -- commit ------------------------------------------------------------------
    bool inFlight() const { return done.load(std::memory_order_acquire) != handed; }
    void waitIdle();
    void handOver(bool wait);
    void checkpoint(int mode);
};

void Prefs::Impl::closeDb() {
    for (sqlite3_stmt** s : {&beginStmt, &commitStmt, &rollbackStmt, &clearStmt, &upsertStmt, &deleteStmt}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    if (db) sqlite3_close(db);
    db = nullptr;
}

void Prefs::Impl::open(const std::string& folder) {
    path = (fs::path(folder) / "prefs.sqlite").string();
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            Log::Error("prefs: cannot create the folder {} ({}); preferences will not be saved this run",
                       inQuotes(folder), ec.message());
            return;
        }
    }
    // A salvage that was cut short between moving the damaged store aside and putting
    // the salvaged one in its place: finish it.
    const std::string salvageFile = path + ".salvage";
    {
        std::error_code ec;
        if (!fs::exists(path, ec) && fs::exists(salvageFile, ec)) fs::rename(salvageFile, path, ec);
    }
    std::string reason;
    OpenResult r = tryOpen(reason);
    if (r == OpenResult::Unreadable) {
        // Every row that still reads goes into a new store before the damaged one is
        // moved aside, so a crash on the way loses nothing.
        closeDb();
        map.clear();
        Salvaged saved;
        salvage(saved);
        std::string salvageError;
        bool salvaged = saved.table && writeSalvage(salvageFile, saved.rows, salvageError);
        std::string bad, moveError;
        if (!moveAside(bad, moveError)) {
            std::error_code ec;
            fs::remove(salvageFile, ec);
            map = std::move(saved.rows);  // what still read is kept for this run at least
            Log::Error("prefs: cannot read the store {} ({}) and cannot move it aside ({}); "
                       "preferences will not be saved this run",
                       inQuotes(path), reason, moveError);
            return;
        }
        if (salvaged) {
            std::error_code ec;
            fs::rename(salvageFile, path, ec);
            salvaged = !ec;
            if (ec) salvageError = ec.message();
        }
        if (salvaged) {
            Log::Error("prefs: cannot read the store {} ({}); moved it to {} and started a new store with the {} "
                       "keys that still read ({} lost)",
                       inQuotes(path), reason, inQuotes(bad), saved.rows.size(), saved.lost);
        } else if (saved.table) {
            Log::Error("prefs: cannot read the store {} ({}); moved it to {} and started an empty store (the {} "
                       "keys that still read could not be saved: {})",
                       inQuotes(path), reason, inQuotes(bad), saved.rows.size(), salvageError);
        } else {
            Log::Error("prefs: cannot read the store {} ({}); moved it to {} and started an empty store",
                       inQuotes(path), reason, inQuotes(bad));
        }
        r = tryOpen(reason);
    }
    if (r != OpenResult::Ok) {
        closeDb();
        map.clear();
        // A folder or a file we may not write (a read-only data folder, a store another
        // program holds): the saved progress is still worth showing.
        if (openReadOnly()) {
            Log::Warning("prefs: cannot write the store {} ({}); loaded the saved progress, but changes will "
                         "not be saved this run",
                         inQuotes(path), reason);
            return;
        }
        Log::Error("prefs: cannot open the store {} ({}); preferences will not be saved this run",
                   inQuotes(path), reason);
        return;
    }
    try {
        writer = std::thread([this] { writerLoop(); });
    } catch (const std::system_error& e) {
        closeDb();
        Log::Error("prefs: cannot start the writer for {} ({}); preferences will not be saved this run",
                   inQuotes(path), e.what());
    }
}

// Opens `path`, checks it and loads every row into the map. Nothing is written before the
// checks pass, and a connection closed after a failed check neither checkpoints nor
// deletes anything, so a bad store is moved aside as it was found.
OpenResult Prefs::Impl::tryOpen(std::string& reason) {
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        reason = dbError();
        return isContentError(rc) ? OpenResult::Unreadable : OpenResult::Unavailable;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

    auto fail = [&](int code) {
        reason = dbError();
        return isContentError(code) ? OpenResult::Unreadable : OpenResult::Unavailable;
    };
    // The first read: garbage fails here. A damaged page need not lie on the path of the
    // rows we read, so the whole file is checked (a few pages: it costs little).
    {
        Statement st;
        if ((rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &st.s, nullptr)) != SQLITE_OK) return fail(rc);
        rc = sqlite3_step(st.s);
        if (rc != SQLITE_ROW) return fail(rc);
        auto text = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
        if (!text || std::string_view(text) != "ok") {
            reason = fmt::format("integrity check failed: {}", text ? text : "?");
            return OpenResult::Unreadable;
        }
    }
    // SQLite reads a last page cut short as zeros, which no check above sees. Whole pages
    // are all it ever writes to the main file, so a partial one means a truncated file.
    {
        Statement st;
        if ((rc = sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st.s, nullptr)) != SQLITE_OK) return fail(rc);
        if ((rc = sqlite3_step(st.s)) != SQLITE_ROW) return fail(rc);
        int64_t pageSize = sqlite3_column_int64(st.s, 0);
        std::error_code ec;
        auto size = fs::file_size(path, ec);
        if (!ec && pageSize > 0 && size % uint64_t(pageSize) != 0) {
            reason = fmt::format("truncated: {} bytes is not a whole number of {}-byte pages", size, pageSize);
            return OpenResult::Unreadable;
        }
    }
    bool needsTable = false;
    OpenResult r = load(needsTable, reason);
    if (r != OpenResult::Ok) return r;
    // SQLite quietly opens a file it may not write read-only: that is a store to load, not
    // one to write (openReadOnly).
    if (sqlite3_db_readonly(db, "main") == 1) {
        reason = "the file or its folder is read-only";
        return OpenResult::Unavailable;
    }

    // The store is good: from here on it is ours to write.
    {
        Statement st;
        if ((rc = sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &st.s, nullptr)) != SQLITE_OK) return fail(rc);
        if ((rc = sqlite3_step(st.s)) != SQLITE_ROW) return fail(rc);
        auto mode = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
        if (!mode || std::string_view(mode) != "wal")
            Log::Warning("prefs: the store {} runs in journal mode {}, not wal", inQuotes(path), mode ? mode : "?");
    }
    if ((rc = sqlite3_exec(db, fmt::format("PRAGMA journal_size_limit={}", kJournalSizeLimit).c_str(), nullptr,
                           nullptr, nullptr)) != SQLITE_OK)
        return fail(rc);
    // NORMAL: in WAL mode a commit is durable against a killed process (the frames are in
    // the WAL file); only a power cut can lose the last commits, never the file.
    if ((rc = sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr)) != SQLITE_OK) return fail(rc);
    if (needsTable) {
        const char* create =
            "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, ival INTEGER, sval TEXT)";
        if ((rc = sqlite3_exec(db, create, nullptr, nullptr, nullptr)) != SQLITE_OK) return fail(rc);
    }
    struct { sqlite3_stmt** stmt; const char* sql; } statements[] = {
        {&beginStmt, "BEGIN IMMEDIATE"},
        {&commitStmt, "COMMIT"},
        {&rollbackStmt, "ROLLBACK"},
        {&clearStmt, "DELETE FROM prefs"},
        {&upsertStmt, "INSERT OR REPLACE INTO prefs(key, kind, ival, sval) VALUES(?1, ?2, ?3, ?4)"},
        {&deleteStmt, "DELETE FROM prefs WHERE key = ?1"},
    };
    for (auto& s : statements)
        if ((rc = sqlite3_prepare_v3(db, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.stmt, nullptr)) != SQLITE_OK)
            return fail(rc);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);  // a clean close folds the WAL in
    // SQLite would checkpoint inside COMMIT, before the batch is reported durable, and the
    // next Commit() would wait for it; the writer checkpoints after reporting instead.
    sqlite3_wal_hook(
        db,
        [](void* self, sqlite3*, const char*, int pages) {
            static_cast<Impl*>(self)->walPages = pages;
            return SQLITE_OK;
        },
        this);
    return OpenResult::Ok;
}

// Checks the schema and reads every row; an empty file needs the table created.
OpenResult Prefs::Impl::load(bool& needsTable, std::string& reason) {
    int rc;
    auto fail = [&](int code) {
        reason = dbError();
        return isContentError(code) ? OpenResult::Unreadable : OpenResult::Unavailable;
    };
    // Our table, or no table at all; a file holding other tables is someone else's.
    {
        int otherTables = 0;
        Statement st;
        const char* sql = "SELECT lower(name) FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%'";
        if ((rc = sqlite3_prepare_v2(db, sql, -1, &st.s, nullptr)) != SQLITE_OK) return fail(rc);
        bool hasPrefs = false;
        while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
            auto name = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
            if (name && std::string_view(name) == "prefs") hasPrefs = true;
            else ++otherTables;
        }
        if (rc != SQLITE_DONE) return fail(rc);
        if (!hasPrefs) {
            if (otherTables) {
                reason = "wrong schema: no prefs table";
                return OpenResult::Unreadable;
            }
            needsTable = true;
            return OpenResult::Ok;
        }
    }
    {
        int columns = 0;
        bool unknownColumn = false, keyIsPrimary = false;
        Statement st;
        if ((rc = sqlite3_prepare_v2(db, "SELECT lower(name), pk FROM pragma_table_info('prefs')", -1, &st.s,
                                     nullptr)) != SQLITE_OK)
            return fail(rc);
        while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
            auto name = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
            std::string_view n = name ? name : "";
            if (n == "key") keyIsPrimary = sqlite3_column_int(st.s, 1) == 1;
            if (n == "key" || n == "kind" || n == "ival" || n == "sval") ++columns;
            else unknownColumn = true;
        }
        if (rc != SQLITE_DONE) return fail(rc);
        if (columns != 4 || unknownColumn || !keyIsPrimary) {
            reason = "wrong schema: the prefs table is not (key PRIMARY KEY, kind, ival, sval)";
            return OpenResult::Unreadable;
        }
    }
    Statement st;
    if ((rc = sqlite3_prepare_v2(db, "SELECT key, kind, ival, sval FROM prefs", -1, &st.s, nullptr)) != SQLITE_OK)
        return fail(rc);
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        std::string key;
        Entry e;
        if (!decodeRow(st.s, 0, key, e)) {
            // One odd row is not worth the player's whole store.
            Log::Warning("prefs: the store {} has an unreadable value for key {}; skipped it", inQuotes(path),
                         inQuotes(key));
            continue;
        }
        map.insert_or_assign(std::move(key), std::move(e));
    }
    if (rc != SQLITE_DONE) return fail(rc);
    return OpenResult::Ok;
}

// Loads the store without writing anything: first as a read-only connection (which reads
// a WAL left beside it), then as an unchanging file (a read-only folder where SQLite
// cannot make its WAL index). Leaves no connection open: this run keeps memory only.
bool Prefs::Impl::openReadOnly() {
    std::error_code ec;
    if (!fs::exists(path, ec)) return false;
    for (bool immutable : {false, true}) {
        std::string name = immutable ? fileUri(path) + "?immutable=1" : path;
        int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | (immutable ? SQLITE_OPEN_URI : 0);
        map.clear();
        bool needsTable = false;
        std::string reason;
        bool ok = sqlite3_open_v2(name.c_str(), &db, flags, nullptr) == SQLITE_OK &&
                  load(needsTable, reason) == OpenResult::Ok;
        closeDb();
        if (ok) return true;
    }
    map.clear();
    return false;
}

// Reads what still reads of the damaged store at `path`, through a read-only connection
// that changes nothing in it. A file cut short inside a page is read from a copy cut at
// its last whole page: SQLite would read the missing end of that page as zeros, and rows
// there as values that were never written.
void Prefs::Impl::salvage(Salvaged& out) const {
    std::error_code ec;
    std::string from = path;
    const std::string copy = path + ".salvage-read";
    const uint64_t size = fs::file_size(path, ec);
    if (ec) return;
    unsigned char header[18] = {};
    {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return;
        const size_t got = std::fread(header, 1, sizeof header, f);
        std::fclose(f);
        if (got != sizeof header) return;
    }
    uint64_t pageSize = uint64_t(header[16]) << 8 | header[17];
    if (pageSize == 1) pageSize = 65536;
    if (pageSize >= 512 && size % pageSize != 0) {
        for (const char* s : {"", "-wal", "-shm"}) fs::remove(copy + s, ec);
        fs::copy_file(path, copy, ec);
        if (!ec) fs::resize_file(copy, size - size % pageSize, ec);
        if (!ec && fs::exists(path + "-wal")) fs::copy_file(path + "-wal", copy + "-wal", ec);
        if (ec) return;
        from = copy;
    }
    sqlite3* reader = nullptr;
    if (sqlite3_open_v2(from.c_str(), &reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK)
        salvageFrom(reader, out);
    sqlite3_close_v2(reader);
    if (from == copy)
        for (const char* s : {"", "-wal", "-shm"}) fs::remove(copy + s, ec);
}

// The rows: the table in rowid order, stepping over what does not read one rowid at a
// time, then the key index (key and rowid only), whose keys with no row read are the ones
// lost. Values are checked as a normal load checks them.
void Prefs::Impl::salvageFrom(sqlite3* db, Salvaged& out) {
    Statement range, point, index;
    if (sqlite3_prepare_v2(db, "SELECT rowid, key, kind, ival, sval FROM prefs WHERE rowid > ?1 ORDER BY rowid", -1,
                           &range.s, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT rowid, key, kind, ival, sval FROM prefs WHERE rowid = ?1", -1, &point.s,
                           nullptr) != SQLITE_OK)
        return;  // not our table, or no schema that reads
    out.table = true;
    // The rowids the key index knows, to look for rows past a page that does not read.
    std::vector<std::pair<std::string, int64_t>> indexed;
    if (sqlite3_prepare_v2(db, "SELECT key, rowid FROM prefs INDEXED BY sqlite_autoindex_prefs_1", -1, &index.s,
                           nullptr) == SQLITE_OK) {
        while (sqlite3_step(index.s) == SQLITE_ROW) {
            auto k = reinterpret_cast<const char*>(sqlite3_column_text(index.s, 0));
            indexed.emplace_back(std::string(k ? k : "", size_t(sqlite3_column_bytes(index.s, 0))),
                                 sqlite3_column_int64(index.s, 1));
        }
    }
    int64_t lastKnown = 0;
    for (auto& [k, rowid] : indexed) lastKnown = std::max(lastKnown, rowid);

    auto take = [&](sqlite3_stmt* st) {
        std::string key;
        Entry e;
        if (decodeRow(st, 1, key, e)) out.rows.insert_or_assign(std::move(key), std::move(e));
        return sqlite3_column_int64(st, 0);
    };
    int64_t last = 0;
    for (;;) {
        sqlite3_reset(range.s);
        sqlite3_bind_int64(range.s, 1, last);
        int rc;
        while ((rc = sqlite3_step(range.s)) == SQLITE_ROW) last = take(range.s);
        if (rc == SQLITE_DONE) break;
        // A page that does not read: find the next row past it.
        bool found = false;
        const int64_t until = std::max(last + kSalvageProbes, lastKnown);
        for (int64_t rowid = last + 1; rowid <= until && !found; ++rowid) {
            sqlite3_reset(point.s);
            sqlite3_bind_int64(point.s, 1, rowid);
            if (sqlite3_step(point.s) == SQLITE_ROW) {
                last = take(point.s);
                found = true;
            }
        }
        if (!found) break;
    }
    for (auto& [k, rowid] : indexed) out.lost += out.rows.count(k) == 0;
}

// Writes `rows` into a fresh store file (replacing any file of that name), durably.
bool Prefs::Impl::writeSalvage(const std::string& file, const Map& rows, std::string& error) const {
    std::error_code ec;
    for (const char* s : {"", "-journal", "-wal", "-shm"}) fs::remove(file + s, ec);
    sqlite3* out = nullptr;
    auto failed = [&] {
        error = out ? sqlite3_errmsg(out) : "out of memory";
        sqlite3_close_v2(out);  // closes once the statement below is finalized
        for (const char* s : {"", "-journal"}) fs::remove(file + s, ec);
        return false;
    };
    if (sqlite3_open_v2(file.c_str(), &out, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        return failed();
    const char* create =
        "BEGIN; CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, ival INTEGER, sval TEXT)";
    if (sqlite3_exec(out, create, nullptr, nullptr, nullptr) != SQLITE_OK) return failed();
    Statement ins;
    if (sqlite3_prepare_v2(out, "INSERT INTO prefs(key, kind, ival, sval) VALUES(?1, ?2, ?3, ?4)", -1, &ins.s,
                           nullptr) != SQLITE_OK)
        return failed();
    for (const auto& [key, e] : rows) {
        sqlite3_bind_text(ins.s, 1, key.data(), int(key.size()), SQLITE_STATIC);
        sqlite3_bind_int(ins.s, 2, int(e.kind));
        if (e.kind == Kind::Int) sqlite3_bind_int(ins.s, 3, e.ival);
        else sqlite3_bind_null(ins.s, 3);
        if (e.kind == Kind::Text) sqlite3_bind_text(ins.s, 4, e.text.data(), int(e.text.size()), SQLITE_STATIC);
        else sqlite3_bind_null(ins.s, 4);
        int rc = sqlite3_step(ins.s);
        sqlite3_reset(ins.s);
        if (rc != SQLITE_DONE) return failed();
    }
    sqlite3_finalize(ins.s);
    ins.s = nullptr;
    if (sqlite3_exec(out, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return failed();
    if (sqlite3_close(out) != SQLITE_OK) return failed();
    return true;
}

// Renames the store and its companions to "<path>.bad-<n>[-wal|-shm|-journal]".
bool Prefs::Impl::moveAside(std::string& bad, std::string& error) const {
    static constexpr const char* suffixes[] = {"", "-wal", "-shm", "-journal"};
    std::error_code ec;
    for (int n = 1;; ++n) {
        bad = fmt::format("{}.bad-{}", path, n);
        bool taken = false;
        for (const char* s : suffixes) taken = taken || fs::exists(bad + s, ec) || fs::is_symlink(bad + s, ec);
        if (!taken) break;
    }
    fs::rename(path, bad, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    for (const char* s : {"-wal", "-shm", "-journal"}) {
        std::string from = path + s;
        if (!fs::exists(from, ec)) continue;
        fs::rename(from, bad + s, ec);
        // A log left beside the new store would be replayed into it.
        if (ec) fs::remove(from, ec);
    }
    return true;
}

// ---- 3. The writer thread -------------------------------------------------------

void Prefs::Impl::writerLoop() {
    std::unique_lock lock(mutex);
    for (;;) {
        workCv.wait(lock, [this] { return pending || stop; });
        if (pending) {
            pending = false;
            lock.unlock();
            const auto t0 = std::chrono::steady_clock::now();
            std::string error;
            bool ok = writeBatch(error);
            if (ok) {
                if (failureLogged) Log::Info("prefs: the store {} is written again", inQuotes(path));
                durable.store(batch.throughCommit, std::memory_order_release);
            } else {
                if (!failureLogged)
                    Log::Error("prefs: cannot write the store {} ({}); will try again at the next commit",
                               inQuotes(path), error);
                failedBatches.fetch_add(1, std::memory_order_relaxed);
                // Mostly a full device: fold the log into the main file and cut it to
                // nothing, so the retry at the next commit finds the room it had.
                checkpoint(SQLITE_CHECKPOINT_TRUNCATE);
                writeFailed.store(true, std::memory_order_relaxed);
            }
            failureLogged = !ok;
            raiseTo(longestBatchNs, nanosSince(t0));
            lock.lock();
            done.fetch_add(1, std::memory_order_release);
            doneCv.notify_all();
            if (walPages >= kCheckpointPages) {
                // The frame never waits for this: changes made meanwhile wait in memory
                // and go in the next batch.
                lock.unlock();
                checkpoint(SQLITE_CHECKPOINT_PASSIVE);
                lock.lock();
            }
            continue;
        }
        if (stop) return;
    }
}

// Writer thread only.
void Prefs::Impl::checkpoint(int mode) {
    const auto t0 = std::chrono::steady_clock::now();
    sqlite3_wal_checkpoint_v2(db, nullptr, mode, nullptr, nullptr);
    walPages = 0;
    checkpoints.fetch_add(1, std::memory_order_relaxed);
    raiseTo(longestCheckpointNs, nanosSince(t0));
}

bool Prefs::Impl::step(sqlite3_stmt* s, std::string& error) {
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    error = sqlite3_errstr(rc);
    if (const char* msg = sqlite3_errmsg(db); msg && error != msg) error = fmt::format("{}: {}", error, msg);
    return false;
}

// One transaction per batch: all of it, or none of it.
bool Prefs::Impl::writeBatch(std::string& error) {
    if (!step(beginStmt, error)) return false;
    bool ok = !batch.clearAll || step(clearStmt, error);
    for (size_t i = 0; ok && i < batch.count; ++i) {
        const Record& r = batch.records[i];
        sqlite3_stmt* s = r.kind == Kind::None ? deleteStmt : upsertStmt;
        sqlite3_bind_text(s, 1, r.key.data(), int(r.key.size()), SQLITE_STATIC);
        if (r.kind == Kind::Int) {
            sqlite3_bind_int(s, 2, int(Kind::Int));
            sqlite3_bind_int(s, 3, r.ival);
            sqlite3_bind_null(s, 4);
        } else if (r.kind == Kind::Text) {
            sqlite3_bind_int(s, 2, int(Kind::Text));
            sqlite3_bind_null(s, 3);
            sqlite3_bind_text(s, 4, r.text.data(), int(r.text.size()), SQLITE_STATIC);
        }
        ok = step(s, error);
    }
    if (ok && step(commitStmt, error)) return true;
    std::string ignored;
    if (!sqlite3_get_autocommit(db)) step(rollbackStmt, ignored);
    return false;
}

// ---- 4. Commit and the public calls ------------------------------------------------

void Prefs::Impl::waitIdle() {
    if (done.load(std::memory_order_acquire) == handed) return;
    std::unique_lock lock(mutex);
    doneCv.wait(lock, [this] { return done.load(std::memory_order_acquire) == handed; });
}

void Prefs::Impl::handOver(bool wait) {
    ++commits;
    if (inFlight()) {
        if (!wait) {
            // The writer is still on the last batch (a checkpoint's fsync, a slow device):
            // this frame's changes stay on the dirty list and go with the next frame's.
            ++deferred;
            return;
        }
        waitIdle();
    }
    // The previous batch is durable (or failed), and the batch buffer is ours again.
    if (writeFailed.exchange(false, std::memory_order_relaxed)) {
        // A batch was lost: memory is the truth, so write all of it again.
        clearAll = true;
        for (Node& n : map) queue(n);
    }
    if (!isDirty()) return;
    batch.clearAll = clearAll;
    batch.throughCommit = commits;
    batch.count = 0;
    bool tombstones = false;
    for (Node* n : dirtyList) {
        Entry& e = n->second;
        e.queued = false;
        if (e.kind == Kind::None) tombstones = true;
        if (!db) continue;  // in-memory store: nothing to write
        if (batch.count == batch.records.size()) batch.records.emplace_back();
        Record& r = batch.records[batch.count++];
        r.key.assign(n->first);
        r.kind = e.kind;
        r.ival = e.ival;
        if (e.kind == Kind::Text) r.text.assign(e.text);
    }
    if (tombstones) {
        for (Node* n : dirtyList)
            if (n->second.kind == Kind::None) map.erase(map.find(n->first));
    }
    dirtyList.clear();
    clearAll = false;
    if (!db) return;
    {
        std::lock_guard lock(mutex);
        pending = true;
    }
    ++handed;
    workCv.notify_one();
}

Prefs::Prefs(const std::string& folder) : impl_(std::make_unique<Impl>()) {
    impl_->dirtyList.reserve(64);
    // Batch slots with room for the game's key names and texts: frames whose changes wait for the
    // next batch make batches of changing sizes, and filling them should not allocate.
    impl_->batch.records.resize(64);
    for (Record& r : impl_->batch.records) {
        r.key.reserve(48);
        r.text.reserve(64);
    }
    impl_->open(folder);
}

Prefs::~Prefs() {
    Impl& I = *impl_;
    if (I.writer.joinable()) {
        CommitNow();
        {
            std::lock_guard lock(I.mutex);
            I.stop = true;
        }
        I.workCv.notify_one();
        I.writer.join();
    }
    I.closeDb();
}

int32_t Prefs::GetInt(std::string_view key) const {
    const Entry* e = impl_->find(key);
    if (e && e->kind == Kind::Text && !e->kindWarned) {
        e->kindWarned = true;
        Log::Warning("prefs: {} holds a text where an integer is read; it reads as 0", inQuotes(key));
    }
    return e && e->kind == Kind::Int ? e->ival : 0;
}

std::string Prefs::GetString(std::string_view key) const {
    const Entry* e = impl_->find(key);
    if (e && e->kind == Kind::Int && !e->kindWarned) {
        e->kindWarned = true;
        Log::Warning("prefs: {} holds an integer where a text is read; it reads as \"\"", inQuotes(key));
    }
    return e && e->kind == Kind::Text ? e->text : std::string();
}

bool Prefs::HasKey(std::string_view key) const {
    const Entry* e = impl_->find(key);
    return e && e->kind != Kind::None;
}

void Prefs::SetInt(std::string_view key, int32_t value) {
    Impl& I = *impl_;
    auto it = I.map.find(key);
    if (it == I.map.end()) {
        it = I.map.emplace(std::string(key), Entry{}).first;
    } else if (it->second.kind == Kind::Int && it->second.ival == value) {
        return;
    }
    Entry& e = it->second;
    e.kind = Kind::Int;
    e.ival = value;
    e.text.clear();
    I.queue(*it);
}

void Prefs::SetString(std::string_view key, std::string_view value) {
    Impl& I = *impl_;
    auto it = I.map.find(key);
    if (it == I.map.end()) {
        it = I.map.emplace(std::string(key), Entry{}).first;
    } else if (it->second.kind == Kind::Text && it->second.text == value) {
        return;
    }
    Entry& e = it->second;
    e.kind = Kind::Text;
    e.ival = 0;
    e.text.assign(value);
    I.queue(*it);
}

void Prefs::DeleteKey(std::string_view key) {
    Impl& I = *impl_;
    auto it = I.map.find(key);
    if (it == I.map.end() || it->second.kind == Kind::None) return;
    Entry& e = it->second;
    e.kind = Kind::None;  // a tombstone until the next commit carries it
    e.ival = 0;
    e.text.clear();
    I.queue(*it);
}

void Prefs::DeleteAll() {
    Impl& I = *impl_;
    I.map.clear();
    I.dirtyList.clear();
    I.clearAll = true;
}

void Prefs::Commit() { impl_->handOver(false); }

void Prefs::CommitNow() {
    impl_->handOver(true);
    impl_->waitIdle();
}

Prefs::Stats Prefs::stats() const {
    const Impl& I = *impl_;
    Stats st;
    st.commits = I.commits;
    st.durableCommits = I.durable.load(std::memory_order_acquire);
    st.deferredCommits = I.deferred;
    st.writing = I.inFlight();
    st.failedBatches = I.failedBatches.load(std::memory_order_relaxed);
    st.checkpoints = I.checkpoints.load(std::memory_order_relaxed);
    st.longestBatchSeconds = double(I.longestBatchNs.load(std::memory_order_relaxed)) * 1e-9;
    st.longestCheckpointSeconds = double(I.longestCheckpointNs.load(std::memory_order_relaxed)) * 1e-9;
    return st;
}

bool Prefs::dirty() const { return impl_->isDirty(); }

const std::string& Prefs::path() const { return impl_->path; }

void Prefs::forEachImpl(void* ctx,
                        void (*cb)(void*, const std::string&, const int32_t*, const std::string*)) const {
    std::vector<const Node*> nodes;
    nodes.reserve(impl_->map.size());
    for (const Node& n : impl_->map)
        if (n.second.kind != Kind::None) nodes.push_back(&n);
    std::sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) { return a->first < b->first; });
    for (const Node* n : nodes) {
        if (n->second.kind == Kind::Int) cb(ctx, n->first, &n->second.ival, nullptr);
        else cb(ctx, n->first, nullptr, &n->second.text);
    }
}

}  // namespace tc
