// Scene files as JSON: broken texts are refused at the line and column where they go
// wrong, keys given twice and deep nesting are refused, numbers come out as the standard
// conversion gives them, and texts, comments and nesting read as JSON says.
#include "platform/scene/scene_data.h"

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

using nlohmann::json;
using tc::scenedata::ParseJson;

namespace {

// Folds both outcomes into one string: the word "read" for an accepted text, otherwise the
// parser's own message. One comparison then checks that a text was refused and why, and a broken
// text that slips through shows up as "read" against the expected message.
std::string refusal(const std::string& text) {
    json doc;
    std::string error;
    if (ParseJson(text, doc, error)) return "read";
    return error;
}

TEST(SceneJsonTest, BrokenTextsAreRefusedWhereTheyGoWrong) {
    struct Case {
        std::string text;
        std::string message;
    };
    // One bracket more than the 128 levels allowed. The refusal names column 129, the bracket that
    // goes too deep, and not the missing closing brackets at the end.
    const std::string deep(129, '[');
    std::string wide = "{";
    // The column expected for the repeated key follows from these lengths: 1 for the brace, 10
    // entries of 9 characters (k0 to k9) and 30 of 10 (k10 to k39) make 391, so the second "k7"
    // opens at column 392.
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
        {"[tru]", "line 1, column 5: broken JSON: syntax error while parsing value - invalid literal"},
        {"[1, @]", "line 1, column 5: broken JSON: syntax error while parsing value - invalid literal"},
        {"{\"a\": 1} 2", "line 1, column 10: broken JSON: syntax error while parsing value - unexpected number literal; expected end of input"},
        {"\n\n  \"abc", "line 3, column 7: broken JSON: syntax error while parsing value - invalid string: missing closing quote"},
        {"[\"a\nb\"]", "line 1, column 4: broken JSON: syntax error while parsing value - invalid string: control character U+000A (LF) must be escaped to \\u000A or \\n"},
        {"[\"ok\xff\"]", "line 1, column 5: broken JSON: syntax error while parsing value - invalid string: ill-formed UTF-8 byte"},
        {"[\"\xe2\x82\"]", "line 1, column 5: broken JSON: syntax error while parsing value - invalid string: ill-formed UTF-8 byte"},
        {"[\"\\q\"]", "line 1, column 4: broken JSON: syntax error while parsing value - invalid string: forbidden character after backslash"},
        {"[\"\\u12\"]", "line 1, column 7: broken JSON: syntax error while parsing value - invalid string: '\\u' must be followed by 4 hex digits"},
        {"[\"\\ud800x\"]", "line 1, column 9: broken JSON: syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
        {"[\"\\udc00\"]", "line 1, column 8: broken JSON: syntax error while parsing value - invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF"},
        {"[1] /x", "line 1, column 6: broken JSON: syntax error while parsing value - invalid comment; expecting '/' or '*' after '/'; expected end of input"},
        {"[1, /* open\n", "line 2, column 1: broken JSON: syntax error while parsing value - invalid comment; missing closing '*/'"},
        {"{\n  \"a\": 1,\n  \"a\": 2\n}", "line 3, column 3: the key \"a\" appears twice in one object"},
        {"{\"a\": 1, \"\\u0061\": 2}", "line 1, column 10: the key \"a\" appears twice in one object"},
        {wide, "line 1, column 392: the key \"k7\" appears twice in one object"},  // past the linear look
        {"[{\"a\": 1}, {\"a\": 2, \"b\": {\"a\": 3}, \"a\": 4}]", "line 1, column 36: the key \"a\" appears twice in one object"},
        {deep, "line 1, column 129: containers nest deeper than 128 levels"},
        // Numbers beyond a double are refused, never read as infinities; a long one is cut.
        {"[0, -1e400]", "line 1, column 5: broken JSON: number overflow parsing '-1e400'"},
        {"[1" + std::string(400, '0') + "]", "line 1, column 2: broken JSON: number overflow parsing '1" + std::string(79, '0') + "...'"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.text;

    // At the limit, and keys met again in other objects, are fine.
    EXPECT_EQ(refusal(std::string(128, '[') + std::string(128, ']')), "read");
    EXPECT_EQ(refusal("[{\"a\": 1}, {\"a\": 2, \"b\": {\"a\": 3}}]"), "read");
    // A text of blanks alone would also fail for want of a value. The size message, which has no
    // line or column, shows that the length is checked first.
    EXPECT_EQ(refusal(std::string(tc::scenedata::kMaxFileBytes + 1, ' ')), "is larger than 16777216 bytes");
}

// Every number reads as the standard conversion reads it (whole numbers as 64-bit
// whole numbers while they fit), whatever way it is written.
TEST(SceneJsonTest, NumbersReadAsTheStandardConversionReadsThem) {
    // The fixed seed makes repeated runs of one build try the same texts, so a failure can be
    // reproduced.
    std::mt19937_64 rng(11);
    // Values at the edges of conversion: 9007199254740993.0 is 2^53 + 1, halfway between two
    // doubles; 1e-400 underflows to zero; the largest double and the smallest normal and subnormal
    // ones follow. The two long whole numbers lie one step outside the unsigned and signed 64-bit
    // ranges.
    std::vector<std::string> texts = {"0", "-0", "-0.0", "0.1", "0.30000000000000004", "1.5", "123456789012345",
                                      "1234567890123456", "0.000001", "1e22", "1e23", "1E-7", "2.5e+3", "1e-400", "9007199254740993.0", "1.7976931348623157e308",
                                      "2.2250738585072014e-308", "4.9e-324", "18446744073709551616",
                                      "-9223372036854775809", "3.141592653589793238462643383279"};
    std::uniform_real_distribution<double> unit(-1, 1);
    char buf[64];
    for (int i = 0; i < 3000; ++i) {
        // The exponent runs from -20 to 19. The cast to int must come before the subtraction,
        // because rng() is unsigned and a remainder of 5 minus 20 would wrap to a huge number.
        double d = unit(rng) * std::pow(10.0, int(rng() % 40) - 20);
        // The five formats take turns, 600 texts each. "%.3f" turns tiny negative values into
        // "-0.000", which tries the sign of zero, while "%g" can print a whole number without a
        // point. The longest output, 19 digits before the point, fits the buffer easily.
        const char* formats[] = {"%.17g", "%.3f", "%.6e", "%g", "%.15g"};
        std::snprintf(buf, sizeof buf, formats[i % 5], d);
        texts.push_back(buf);
    }
    for (const std::string& t : texts) {
        json n;
        std::string error;
        ASSERT_TRUE(ParseJson(t, n, error)) << t << ": " << error;
        ASSERT_TRUE(n.is_number()) << t;
        const double want = std::strtod(t.c_str(), nullptr);
        const double got = n.get<double>();
        // Equality would accept 0.0 for -0.0, so floats are compared by their bytes. Whole numbers
        // need the looser test below: "-0" is read as the integer 0, while strtod gives -0.0.
        if (n.is_number_float())  // bit for bit, the sign of a zero too
            EXPECT_EQ(std::memcmp(&want, &got, sizeof got), 0) << t << ": " << got << " != " << want;
        else
            EXPECT_EQ(got, want) << t;
    }

    // The kind decides which of the two values is checked: u for unsigned numbers, i for signed
    // ones. The other is just 0 as filler.
    struct Whole {
        const char* text;
        json::value_t kind;
        uint64_t u;
        int64_t i;
    };
    // A minus sign makes the number signed, even for "-0"; without one it is unsigned, up to the
    // full 64 bits.
    const Whole wholes[] = {
        {"0", json::value_t::number_unsigned, 0, 0},
        {"42", json::value_t::number_unsigned, 42, 0},
        {"18446744073709551615", json::value_t::number_unsigned, UINT64_MAX, 0},
        {"-1", json::value_t::number_integer, 0, -1},
        {"-0", json::value_t::number_integer, 0, 0},
        {"-9223372036854775808", json::value_t::number_integer, 0, INT64_MIN},
    };
    for (const Whole& w : wholes) {
        json n;
        std::string error;
        ASSERT_TRUE(ParseJson(w.text, n, error)) << w.text;
        EXPECT_EQ(n.type(), w.kind) << w.text;
        // The value is fetched in the type of its kind, since 18446744073709551615 does not fit a
        // signed 64-bit number.
        if (w.kind == json::value_t::number_unsigned) EXPECT_EQ(n.get<uint64_t>(), w.u) << w.text;
        else EXPECT_EQ(n.get<int64_t>(), w.i) << w.text;
    }
    // A point or an exponent makes a float even of a whole value, and a whole number beyond 64
    // bits becomes a float instead of being refused.
    for (const char* t : {"1.0", "1e2", "18446744073709551616", "-9223372036854775809"}) {
        json n;
        std::string error;
        ASSERT_TRUE(ParseJson(t, n, error));
        EXPECT_TRUE(n.is_number_float()) << t;
    }
}

TEST(SceneJsonTest, TextsCommentsAndContainersReadAsJson) {
    // The text opens with a UTF-8 byte order mark and ends inside a line comment with no newline
    // after it; both must be accepted. The keys "a", "ab", "ba" and the empty one are close to
    // each other but distinct, so none may count as a repeat.
    const std::string text = "\xEF\xBB\xBF// a scene\n"
                             "{\"name\": \"Caf\\u00e9 \\ud83d\\ude00\\n\\t\\\"q\\\" \\/ \\\\\", /* between */ \"list\": [1, -2.5, true, false, null, [], {}],\n"
                             " \"deep\": {\"a\": [{\"b\": \"\xc3\xa9t\xc3\xa9\"}], \"ab\": 1, \"ba\": 2, \"\": 3}, \"long\": \"a text longer than sixteen bytes, no escapes\"}\n"
                             "// the end";
    json root;
    std::string error;
    ASSERT_TRUE(ParseJson(text, root, error)) << error;
    EXPECT_EQ(root["name"], "Caf\xc3\xa9 \xf0\x9f\x98\x80\n\t\"q\" / \\");
    EXPECT_EQ(root["list"].size(), 7u);
    EXPECT_TRUE(root["list"][4].is_null());
    // The library's own parser serves as a second opinion on the whole tree, including the parts
    // not checked one by one above.
    EXPECT_EQ(root, json::parse(text, nullptr, true, /*ignore_comments=*/true));

    // Many keys, none twice.
    json wide = json::object();
    for (int k = 0; k < 100; ++k) wide[fmt::format("k{}", k)] = k;
    // root still holds the earlier scene here, so the comparison below also shows that a
    // successful read replaces the old content instead of adding to it.
    ASSERT_TRUE(ParseJson(wide.dump(), root, error)) << error;
    EXPECT_EQ(root, wide);
}

}  // namespace
