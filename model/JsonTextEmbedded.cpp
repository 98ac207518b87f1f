// A lean reader for the documents embedded in the product (the factory
// patterns and kits). They are plain JSON: objects, arrays, strings of
// printable ASCII without escapes, whole numbers, true, false and null. This
// reader builds exactly the value JUCE's parser builds from such text, several
// times faster (JUCE's parser builds every string through a stream of its own
// and looks every key up in the global string pool). Any other text (escapes,
// other characters, fractions, exponents, single quotes, syntax errors) is left
// to parse(), so the result never depends on which reader ran.

#include "JsonText.h"

#include <string_view>
#include <unordered_map>

namespace Kadro::JsonText
{
namespace
{
class EmbeddedReader
{
public:
    EmbeddedReader (const char* data, size_t size) : at (data), end (data + size) {}

    // False: the text holds something this reader leaves to parse().
    bool read (juce::var& result)
    {
        skipWhitespace();

        if (at == end || (*at != '{' && *at != '['))
            return false;

        if (! readValue (result, 0))
            return false;

        skipWhitespace();
        return at == end || *at == 0;
    }

private:
    const char* at;
    const char* end;
    std::unordered_map<std::string_view, juce::Identifier> keys;

    void skipWhitespace() noexcept
    {
        while (at != end && (*at == ' ' || *at == '\n' || *at == '\r' || *at == '\t'))
            ++at;
    }

    bool match (const char* word) noexcept
    {
        for (; *word != 0; ++word, ++at)
            if (at == end || *at != *word)
                return false;
        return true;
    }

    // The text of a string without escapes, the opening quote already read.
    bool readPlainString (std::string_view& text) noexcept
    {
        const auto* start = at;

        for (; at != end; ++at)
        {
            const auto c = static_cast<unsigned char> (*at);

            if (c == '"')
            {
                text = std::string_view (start, (size_t) (at - start));
                ++at;
                return true;
            }

            if (c == '\\' || c < 0x20 || c >= 0x7f)
                return false;
        }

        return false;
    }

    bool readValue (juce::var& value, int depth)
    {
        skipWhitespace();

        if (at == end)
            return false;

        switch (*at)
        {
            case '{': ++at; return readObject (value, depth + 1);
            case '[': ++at; return readArray (value, depth + 1);
            case '"':
            {
                ++at;
                std::string_view text;
                if (! readPlainString (text))
                    return false;
                value = juce::String (text.data(), text.size());
                return true;
            }
            case 't': value = true;  return match ("true");
            case 'f': value = false; return match ("false");
            case 'n': value = juce::var(); return match ("null");
            default:  return readWholeNumber (value);
        }
    }

    // Digits only, as JUCE reads them: an int when it fits in 31 bits, else
    // a 64-bit int.
    bool readWholeNumber (juce::var& value) noexcept
    {
        const bool negative = *at == '-';
        if (negative)
            ++at;

        juce::int64 number = 0;
        int digits = 0;

        for (; at != end && *at >= '0' && *at <= '9'; ++at)
        {
            if (++digits > 18)
                return false;
            number = number * 10 + (*at - '0');
        }

        if (digits == 0 || (at != end && (*at == '.' || *at == 'e' || *at == 'E')))
            return false;

        const auto signedNumber = negative ? -number : number;
        value = (number >> 31) != 0 ? juce::var (signedNumber) : juce::var ((int) signedNumber);
        return true;
    }

    bool readArray (juce::var& value, int depth)
    {
        if (depth > maxNestingDepth)
            return false;

        juce::Array<juce::var> elements;
        skipWhitespace();

        if (at != end && *at == ']')
        {
            ++at;
            value = std::move (elements);
            return true;
        }

        for (;;)
        {
            juce::var element;
            if (! readValue (element, depth))
                return false;
            elements.add (std::move (element));

            skipWhitespace();
            if (at == end)
                return false;
            if (*at++ == ']')
                break;
            if (at[-1] != ',')
                return false;
        }

        value = std::move (elements);
        return true;
    }

    bool readObject (juce::var& value, int depth)
    {
        if (depth > maxNestingDepth)
            return false;

        auto* object = new juce::DynamicObject();
        value = juce::var (object);
        auto& properties = object->getProperties();
        skipWhitespace();

        if (at != end && *at == '}')
        {
            ++at;
            return true;
        }

        for (;;)
        {
            skipWhitespace();
            std::string_view name;
            if (at == end || *at++ != '"' || ! readPlainString (name) || name.empty())
                return false;

            skipWhitespace();
            if (at == end || *at++ != ':')
                return false;

            juce::var member;
            if (! readValue (member, depth))
                return false;
            properties.set (key (name), std::move (member));

            skipWhitespace();
            if (at == end)
                return false;
            if (*at++ == '}')
                break;
            if (at[-1] != ',')
                return false;
        }

        return true;
    }

    // Keys repeat throughout a document: each distinct one is looked up in
    // the global string pool once.
    const juce::Identifier& key (std::string_view name)
    {
        const auto found = keys.find (name);
        if (found != keys.end())
            return found->second;
        return keys.emplace (name, juce::Identifier (juce::String (name.data(), name.size()))).first->second;
    }
};
} // namespace

bool parseEmbedded (const char* utf8, size_t size, juce::var& result)
{
    juce::var value;

    if (utf8 != nullptr && EmbeddedReader (utf8, size).read (value))
    {
        result = std::move (value);
        return true;
    }

    return parse (juce::String::fromUTF8 (utf8, (int) size), result);
}
} // namespace Kadro::JsonText
