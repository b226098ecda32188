// The scene-data JSON reader: one pass over the text, values appended to a flat list.
#include "platform/scene/json_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tc::scenejson {

// Seldom taken (the list starts with room for most texts): kept out of the reader's loop.
TC_JSON_RARE void ValueList::move(size_t capacity) {
    std::unique_ptr<Value[]> bigger(new Value[capacity]);  // not initialised: append fills each
    if (size_) std::memcpy(bigger.get(), data_.get(), size_ * sizeof(Value));
    data_ = std::move(bigger);
    capacity_ = capacity;
}

Node Node::find(std::string_view key) const {
    for (auto it = members().begin(), e = members().end(); it != e; ++it)
        if (it.key() == key) return it.value();
    return Node();
}

Node Node::at(size_t i) const {
    for (Node item : items())
        if (i-- == 0) return item;
    return Node();
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Powers of ten a double holds exactly.
constexpr double kExact10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

// The reader keeps its place in the text in a local cursor that each step takes and
// hands back (null when the text is refused, with the reason kept): a cursor stored in
// the reader itself would go to memory and back between every two tokens.
class Parser {
public:
    Parser(Document& doc, std::string_view text, const Limits& limits, const ListReader* list)
        : doc_(doc), begin_(text.data()), end_(text.data() + text.size()), limits_(limits), list_(list) {}

    bool run(std::string& error) {
        doc_.values_.clear();
        doc_.decoded_.clear();
        // Room for the values of the text (of one item at a time when a list is handed over).
        doc_.values_.reserve(list_ ? 4096 : size_t(end_ - begin_) / 16 + 8);
        const char* p = begin_;
        // A byte-order mark at the start is not part of the text.
        if (end_ - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
        p = skip(p);
        if (p) p = document(p);
        if (p) p = skip(p);
        if (p && p != end_) p = unexpected(p, "value", "end of input");
        if (p) return true;
        error = fmt::format("line {}, column {}: {}", lineOf(errorAt_), columnOf(errorAt_), message_);
        doc_.values_.clear();
        doc_.decoded_.clear();
        return false;
    }

private:
    // ---- errors --------------------------------------------------------------------------

    TC_JSON_RARE const char* fail(const char* at, std::string message) {
        errorAt_ = at;
        message_ = std::move(message);
        return nullptr;
    }
    TC_JSON_RARE const char* broken(const char* at, std::string_view detail) {
        return fail(at, fmt::format("broken JSON: syntax error while parsing value - {}", detail));
    }
    // What stands at `at`, named as the reader's messages name it; null for no JSON token.
    const char* tokenName(const char* at) const {
        if (at == end_) return "end of input";
        auto starts = [&](const char* word) {
            size_t n = std::strlen(word);
            return size_t(end_ - at) >= n && std::memcmp(at, word, n) == 0;
        };
        switch (*at) {
            case '[': return "'['";
            case ']': return "']'";
            case '{': return "'{'";
            case '}': return "'}'";
            case ':': return "':'";
            case ',': return "','";
            case '"': return "string literal";
            case 't': return starts("true") ? "true literal" : nullptr;
            case 'f': return starts("false") ? "false literal" : nullptr;
            case 'n': return starts("null") ? "null literal" : nullptr;
            default: return *at == '-' || isDigit(*at) ? "number literal" : nullptr;
        }
    }
    TC_JSON_RARE const char* unexpected(const char* at, const char* context, const char* expected) {
        const char* name = tokenName(at);
        if (!name) return fail(at, fmt::format("broken JSON: syntax error while parsing {} - invalid literal", context));
        return fail(at, fmt::format("broken JSON: syntax error while parsing {} - unexpected {}; expected {}", context,
                                    name, expected));
    }
    TC_JSON_RARE const char* tooDeep(const char* at) {
        return fail(at, fmt::format("containers nest deeper than {} levels", limits_.maxDepth));
    }
    TC_JSON_RARE const char* twice(const char* at, std::string_view key) {
        return fail(at, fmt::format("the key \"{}\" appears twice in one object", key));
    }
    size_t lineOf(const char* at) const { return size_t(std::count(begin_, at, '\n')) + 1; }
    size_t columnOf(const char* at) const {
        const char* line = at;
        while (line > begin_ && line[-1] != '\n') --line;
        return size_t(at - line) + 1;
    }

    // ---- white space and comments -------------------------------------------------------

    // Past the white space and comments at p; null on a broken comment.
    TC_JSON_INLINE const char* skip(const char* p) {
        if (p < end_ && (unsigned char)*p > ' ' && *p != '/') return p;  // nothing to skip
        if (end_ - p >= 2 && *p == ' ' && (unsigned char)p[1] > ' ' && p[1] != '/') return p + 1;  // one space
        p = spaces(p);
        if (p == end_ || *p != '/') return p;
        return comments(p);
    }

#if defined(__SSE2__)
    // Bit i set when at[i] is white space.
    static uint32_t white(const char* at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i ws = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
        return uint32_t(_mm_movemask_epi8(ws));
    }
#endif

    // Past the white space at p, where an indented file starts a line. Lines at one depth
    // of a file start as far in as each other, so the white space is first taken to be
    // as long as it was last time at this place (`width`): when it is, the next token's
    // place is known before the bytes that confirm it are read, and reading runs on
    // while they are checked. Otherwise the width is measured and kept for next time.
    TC_JSON_INLINE const char* skipLine(const char* p, uint8_t& width) {
        if (p < end_ && (unsigned char)*p > ' ' && *p != '/') return p;  // nothing to skip
#if defined(__SSE2__)
        if (end_ - p >= 32) {
            // The guess first, against the usual line start: a line break, then spaces.
            const unsigned w = width;  // 0 to 31
            const __m128i lineStart = _mm_setr_epi8('\n', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ');
            const uint32_t usual =
                uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lineStart))) |
                uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), _mm_set1_epi8(' '))))
                    << 16;
            // (Before the first measure w is 0, and p[0], white space or '/', fails the test.)
            const uint32_t all = (1u << w) - 1;
            if ((usual & all) == all && (unsigned char)p[w] > ' ' && p[w] != '/') return p + w;
            const uint32_t white32 = white(p) | (white(p + 16) << 16);
            if (const uint32_t other = ~white32) {
                const unsigned n = unsigned(__builtin_ctz(other));
                width = uint8_t(n);
                if (p[n] != '/') return p + n;
            }
        }
