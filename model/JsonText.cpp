#include "JsonText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace Kadro::JsonText
{
namespace
{
void appendIndent (std::string& out, int spaces)
{
    out.append (static_cast<size_t> (spaces), ' ');
}

// Writes UTF-8 bytes as a JSON string body: only '"', '\\' and control
// characters are escaped; everything else, non-ASCII included, stays as is.
void appendEscaped (std::string& out, const char* utf8)
{
    static constexpr char hexDigits[] = "0123456789abcdef";

    for (auto* p = reinterpret_cast<const unsigned char*> (utf8); *p != 0; ++p)
    {
        const auto c = *p;

        switch (c)
        {
            case '"':  out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;

            default:
                if (c < 0x20)
                {
                    out += "\\u00";
                    out += hexDigits[c >> 4];
                    out += hexDigits[c & 0x0f];
                }
                else
                {
                    out += static_cast<char> (c);
                }
                break;
        }
    }
}

void appendString (std::string& out, const juce::String& text)
{
    out += '"';
    appendEscaped (out, text.toRawUTF8());
    out += '"';
}

// Fixed notation with at most maxDecimalPlaces decimals, trailing zeros
// trimmed, and always at least one decimal so the value reads back as a
// double. Locale-independent. Non-finite values have no JSON form: null.
void appendDouble (std::string& out, double value, int maxDecimalPlaces)
{
    if (! std::isfinite (value))
    {
        out += "null";
        return;
    }

    const int places = juce::jlimit (0, 20, maxDecimalPlaces);
    char buffer[400];
    const auto converted = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, places);

    if (converted.ec != std::errc())
    {
        out += "null";
        return;
    }

    std::string text (buffer, converted.ptr);

    if (text.find ('.') != std::string::npos)
    {
        while (text.back() == '0')
            text.pop_back();

        if (text.back() == '.')
            text += '0';
    }
    else
    {
        text += ".0";
    }

    if (text == "-0.0")
        text = "0.0";

    out += text;
}

void writeValue (std::string& out, const juce::var& value, int indent, bool multiLine, int maxDecimalPlaces);

void writeArray (std::string& out, const juce::Array<juce::var>& array, int indent, bool multiLine, int maxDecimalPlaces)
{
    out += '[';

    if (! array.isEmpty())
    {
        const int inner = indent + 2;

        for (int i = 0; i < array.size(); ++i)
        {
            if (multiLine)
            {
                out += '\n';
                appendIndent (out, inner);
            }

            writeValue (out, array.getReference (i), inner, multiLine, maxDecimalPlaces);

            if (i < array.size() - 1)
                out += multiLine ? "," : ", ";
        }

        if (multiLine)
        {
            out += '\n';
            appendIndent (out, indent);
        }
    }

    out += ']';
}

void writeObject (std::string& out, juce::DynamicObject& object, int indent, bool multiLine, int maxDecimalPlaces)
{
    const auto& properties = object.getProperties();
    out += '{';

    if (! properties.isEmpty())
    {
        const int inner = indent + 2;

        for (int i = 0; i < properties.size(); ++i)
        {
            if (multiLine)
            {
                out += '\n';
                appendIndent (out, inner);
            }

            appendString (out, properties.getName (i).toString());
            out += ": ";
            writeValue (out, properties.getValueAt (i), inner, multiLine, maxDecimalPlaces);

            if (i < properties.size() - 1)
                out += multiLine ? "," : ", ";
        }

        if (multiLine)
        {
            out += '\n';
            appendIndent (out, indent);
        }
    }

    out += '}';
}

void writeValue (std::string& out, const juce::var& value, int indent, bool multiLine, int maxDecimalPlaces)
{
    if (value.isString())
    {
        appendString (out, value.toString());
    }
    else if (value.isBool())
    {
        out += static_cast<bool> (value) ? "true" : "false";
    }
    else if (value.isInt())
    {
        out += std::to_string (static_cast<int> (value));
    }
    else if (value.isInt64())
    {
        out += std::to_string (static_cast<juce::int64> (value));
    }
    else if (value.isDouble())
    {
        appendDouble (out, static_cast<double> (value), maxDecimalPlaces);
    }
    else if (auto* array = value.getArray())
    {
        writeArray (out, *array, indent, multiLine, maxDecimalPlaces);
    }
    else if (auto* object = value.getDynamicObject())
    {
        writeObject (out, *object, indent, multiLine, maxDecimalPlaces);
    }
    else
    {
        // void, undefined, and values without a JSON form (methods, binary
        // blocks, objects that are not DynamicObjects).
        out += "null";
    }
}

// Checks what JUCE's recursive parser would do to the stack before it runs:
// false when arrays and objects nest deeper than maxNestingDepth. Brackets
// inside strings (double- or single-quoted, which JUCE also accepts) do not
// count. It also refuses a minus sign that no digit follows, which JUCE's
// parser would otherwise read as a number built from the next character.
bool passesGuard (const juce::String& text)
{
    int depth = 0;
    char quote = 0;

    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        const char c = *p;

        if (quote != 0)
        {
            if (c == '\\')
            {
                if (p[1] == 0)
                    break;

                ++p;
            }
            else if (c == quote)
            {
                quote = 0;
            }

            continue;
        }

        switch (c)
        {
            case '"':
            case '\'':
                quote = c;
                break;

            case '[':
            case '{':
                if (++depth > maxNestingDepth)
                    return false;
                break;

            case ']':
            case '}':
                if (depth > 0)
                    --depth;
                break;

            case '-':
                if (p[1] < '0' || p[1] > '9')
                    return false;
                break;

            default:
                break;
        }
    }

    return true;
}
// JUCE's parser adds up the digits before a number's point or exponent in a
// 64-bit int, and its reading of doubles adds up exponent digits in an int:
// both overflow, which is undefined behaviour, for numbers that no reader
// here could use anyway ("99999999999999999999", "1e99999999999"). Such a
// number is rewritten before JUCE sees it into a form it reads to the same
// double without overflowing: one digit before the point, the rest after it,
// and an exponent of at most four digits (beyond it the value is infinite or
// zero all the same). Returns the text unchanged when no number needs it.
constexpr size_t maxIntegerDigits = 18;
constexpr long maxExponent = 9999;

