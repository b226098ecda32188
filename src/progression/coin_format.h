// The two ways the game writes a coin balance.
//
// Grouped: the pattern "#,##0" with the culture's group separator ("12,345"); the culture
// is the invariant one unless the setting TOYCUBE_CULTURE names another ("de-DE" groups
// with "."). Suffixed: plain decimal and " C" ("120 C"). Depends on nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tc::game::coins {

// The group separator of a culture name ("" or unknown: the invariant ",").
std::string_view GroupSeparatorOf(std::string_view culture);
// The separator of the culture the game runs in (the setting, read once).
std::string_view GroupSeparator();

std::string Grouped(int32_t value, std::string_view separator = GroupSeparator());
std::string Suffixed(int32_t value);

// `balance` + `amount`, held at the 32-bit limits instead of wrapping to the other sign.
int32_t AddClamped(int32_t balance, int64_t amount);
// Adds `amount` (negative: takes it) to the balance stored under `key`; returns the new one.
int32_t AddToStored(std::string_view key, int64_t amount);

// The balance as stored now ("Coins"), in each format.
std::string StoredGrouped();
std::string StoredSuffixed();

}  // namespace tc::game::coins
