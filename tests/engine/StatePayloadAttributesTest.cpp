// The one-pass decoder of the state's JSON payload attributes: a document
// read through it is the document JUCE's own reader gives, attribute for
// attribute, whatever markup surrounds the payloads; anything it does not
// know is left to JUCE as it stands.

#include "engine/StatePayloadAttributes.h"

#include <gtest/gtest.h>

namespace
{
// Every element's tag, attributes and text, depth first, as one text.
juce::String describe (const juce::XmlElement& element)
{
    // Writes the tag, then each attribute in stored order with its value in brackets, so two trees
    // describe alike only when tags, attribute order, values, text and nesting all match; "</>"
    // closes each element so a child is never read as a sibling.
    juce::String text = "<" + element.getTagName();
    for (int i = 0; i < element.getNumAttributes(); ++i)
        text << " " << element.getAttributeName (i) << "=[" << element.getAttributeValue (i) << "]";
    text << ">";
    if (element.isTextElement())
        text << "{" << element.getText() << "}";
    for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        text << describe (*child);
    return text << "</>";
}

// One document to compare: name becomes the test's suffix, xml must parse in JUCE unaided, and
// decoded is what `size()` must report after extract.
struct Case
{
    const char* name;
    const char* xml;
    size_t decoded; // payload values the decoder takes over
};

// Counts follow the jsonPayload values holding a reference the decoder handles: nestedAndSiblings
// has four; plain or empty values, lookalike names, values inside a comment, CDATA or instruction,
// and unknown, broken, NUL, surrogate, out-of-range, overlong or unterminated references count
// zero.
const Case cases[] = {
    { "multiLineJson", R"(<S jsonPayload="{&#10;  &quot;a&quot;: [1, 2],&#10;  &quot;b&quot;: &quot;x &amp; y&quot;&#13;&#10;}"/>)", 1 },
    { "nestedAndSiblings",
      R"(<S jsonPayload="&quot;root&quot;"><A jsonPayload="&#10;1"/><B x="&quot;" jsonPayload = '&apos;2&apos;'><C jsonPayload="&lt;3&gt;"/></B></S>)",
      4 },
    { "namedEntitiesInAnyCase", R"(<S jsonPayload="&AMP;&Quot;&LT;&gT;&aPoS;"/>)", 1 },
    { "hexAndWideCharacters", R"(<S jsonPayload="&#x41;&#X42;&#233;&#x20AC;&#x1F941; ü"/>)", 1 },
    { "otherAttributesLeftToJuce", R"(<S name="&quot;kept&quot;" jsonPayloadX="&#10;" xjsonPayload="&#10;"/>)", 0 },
    { "valueWithoutReferences", R"(<S jsonPayload="plain"/>)", 0 },
    { "emptyValue", R"(<S jsonPayload=""/>)", 0 },
    { "tagCharactersInsideQuotes", R"(<S other="a > b" jsonPayload="&#10;>"><T jsonPayload='"&#10;'/></S>)", 2 },
    { "commentsCdataAndInstructions",
      R"(<?xml version="1.0"?><S><!-- <X jsonPayload="&#10;"/> --><T><![CDATA[<Y jsonPayload="&#10;"/>]]></T><?pi jsonPayload="&#10;"?><U jsonPayload="&#10;"/></S>)",
      1 },
    { "textContentWithQuotes", R"(<S>he said "&quot;" and 'it'<T jsonPayload="&#10;"/>after "</S>)", 1 },
    { "unknownEntityLeftToJuce", R"(<S jsonPayload="&nbsp;&#10;"/>)", 0 },
    { "brokenReferencesLeftToJuce", R"(<S jsonPayload="&#;"/><S jsonPayload="&#xZZ;"/><S jsonPayload="&#12a;"/>)", 0 },
    { "nulAndSurrogateReferencesLeftToJuce", R"(<S><A jsonPayload="&#0;"/><B jsonPayload="&#xD800;"/><C jsonPayload="&#x110000;"/></S>)", 0 },
    { "overlongReferenceLeftToJuce", R"(<S jsonPayload="&#x000000041;"/>)", 0 },
    { "referenceCutByTheQuote", R"(<S jsonPayload="a&#10" other="b;"/>)", 0 },
    { "placeholderLookalikeKept", R"(<S><A jsonPayload="kadro-payload-0"/><B jsonPayload="&#10;"/></S>)", 1 },
};

// An empty fixture; `TestWithParam` supplies `GetParam` for the cases table.
class StatePayloadAttributesCase : public ::testing::TestWithParam<Case>
{
};
} // namespace

TEST_P (StatePayloadAttributesCase, ReadsTheDocumentJuceReads)
{
    const auto& c = GetParam();
    const auto expected = juce::parseXML (juce::String::fromUTF8 (c.xml));
    ASSERT_NE (expected, nullptr) << "the case itself must be a document JUCE reads";

    // extract rewrites this string in place, so it works on a copy of the literal.
    std::string text (c.xml);
    StatePayloadAttributes payloads;
    payloads.extract (text, "jsonPayload");
    EXPECT_EQ (payloads.size(), c.decoded);

    // The rewritten text is read with its explicit length, since extract may change its size;
    // restore must use the attribute name given to extract.
    auto read = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    ASSERT_NE (read, nullptr);
    payloads.restore (*read, "jsonPayload");

    EXPECT_EQ (describe (*read), describe (*expected));
}

// Names each instance after its case, e.g.
// Documents/StatePayloadAttributesCase.ReadsTheDocumentJuceReads/multiLineJson.
INSTANTIATE_TEST_SUITE_P (Documents, StatePayloadAttributesCase, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<Case>& info) { return std::string (info.param.name); });

// A document cut off inside a tag, a value or a comment reads as JUCE reads
// it (refused, or what JUCE makes of it).
TEST (StatePayloadAttributes, TruncatedDocumentsReadAsJuceReadsThem)
{
    // The inputs stop inside a value, after an attribute with the tag open, inside a comment,
    // right after the equals sign, and with the root unclosed.
    for (const char* xml : { R"(<S jsonPayload="&#10;)", R"(<S jsonPayload="&#10;" )", R"(<S><!-- <T jsonPayload="&#10;"/>)",
                             R"(<S jsonPayload=)", R"(<S><T jsonPayload="&#10;"/>)" })
    {
        const auto expected = juce::parseXML (juce::String::fromUTF8 (xml));

        std::string text (xml);
        StatePayloadAttributes payloads;
        payloads.extract (text, "jsonPayload");
        auto read = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
        // restore needs a parsed tree; when JUCE refuses the rewritten text, the check below
        // requires it to refuse the original too.
        if (read != nullptr)
            payloads.restore (*read, "jsonPayload");

        ASSERT_EQ (read == nullptr, expected == nullptr) << xml;
        if (read != nullptr)
            EXPECT_EQ (describe (*read), describe (*expected)) << xml;
    }
}

// The same payload text the writer makes, large: decoded exactly.
TEST (StatePayloadAttributes, ALargeWrittenPayloadComesBackExactly)
{
    // Twenty thousand entries of newlines, carriage returns, quotes, angle brackets, ampersands
    // and apostrophes, so the writer escapes many characters in one value.
    std::string built;
    for (int i = 0; i < 20000; ++i)
        built += "{\n  \"name\": \"Pattern " + std::to_string (i) + " <&> 'q'\",\r\n  \"steps\": \"x...x...\"\n},\n";
    const auto json = juce::String::fromUTF8 (built.data(), (int) built.size());

    juce::XmlElement root ("KadroState");
    root.createNewChildElement ("LivePattern")->setAttribute ("jsonPayload", json);
    // This value has nothing to escape, so the decoder must leave it in the text, keeping the
    // count at one.
    root.createNewChildElement ("Other")->setAttribute ("jsonPayload", "short");
    auto text = root.toString().toStdString();

    StatePayloadAttributes payloads;
    payloads.extract (text, "jsonPayload");
    EXPECT_EQ (payloads.size(), 1u);
    // Under 1000 bytes left shows the large value was taken out of the document text.
    EXPECT_LT (text.size(), 1000u);

    auto read = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    ASSERT_NE (read, nullptr);
    payloads.restore (*read, "jsonPayload");
    EXPECT_EQ (read->getChildByName ("LivePattern")->getStringAttribute ("jsonPayload"), json);
    EXPECT_EQ (read->getChildByName ("Other")->getStringAttribute ("jsonPayload"), "short");
}
