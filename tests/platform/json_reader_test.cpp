// The scene-data JSON reader: broken texts are refused at the line and column where they
// go wrong, numbers come out as the standard conversion gives them, and texts, comments
// and nesting read as JSON says.
#include "platform/scene/json_reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>

using namespace tc::scenejson;

namespace {

// Feeds texts to Document::parse and checks the result from several sides: the exact message for
// broken texts, numbers against strtod, whole documents against nlohmann JSON, and the items a
// ListReader is handed. This helper folds success and failure into one string, "read" or the
// error, so a single comparison covers both. For whole documents asJson() and numbersAsDoubles()
// bring the two readers' results to one shape, with each number a double, before they are
// compared. A Document reads its text in place, so the text has to stay alive as long as its nodes
// are used. The random texts come from fixed seeds, so a failure shows up again on the next run.
std::string refusal(const std::string& text) {
    Document doc;
    std::string error;
    if (doc.parse(text, Limits{}, error)) return "read";
    return error;
}

TEST(JsonReaderTest, BrokenTextsAreRefusedWhereTheyGoWrong) {
    // The text is a std::string because two of the cases are built at run time, and so that its
    // length is stored with it.
    struct Case {
        std::string text;
        const char* message;
    };
    // One bracket more than the 128 levels allowed, so the refusal falls on the last one, at
    // column 129.
    const std::string deep(129, '[');
    // Forty different keys and then k7 again. The brace takes 1 column, k0 to k9 take 9 each and
    // k10 to k39 take 10 each: 1 + 90 + 300 = 391, so the second k7 starts at column 392.
    std::string wide = "{";
    for (int i = 0; i < 40; ++i) wide += "\"k" + std::to_string(i) + "\": 0, ";
    wide += "\"k7\": 1}";
    const Case cases[] = {
        {"", "line 1, column 1: broken JSON: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        {"{\"a\": 1,}", "line 1, column 9: broken JSON: syntax error while parsing object key - unexpected '}'; expected string literal"},
        {"{\"a\" 1}", "line 1, column 6: broken JSON: syntax error while parsing object separator - unexpected number literal; expected ':'"},
        {"{\"a\": 1 \"b\": 2}", "line 1, column 9: broken JSON: syntax error while parsing object - unexpected string literal; expected '}'"},
        {"[1,\n  2", "line 2, column 4: broken JSON: syntax error while parsing array - unexpected end of input; expected ']'"},
        {"[01]", "line 1, column 3: broken JSON: syntax error while parsing array - unexpected number literal; expected ']'"},
        {"[1.]", "line 1, column 4: broken JSON: syntax error while parsing value - invalid number; expected digit after '.'"},
        {"[-x]", "line 1, column 3: broken JSON: syntax error while parsing value - invalid number; expected digit after '-'"},
        {"[1e+]", "line 1, column 5: broken JSON: syntax error while parsing value - invalid number; expected digit after exponent sign"},
        {"[tru]", "line 1, column 2: broken JSON: syntax error while parsing value - invalid literal"},
        {"[1, @]", "line 1, column 5: broken JSON: syntax error while parsing value - invalid literal"},
        {"{\"a\": 1} 2", "line 1, column 10: broken JSON: syntax error while parsing value - unexpected number literal; expected end of input"},
        {"\n\n  \"abc", "line 3, column 3: broken JSON: syntax error while parsing value - invalid string: missing closing quote"},
        {"[\"a\nb\"]", "line 1, column 4: broken JSON: syntax error while parsing value - invalid string: control character U+000A must be escaped"},
        {"[\"ok\xff\"]", "line 1, column 5: broken JSON: syntax error while parsing value - invalid string: ill-formed UTF-8 byte"},
        {"[\"\xe2\x82\"]", "line 1, column 3: broken JSON: syntax error while parsing value - invalid string: ill-formed UTF-8 byte"},
        {"[\"\\q\"]", "line 1, column 3: broken JSON: syntax error while parsing value - invalid string: forbidden character after backslash"},
        {"[\"\\u12\"]", "line 1, column 3: broken JSON: syntax error while parsing value - invalid string: '\\u' must be followed by 4 hex digits"},
        {"[\"\\ud800x\"]", "line 1, column 3: broken JSON: syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
        {"[\"\\udc00\"]", "line 1, column 3: broken JSON: syntax error while parsing value - invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF"},
        {"[1] /x", "line 1, column 5: broken JSON: syntax error while parsing value - invalid comment; expecting '/' or '*' after '/'"},
        {"[1, /* open\n", "line 1, column 5: broken JSON: syntax error while parsing value - invalid comment; missing closing '*/'"},
        {"{\n  \"a\": 1,\n  \"a\": 2\n}", "line 3, column 3: the key \"a\" appears twice in one object"},
        {"{\"a\": 1, \"\\u0061\": 2}", "line 1, column 10: the key \"a\" appears twice in one object"},
        {wide, "line 1, column 392: the key \"k7\" appears twice in one object"},  // past the linear look
        {"[{\"a\": 1}, {\"a\": 2, \"b\": {\"a\": 3}, \"a\": 4}]", "line 1, column 36: the key \"a\" appears twice in one object"},
        {deep, "line 1, column 129: containers nest deeper than 128 levels"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.text;

    // At the limit, and keys met again in other objects, are fine.
    EXPECT_EQ(refusal(std::string(128, '[') + std::string(128, ']')), "read");
    EXPECT_EQ(refusal("[{\"a\": 1}, {\"a\": 2, \"b\": {\"a\": 3}}]"), "read");
    Limits small;
    // The text below has 6 bytes. This refusal concerns the text as a whole, so its message has no
    // line or column.
    small.maxBytes = 4;
    Document doc;
    std::string error;
    EXPECT_FALSE(doc.parse("[1, 2]", small, error));
    EXPECT_EQ(error, "is larger than 4 bytes");
}

// Every number reads as the standard conversion reads it (whole numbers as 64-bit
// whole numbers while they fit), whatever way it is written.
TEST(JsonReaderTest, NumbersReadAsTheStandardConversionReadsThem) {
    std::mt19937_64 rng(11);
    // Picked for their edges: zeros with a sign, a value halfway between two doubles
    // (9007199254740993.0), the largest, the smallest normal and the smallest subnormal double,
    // exponents that overflow to infinity or underflow to zero, and whole numbers one past what 64
    // bits hold.
    std::vector<std::string> texts = {"0", "-0", "-0.0", "0.1", "0.30000000000000004", "1.5", "123456789012345",
                                      "1234567890123456", "0.000001", "1e22", "1e23", "1E-7", "2.5e+3", "1e400",
                                      "-1e400", "1e-400", "9007199254740993.0", "1.7976931348623157e308",
                                      "2.2250738585072014e-308", "4.9e-324", "18446744073709551616",
                                      "-9223372036854775809", "3.141592653589793238462643383279"};
    std::uniform_real_distribution<double> unit(-1, 1);
    char buf[64];
    for (int i = 0; i < 3000; ++i) {
        // Scales by a power of ten from -20 to 19, so both tiny and huge values turn up.
        double d = unit(rng) * std::pow(10.0, int(rng() % 40) - 20);
        // The five notations take turns. "%.3f" writes very small values as 0.000 or -0.000, and
        // at the top of the range it needs about 25 characters, which fit in buf.
        const char* formats[] = {"%.17g", "%.3f", "%.6e", "%g", "%.15g"};
        std::snprintf(buf, sizeof buf, formats[i % 5], d);
        texts.push_back(buf);
    }
    for (const std::string& t : texts) {
        Document doc;
        std::string error;
        ASSERT_TRUE(doc.parse(t, Limits{}, error)) << t << ": " << error;
        const Node n = doc.root();
        ASSERT_TRUE(n.isNumber()) << t;
        const double want = std::strtod(t.c_str(), nullptr);
        const double got = n.number();
        // Whole kinds are compared by value instead, because "-0" is read as the integer 0 while
        // strtod gives -0.0: equal numbers with different bits.
        if (n.kind() == NumberKind::Float)  // bit for bit, the sign of a zero too
            EXPECT_EQ(std::memcmp(&want, &got, sizeof got), 0) << t << ": " << got << " != " << want;
        else
            EXPECT_EQ(got, want) << t;
    }

    // Only the field that belongs to the kind is compared; the other one is just a filler 0.
    struct Whole {
        const char* text;
        NumberKind kind;
        uint64_t u;
        int64_t i;
    };
    // A minus sign alone decides for Integer, even in "-0"; without it a whole number is Unsigned.
    // The largest and smallest 64-bit values are still whole numbers.
    const Whole wholes[] = {
        {"0", NumberKind::Unsigned, 0, 0},
        {"42", NumberKind::Unsigned, 42, 0},
        {"18446744073709551615", NumberKind::Unsigned, UINT64_MAX, 0},
        {"-1", NumberKind::Integer, 0, -1},
        {"-0", NumberKind::Integer, 0, 0},
        {"-9223372036854775808", NumberKind::Integer, 0, INT64_MIN},
    };
    for (const Whole& w : wholes) {
        Document doc;
        std::string error;
        ASSERT_TRUE(doc.parse(w.text, Limits{}, error)) << w.text;
        EXPECT_EQ(doc.root().kind(), w.kind) << w.text;
        if (w.kind == NumberKind::Unsigned) EXPECT_EQ(doc.root().unsignedValue(), w.u) << w.text;
        else EXPECT_EQ(doc.root().integerValue(), w.i) << w.text;
    }
    // A fraction or an exponent makes a Float even when the value is whole, as in "1.0" and "1e2".
    // The other two lie one above UINT64_MAX and one below INT64_MIN, so they fall back to Float
    // and are not refused.
    for (const char* t : {"1.0", "1e2", "18446744073709551616", "-9223372036854775809"}) {
        Document doc;
        std::string error;
        ASSERT_TRUE(doc.parse(t, Limits{}, error));
        EXPECT_EQ(doc.root().kind(), NumberKind::Float) << t;
    }
}

// A value of the reader, as nlohmann JSON: the two readers must agree on every text.
nlohmann::json asJson(Node n) {
    switch (n.type()) {
        case Type::Null: return nullptr;
        case Type::Bool: return n.boolean();
        // Gives a double whatever the kind, so the side compared with it has to go through
        // numbersAsDoubles().
        case Type::Number: return n.number();
        case Type::String: return std::string(n.text());
        case Type::Array: {
            auto out = nlohmann::json::array();
            for (Node item : n.items()) out.push_back(asJson(item));
            return out;
        }
        case Type::Object: {
            // An nlohmann object sorts its keys, so comparing these results says nothing about the
            // order in the file; that is checked separately through members().
            auto out = nlohmann::json::object();
            for (auto it = n.members().begin(), e = n.members().end(); it != e; ++it)
                out[std::string(it.key())] = asJson(it.value());
            return out;
        }
    }
    return nullptr;
}

// Copies the value and then rewrites each number in the copy as a double, going down through
// arrays and objects. Texts, booleans and nulls come back unchanged.
nlohmann::json numbersAsDoubles(const nlohmann::json& j) {
    if (j.is_number()) return j.get<double>();
    if (j.is_array() || j.is_object()) {
        nlohmann::json out = j;
        for (auto it = out.begin(); it != out.end(); ++it) *it = numbersAsDoubles(*it);
        return out;
    }
    return j;
}

TEST(JsonReaderTest, TextsCommentsAndContainersReadAsJson) {
    // One text with a byte order mark, comments before, between and after the values, escapes, raw
    // UTF-8, an empty key, empty containers and a longer text without escapes.
    const std::string text = "\xEF\xBB\xBF// a scene\n"
                             "{\"name\": \"Caf\\u00e9 \\ud83d\\ude00\\n\\t\\\"q\\\" \\/ \\\\\", /* between */ \"list\": [1, -2.5, true, false, null, [], {}],\n"
                             " \"deep\": {\"a\": [{\"b\": \"\xc3\xa9t\xc3\xa9\"}], \"ab\": 1, \"ba\": 2, \"\": 3}, \"long\": \"a text longer than sixteen bytes, no escapes\"}\n"
                             "// the end";
    Document doc;
    std::string error;
    ASSERT_TRUE(doc.parse(text, Limits{}, error)) << error;
    const Node root = doc.root();
    EXPECT_EQ(root.find("name").text(), "Caf\xc3\xa9 \xf0\x9f\x98\x80\n\t\"q\" / \\");
    EXPECT_EQ(root.find("list").size(), 7u);
    EXPECT_TRUE(root.find("list").at(4).isNull());
    // Looking up a key that is not there gives a node that is not valid, which differs from a key
    // whose value is null.
    EXPECT_FALSE(root.find("missing").valid());
    std::vector<std::string> keys;
    for (auto it = root.members().begin(), e = root.members().end(); it != e; ++it) keys.emplace_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "list", "deep", "long"}));  // file order

    // nlohmann refuses comments unless its last argument is true. The null is the parser callback,
    // and the true after it makes errors throw.
    const auto expected = nlohmann::json::parse(text, nullptr, true, /*ignore_comments=*/true);
    EXPECT_EQ(asJson(root), numbersAsDoubles(expected));

    // Many keys, none twice: an object past the few keys looked through one by one.
    nlohmann::json wide = nlohmann::json::object();
    for (int k = 0; k < 100; ++k) wide[fmt::format("k{}", k)] = k;
    const std::string wideText = wide.dump();  // the document reads it in place
    // The same Document is parsed again; its root must now show the new text only.
    ASSERT_TRUE(doc.parse(wideText, Limits{}, error)) << error;
    EXPECT_EQ(asJson(doc.root()), numbersAsDoubles(wide));
}

// Indented texts with the indentation now and then off by some (wider, narrower, with a
// tab or a comment at the start of a line, past 32 bytes): the reader guesses each line's
// indentation from the one before at that depth, and every guess that misses must still
// read as JSON says.
TEST(JsonReaderTest, IrregularIndentationReadsAsJson) {
    std::mt19937 rng(5);
    const nlohmann::json value = nlohmann::json::parse(R"({"objects": [{"name": "A", "at": [1, 2.5, -3],
        "components": [{"Toy": {"speed": 1.5, "tint": [1, 0.5, 0, 1], "on": true, "none": null, "list": []}}],
        "children": [{"name": "B", "children": [{"name": "C", "at": [0, 0, 0]}]}]}, {"name": "D"}]})");
    // Writes the space before a value, a key or a closing bracket: mostly a line break with two
    // spaces per level, otherwise one of the odd forms.
    auto gap = [&](int depth, std::string& out) {
        const std::string indent(size_t(2 * depth), ' ');
        // Four of the ten outcomes, 6 to 9, give the regular indentation, so the reader meets
        // lines that follow the pattern as well as lines that break it.
        switch (rng() % 10) {
            // Anywhere from 0 to 44 spaces, whatever the depth.
            case 0: out.append("\n").append(rng() % 45, ' '); break;
            case 1: out.append("\n").append(indent).append("\t"); break;
            // The line break after the note is needed: without it the next value would become part
            // of the comment.
            case 2: out.append("\n").append(indent).append("// a note\n").append(indent); break;
            case 3: out.append("\n").append(indent).append("/* a note */ "); break;
            case 4: out.append(rng() % 3, ' '); break;
            case 5: out.append("\r\n").append(indent); break;
            default: out.append("\n").append(indent); break;
        }
    };
    // Mostly a colon and one space, as files are written; now and then not.
    auto colon = [&]() -> std::string {
        switch (rng() % 8) {
            case 0: return ":";
            case 1: return ":  ";
            case 2: return ": /* a note */ ";
            case 3: return " :\n ";
            case 4: return ": // a note\n";
            default: return ": ";
        }
    };
    // A std::function, because the lambda calls itself by name for nested values.
    std::function<void(const nlohmann::json&, int, std::string&)> write = [&](const nlohmann::json& j, int depth,
                                                                               std::string& out) {
        if (!j.is_object() && !j.is_array()) {
            out += j.dump();
            return;
        }
        out += j.is_object() ? "{" : "[";
        size_t i = 0;
        for (auto it = j.begin(); it != j.end(); ++it, ++i) {
            if (i) out += ',';
            gap(depth + 1, out);
            // Dumping the key as a JSON value adds its quotes and any escapes it needs.
            if (j.is_object()) out += nlohmann::json(it.key()).dump() + colon();
            write(*it, depth + 1, out);
        }
        // Here i is the number of items written, so an empty container closes at once, as [] or
        // {}.
        if (i) gap(depth, out);
        out += j.is_object() ? "}" : "]";
    };
    // The generator runs on from round to round, so each round lays the same value out
    // differently.
    for (int round = 0; round < 300; ++round) {
        std::string text;
        write(value, 0, text);
        Document doc;
        std::string error;
        ASSERT_TRUE(doc.parse(text, Limits{}, error)) << error << "\n" << text;
        ASSERT_EQ(asJson(doc.root()), numbersAsDoubles(value)) << text;
    }
}

