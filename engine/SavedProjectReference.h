#pragma once

#include "model/SongMode.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace Kadro
{
// The project the unsaved-changes state counts as clean, known by its
// comparison text, or by that text's hash alone: a restored state carries
// only the hash, and the text is taken over once a project matches it.
class ProjectCleanPoint
{
public:
    ProjectCleanPoint() = default;
    static ProjectCleanPoint ofText (const juce::String& comparisonText);
    // A hash as hashOf gives it (64 lower-case hex digits); anything else
    // gives no clean point.
    static ProjectCleanPoint ofHash (const juce::String& hash);

    // No clean point: nothing is compared.
    bool isEmpty() const noexcept { return cleanText.isEmpty() && cleanHash.isEmpty(); }

    // True when a project with this comparison text is the clean project.
    // A point known by its hash hashes a text once; a text that matches
    // becomes the point's text, so later checks compare texts again.
    bool matches (const juce::String& comparisonText) const;

    juce::String getHash() const;

    // The comparison text of a project: its portable form as multi-line JSON
    // (what a project file stores, without output routing).
    static juce::String comparisonTextOf (const SongMode::SectionedProject& project);
    static juce::String hashOf (const juce::String& comparisonText);

private:
    mutable juce::String cleanText;
    juce::String cleanHash;
    mutable juce::String lastMismatch; // the last text hashed that did not match
};

// What the editor's unsaved-changes state compares the live project with:
// the project file last saved or loaded (none until the first save or load,
// or after the open file was deleted) with the hash of its bytes, its name
// and description, and the clean point: the project as it stood then.
struct SavedProjectReference
{
    ProjectCleanPoint clean;
    juce::File file;
    juce::String fileHash;
    juce::String name;
    juce::String description;

    // A reference with no project file whose clean point is this project
    // (the reference a state without one stands for).
    static SavedProjectReference unsaved (const juce::String& comparisonText);
    bool isUnsaved (const juce::String& comparisonText) const;

    // The reference as attributes of a state element, and back. A file is
    // read back only as a project file directly inside projectFolder with a
    // well-formed hash of its bytes; otherwise the reference names no file.
    // Nothing is read without a well-formed clean hash.
    void writeTo (juce::XmlElement& element) const;
    static std::optional<SavedProjectReference> readFrom (const juce::XmlElement& element, const juce::File& projectFolder);
};
} // namespace Kadro