#endif
        return skip(p);
    }

    TC_JSON_INLINE const char* spaces(const char* p) const {
        // Scene files are indented: a line break and a run of spaces, 32 bytes at a time
        // (an indented line rarely starts further in, so the loop seldom turns).
#if defined(__SSE2__)
        while (end_ - p >= 32) {
            const uint32_t other = ~(white(p) | (white(p + 16) << 16));
            if (other) return p + __builtin_ctz(other);
            p += 32;
        }
#endif
        while (p < end_ && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
        return p;
    }

    // Comments and the white space between them, p at a '/'.
    TC_JSON_RARE const char* comments(const char* p) {
        for (;;) {
            p = spaces(p);
            if (p == end_ || *p != '/') return p;
            const char* start = p;
            if (end_ - p >= 2 && p[1] == '/') {
                const void* nl = std::memchr(p + 2, '\n', size_t(end_ - p - 2));
                p = nl ? static_cast<const char*>(nl) + 1 : end_;
            } else if (end_ - p >= 2 && p[1] == '*') {
                const char* q = p + 2;
                for (;;) {
                    q = static_cast<const char*>(std::memchr(q, '*', size_t(end_ - q)));
                    if (!q || q + 1 >= end_) return broken(start, "invalid comment; missing closing '*/'");
                    if (q[1] == '/') break;
                    ++q;
                }
                p = q + 2;
            } else {
                return broken(start, "invalid comment; expecting '/' or '*' after '/'");
            }
        }
    }

    // ---- values ---------------------------------------------------------------------------

    TC_JSON_INLINE Value& push(Type type) {
        auto& values = doc_.values_;
        const uint32_t index = uint32_t(values.size());
        Value& v = values.append();
        v.type = type;
        v.end = index + 1;
        return v;
    }

    // An open container. Its place in the list is its depth; the white space widths
    // stay in the place when it closes, as the guess for the next container as deep.
    struct Open {
        uint32_t self, count;
        uint64_t keyMarks;  // a bit for each key of the object (keys that differ may share one)
        bool object;
        bool handed;  // the list_ list: its items go to list_->take
        uint8_t itemWidth, closeWidth;  // before its items, before its end (0: not met yet)
    };

    // The whole text's value, p at its first character. One loop with a list of the open
    // containers, not a call per container: scene files are deep and long.
    const char* document(const char* p) {
        std::vector<Open> open(64, Open{});
        Open* outermost = open.data();
        Open* top = nullptr;  // the innermost open container; null outside all of them
        for (;;) {
            // ---- a value starts at p ----
            if (p == end_) return unexpected(p, "value", "'[', '{', or a literal");
            switch (*p) {
                case '{':
                case '[': {
                    const bool isObject = *p == '{';
                    const size_t depth = top ? size_t(top - outermost) + 1 : 0;  // of this container's place
                    if (depth >= size_t(limits_.maxDepth)) return tooDeep(p);
                    if (depth == open.size()) {  // deeper than files usually go
                        open.resize(2 * open.size(), Open{});
                        outermost = open.data();
                        top = outermost + depth - 1;
                    }
                    Open& next = outermost[depth];
                    const uint32_t self = uint32_t(doc_.values_.size());
                    push(isObject ? Type::Object : Type::Array);
                    if (!(p = skipLine(p + 1, next.itemWidth))) return nullptr;
                    if (p < end_ && *p == (isObject ? '}' : ']')) {
                        ++p;  // empty: count 0, end just past it
                        break;
                    }
                    const bool handed =
                        !isObject && list_ && depth == 1 && outermost->object && textAt(self - 1) == list_->key;
                    next.self = self;
                    next.count = 0;
                    next.keyMarks = 0;
                    next.object = isObject;
                    next.handed = handed;
                    top = &next;
                    if (isObject && !(p = key(p, next, depth))) return nullptr;
                    continue;  // the first value
                }
                case '"':
                    if (!(p = string(p))) return nullptr;
                    break;
                case 't':
                    if (!(p = literal(p, "true", Type::Bool, true))) return nullptr;
                    break;
                case 'f':
                    if (!(p = literal(p, "false", Type::Bool, false))) return nullptr;
                    break;
                case 'n':
                    if (!(p = literal(p, "null", Type::Null, false))) return nullptr;
                    break;
                default:
                    if (*p != '-' && !isDigit(*p)) return unexpected(p, "value", "'[', '{', or a literal");
                    if (!(p = number(p))) return nullptr;
                    break;
            }
            // ---- a value ended: what follows it in the containers around it ----
            for (;;) {
                if (!top) return p;
                if (top->handed) {
                    list_->take(Node(&doc_, top->self + 1));
                    doc_.values_.truncate(top->self + 1);
                }
                ++top->count;
                // A comma straight after the value, or the container's end on a line of its own.
                if (!(p < end_ && *p == ',') && !(p = skipLine(p, top->closeWidth))) return nullptr;
                if (p < end_ && *p == ',') {
                    if (!(p = skipLine(p + 1, top->itemWidth))) return nullptr;
                    if (top->object && !(p = key(p, *top, size_t(top - outermost)))) return nullptr;
                    break;  // the next value
                }
                if (p < end_ && *p == (top->object ? '}' : ']')) {
                    ++p;
                    Value& v = doc_.values_[top->self];
                    v.count = top->handed ? 0 : top->count;
                    v.end = uint32_t(doc_.values_.size());
                    top = top == outermost ? nullptr : top - 1;
                    continue;  // the container was a value too
                }
                return top->object ? unexpected(p, "object", "'}'") : unexpected(p, "array", "']'");
            }
        }
    }

    // An object's key and its colon, p at the key; returns where its value starts.
    TC_JSON_INLINE const char* key(const char* p, Open& object, size_t depth) {
        if (p == end_ || *p != '"') return unexpected(p, "object key", "string literal");
        const char* keyAt = p;
        if (!(p = string(p))) return nullptr;
        const std::string_view key = doc_.textOf(doc_.values_.back());
        if (seen(object, key, depth)) return twice(keyAt, key);
        // As files are written: the colon, one space, the value.
        if (end_ - p >= 3 && p[0] == ':' && p[1] == ' ' && (unsigned char)p[2] > ' ' && p[2] != '/') return p + 2;
        if (!(p = skip(p))) return nullptr;
        if (p == end_ || *p != ':') return unexpected(p, "object separator", "':'");
        return skip(p + 1);
    }

    const char* literal(const char* p, const char* word, Type type, bool flag) {
        size_t n = std::strlen(word);
        if (size_t(end_ - p) < n || std::memcmp(p, word, n) != 0) return broken(p, "invalid literal");
        push(type).flag = flag;
        return p + n;
    }

    std::string_view textAt(uint32_t i) const { return doc_.textOf(doc_.values_[i]); }

    // A key's bit among 64, from its length and two of its bytes. A key's text is always
    // followed by a byte (its closing quote, or the end of a decoded text), so an empty
    // key has one to read too.
    static uint64_t keyMark(std::string_view key) {
        const unsigned char* d = reinterpret_cast<const unsigned char*>(key.data());
        return uint64_t(1) << ((key.size() * 7 + d[0] + d[key.size() >> 1]) & 63);
    }

    // Whether `object` (its `count` keys read so far) already has `key`. Objects of scene
    // data have a handful of keys: their keys are looked through only when one with the
    // key's mark was met. A large object keeps a set, so no text costs more than its size.
    TC_JSON_INLINE bool seen(Open& object, std::string_view key, size_t depth) {
        if (object.count >= kLinearKeys) return seenInBig(object, key, depth);
        const uint64_t mark = keyMark(key);
        const bool maybe = object.keyMarks & mark;
        object.keyMarks |= mark;
        return maybe && seenAmong(object, key);
    }
    // The object's keys are its first value and then the one after each member's value.
    TC_JSON_RARE bool seenAmong(const Open& object, std::string_view key) const {
        uint32_t at = object.self + 1;
        for (uint32_t k = 0; k < object.count; ++k, at = doc_.values_[at + 1].end)
            if (textAt(at) == key) return true;
        return false;
    }
    TC_JSON_RARE bool seenInBig(const Open& object, std::string_view key, size_t depth) {
        if (depth >= bigObjects_.size()) bigObjects_.resize(depth + 1);
        auto& set = bigObjects_[depth];
        if (object.count == kLinearKeys) {  // the object just grew past the marks
            set.clear();
            uint32_t at = object.self + 1;
            for (uint32_t k = 0; k < object.count; ++k, at = doc_.values_[at + 1].end) set.insert(textAt(at));
        }
        return !set.insert(key).second;
    }

    // The length of the UTF-8 sequence at q (1 to 4), or 0 when it is ill-formed.
    size_t utf8(const char* q) const {
        auto b = [&](size_t i) { return q + i < end_ ? (unsigned char)q[i] : 0u; };
        auto cont = [&](size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) { return b(i) >= lo && b(i) <= hi; };
        unsigned c = b(0);
        if (c < 0x80) return 1;
        if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
        if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
        if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
        if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
        if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
        if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
        if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
        return 0;
    }

    TC_JSON_RARE const char* badCharacter(const char* q) {
        unsigned char c = (unsigned char)*q;
        if (c < 0x20)
            return broken(q, fmt::format("invalid string: control character U+{:04X} must be escaped", unsigned(c)));
        return broken(q, "invalid string: ill-formed UTF-8 byte");
    }

    // A text starts at p (the quote). Texts without escapes stay views into the file.
    TC_JSON_INLINE const char* string(const char* p) {
        const char* start = p + 1;
        const char* q = start;
#if defined(__SSE2__)
        // 16 bytes at a time up to a quote, a backslash, a control character or a byte
        // of a multi-byte character (bytes from 0x80 compare below 0x20 as signed).
        while (end_ - q >= 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                           _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
            unsigned m = unsigned(_mm_movemask_epi8(special));
            if (m) {
                q += __builtin_ctz(m);
                break;
            }
            q += 16;
        }
#endif
        for (;;) {
            if (q == end_) return broken(start - 1, "invalid string: missing closing quote");
            unsigned char c = (unsigned char)*q;
            if (c == '"') break;
            if (c == '\\') return escaped(start, q);
            if (c < 0x20) return badCharacter(q);
            if (c < 0x80) {
                ++q;
                continue;
            }
            size_t n = utf8(q);
            if (!n) return badCharacter(q);
            q += n;
        }
        Value& v = push(Type::String);
        // Offset and length in one store: a key's text is read back whole right after, and
        // a read that spans two stores still under way waits for both to land.
        static_assert(std::endian::native == std::endian::little, "text.offset is the low half of u");
        v.u = uint64_t(uint32_t(start - begin_)) | uint64_t(uint32_t(q - start)) << 32;
        return q + 1;
    }

    static int hex(char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    }
    // Four hex digits after "\u" at q; -1 when they are not there.
    int code(const char* q) const {
        if (end_ - q < 6) return -1;
        int v = 0;
        for (int i = 2; i < 6; ++i) {
            int d = hex(q[i]);
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        return v;
    }

    // The rest of a text that has an escape at q: decoded into the document's store.
    TC_JSON_RARE const char* escaped(const char* start, const char* q) {
        std::string out(start, q);
        for (;;) {
            if (q == end_) return broken(start - 1, "invalid string: missing closing quote");
            unsigned char c = (unsigned char)*q;
            if (c == '"') break;
            if (c < 0x20) return badCharacter(q);
            if (c >= 0x80) {
                size_t n = utf8(q);
                if (!n) return badCharacter(q);
                out.append(q, n);
                q += n;
                continue;
            }
            if (c != '\\') {
                out.push_back(char(c));
                ++q;
                continue;
            }
            if (q + 1 == end_) return broken(start - 1, "invalid string: missing closing quote");
            switch (q[1]) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    int cp = code(q);
                    if (cp < 0) return broken(q, "invalid string: '\\u' must be followed by 4 hex digits");
                    if (cp >= 0xDC00 && cp <= 0xDFFF)
                        return broken(q, "invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        int low = end_ - q >= 12 && q[6] == '\\' && q[7] == 'u' ? code(q + 6) : -1;
                        if (low < 0xDC00 || low > 0xDFFF)
                            return broken(q, "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        q += 6;
                    }
                    appendUtf8(out, unsigned(cp));
                    q += 6;
                    continue;
                }
                default: return broken(q, "invalid string: forbidden character after backslash");
            }
            q += 2;
        }
        Value& v = push(Type::String);
        v.flag = true;
        v.text.offset = uint32_t(doc_.decoded_.size());
        v.text.length = uint32_t(out.size());
        doc_.decoded_.push_back(std::move(out));
        return q + 1;
    }

    static void appendUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }

    // Most numbers of scene data are short: whole, or with a few decimals. Those are
    // read in one pass here; the rest (and every broken number) by numberInFull.
    TC_JSON_INLINE const char* number(const char* p) {
        const char* q = p;
        const bool negative = *q == '-';
        if (negative) ++q;
        if (q == end_ || !isDigit(*q)) return numberInFull(p);
        uint64_t m = 0;
        int digits = 0, fraction = 0;
        bool dot = false;
        if (*q == '0') {
            ++q;
            digits = 1;
        } else {
            while (q < end_ && isDigit(*q) && digits < 16) m = m * 10 + uint64_t(*q++ - '0'), ++digits;
        }
        if (q < end_ && *q == '.') {
            dot = true;
            ++q;
            while (q < end_ && isDigit(*q) && digits < 16) m = m * 10 + uint64_t(*q++ - '0'), ++digits, ++fraction;
        }
        if (digits >= 16 || (dot && fraction == 0) ||
            (q < end_ && (isDigit(*q) || *q == 'e' || *q == 'E' || *q == '.')))
            return numberInFull(p);
        Value& v = push(Type::Number);
        if (!dot) {
            v.kind = negative ? NumberKind::Integer : NumberKind::Unsigned;
            if (negative) v.i = -int64_t(m);
            else v.u = m;
        } else {
            // Below 2^53 with at most 15 decimals: one exact division.
            double d = double(m) / kExact10[fraction];
            v.kind = NumberKind::Float;
            v.d = negative ? -d : d;
        }
        return q;
    }

    TC_JSON_RARE const char* numberInFull(const char* p) {
        const char* s = p;
        const char* q = p;
        const bool negative = *q == '-';
        if (negative) ++q;
        if (q == end_ || !isDigit(*q)) return broken(q, "invalid number; expected digit after '-'");
        const char* intStart = q;
        if (*q == '0') ++q;
        else
            while (q < end_ && isDigit(*q)) ++q;
        const char* intEnd = q;
        const char* fracStart = q;
        const char* fracEnd = q;
        bool whole = true;
        if (q < end_ && *q == '.') {
            ++q;
            if (q == end_ || !isDigit(*q)) return broken(q, "invalid number; expected digit after '.'");
            fracStart = q;
            while (q < end_ && isDigit(*q)) ++q;
            fracEnd = q;
            whole = false;
        }
        int exponent = 0;
        bool exponentFits = true;
        if (q < end_ && (*q == 'e' || *q == 'E')) {
            ++q;
            bool minus = false;
            if (q < end_ && (*q == '+' || *q == '-')) minus = *q++ == '-';
            if (q == end_ || !isDigit(*q)) return broken(q, "invalid number; expected digit after exponent sign");
            while (q < end_ && isDigit(*q)) {
                if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
                else exponentFits = false;
                ++q;
            }
            if (minus) exponent = -exponent;
            whole = false;
        }
        Value& v = push(Type::Number);
        if (whole) {
            // Whole numbers: unsigned without a sign, signed with one; beyond 64 bits a float.
            uint64_t u = 0;
            bool over = false;
            for (const char* c = intStart; c < intEnd; ++c) {
                uint64_t d = uint64_t(*c - '0');
                if (u > (UINT64_MAX - d) / 10) over = true;
                u = u * 10 + d;
            }
            if (!over && !negative) {
                v.kind = NumberKind::Unsigned;
                v.u = u;
                return q;
            }
            if (!over && u <= uint64_t(1) << 63) {
                v.kind = NumberKind::Integer;
                v.i = u == uint64_t(1) << 63 ? INT64_MIN : -int64_t(u);
                return q;
            }
        }
        v.kind = NumberKind::Float;
        // Short numbers: the digits and the power of ten are both exact doubles, so one
        // multiplication or division rounds as the full conversion would.
        uint64_t mantissa = 0;
        int significant = 0;
        auto take = [&](const char* from, const char* to) {
            for (const char* c = from; c < to; ++c) {
                mantissa = mantissa * 10 + uint64_t(*c - '0');
                if (mantissa) ++significant;
                if (significant > 18) return;
            }
        };
        take(intStart, intEnd);
        if (significant <= 18) take(fracStart, fracEnd);
        const int scale = exponent - int(fracEnd - fracStart);
        if (exponentFits && significant <= 18 && mantissa <= (uint64_t(1) << 53) && scale >= -22 && scale <= 22) {
            double d = double(mantissa);
            d = scale < 0 ? d / kExact10[-scale] : d * kExact10[scale];
            v.d = negative ? -d : d;
            return q;
        }
        double d = 0;
        auto [end, ec] = std::from_chars(s, q, d);
        if (ec != std::errc() || end != q) d = std::strtod(std::string(s, q).c_str(), nullptr);
        v.d = d;
        return q;
    }

    static constexpr size_t kLinearKeys = 32;

    Document& doc_;
    const char* begin_;
    const char* end_;
    Limits limits_;
    const ListReader* list_;
    const char* errorAt_ = nullptr;
    std::string message_;
    std::vector<std::unordered_set<std::string_view>> bigObjects_;  // by depth
};

bool Document::parse(std::string_view text, const Limits& limits, std::string& error, const ListReader* list) {
    text_ = text;
    if (text.size() > limits.maxBytes) {
        error = fmt::format("is larger than {} bytes", limits.maxBytes);
        values_.clear();
        return false;
    }
    Parser parser(*this, text, limits, list);
    return parser.run(error);
}

}  // namespace tc::scenejson
