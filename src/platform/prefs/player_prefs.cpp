/*
 * Static calls forwarded to one process-wide store pointer, with each call checking for null
 * first, so all of them work before a store is installed.
 */
#include "platform/prefs/player_prefs.h"

#include "platform/core/log.h"
#include "platform/prefs/prefs.h"

namespace tc {

namespace {
// Borrowed: nothing here deletes it, so the store must outlive its use here or be replaced through
// Install.
Prefs* g_store = nullptr;

Prefs* writable(std::string_view key) {
    if (!g_store) Log::Error("Preference \"{}\" was not written: no preference store is open.", key);
    return g_store;
}
}  // namespace

void PlayerPrefs::Install(Prefs* store) { g_store = store; }
Prefs* PlayerPrefs::store() { return g_store; }

int32_t PlayerPrefs::GetInt(std::string_view key, int32_t defaultValue) {
    // The default covers only an absent key or store: GetInt(key, 5) on a key holding text gives
    // 0, not 5.
    return g_store && g_store->HasKey(key) ? g_store->GetInt(key) : defaultValue;
}

std::string PlayerPrefs::GetString(std::string_view key, std::string_view defaultValue) {
    return g_store && g_store->HasKey(key) ? g_store->GetString(key) : std::string(defaultValue);
}

bool PlayerPrefs::HasKey(std::string_view key) { return g_store && g_store->HasKey(key); }

void PlayerPrefs::SetInt(std::string_view key, int32_t value) {
    if (Prefs* p = writable(key)) p->SetInt(key, value);
}

void PlayerPrefs::SetString(std::string_view key, std::string_view value) {
    if (Prefs* p = writable(key)) p->SetString(key, value);
}

void PlayerPrefs::DeleteKey(std::string_view key) {
    // Without a store there is nothing to delete, so unlike the setters this logs no error.
    if (g_store) g_store->DeleteKey(key);
}

void PlayerPrefs::DeleteAll() {
    if (g_store) g_store->DeleteAll();
}

void PlayerPrefs::Save() {
    if (g_store) g_store->Commit();
}

}  // namespace tc
