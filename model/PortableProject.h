#pragma once

#include "PatternData.h"
#include "SongMode.h"
#include "StepStrings.h"

#include <juce_core/juce_core.h>

#include <string>

// The portable project: the strict, routing-free JSON form of the song that is
// exchanged with assistants and stored in project files. The writer never
// fails; the validators refuse unlisted keys, wrong types and out-of-range
// numbers with one sentence instead of clamping them.

// Limits of the portable form's texts and percentages; its counts (sections,
// patterns, steps, speed) are the system's own, in Limits.h.
namespace PortableLimits
{
constexpr int maxNameBytes = 256;
constexpr int maxRowBytes = 256;
constexpr int maxPercent = 100;
} // namespace PortableLimits

// Keys allowed in the root, a section and a pattern object.
const juce::StringArray& portableProjectProperties();
const juce::StringArray& portableSectionProperties();
const juce::StringArray& portablePatternProperties();

// The six canonical row keys "BD", "SN", "D1", "D2", "CH", "OH".
const juce::StringArray& portableCanonicalInstruments();

// The seven output-routing keys a portable project may not hold anywhere.
const juce::StringArray& portableRoutingFields();

// The project as a portable project object. The project is not normalised
// first; rows are written as stored (so a 32-step row is exported even though
// the result then fails validation).
juce::var makePortableProjectJson (const SongMode::SectionedProject& project);

// The whole check the processor runs on a candidate: an object, no routing
// key at any depth, the strict schema, and last the project JSON reader.
// Changes nothing; returns the first problem as one sentence.
juce::Result validatePortableProject (const juce::var& project);

// Turns a portable project into the form the system itself exports for it:
// validated, read as a project, routing stripped, normalised and written
// back with makePortableProjectJson. Two documents that describe the same
// project (a repeat count of 1 written or left out, "sectionPlaybackMode"
// given or absent, an all-100 chance list present or not, 2.0 for 2) give the
// same result, so an apply can be verified against what export will show.
// On failure returns the validator's sentence and leaves canonical untouched.
juce::Result makeCanonicalPortableProject (const juce::var& project, juce::var& canonical);

// True when any object in the tree has a key of portableRoutingFields().
bool containsPortableProjectRoutingField (const juce::var& value);

// The strict schema of the portable form (without the routing search and the
// project reader that validatePortableProject adds).
juce::Result validatePortableKadroProject (const juce::var& project);

// False for a non-object; otherwise true when every property name is in the
// list (exact, case-sensitive).
bool hasOnlyPortableProperties (const juce::var& value, const juce::StringArray& allowedKeys);

// Succeeds only for a value stored as a 32- or 64-bit integer (not 2.0, not
// "2", not true); leaves out unchanged otherwise.
bool readPortableInteger (const juce::var& value, juce::int64& out);

// The object must hold key as a JSON integer from lowest to highest, else
// "<key> must be an integer from <lowest> to <highest>.".
juce::Result validateRequiredPortableInteger (const juce::var& object, const char* key,
                                              juce::int64 lowest, juce::int64 highest);

// Size of a text in UTF-8 bytes (the unit of every name and row limit).
int utf8ByteCount (const juce::String& text);

// A name that is not empty after trimming and takes at most maxBytes bytes of
// UTF-8 (measured untrimmed).
bool isNonBlankNameWithinBytes (const juce::String& name, int maxBytes = PortableLimits::maxNameBytes);

// Empties the clock divisions, note layers and note mappings of a pattern, or
// of every pattern of a project.
void clearPatternOutputRouting (Kadro::PatternData& pattern);
void clearSectionedProjectOutputRouting (SongMode::SectionedProject& project);
