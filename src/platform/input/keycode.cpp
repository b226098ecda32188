/*
 * Expands the header's key lists into a name table, searched front to back in both directions, and
 * the keyboard-only any-key array.
 */
#include "platform/input/keycode.h"

namespace tc {

namespace {
struct NamedKey {
    std::string_view name;
    KeyCode key;
};
#define TC_KEY_NAMED(name, code) NamedKey{#name, KeyCode::name},
constexpr NamedKey kNamed[] = {TC_KEY_TABLE(TC_KEY_NAMED) TC_MOUSE_KEYS(TC_KEY_NAMED)};
#undef TC_KEY_NAMED
}  // namespace

#define TC_KEY_VALUE(name, code) KeyCode::name,
// A 135th entry would not compile; a missing one would, leaving a None (0) at the end.
const std::array<KeyCode, 134> kAllKeys = {TC_KEY_TABLE(TC_KEY_VALUE)};
#undef TC_KEY_VALUE

std::string_view KeyCodeName(KeyCode key) {
    for (const NamedKey& k : kNamed)
        if (k.key == key) return k.name;
    return {};
}

std::optional<KeyCode> KeyCodeFromName(std::string_view name) {
    for (const NamedKey& k : kNamed)
        if (k.name == name) return k.key;
    return std::nullopt;
}

}  // namespace tc
