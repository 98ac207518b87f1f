/*
 * Lets JSON payload attributes skip JUCE's own entity decoding. extract scans the raw XML text for
 * quoted attribute values with the given name that hold a '&', and decodes each one itself. It
 * then swaps each value in the text for a placeholder built from placeholderPrefix and an index,
 * and keeps the decoded string in values. After parsing, restore walks the element tree and puts
 * each decoded string back in place of its placeholder. Both calls must use the same object, with
 * extract before the parse and restore after it, because they share placeholderPrefix and values.
 */
#include "engine/StatePayloadAttributes.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace
{
constexpr auto npos = std::string::npos;

// Bytes at or above 0x80 count as name characters, so a name holding UTF-8 is walked back over
// whole.
bool isNameChar (char c)
{
    return std::isalnum ((unsigned char) c) || c == '_' || c == '-' || c == ':' || c == '.' || (unsigned char) c >= 0x80;
}

bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The name of the attribute whose value starts with the quote at `quote`:
// name, optional blanks, '=', optional blanks, quote. Empty when the quote
// does not follow that form.
std::string attributeNameBefore (const std::string& xml, size_t quote)
{
    size_t j = quote;
    // Walks backwards from the quote over blanks, '=' and blanks to the name; for `jsonPayload =
    // "` it gives "jsonPayload".
    while (j > 0 && isSpace (xml[j - 1]))
        --j;
    if (j == 0 || xml[j - 1] != '=')
        return {};
    --j;
    while (j > 0 && isSpace (xml[j - 1]))
        --j;
    const auto end = j;
    while (j > 0 && isNameChar (xml[j - 1]))
        --j;
    return xml.substr (j, end - j);
}

bool startsWithIgnoringCase (const std::string& xml, size_t at, size_t end, const char* word)
{
    const auto length = std::strlen (word);
    // Guards against reading past `end`; the words are lower case because each byte is compared
    // after tolower.
    if (end - at < length)
        return false;
    for (size_t k = 0; k < length; ++k)
        if (std::tolower ((unsigned char) xml[at + k]) != word[k])
            return false;
    return true;
}

void appendUtf8 (std::string& out, juce::uint32 c)
{
    if (c < 0x80)
    {
        out += (char) c;
    }
    else if (c < 0x800)
    {
        // For example, 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        out += (char) (0xC0 | (c >> 6));
        out += (char) (0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += (char) (0xE0 | (c >> 12));
        out += (char) (0x80 | ((c >> 6) & 0x3F));
        out += (char) (0x80 | (c & 0x3F));
    }
    else
    {
        out += (char) (0xF0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3F));
        out += (char) (0x80 | ((c >> 6) & 0x3F));
        out += (char) (0x80 | (c & 0x3F));
    }
}

// Decodes xml[begin, end) the way JUCE reads an attribute value: the five
// named entities (in any case) and numeric references. False for anything
// else, which is then left to JUCE.
bool decodeValue (const std::string& xml, size_t begin, size_t end, std::string& out)
{
    out.clear();
    out.reserve (end - begin);

    static const std::pair<const char*, char> named[] = {
        { "amp;", '&' }, { "quot;", '"' }, { "apos;", '\'' }, { "lt;", '<' }, { "gt;", '>' }
    };

    size_t k = begin;
    while (k < end)
    {
        const auto* start = xml.data() + k;
        // Plain runs between references are copied whole, up to the next '&' or the end of the
        // value.
        const auto* found = static_cast<const char*> (std::memchr (start, '&', end - k));
        const auto amp = found != nullptr ? (size_t) (found - xml.data()) : end;
        out.append (xml, k, amp - k);
        if (amp == end)
            break;

        k = amp + 1;
        bool matched = false;
        for (const auto& [word, character] : named)
        {
            if (startsWithIgnoringCase (xml, k, end, word))
            {
                out += character;
                k += std::strlen (word);
                matched = true;
                break;
            }
        }
        if (matched)
            continue;

        // Neither a named entity nor a numeric reference, so the whole value is left for JUCE to
        // decode.
        if (k >= end || xml[k] != '#')
            return false;
        ++k;

        const bool hex = k < end && (xml[k] == 'x' || xml[k] == 'X');
        if (hex)
            ++k;

        juce::uint32 code = 0;
        size_t digits = 0;
        while (k < end && xml[k] != ';')
        {
            const int digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) xml[k]);
            // Eight digits at most keep `code` within 32 bits (0xFFFFFFFF, or 99999999 in
            // decimal).
            if (digit < 0 || (! hex && digit > 9) || ++digits > 8)
                return false;
            code = code * (hex ? 16u : 10u) + (juce::uint32) digit;
            ++k;
        }

        // Also refuses a reference with no ';' before the value ends, and refuses zero and
        // surrogate halves.
        if (k >= end || digits == 0 || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;

        ++k; // ';'
        appendUtf8 (out, code);
    }

    return true;
}

