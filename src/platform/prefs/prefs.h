// Preference store: a key to 32-bit integer or text map, held in memory and kept in
// SQLite (WAL journal) in the user data folder.
//
// Reads and writes touch memory only. Commit() (called by the engine at the end of every
// frame) hands the entries changed since the last commit to a writer thread, which
// writes them in one transaction; a crash therefore never loses a write older than one
// frame and never corrupts the store. Setting the value a key already holds is free.
// CommitNow() writes synchronously (quit, focus loss, scene load).
// A store file that cannot be opened or read is moved aside ("<file>.bad-<n>") and
// replaced by an empty store; the log says so with an error line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

    // Every key, sorted, for reports: value is int32_t or std::string.
    template <class F> void ForEach(F&& f) const;

    void Commit();     // end of frame: hand changes to the writer (non-blocking)
    void CommitNow();  // write everything pending and wait until it is durable
    bool dirty() const;
    const std::string& path() const;

    struct Impl;
private:
    std::unique_ptr<Impl> impl_;
    void forEachImpl(void* ctx, void (*cb)(void*, const std::string&, const int32_t*, const std::string*)) const;
};

template <class F> void Prefs::ForEach(F&& f) const {
    forEachImpl(&f, [](void* ctx, const std::string& k, const int32_t* i, const std::string* s) {
        auto& fn = *static_cast<F*>(ctx);
        if (i) fn(k, *i); else fn(k, *s);
    });
}

}  // namespace tc