// A long list handed over item by item: each item whole and in order, only the root
// object's list of that key, and the list left empty in the document.
TEST(JsonReaderTest, AListHandedOverGivesEachItemWholeAndInOrder) {
    const std::string text = R"({"before": [7], "objects": [{"name": "A", "objects": [1, 2]}, 3, [], "x", {"b": [{"c": null}]}],
                                 "after": {"objects": [4]}})";
    std::vector<nlohmann::json> taken;
    // Each item is copied out inside the callback, because the document keeps none of them and its
    // own list ends up empty.
    const ListReader list{"objects", [&](Node item) { taken.push_back(asJson(item)); }};
    Document doc;
    std::string error;
    ASSERT_TRUE(doc.parse(text, Limits{}, error, &list)) << error;
    const auto expected = nlohmann::json::parse(text);
    // Five items of the root's list. The "objects" inside the first item stays part of that item,
    // and the one under "after" is not handed over.
    ASSERT_EQ(taken.size(), 5u);
    for (size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i], numbersAsDoubles(expected["objects"][i])) << i;
    EXPECT_TRUE(doc.root().find("objects").isArray());
    EXPECT_EQ(doc.root().find("objects").size(), 0u);
    nlohmann::json rest = expected;
    // Apart from the emptied list the document must match the whole text, including what stands
    // before and after it.
    rest["objects"] = nlohmann::json::array();
    EXPECT_EQ(asJson(doc.root()), numbersAsDoubles(rest));

    // A root that is a list is not the list of any key.
    taken.clear();
    ASSERT_TRUE(doc.parse(R"([{"objects": [1]}])", Limits{}, error, &list));
    EXPECT_TRUE(taken.empty());
    // Items before a break were handed over; the text is refused as without a list.
    EXPECT_FALSE(doc.parse(R"({"objects": [1, 2, })", Limits{}, error, &list));
    // The 1 and the 2 were complete before the stray brace was met. A failed parse does not take
    // back items already handed over, so whoever acts on them has to allow for a later refusal.
    EXPECT_EQ(taken.size(), 2u);
    EXPECT_EQ(error, refusal(R"({"objects": [1, 2, })"));
}

}  // namespace