// Skips markup that holds no attributes: returns where scanning goes on.
size_t skipPast (const std::string& xml, size_t from, const char* terminator)
{
    // Markup that is never closed ends the scan at the end of the text.
    const auto end = xml.find (terminator, from);
    return end == npos ? xml.size() : end + std::strlen (terminator);
}
} // namespace

void StatePayloadAttributes::extract (std::string& xml, const char* attributeName)
{
    const std::string name (attributeName);
    // A fresh random prefix on each call makes it unlikely that a value already in the text starts
    // with it.
    placeholderPrefix = "kadro-payload-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + "-";
    values.clear();

    std::string out;
    std::string decoded;
    size_t copied = 0;
    size_t i = 0;
    const auto n = xml.size();

    while (i < n)
    {
        i = xml.find ('<', i);
        if (i == npos)
            break;

        // Comments and CDATA are tested before the general "<!" case, so a '>' inside them does
        // not end the skip early.
        if (xml.compare (i, 4, "<!--") == 0)
        {
            i = skipPast (xml, i + 4, "-->");
            continue;
        }
        if (xml.compare (i, 9, "<![CDATA[") == 0)
        {
            i = skipPast (xml, i + 9, "]]>");
            continue;
        }
        if (xml.compare (i, 2, "<?") == 0)
        {
            i = skipPast (xml, i + 2, "?>");
            continue;
        }
        if (xml.compare (i, 2, "<!") == 0 || xml.compare (i, 2, "</") == 0)
        {
            i = skipPast (xml, i + 2, ">");
            continue;
        }

        // A start tag: its attributes up to the '>' outside quotes.
        for (++i; i < n && xml[i] != '>';)
        {
            const char c = xml[i];
            if (c != '"' && c != '\'')
            {
                ++i;
                continue;
            }

            // A quoted value runs to the next quote of the same kind; an unclosed quote ends the
            // whole scan.
            const auto close = xml.find (c, i + 1);
            if (close == npos)
            {
                i = n;
                break;
            }

            // Only values holding '&' need decoding, so only those are replaced.
            const bool hasReference = std::memchr (xml.data() + i + 1, '&', close - i - 1) != nullptr;
            // When decodeValue fails, the value stays in the text as written.
            if (hasReference && attributeNameBefore (xml, i) == name && decodeValue (xml, i + 1, close, decoded))
            {
                if (out.empty())
                    out.reserve (n);
                // Copies everything up to and including the opening quote, so the placeholder sits
                // between the original quotes.
                out.append (xml, copied, i + 1 - copied);
                out += (placeholderPrefix + juce::String ((juce::int64) values.size())).toStdString();
                values.push_back (juce::String::fromUTF8 (decoded.data(), (int) decoded.size()));
                copied = close; // the closing quote is copied with what follows
            }

            i = close + 1;
        }
    }

    // With nothing replaced, `xml` is left untouched and `out` is thrown away.
    if (values.empty())
        return;

    out.append (xml, copied, npos);
    xml.swap (out);
}

void StatePayloadAttributes::restore (juce::XmlElement& root, const char* attributeName) const
{
    if (values.empty())
        return;

    const juce::Identifier name (attributeName);
    std::vector<juce::XmlElement*> pending { &root };

    while (! pending.empty())
    {
        auto* element = pending.back();
        pending.pop_back();

        if (element->hasAttribute (name.toString()))
        {
            const auto value = element->getStringAttribute (name);
            if (value.startsWith (placeholderPrefix))
            {
                // getLargeIntValue would also accept forms such as "07" or "3x". Comparing with
                // the rebuilt placeholder string accepts only exact placeholders.
                const auto index = value.substring (placeholderPrefix.length()).getLargeIntValue();
                if (index >= 0 && index < (juce::int64) values.size()
                    && value == placeholderPrefix + juce::String (index))
                    element->setAttribute (name, values[(size_t) index]);
            }
        }

        // Every element is visited, so the order in which the children are pushed does not matter.
        for (auto* child = element->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            pending.push_back (child);
    }
}
