// The JSON reader of scene data: a whole file read into one flat list of values, in
// the order they appear (a container is followed by its contents), with texts kept as
// views into the file and only texts with escapes decoded. It reads what scene files are
// written in: JSON with // and /* */ comments, containers nested at most a given depth,
// no key twice in one object. A refusal names the line and column where the text goes
// wrong ("line 2, column 10: broken JSON: ...").
//
// The document keeps views into the text it read: the text must outlive it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Small steps taken for every value the loader reads are kept inside the loops that take
// them (TC_JSON_INLINE); what runs only when a text is wrong is kept out of their way
// (TC_JSON_RARE).
#if defined(__GNUC__)
#define TC_JSON_INLINE inline __attribute__((always_inline))
#define TC_JSON_RARE __attribute__((cold, noinline))
#else
#define TC_JSON_INLINE inline
#define TC_JSON_RARE
#endif

namespace tc::scenejson {

enum class Type : uint8_t { Null, Bool, Number, String, Array, Object };
// How a number was written: a whole number without a sign (Unsigned), a whole number with
// one (Integer), or with a fraction or an exponent, or too large for 64 bits (Float).
enum class NumberKind : uint8_t { Unsigned, Integer, Float };

// A value-initialised Value (Value{}) is a null; the reader fills each one it appends.
struct Value {
    Type type;
    NumberKind kind;
    bool flag;             // a Bool's value; for a String: its text is decoded_[text.offset]
    uint32_t end;          // the index just past this value and everything inside it
    union {
        uint64_t u;
        int64_t i;
        double d;
        struct {
            uint32_t offset, length;
        } text;
        uint32_t count;    // an Array's items, an Object's keys
    };
};

// The document's values. It grows as a vector does; its append is small enough to stay
// inside the reader's loop, which takes it for every value of the text.
class ValueList {
public:
    size_t size() const { return size_; }
    const Value& operator[](size_t i) const { return data_[i]; }
    Value& operator[](size_t i) { return data_[i]; }
    const Value& back() const { return data_[size_ - 1]; }
    void clear() { size_ = 0; }
    void truncate(size_t n) { size_ = n < size_ ? n : size_; }
    void reserve(size_t n) {
        if (n > capacity_) move(n);
    }
    Value& append() {
        if (size_ == capacity_) move(capacity_ ? 2 * capacity_ : 64);
        Value& v = data_[size_++];
        v = Value{};
        return v;
    }

private:
    void move(size_t capacity);
    std::unique_ptr<Value[]> data_;
    size_t size_ = 0, capacity_ = 0;
};

class Document;

// A value of a document (cheap to copy; valid while the document lives).
class Node {
public:
    Node() = default;
    Node(const Document* doc, uint32_t index) : doc_(doc), index_(index) {}

    Type type() const;
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isNumber() const { return type() == Type::Number; }
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isObject() const { return type() == Type::Object; }
    bool isWholeNumber() const { return isNumber() && kind() != NumberKind::Float; }
    NumberKind kind() const;

    bool boolean() const;
    double number() const;   // any number, as a double
    uint64_t unsignedValue() const;
    int64_t integerValue() const;
    std::string_view text() const;
    size_t size() const;     // items of an array, keys of an object, 0 otherwise

    // An array's items, or an object's values, in file order.
    class Iterator {
    public:
        Iterator(const Document* doc, uint32_t index, uint32_t left, bool members)
            : doc_(doc), index_(index), left_(left), members_(members) {}
        bool operator!=(const Iterator& o) const { return left_ != o.left_; }
        Iterator& operator++();
        // For arrays the item; for objects use key() and value().
        Node operator*() const { return Node(doc_, index_); }
        TC_JSON_INLINE std::string_view key() const { return Node(doc_, index_).text(); }
        Node value() const { return Node(doc_, index_ + 1); }

    private:
        const Document* doc_;
        uint32_t index_, left_;
        bool members_;
    };
    struct Range {
        Iterator b, e;
        Iterator begin() const { return b; }
        Iterator end() const { return e; }
    };
    Range items() const;      // array items
    Range members() const;    // object members (key(), value())
    // An object's value for `key`, or a node whose valid() is false.
    Node find(std::string_view key) const;
    // The i-th item of an array (walks the list: for lists read once, use items()).
    Node at(size_t i) const;

    bool valid() const { return doc_ != nullptr; }
    uint32_t index() const { return index_; }
    const Document* document() const { return doc_; }

private:
    const Value& v() const;
    const Document* doc_ = nullptr;
    uint32_t index_ = 0;
};

struct Limits {
    int maxDepth = 128;                 // containers inside containers
    size_t maxBytes = size_t(16) << 20; // of the text
};

// A long list read piece by piece: each item of the root object's list `key` is handed
// to `take` as soon as it has been read, and dropped from the document after, so the
// document never holds more than one item of it, however long the file. In the document
// the list reads as empty.
// Items handed over before the text turns out broken were taken all the same.
struct ListReader {
    std::string_view key;
    std::function<void(Node item)> take;
};

class Document {
public:
    // Reads `text`; false with `error` ("line L, column C: ...") when it is not JSON
    // within the limits. The text must outlive the document.
    bool parse(std::string_view text, const Limits& limits, std::string& error, const ListReader* list = nullptr);

    Node root() const { return Node(this, 0); }
    const Value& value(uint32_t i) const { return values_[i]; }
    std::string_view textOf(const Value& v) const {
        if (v.flag) return decoded_[v.text.offset];
        return std::string_view(text_.data() + v.text.offset, v.text.length);
    }

private:
    friend class Parser;
    std::string_view text_;
    ValueList values_;
    std::deque<std::string> decoded_;  // texts that had escapes, decoded (by index: they never move)
};

// ---- inline -------------------------------------------------------------------------

inline const Value& Node::v() const { return doc_->value(index_); }
inline Type Node::type() const { return v().type; }
inline NumberKind Node::kind() const { return v().kind; }
inline bool Node::boolean() const { return v().flag; }
inline double Node::number() const {
    const Value& x = v();
    return x.kind == NumberKind::Float ? x.d : x.kind == NumberKind::Integer ? double(x.i) : double(x.u);
}
inline uint64_t Node::unsignedValue() const { return v().u; }
inline int64_t Node::integerValue() const { return v().i; }
// Taken for every key the loader reads: kept inside the loops that take it.
TC_JSON_INLINE std::string_view Node::text() const { return doc_->textOf(v()); }
inline size_t Node::size() const {
    const Value& x = v();
    return x.type == Type::Array || x.type == Type::Object ? x.count : 0;
}
inline Node::Iterator& Node::Iterator::operator++() {
    // An object's member is its key then its value: step over both.
    index_ = doc_->value(members_ ? index_ + 1 : index_).end;
    --left_;
    return *this;
}
inline Node::Range Node::items() const {
    uint32_t n = isArray() ? v().count : 0;
    return Range{Iterator(doc_, index_ + 1, n, false), Iterator(doc_, 0, 0, false)};
}
inline Node::Range Node::members() const {
    uint32_t n = isObject() ? v().count : 0;
    return Range{Iterator(doc_, index_ + 1, n, true), Iterator(doc_, 0, 0, true)};
}

}  // namespace tc::scenejson
