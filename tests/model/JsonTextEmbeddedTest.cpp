// The lean reader for the embedded documents gives exactly what the general
// reader gives: the same values of the same types, the same refusals.

#include "BinaryData.h"
#include "model/JsonText.h"
#include "model/PatternLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
namespace JsonText = Kadro::JsonText;

// A value's text with the type of every part, so that an int read as a
// 64-bit int (or a double) shows.
std::string typedText (const juce::var& value)
{
    // Each scalar is tagged with its variant type, so 5 read as an int gives int:5 but read as a
    // 64-bit int gives int64:5, and the readers' outputs then differ as strings.
    if (value.isVoid())       return "void";
    if (value.isBool())       return static_cast<bool> (value) ? "bool:true" : "bool:false";
    if (value.isInt())        return "int:" + value.toString().toStdString();
    if (value.isInt64())      return "int64:" + value.toString().toStdString();
    if (value.isDouble())     return "double:" + value.toString().toStdString();
    if (value.isString())     return "string:" + value.toString().toStdString();

    std::string text;
    // Arrays and objects recurse with a comma after every element, so an empty container prints as
    // [] or {}.
    if (const auto* array = value.getArray())
    {
        text = "[";
        for (const auto& element : *array)
            text += typedText (element) + ",";
        return text + "]";
    }

    if (auto* object = value.getDynamicObject())
    {
        text = "{";
        // Properties are listed in the object's own order, so a difference in key order, or in how
        // a repeated key is kept, also shows.
        for (const auto& property : object->getProperties())
            text += property.name.toString().toStdString() + "=" + typedText (property.value) + ",";
        return text + "}";
    }

    // Any other variant kind collapses to this one marker.
    return "other";
}

// What one reader made of a text: whether it accepted it, and the typed text of the result. The
// value is compared even on failure, so both readers must leave the same value behind.
struct Reading
{
    bool ok = false;
    std::string value;
};

Reading byGeneralReader (const std::string& text)
{
    juce::var value;
    const bool ok = JsonText::parse (juce::String::fromUTF8 (text.data(), (int) text.size()), value);
    return { ok, typedText (value) };
}

Reading byEmbeddedReader (const std::string& text)
{
    juce::var value;
    // The lean reader takes raw bytes and a length rather than a juce::String, which is the form
    // the embedded binary data comes in.
    const bool ok = JsonText::parseEmbedded (text.data(), text.size(), value);
    return { ok, typedText (value) };
}

TEST (JsonTextEmbedded, ReadsWhatTheGeneralReaderReads)
{
    // Per the case names below, 512 levels is the deepest nesting taken and 513 is too deep; the
    // loop checks only that both readers agree.
    const std::string deep = std::string (512, '[') + std::string (512, ']');
    const std::string tooDeep = std::string (513, '[') + std::string (513, ']');

    struct Case
    {
        const char* name;
        std::string text;
    };
    // Malformed documents are included on purpose. Only agreement between the readers is checked,
    // not whether each case is accepted.
    const Case cases[] {
        { "nested document", R"({"a": 1, "b": [true, false, null], "c": {"d": "text", "e": []}, "f": {}})" },
        { "white space around", " \r\n\t[ 1 ,\n 2 ]\n" },
        { "empty containers", "[[], {}, [ ], { }]" },
        { "whole numbers", "[0, -0, 7, -7, 2147483647, 2147483648, -2147483648, -2147483649, 123456789012345678]" },
        { "numbers longer than the lean reader takes", "[1234567890123456789, 99999999999999999999]" },
        { "fractions and exponents", "[1.5, 2e3, -0.25, 1E-2, 0.0]" },
        { "a key twice", R"({"a": 1, "b": 2, "a": 3})" },
        { "escapes", R"(["line\nnext", "quote\"", "\u00e9", "slash\/"])" },
        { "characters beyond ASCII", "[\"caf\xc3\xa9\"]" },
        { "single quotes", "['x']" },
        { "trailing commas", R"([1, {"a": 1,},])" },
        { "missing comma", "[1 2]" },
        { "missing colon", R"({"a" 1})" },
        { "missing value", R"({"a": })" },
        { "unclosed", R"([{"a": 1})" },
        { "empty key", R"({"": 1})" },
        { "a bare string", R"("text")" },
        { "a bare number", "5" },
        { "text after the document", "[1] x" },
        { "nothing", "" },
        { "deepest nesting taken", deep },
        { "nesting too deep", tooDeep },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto expected = byGeneralReader (c.text);
        const auto actual = byEmbeddedReader (c.text);
        // ok and value are compared separately, so a failure shows which of the two diverged.
        EXPECT_EQ (actual.ok, expected.ok);
        EXPECT_EQ (actual.value, expected.value);
    }
}

// The factory patterns and kits, parsed once per process by the lean reader,
// are what the general reader makes of the same documents.
TEST (JsonTextEmbedded, FactoryDocumentsReadTheSameEitherWay)
{
    const auto patternsText = juce::String::fromUTF8 (BinaryData::patterns_json, BinaryData::patterns_jsonSize);
    const auto& patterns = Kadro::factoryPatterns();
    // 204 is the number of patterns in the embedded document. The same list must also come from a
    // general-reader parse and from loadFactoryPatterns.
    EXPECT_EQ (patterns.size(), 204u);
    EXPECT_TRUE (patterns == Kadro::parsePatternLibrary (patternsText));
    EXPECT_TRUE (Kadro::loadFactoryPatterns() == patterns);

    const std::string kitsText (BinaryData::device_profiles_json, (size_t) BinaryData::device_profiles_jsonSize);
    // The kits are compared only as parsed values, via the typed text of each reader's result.
    EXPECT_EQ (byEmbeddedReader (kitsText).value, byGeneralReader (kitsText).value);
    EXPECT_EQ (byEmbeddedReader (patternsText.toStdString()).value, byGeneralReader (patternsText.toStdString()).value);
}
} // namespace
