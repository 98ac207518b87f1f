// Reading a plug-in state chunk safely: unwrapping it, making its text safe
// for JUCE's XML parser and parsing it, and the readers of its elements and
// attributes that the restore uses.

#include "engine/StateChunkReader.h"
#include "engine/StatePayloadAttributes.h"

#include "model/JsonText.h"
#include "model/PatternData.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using Kadro::StateChunk::payloadAttribute;

constexpr juce::uint32 xmlChunkMagic = 0x21324356; // "VC2!" read little-endian

// JUCE's XML parser recurses once per nesting level. Every level it enters
// ends its start tag with a '>' of the text, so limiting the number of '>'
// characters bounds how deep it can go. A written state holds a few dozen.
constexpr int maxXmlTagEnds = 1024;

//==============================================================================
// The text as UTF-8 that JUCE's strings can hold safely: every byte that does
// not start a well-formed sequence (overlong forms, surrogates and values
// beyond U+10FFFF included) becomes U+FFFD. JUCE copies some strings byte for
// byte after sizing them by their decoded characters, which overruns the
// copy for malformed text.
std::string toWellFormedUtf8 (const char* text, size_t size)
{
    std::string out;
    out.reserve (size);

    for (size_t i = 0; i < size;)
    {
        const auto lead = (unsigned char) text[i];
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x06 ? 2 : (lead >> 4) == 0x0E ? 3 : (lead >> 3) == 0x1E ? 4 : 0;

        bool wellFormed = length > 0 && i + length <= size;
        juce::uint32 codePoint = length == 1 ? lead : length == 2 ? (lead & 0x1Fu) : length == 3 ? (lead & 0x0Fu) : (lead & 0x07u);

        for (size_t k = 1; wellFormed && k < length; ++k)
        {
            const auto next = (unsigned char) text[i + k];
            wellFormed = (next & 0xC0) == 0x80;
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }

        const juce::uint32 smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        wellFormed = wellFormed && codePoint >= smallest[length] && codePoint <= 0x10FFFF
                     && ! (codePoint >= 0xD800 && codePoint <= 0xDFFF);

        if (wellFormed)
        {
            out.append (text + i, length);
            i += length;
        }
        else
        {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }

    return out;
}

// One numeric character reference ("&#65;", "&#x41;") at the start of the
// text: its length in bytes, and its value when it is a well-formed
// reference to a character (-1 otherwise, also for 0).
struct CharacterReference
{
    size_t length = 0;
    long value = -1;
};

CharacterReference readCharacterReference (const std::string& text, size_t at)
{
    size_t i = at + 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex)
        ++i;

    long value = 0;
    bool wellFormed = true;
    size_t digits = 0;
    for (; i < text.size() && std::isalnum ((unsigned char) text[i]); ++i, ++digits)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[i]);
        if (digit < 0 || (! hex && digit > 9))
            wellFormed = false;
        else if (value <= 0x10FFFF)
            value = value * (hex ? 16 : 10) + digit;
    }

    wellFormed = wellFormed && digits > 0 && i < text.size() && text[i] == ';' && value > 0 && value <= 0x10FFFF;
    if (i < text.size() && text[i] == ';')
        ++i;

    return { i - at, wellFormed ? value : -1 };
}

// JUCE's parser turns a numeric character reference to no character (zero,
// beyond U+10FFFF, a lone surrogate half) into text its strings cannot hold.
// Each such reference becomes U+FFFD; two references that form a surrogate
// pair (JUCE's JSON reader keeps escaped pairs as two halves, which its XML
// writer then writes as two references) become the character they encode.
std::string withSafeCharacterReferences (const std::string& text)
{
    const auto isHigh = [] (long v) { return v >= 0xD800 && v <= 0xDBFF; };
    const auto isLow = [] (long v) { return v >= 0xDC00 && v <= 0xDFFF; };

    std::string out;
    out.reserve (text.size());

    size_t copied = 0;
    for (auto at = text.find ("&#"); at != std::string::npos; at = text.find ("&#", copied))
    {
        out.append (text, copied, at - copied);
        const auto first = readCharacterReference (text, at);
        copied = at + first.length;

        long value = first.value;
        if (isHigh (value) && text.compare (copied, 2, "&#") == 0)
        {
            const auto second = readCharacterReference (text, copied);
            if (isLow (second.value))
            {
                value = 0x10000 + ((value - 0xD800) << 10) + (second.value - 0xDC00);
                copied += second.length;
            }
        }

        if (value < 0 || isHigh (value) || isLow (value))
            value = 0xFFFD;

        out += "&#" + std::to_string (value) + ";";
    }

    out.append (text, copied, std::string::npos);
    return out;
}