juce::String withReadableNumbers (const juce::String& text)
{
    const std::string in = text.toStdString();
    std::string out;
    size_t copied = 0;
    char quote = 0;

    const auto isDigit = [&in] (size_t i) { return i < in.size() && in[i] >= '0' && in[i] <= '9'; };

    for (size_t i = 0; i < in.size(); ++i)
    {
        const char c = in[i];

        if (quote != 0)
        {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }

        if (c == '"' || c == '\'')
        {
            quote = c;
            continue;
        }

        if (! isDigit (i))
            continue;

        // A number: integer digits, an optional fraction, an optional exponent.
        const size_t start = i;
        size_t end = i;
        while (isDigit (end))
            ++end;
        const std::string integer = in.substr (start, end - start);

        std::string fraction;
        if (end < in.size() && in[end] == '.')
        {
            const size_t from = ++end;
            while (isDigit (end))
                ++end;
            fraction = in.substr (from, end - from);
        }

        bool hasExponent = false;
        long exponent = 0;
        size_t exponentDigits = 0;
        if (end < in.size() && (in[end] == 'e' || in[end] == 'E'))
        {
            size_t at = end + 1;
            const bool negative = at < in.size() && in[at] == '-';
            if (at < in.size() && (in[at] == '-' || in[at] == '+'))
                ++at;
            if (isDigit (at))
            {
                hasExponent = true;
                for (end = at; isDigit (end); ++end)
                {
                    exponent = std::min (exponent * 10 + (in[end] - '0'), 10 * maxExponent);
                    exponentDigits += (exponentDigits > 0 || in[end] != '0') ? 1 : 0;
                }
                if (negative)
                    exponent = -exponent;
            }
        }

        i = end - 1;
        if (integer.size() <= maxIntegerDigits && exponentDigits <= 4)
            continue;

        std::string mantissa = integer;
        if (integer.size() > maxIntegerDigits)
        {
            mantissa = integer.substr (0, 1) + "." + integer.substr (1) + fraction;
            exponent += (long) integer.size() - 1;
        }
        else if (! fraction.empty())
        {
            mantissa += "." + fraction;
        }
        exponent = std::clamp (exponent, -maxExponent, maxExponent);

        out.append (in, copied, start - copied);
        out += mantissa;
        if (hasExponent || exponent != 0)
            out += "e" + std::to_string (exponent);
        copied = end;
    }

    if (copied == 0)
        return text;

    out.append (in, copied, std::string::npos);
    return juce::String::fromUTF8 (out.data(), static_cast<int> (out.size()));
}
} // namespace

juce::String write (const juce::var& value, Layout layout, int maxDecimalPlaces)
{
    std::string out;
    out.reserve (1024);
    writeValue (out, value, 0, layout == Layout::multiLine, maxDecimalPlaces);
    return juce::String::fromUTF8 (out.data(), static_cast<int> (out.size()));
}

bool parse (const juce::String& original, juce::var& result)
{
    result = juce::var();

    if (! passesGuard (original))
        return false;

    const auto text = withReadableNumbers (original);

    const auto start = text.getCharPointer().findEndOfWhitespace();

    if (start.isEmpty())
        return false;

    const auto first = *start;

    if (first == '{' || first == '[')
    {
        juce::var parsed;

        if (juce::JSON::parse (text, parsed).failed())
            return false;

        result = parsed;
        return true;
    }

    // A bare value. JUCE's parser gives void both for "null" and for a
    // syntax error, so "null" is recognised here.
    auto parsed = juce::JSON::fromString (text);

    if (parsed.isVoid())
        return juce::String (start).startsWith ("null");

    result = parsed;
    return true;
}

juce::String withCrlf (const juce::String& text)
{
    if (! text.containsChar ('\n'))
        return text;

    const auto* p = text.toRawUTF8();
    std::string out;
    out.reserve (text.getNumBytesAsUTF8() + 64);

    for (size_t i = 0; p[i] != 0; ++i)
    {
        if (p[i] == '\n' && (i == 0 || p[i - 1] != '\r'))
            out += '\r';

        out += p[i];
    }

    return juce::String::fromUTF8 (out.data(), static_cast<int> (out.size()));
}
} // namespace Kadro::JsonText
