/*
 * Pins the JSON writer's exact output and the parser's acceptance rules. Scalars have one text in
 * both layouts: doubles always keep a decimal point, non-finite values write null, and control
 * characters are escaped. Objects keep insertion order; single-line output uses ", " and ": "
 * separators, and multi-line output indents two spaces with LF line ends. Parsing accepts any
 * top-level value, leaves the result void on refusal, reads over-long integers as doubles and caps
 * nesting at maxNestingDepth, while ignoring brackets inside strings. withCrlf turns bare line
 * feeds into CRLF without doubling existing pairs.
 */
#include "model/JsonText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Kadro;

namespace
{
// Builds an object var from pairs in the given order. The var takes the DynamicObject before any
// property is set, so the reference-counted object is held throughout.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    juce::var result (o);

    for (const auto& [key, value] : members)
        o->setProperty (key, value);

    return result;
}

// Wrapping the list in a juce::Array makes the var hold an array rather than a single value.
juce::var array (std::initializer_list<juce::var> elements)
{
    return juce::Array<juce::var> (elements);
}

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// depth openers followed by depth closers; for example, nested (2, "[", "]") gives [[]].
juce::String nested (int depth, const char* open, const char* close)
{
    return juce::String::repeatedString (open, depth) + juce::String::repeatedString (close, depth);
}
} // namespace

TEST (JsonTextWrite, ScalarsHaveOneFixedForm)
{
    struct Case
    {
        juce::var value;
        juce::String expected;
    };

    // Doubles always show a fractional part (1.0 gives "1.0") and are rounded to 15 decimal
    // places. So 1/3 ends after fifteen 3s, 0.1 + 0.2 prints 0.3, and 1e-20 and -0.0 print 0.0.
    // Only characters below 0x20 are escaped, so DEL and multi-byte UTF-8 pass through raw.
    const Case cases[] = {
        { 0, "0" },
        { -42, "-42" },
        { juce::int64 (5000000000LL), "5000000000" },
        { true, "true" },
        { false, "false" },
        { juce::var(), "null" },
        { juce::var::undefined(), "null" },
        { 1.0, "1.0" },
        { 0.1, "0.1" },
        { 2.5, "2.5" },
        { -3.25, "-3.25" },
        { 1.0 / 3.0, "0.333333333333333" },
        { 0.1 + 0.2, "0.3" },
        { 1.0e-20, "0.0" },
        { -0.0, "0.0" },
        { 1.0e20, "100000000000000000000.0" },
        { std::numeric_limits<double>::infinity(), "null" },
        { std::nan (""), "null" },
        { "plain", "\"plain\"" },
        { "", "\"\"" },
        { "say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\"" },
        { "a\nb\rc\td\be\ff", "\"a\\nb\\rc\\td\\be\\ff\"" },
        { "bell\x07" "end\x1f", "\"bell\\u0007end\\u001f\"" },
        { "del\x7f", "\"del\x7f\"" },
        { utf8 ("K\xc3\xb6ln \xf0\x9f\xa5\x81 \xe2\x82\xac"), utf8 ("\"K\xc3\xb6ln \xf0\x9f\xa5\x81 \xe2\x82\xac\"") },
    };

    for (const auto& c : cases)
    {
        // A scalar has no layout of its own, so both writers must give the same expected text.
        EXPECT_EQ (JsonText::toSingleLine (c.value), c.expected) << c.expected;
        EXPECT_EQ (JsonText::toMultiLine (c.value), c.expected) << c.expected;
    }
}

TEST (JsonTextWrite, DecimalPlacesCanBeLimited)
{
    // The third argument caps the decimal places. At three places 2.0009 rounds up to 2.001, and
    // with zero places 7.4 still writes 7.0 because a double keeps its .0.
    EXPECT_EQ (JsonText::write (0.123456, JsonText::Layout::singleLine, 3), "0.123");
    EXPECT_EQ (JsonText::write (2.0009, JsonText::Layout::singleLine, 3), "2.001");
    EXPECT_EQ (JsonText::write (7.4, JsonText::Layout::singleLine, 0), "7.0");
}

TEST (JsonTextWrite, SingleLineKeepsInsertionOrderAndSeparators)
{
    // The keys are out of alphabetical order (zeta before alpha, b before a), so any sorting by
    // the writer would show.
    const auto value = object ({ { "zeta", 1 },
                                 { "alpha", array ({ 1, "two", juce::var() }) },
                                 { "mid", object ({ { "b", true }, { "a", 0.5 } }) },
                                 { "emptyList", array ({}) },
                                 { "emptyObject", object ({}) } });

    EXPECT_EQ (JsonText::toSingleLine (value),
               "{\"zeta\": 1, \"alpha\": [1, \"two\", null], \"mid\": {\"b\": true, \"a\": 0.5}, "
               "\"emptyList\": [], \"emptyObject\": {}}");
    EXPECT_EQ (JsonText::toSingleLine (array ({})), "[]");
    EXPECT_EQ (JsonText::toSingleLine (object ({})), "{}");
}