// True when "<?" appears anywhere but in a leading XML declaration. JUCE's
// parser loops for ever on a processing instruction followed by text inside
// an element.
bool hasProcessingInstructionAfterDeclaration (const std::string& text)
{
    auto from = text.find_first_not_of (" \t\r\n");
    if (from != std::string::npos && text.compare (from, 5, "<?xml") == 0)
    {
        const auto end = text.find ("?>", from + 5);
        if (end == std::string::npos)
            return false; // JUCE refuses the header itself
        from = end + 2;
    }
    else
    {
        from = 0;
    }
    return text.find ("<?", from) != std::string::npos;
}
} // namespace

namespace Kadro::StateChunk
{
bool hasTag (const juce::XmlElement& element, const char* name)
{
    return element.getTagName().equalsIgnoreCase (name);
}

const juce::XmlElement* findChild (const juce::XmlElement& parent, const juce::String& name)
{
    for (auto* child = parent.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (child->getTagName().equalsIgnoreCase (name))
            return child;
    return nullptr;
}

// Unwraps the chunk and parses its XML. Returns null for anything that is not
// a state chunk. Beyond JUCE's own checks the text is refused when it holds a
// document type declaration (JUCE expands the entities it declares without
// any limit), a processing instruction after the declaration, or more '>'
// characters than any state has (the parser's recursion depth). It is cut at
// its first zero byte, made well-formed UTF-8 with safe character references
// and given a trailing blank so that the parser never reads past its end.
std::unique_ptr<juce::XmlElement> parseStateChunk (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != xmlChunkMagic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return {};

    const auto available = (size_t) juce::jmin (length, sizeInBytes - 8);
    const auto* text = bytes + 8;
    const auto* firstZero = static_cast<const char*> (std::memchr (text, 0, available));
    const auto usable = firstZero != nullptr ? (size_t) (firstZero - text) : available;

    if (std::count (text, text + usable, '>') > maxXmlTagEnds)
        return {};

    auto buffer = withSafeCharacterReferences (toWellFormedUtf8 (text, usable));
    if (hasProcessingInstructionAfterDeclaration (buffer))
        return {};

    // The JSON payloads are decoded in one pass rather than by JUCE's reader,
    // which takes quadratic time over their many character references.
    StatePayloadAttributes payloads;
    payloads.extract (buffer, payloadAttribute);
    buffer += ' ';

    const auto xmlText = juce::String::fromUTF8 (buffer.data(), (int) buffer.size());
    if (xmlText.containsIgnoreCase ("<!DOCTYPE"))
        return {};

    auto document = juce::parseXML (xmlText);
    if (document != nullptr)
        payloads.restore (*document, payloadAttribute);
    return document;
}

// Every "jsonPayload" in the document, root first and then depth first, must
// hold valid chance lists wherever it holds objects. Payloads that are not
// JSON, or neither an object nor an array, pass.
bool payloadsPassChanceCheck (const juce::XmlElement& root)
{
    std::vector<const juce::XmlElement*> pending { &root };

    while (! pending.empty())
    {
        const auto* element = pending.back();
        pending.pop_back();

        if (element->hasAttribute (payloadAttribute))
        {
            juce::var parsed;
            if (Kadro::JsonText::parse (element->getStringAttribute (payloadAttribute), parsed)
                && (parsed.isObject() || parsed.isArray())
                && Kadro::PatternData::validateProbabilityTree (parsed).failed())
                return false;
        }

        std::vector<const juce::XmlElement*> children;
        for (auto* child = element->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            children.push_back (child);
        pending.insert (pending.end(), children.rbegin(), children.rend());
    }

    return true;
}

// A number as JUCE reads integers (leading white space, an optional minus,
// then the leading decimal digits; nothing readable gives 0), but wide and
// saturating: JUCE's own reading wraps around in 32 bits, so that
// "99999999999999999999" reads as -1, and negating its smallest value is
// undefined behaviour.
juce::int64 readWideInteger (const juce::String& text)
{
    constexpr juce::uint64 limit = (juce::uint64) std::numeric_limits<juce::int64>::max();

    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative)
        ++p;

    juce::uint64 magnitude = 0;
    for (auto c = p.getAndAdvance(); c >= '0' && c <= '9'; c = p.getAndAdvance())
    {
        const auto digit = (juce::uint64) (c - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }

    return negative ? -(juce::int64) magnitude : (juce::int64) magnitude;
}

int readIntAttribute (const juce::XmlElement& element, const char* name, int defaultValue, int low, int high)
{
    if (! element.hasAttribute (name))
        return defaultValue;
    return (int) juce::jlimit<juce::int64> (low, high, readWideInteger (element.getStringAttribute (name)));
}

bool readFlag (const juce::String& text)
{
    const auto first = text.trimStart()[0];
    return first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
}
} // namespace Kadro::StateChunk
