// Preference store: a key to 32-bit integer or text map, held in memory and kept in
// SQLite (WAL journal, synchronous=NORMAL) at "<folder>/prefs.sqlite".
//
// Reads and writes touch memory only: a hash map looked up by string_view, no temporary
// strings. Setting the value a key already holds (same type, same value) is free: no dirty
// mark, no allocation. A set replaces value and type; a missing key, or a key of the other
// type, reads 0 or "".
//
// Commit() (called by the engine at the end of every frame) hands the entries changed
// since the last commit, with deletions and DeleteAll in order, to a writer thread, which
// writes them in one transaction. At most one batch is in flight: Commit() first waits
// for the previous frame's batch to be durable (normally long done, so it costs one atomic
// load), so once Commit() returns, every write older than one frame survives a killed
// process, and the store is never half-written. CommitNow() hands everything over and waits
// until it is durable (quit, focus loss, scene load); the destructor does the same.
//
// A store file that cannot be opened or read (not a database, damaged, wrong schema) is
// moved aside as "<file>.bad-<n>" (n = first free number, with its -wal, -shm and -journal
// files) and an empty store takes its place; an error line in the log names both files.
// A store that cannot be opened for any other reason (permissions, locked by another
// process, no folder) is left alone: the game runs with an in-memory store, and says so.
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

    // End of frame: hand the changes to the writer. Waits only while the previous
    // frame's batch is still being written.
    void Commit();
    // Hand everything over and wait until it is durable.
    void CommitNow();
    // True when memory holds changes that have not been handed to the writer yet.
    bool dirty() const;
    // "<folder>/prefs.sqlite".
    const std::string& path() const;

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