TEST (JsonTextWrite, MultiLineIndentsTwoSpacesWithLfLineEnds)
{
    const auto value = object ({ { "name", utf8 ("Gr\xc3\xbc\xc3\x9f" "e") },
                                 { "list", array ({ 1, object ({ { "k", "v" } }), array ({}) }) },
                                 { "empty", object ({}) } });

    // Empty containers stay on one line as [] and {}, non-ASCII text is written raw, and the last
    // member of each container takes no comma.
    EXPECT_EQ (JsonText::toMultiLine (value),
               utf8 ("{\n"
                     "  \"name\": \"Gr\xc3\xbc\xc3\x9f" "e\",\n"
                     "  \"list\": [\n"
                     "    1,\n"
                     "    {\n"
                     "      \"k\": \"v\"\n"
                     "    },\n"
                     "    []\n"
                     "  ],\n"
                     "  \"empty\": {}\n"
                     "}"));
}

// A round trip in each layout must reproduce the same text. That also requires the parser to keep
// 2.0 a double and 2^40 a 64-bit int.
TEST (JsonTextWrite, WrittenTextParsesBackToTheSameText)
{
    const auto value = object ({ { "text", utf8 ("quote \" slash \\ tab \t bell \x07 \xf0\x9f\xa5\x81") },
                                 { "int", 12 },
                                 { "big", juce::int64 (1) << 40 },
                                 { "double", 2.0 },
                                 { "list", array ({ -1, 0.25, false }) } });

    for (const auto layout : { JsonText::Layout::singleLine, JsonText::Layout::multiLine })
    {
        const auto text = JsonText::write (value, layout);
        juce::var parsed;
        ASSERT_TRUE (JsonText::parse (text, parsed)) << text;
        EXPECT_EQ (JsonText::write (parsed, layout), text);
        EXPECT_TRUE (parsed["double"].isDouble()) << "integral doubles must stay doubles";
        EXPECT_TRUE (parsed["big"].isInt64());
    }
}

TEST (JsonTextParse, AcceptsAnyJsonValue)
{
    struct Case
    {
        const char* text;
        juce::String rewritten;
    };

    // Bare scalars are accepted at top level. 2.50 and 1e2 come back as doubles, hence 2.5 and
    // 100.0.
    const Case cases[] = {
        { "{\"a\": [1, 2]}", "{\"a\": [1, 2]}" },
        { "  [ ]  ", "[]" },
        { "5", "5" },
        { "-7", "-7" },
        { "2.50", "2.5" },
        { "1e2", "100.0" },
        { "\"text\"", "\"text\"" },
        { "true", "true" },
        { "null", "null" },
        { "\n null ", "null" },
    };

    for (const auto& c : cases)
    {
        juce::var result;
        ASSERT_TRUE (JsonText::parse (c.text, result)) << c.text;
        EXPECT_EQ (JsonText::toSingleLine (result), c.rewritten) << c.text;
    }
}

TEST (JsonTextParse, RefusesMalformedTextAndLeavesResultVoid)
{
    // Includes whitespace-only text, truncated literals, an unquoted key, an unterminated string
    // and a lone minus sign in several positions.
    const char* cases[] = {
        "",
        "   ",
        "{",
        "[1, 2",
        "{\"a\" 1}",
        "{a: 1}",
        "nul",
        "tru",
        "@",
        "\"unterminated",
        "-",
        "[-]",
        "{\"a\": -x}",
    };

    for (const auto* text : cases)
    {
        // Seeded with 99, so the check shows that a refusal clears the result to void.
        juce::var result = 99;
        EXPECT_FALSE (JsonText::parse (text, result)) << text;
        EXPECT_TRUE (result.isVoid()) << text;
    }
}

