#pragma once

#include <juce_core/juce_core.h>

namespace Kadro::JsonText
{
// The one JSON writer of the system. Everything stored, sent or hashed goes
// through it so the same value always yields the same bytes:
//  - keys in insertion order, ", " / ": " separators on one line;
//  - multi-line: two-space indent, one member / element per line, "\n" line
//    ends (file writers turn them into CRLF when they write to disk);
//  - integers (int, int64, bool as true/false) written as integers; doubles
//    with at most 15 decimal places, trailing zeros trimmed, integral doubles
//    written with ".0" so they stay doubles when read back;
//  - strings as UTF-8, escaping only '"', '\\' and control characters below
//    0x20 (\b \f \n \r \t, others as \u00XX);
//  - void / undefined written as null (so are non-finite doubles and values
//    without a JSON form);
//  - empty arrays and objects as [] and {} in both layouts.
enum class Layout
{
    multiLine,
    singleLine
};

juce::String write (const juce::var& value, Layout layout = Layout::multiLine, int maxDecimalPlaces = 15);

inline juce::String toMultiLine (const juce::var& value)  { return write (value, Layout::multiLine); }
inline juce::String toSingleLine (const juce::var& value) { return write (value, Layout::singleLine); }

// Deepest nesting of arrays and objects that parse() accepts. JUCE's parser
// recurses once per level and would overflow the stack on hostile input.
constexpr int maxNestingDepth = 512;

// Parses any JSON value with JUCE's parser after checking the nesting depth.
// Returns false (leaving result void) for syntax errors, empty text and
// over-deep text, and for a minus sign that no digit follows (which JUCE's
// parser would turn into a number made from the next character). Readers
// report a false result as "Invalid JSON syntax.". Like JUCE's parser it
// ignores text after the first complete value.
bool parse (const juce::String& text, juce::var& result);

// Reads a document embedded in the product (the factory patterns and kits):
// the same value parse() gives for the UTF-8 text, read by a lean reader when
// the text is plain JSON of printable ASCII strings without escapes and whole
// numbers, and by parse() otherwise.
bool parseEmbedded (const char* utf8, size_t size, juce::var& result);

// Converts "\n" line ends to "\r\n" (and leaves existing "\r\n" alone).
juce::String withCrlf (const juce::String& text);
} // namespace Kadro::JsonText
