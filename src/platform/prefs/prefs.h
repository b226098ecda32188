// Preference store: a key to 32-bit integer or text map, held in memory and kept in
// SQLite (WAL journal, synchronous=NORMAL) at "<folder>/prefs.sqlite".
//
// Reads and writes touch memory only: a hash map looked up by string_view, no temporary
// strings. Setting the value a key already holds (same type, same value) is free: no dirty
// mark, no allocation. A set replaces value and type; a missing key, or a key of the other
// type, reads 0 or "" (and the log says so once per key).
//
// Commit() (called by the engine at the end of every frame) hands the entries changed
// since the last commit, with deletions and DeleteAll in order, to a writer thread, which
// writes them in one transaction, so the store is never half-written. Commit() never
// waits: while the previous batch is still being written (normally long done; a
// checkpoint's fsync can take longer than a frame), the changes stay in memory and go
// with the next frame's. A batch takes well under a frame, so a killed process loses at
// most the last frame's writes. CommitNow() hands everything over and waits until it is
// durable (quit, focus loss, scene load); the destructor does the same.
//
// The writer folds the WAL into the main file every 100 pages or so and keeps the WAL file
// under 512 KB. A write that fails (a full device) is rolled back, the WAL is checkpointed
// and cut to nothing to give back its room, and the next commit writes every key again
// from memory, which stays the truth: nothing is lost once there is room again.
//
// A store file that cannot be read (not a database, damaged, wrong schema) is moved aside
// as "<file>.bad-<n>" (n = first free number, with its -wal, -shm and -journal files).
// Every row that still reads is first written into a new store, which takes its place;
// otherwise an empty store does. An error line names both files and how many keys were
// kept and lost. A store that can be read but not written (a read-only data folder, a
// store another program holds) is loaded, and the log says once that changes will not be
// saved this run. One that cannot be opened at all (no folder) leaves an in-memory store.
//
// Threads: every call comes from the frame thread. The writer only ever sees its own copy
// of a batch. Depends on: SQLite, the log (platform/core/log.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace tc {

class Prefs {
public:
    // Opens (or creates) "<folder>/prefs.sqlite". Never fails: a broken store is moved
    // aside and an empty one takes its place.
    explicit Prefs(const std::string& folder);
    ~Prefs();  // commits synchronously and stops the writer
    Prefs(const Prefs&) = delete;
    Prefs& operator=(const Prefs&) = delete;

    int32_t GetInt(std::string_view key) const;          // missing or text: 0
    std::string GetString(std::string_view key) const;   // missing or integer: ""
    bool HasKey(std::string_view key) const;
    void SetInt(std::string_view key, int32_t value);     // replaces value and type
    void SetString(std::string_view key, std::string_view value);
    void DeleteKey(std::string_view key);
    void DeleteAll();

    // Every key, sorted by byte order, for reports: f(key, int32_t) or f(key, std::string).
    template <class F> void ForEach(F&& f) const;

    // End of frame: hand the changes to the writer, or, while it is still on the last
    // batch, leave them in memory for the next Commit. Never waits.
    void Commit();
    // Hand everything over and wait until it is durable.
    void CommitNow();
    // True when memory holds changes that have not been handed to the writer yet.
    bool dirty() const;
    // "<folder>/prefs.sqlite".
    const std::string& path() const;

    // How the writer keeps up, for tests and benchmarks.
    struct Stats {
        uint64_t commits = 0;          // Commit and CommitNow calls
        uint64_t durableCommits = 0;   // of those, the first n whose changes are all on disk
        uint64_t deferredCommits = 0;  // Commits that found a batch in flight and left their changes in memory
        bool writing = false;          // a batch is in flight now
        uint64_t failedBatches = 0;
        uint64_t checkpoints = 0;
        double longestBatchSeconds = 0;       // the writer's longest transaction
        double longestCheckpointSeconds = 0;  // and its longest checkpoint
    };
    Stats stats() const;

    struct Impl;
private:
    std::unique_ptr<Impl> impl_;
    void forEachImpl(void* ctx, void (*cb)(void*, const std::string&, const int32_t*, const std::string*)) const;
};

template <class F> void Prefs::ForEach(F&& f) const {
    using Fn = std::remove_reference_t<F>;  // F may be an lvalue (or const) reference
    void* ctx = const_cast<void*>(static_cast<const void*>(std::addressof(f)));
    forEachImpl(ctx, [](void* ctx, const std::string& k, const int32_t* i, const std::string* s) {
        auto& fn = *static_cast<Fn*>(ctx);
        if (i) fn(k, *i); else fn(k, *s);
    });
}

}  // namespace tc
