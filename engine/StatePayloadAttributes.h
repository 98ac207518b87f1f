#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// JUCE's XML reader copies an attribute's text so far again at every
// character reference it meets, so reading a long attribute full of
// references takes time growing with the square of its length. The plug-in
// state carries its patterns and projects as multi-line JSON in attributes,
// whose line breaks and quotes are all written as references: a large song
// took seconds to restore.
//
// These attributes are therefore decoded here, in one pass over the text,
// before JUCE parses it: each is replaced in the text by a short placeholder,
// and once the document is parsed the placeholders are replaced by the
// decoded values. The document read is the same as JUCE would read; the saved
// format does not change.
class StatePayloadAttributes
{
public:
    // Takes the values of every attribute with this exact name out of the
    // XML text, where they hold references, and leaves placeholders. An
    // attribute with anything this decoder does not know (an unknown entity,
    // a broken reference) is left in the text for JUCE to read as it would.
    // The text must be well-formed UTF-8 with a start tag per element as JUCE
    // reads them; comments, CDATA sections and declarations are skipped.
    void extract (std::string& xml, const char* attributeName);

    // Puts the decoded values back in place of their placeholders in the
    // parsed document.
    void restore (juce::XmlElement& root, const char* attributeName) const;

    // How many attribute values were taken out.
    size_t size() const noexcept { return values.size(); }

private:
    juce::String placeholderPrefix;
    std::vector<juce::String> values;
};
