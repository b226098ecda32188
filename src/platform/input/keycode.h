// Key codes: every keyboard key the game can name, and the mouse buttons as keys.
//
// The keyboard codes are the 134 entries of the any-key table, in that table's order
// (which is also the order of this enumeration): the order matters to the any-key
// listener, which walks the table from the last entry to the first. Two codes carry a
// second name (LeftMeta = LeftCommand = 310, RightMeta = RightCommand = 309), so they
// stand in the table twice. The mouse buttons follow; they are not in the table.
// Names are looked up letter for letter by data files and scenarios. Depends on nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tc {

// ENTRY(name, code), in table order.
#define TC_KEY_TABLE(ENTRY)                                                                      \
    ENTRY(None, 0) ENTRY(Backspace, 8) ENTRY(Delete, 127) ENTRY(Tab, 9) ENTRY(Clear, 12)         \
    ENTRY(Return, 13) ENTRY(Pause, 19) ENTRY(Escape, 27) ENTRY(Space, 32) ENTRY(Keypad0, 256)    \
    ENTRY(Keypad1, 257) ENTRY(Keypad2, 258) ENTRY(Keypad3, 259) ENTRY(Keypad4, 260)              \
    ENTRY(Keypad5, 261) ENTRY(Keypad6, 262) ENTRY(Keypad7, 263) ENTRY(Keypad8, 264)              \
    ENTRY(Keypad9, 265) ENTRY(KeypadPeriod, 266) ENTRY(KeypadDivide, 267)                        \
    ENTRY(KeypadMultiply, 268) ENTRY(KeypadMinus, 269) ENTRY(KeypadPlus, 270)                    \
    ENTRY(KeypadEnter, 271) ENTRY(KeypadEquals, 272) ENTRY(UpArrow, 273) ENTRY(DownArrow, 274)   \
    ENTRY(RightArrow, 275) ENTRY(LeftArrow, 276) ENTRY(Insert, 277) ENTRY(Home, 278)             \
    ENTRY(End, 279) ENTRY(PageUp, 280) ENTRY(PageDown, 281) ENTRY(F1, 282) ENTRY(F2, 283)        \
    ENTRY(F3, 284) ENTRY(F4, 285) ENTRY(F5, 286) ENTRY(F6, 287) ENTRY(F7, 288) ENTRY(F8, 289)    \
    ENTRY(F9, 290) ENTRY(F10, 291) ENTRY(F11, 292) ENTRY(F12, 293) ENTRY(F13, 294)               \
    ENTRY(F14, 295) ENTRY(F15, 296) ENTRY(Alpha0, 48) ENTRY(Alpha1, 49) ENTRY(Alpha2, 50)        \
    ENTRY(Alpha3, 51) ENTRY(Alpha4, 52) ENTRY(Alpha5, 53) ENTRY(Alpha6, 54) ENTRY(Alpha7, 55)    \
    ENTRY(Alpha8, 56) ENTRY(Alpha9, 57) ENTRY(Exclaim, 33) ENTRY(DoubleQuote, 34)                \
    ENTRY(Hash, 35) ENTRY(Dollar, 36) ENTRY(Ampersand, 38) ENTRY(Quote, 39) ENTRY(LeftParen, 40) \
    ENTRY(RightParen, 41) ENTRY(Asterisk, 42) ENTRY(Plus, 43) ENTRY(Comma, 44) ENTRY(Minus, 45)  \
    ENTRY(Period, 46) ENTRY(Slash, 47) ENTRY(Colon, 58) ENTRY(Semicolon, 59) ENTRY(Less, 60)     \
    ENTRY(Equals, 61) ENTRY(Greater, 62) ENTRY(Question, 63) ENTRY(At, 64)                       \
    ENTRY(LeftBracket, 91) ENTRY(Backslash, 92) ENTRY(RightBracket, 93) ENTRY(Caret, 94)         \
    ENTRY(Underscore, 95) ENTRY(BackQuote, 96) ENTRY(A, 97) ENTRY(B, 98) ENTRY(C, 99)            \
    ENTRY(D, 100) ENTRY(E, 101) ENTRY(F, 102) ENTRY(G, 103) ENTRY(H, 104) ENTRY(I, 105)          \
    ENTRY(J, 106) ENTRY(K, 107) ENTRY(L, 108) ENTRY(M, 109) ENTRY(N, 110) ENTRY(O, 111)          \
    ENTRY(P, 112) ENTRY(Q, 113) ENTRY(R, 114) ENTRY(S, 115) ENTRY(T, 116) ENTRY(U, 117)          \
    ENTRY(V, 118) ENTRY(W, 119) ENTRY(X, 120) ENTRY(Y, 121) ENTRY(Z, 122) ENTRY(Numlock, 300)    \
    ENTRY(CapsLock, 301) ENTRY(ScrollLock, 302) ENTRY(RightShift, 303) ENTRY(LeftShift, 304)     \
    ENTRY(RightControl, 305) ENTRY(LeftControl, 306) ENTRY(RightAlt, 307) ENTRY(LeftAlt, 308)    \
    ENTRY(LeftCommand, 310) ENTRY(LeftMeta, 310) ENTRY(LeftWindows, 311)                         \
    ENTRY(RightCommand, 309) ENTRY(RightMeta, 309) ENTRY(RightWindows, 312) ENTRY(AltGr, 313)    \
    ENTRY(Help, 315) ENTRY(Print, 316) ENTRY(SysReq, 317) ENTRY(Break, 318) ENTRY(Menu, 319)

#define TC_MOUSE_KEYS(ENTRY)                                                    \
    ENTRY(Mouse0, 323) ENTRY(Mouse1, 324) ENTRY(Mouse2, 325) ENTRY(Mouse3, 326) \
    ENTRY(Mouse4, 327) ENTRY(Mouse5, 328) ENTRY(Mouse6, 329)

enum class KeyCode : int32_t {
#define TC_KEY_ENUM(name, code) name = code,
    TC_KEY_TABLE(TC_KEY_ENUM) TC_MOUSE_KEYS(TC_KEY_ENUM)
#undef TC_KEY_ENUM
};

inline constexpr int kKeyCodeSlots = 330;  // every code is below this
inline constexpr int kMouseButtons = 7;     // Mouse0 .. Mouse6

// The any-key table: the 134 keyboard entries in table order (310 and 309 twice each).
extern const std::array<KeyCode, 134> kAllKeys;

// The key's name ("Space", "A", "Alpha1", "LeftCommand"; the first name of a code that
// has two), or "" for a number that is no key.
std::string_view KeyCodeName(KeyCode key);
// The key of that exact name (either name of a code with two), if there is one.
std::optional<KeyCode> KeyCodeFromName(std::string_view name);

// Mouse button 0..6 of a mouse key code, or -1.
inline int MouseButtonOf(KeyCode key) {
    int c = int(key);
    return c >= int(KeyCode::Mouse0) && c <= int(KeyCode::Mouse6) ? c - int(KeyCode::Mouse0) : -1;
}

}  // namespace tc
