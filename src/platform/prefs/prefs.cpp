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
    bool clearAll = false;      // DELETE every row before the records
    size_t count = 0;           // records[0, count) are this batch
    std::vector<Record> records;  // grows to the largest batch, then is reused
};

std::string inQuotes(std::string_view s) { return fmt::format("\"{}\"", s); }

// WAL size (pages) that makes the writer fold the WAL back into the main file; SQLite's
// own default for its automatic checkpoints.
constexpr int kCheckpointPages = 1000;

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
    bool moveAside(std::string& bad, std::string& error) const;
    void closeDb();
    std::string dbError() const { return db ? sqlite3_errmsg(db) : "out of memory"; }

    // -- writer ------------------------------------------------------------------
    void writerLoop();
    bool writeBatch(std::string& error);
    bool step(sqlite3_stmt* s, std::string& error);

    // -- commit ------------------------------------------------------------------
    void waitIdle();
    void handOver();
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
    std::string reason;
    OpenResult r = tryOpen(reason);
    if (r == OpenResult::Unreadable) {
        closeDb();
        map.clear();
        std::string bad, moveError;
        if (!moveAside(bad, moveError)) {
            Log::Error("prefs: cannot read the store {} ({}) and cannot move it aside ({}); "
                       "preferences will not be saved this run",
                       inQuotes(path), reason, moveError);
            return;
        }
        Log::Error("prefs: cannot read the store {} ({}); moved it to {} and started an empty store",
                   inQuotes(path), reason, inQuotes(bad));
        r = tryOpen(reason);
    }
    if (r != OpenResult::Ok) {
        closeDb();
        map.clear();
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

    // The store is good: from here on it is ours to write.
    {
        Statement st;
        if ((rc = sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &st.s, nullptr)) != SQLITE_OK) return fail(rc);
        if ((rc = sqlite3_step(st.s)) != SQLITE_ROW) return fail(rc);
        auto mode = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
        if (!mode || std::string_view(mode) != "wal")
            Log::Warning("prefs: the store {} runs in journal mode {}, not wal", inQuotes(path), mode ? mode : "?");
    }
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
        auto keyText = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
        std::string key(keyText ? keyText : "", size_t(sqlite3_column_bytes(st.s, 0)));
        int64_t kind = sqlite3_column_int64(st.s, 1);
        Entry e;
        if (kind == int64_t(Kind::Int) && sqlite3_column_type(st.s, 2) == SQLITE_INTEGER &&
            sqlite3_column_int64(st.s, 2) >= INT32_MIN && sqlite3_column_int64(st.s, 2) <= INT32_MAX) {
            e.kind = Kind::Int;
            e.ival = int32_t(sqlite3_column_int64(st.s, 2));
        } else if (kind == int64_t(Kind::Text) && sqlite3_column_type(st.s, 3) == SQLITE_TEXT) {
            e.kind = Kind::Text;
            auto text = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 3));
            e.text.assign(text ? text : "", size_t(sqlite3_column_bytes(st.s, 3)));
        } else {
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
            std::string error;
            bool ok = writeBatch(error);
            if (!ok && !failureLogged)
                Log::Error("prefs: cannot write the store {} ({}); will try again at the next commit", inQuotes(path),
                           error);
            failureLogged = !ok;
            if (!ok) writeFailed.store(true, std::memory_order_relaxed);
            lock.lock();
            done.fetch_add(1, std::memory_order_release);
            doneCv.notify_all();
            if (walPages >= kCheckpointPages) {
                // Frames go on meanwhile: the next batch is handed over without waiting,
                // only the one after it waits if this takes longer than a frame.
                lock.unlock();
                sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
                walPages = 0;
                lock.lock();
            }
            continue;
        }
        if (stop) return;
    }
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

void Prefs::Impl::handOver() {
    waitIdle();  // the previous batch is durable, and the batch buffer is ours again
    if (writeFailed.exchange(false, std::memory_order_relaxed)) {
        // A batch was lost: memory is the truth, so write all of it again.
        clearAll = true;
        for (Node& n : map) queue(n);
    }
    if (!isDirty()) return;
    batch.clearAll = clearAll;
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
    return e && e->kind == Kind::Int ? e->ival : 0;
}

std::string Prefs::GetString(std::string_view key) const {
    const Entry* e = impl_->find(key);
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

void Prefs::Commit() { impl_->handOver(); }

void Prefs::CommitNow() {
    impl_->handOver();
    impl_->waitIdle();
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
