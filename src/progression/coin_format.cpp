/*
 * Formats coin amounts as text and changes the balance in the store. Grouped and Suffixed work on
 * a number passed in, while the Stored variants read PlayerPrefs on the call, so they show the
 * balance of that moment. The default separator is looked up from an environment variable once and
 * then kept. Additions to the store pass through AddClamped before they are written.
 */
#include "progression/coin_format.h"

#include "frame/keys.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

namespace tc::game::coins {

std::string_view GroupSeparatorOf(std::string_view culture) {
    // Language (and a few regions) to separator; the invariant culture and English use ",".
    static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
        {"de-CH", "\u2019"}, {"de", "."}, {"es", "."}, {"it", "."}, {"nl", "."}, {"pt", "."},
        {"da", "."}, {"id", "."}, {"tr", "."}, {"el", "."}, {"ro", "."}, {"vi", "."},
        {"fr", "\u202f"}, {"ru", "\u00a0"}, {"pl", "\u00a0"}, {"cs", "\u00a0"}, {"sv", "\u00a0"},
        {"nb", "\u00a0"}, {"fi", "\u00a0"}, {"uk", "\u00a0"}, {"hu", "\u00a0"}, {"sk", "\u00a0"},
    };
    for (auto& [name, sep] : kTable) {
        // An entry matches the whole name or its language part ("de" matches "de-AT").
        if (culture == name) return sep;
        // The size test comes first, so reading the character after the prefix stays in range.
        // That character must be a dash or underscore: "de_AT" matches "de", "den" does not.
        // Entries with a region, such as "de-CH", match only as a whole.
        if (culture.size() > name.size() && culture.substr(0, name.size()) == name &&
            (culture[name.size()] == '-' || culture[name.size()] == '_') && name.find('-') == std::string_view::npos)
            return sep;
    }
    return ",";
}

std::string_view GroupSeparator() {
    // Built on the first call and kept until the program ends, so the returned view stays valid;
    // later changes to the variable have no effect.
    static const std::string sep = [] {
        const char* c = std::getenv("TOYCUBE_CULTURE");
        return std::string(GroupSeparatorOf(c ? c : ""));
    }();
    return sep;
}

std::string Grouped(int32_t value, std::string_view separator) {
    // Work on the magnitude as 64-bit so the lowest 32-bit value has one too.
    int64_t v = value;
    bool negative = v < 0;
    std::string digits = std::to_string(negative ? -v : v);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // Counts the digits still to come: in "12345" three are left at i = 2, which gives
        // "12,345". Without i > 0, "123" would start with a separator.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

std::string Suffixed(int32_t value) { return std::to_string(value) + " C"; }

int32_t AddClamped(int32_t balance, int64_t amount) {
    // Adding in 64 bits leaves room to clamp: 2147483647 + 1 gives 2147483647.
    int64_t sum = int64_t(balance) + amount;
    return int32_t(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t AddToStored(std::string_view key, int64_t amount) {
    int32_t v = AddClamped(PlayerPrefs::GetInt(key), amount);
    PlayerPrefs::SetInt(key, v);
    return v;
}

std::string StoredGrouped() { return Grouped(PlayerPrefs::GetInt(keys::kCoins)); }
std::string StoredSuffixed() { return Suffixed(PlayerPrefs::GetInt(keys::kCoins)); }

}  // namespace tc::game::coins