// Numbers whose digits overflow the integers JUCE's parser adds them up in
// read as the double they stand for (and beyond a double's range as infinity
// or zero), not as whatever the overflow left.
TEST (JsonTextParse, NumbersTooLongForIntegersReadAsDoubles)
{
    // Each text is parsed alone and again inside an array within an object, so the long-number
    // path is checked both at top level and nested.
    const struct
    {
        const char* text;
        double value;
    } cases[] {
        { "99999999999999999999", 1.0e20 },
        { "-99999999999999999999", -1.0e20 },
        { "123456789012345678901.5", 123456789012345678901.5 },
        { "1234567890123456789e2", 1234567890123456789e2 },
        { "999999999999999999", 999999999999999999.0 }, // 18 digits: JUCE's own reading
        { "1e99999999999", std::numeric_limits<double>::infinity() },
        { "-1e99999999999", -std::numeric_limits<double>::infinity() },
        { "1e-99999999999", 0.0 },
        { "2.5e00000000000000001", 25.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::var value;
        ASSERT_TRUE (Kadro::JsonText::parse (c.text, value));
        EXPECT_DOUBLE_EQ ((double) value, c.value);

        ASSERT_TRUE (Kadro::JsonText::parse (juce::String ("{\"n\": [") + c.text + "]}", value));
        EXPECT_DOUBLE_EQ ((double) value["n"][0], c.value);
    }

    // Digits inside strings are text and stay as they are.
    juce::var value;
    // Neither double-quoted nor single-quoted strings get the long-number treatment.
    ASSERT_TRUE (Kadro::JsonText::parse ("{\"s\": \"99999999999999999999\", \"q\": '1e99999999999', \"n\": 7}", value));
    EXPECT_EQ (value["s"].toString(), "99999999999999999999");
    EXPECT_EQ (value["q"].toString(), "1e99999999999");
    EXPECT_EQ ((int) value["n"], 7);
}

TEST (JsonTextParse, NestingDeeperThanTheBoundIsRefused)
{
    juce::var result;

    // Exactly maxNestingDepth levels parse, and one more is refused.
    EXPECT_TRUE (JsonText::parse (nested (JsonText::maxNestingDepth, "[", "]"), result));
    EXPECT_FALSE (JsonText::parse (nested (JsonText::maxNestingDepth + 1, "[", "]"), result));
    EXPECT_TRUE (result.isVoid());

    // Mixed objects and arrays count together.
    juce::String mixed;
    // Each repetition opens an object and an array, so this reaches twice the bound with only
    // maxNestingDepth repetitions.
    for (int i = 0; i < JsonText::maxNestingDepth; ++i)
        mixed << "{\"k\": [";
    EXPECT_FALSE (JsonText::parse (mixed, result));

    // Far beyond what JUCE's recursive parser survives on a normal stack.
    EXPECT_FALSE (JsonText::parse (nested (200000, "[", "]"), result));
    // 200000 openers with no closers must be refused rather than recursed into.
    EXPECT_FALSE (JsonText::parse (juce::String::repeatedString ("{\"a\":", 200000), result));
}

TEST (JsonTextParse, BracketsInsideStringsDoNotCountAsNesting)
{
    // 4000 brackets, far above the bound, but they sit inside a string and add no depth.
    const auto deepText = juce::String::repeatedString ("[{", 2000);
    juce::var result;

    ASSERT_TRUE (JsonText::parse ("[\"" + deepText + "\"]", result));
    EXPECT_EQ (result[0].toString(), deepText);

    // An escaped quote does not end the string.
    ASSERT_TRUE (JsonText::parse ("[\"\\\"" + deepText + "\"]", result));
    EXPECT_EQ (result[0].toString(), "\"" + deepText);

    // JUCE also reads single-quoted strings.
    ASSERT_TRUE (JsonText::parse ("['" + deepText + "']", result));
    EXPECT_EQ (result[0].toString(), deepText);

    // A quote inside the other kind of string does not open a string, so the
    // brackets after it are counted.
    EXPECT_FALSE (JsonText::parse ("[\"'\", " + nested (JsonText::maxNestingDepth, "[", "]") + "]", result));
}

TEST (JsonTextCrlf, ConvertsOnlyBareLineFeeds)
{
    // Only an LF not already preceded by CR gains one, so "\n\r\n\n" becomes three CRLF pairs, and
    // running the function on its own output changes nothing.
    EXPECT_EQ (JsonText::withCrlf ("a\nb\n"), "a\r\nb\r\n");
    EXPECT_EQ (JsonText::withCrlf ("a\r\nb"), "a\r\nb");
    EXPECT_EQ (JsonText::withCrlf ("\n\r\n\n"), "\r\n\r\n\r\n");
    EXPECT_EQ (JsonText::withCrlf ("one line"), "one line");
    EXPECT_EQ (JsonText::withCrlf (""), "");
    // Multi-byte UTF-8 on either side of the line feed is left intact.
    EXPECT_EQ (JsonText::withCrlf (utf8 ("\xc3\xa4\n\xc3\xb6")), utf8 ("\xc3\xa4\r\n\xc3\xb6"));
}
