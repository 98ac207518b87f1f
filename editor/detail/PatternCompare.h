#pragma once

#include "model/Instruments.h"
#include "model/PatternData.h"
#include "model/SongMode.h"
#include "model/StepStrings.h"

#include <array>
#include <string>
#include <vector>

class PatternEngine;

// The editor's "does this still play the same?" questions. Two patterns are
// the same when they play the same steps with the same chances, sub-hits,
// clock divisions and notes, however their step strings, chance lists and
// note lists are written. Pure functions, no side effects; the kit's default
// notes are passed in so that they can be tested without an engine.
namespace EditorDetail
{
// The notes each row of the active kit marks as its default, sorted and
// without repeats: what a row without note layers or a note mapping plays.
using KitDefaultNotes = std::array<std::vector<int>, Kadro::numInstruments>;

// Read from the engine's kit list (without the engine lock: kits change on
// the message thread only).
KitDefaultNotes getKitDefaultNotes (const PatternEngine& engine);

// Both texts trimmed of white space, then compared exactly (case counts).
bool textMatchesForDirtyCompare (const std::string& a, const std::string& b);

std::vector<int> sortUniqueNotes (std::vector<int> notes);

// A row as it plays: a missing row is 16 rests at chance 100; otherwise the
// decoded step string with the pattern's chance list laid over it.
Kadro::RowData getComparableRow (const Kadro::PatternData& pattern, Kadro::Instrument row);

// The notes a row plays: its note layers, else its note mapping, else the
// kit's default notes, each sorted and without repeats.
std::vector<int> getComparableActiveNotes (const Kadro::PatternData& pattern, Kadro::Instrument row,
                                           const KitDefaultNotes& kitDefaults);

// The six rows play the same steps (step counts themselves are not compared;
// a step past a row's own count is a rest).
bool patternRowsMatchForDirtyCompare (const Kadro::PatternData& a, const Kadro::PatternData& b);

// The two patterns play the same: equal as stored, or the same repeat count,
// trimmed name and category, rows, clock divisions (none = 1/16) and notes.
// Tags never count.
bool patternsMatchForDirtyCompare (const Kadro::PatternData& a, const Kadro::PatternData& b,
                                   const KitDefaultNotes& kitDefaults);

// The whole project plays the same as the baseline: the playback mode, the
// sections by index (names, repeat counts, speeds, controls within 0.001,
// chains slot by slot). The active section index is not compared.
bool projectsMatchForDirtyCompare (const SongMode::SectionedProject& current,
                                   const SongMode::SectionedProject& baseline,
                                   const KitDefaultNotes& kitDefaults);

// The chain slots of the current project's active section that differ from
// the baseline's section at the same index, ascending. When only the chain
// length changed, the selected slot (when it lies in the chain) stands for
// the change; a section the baseline lacks has every slot changed.
std::vector<int> getChangedChainSlots (const SongMode::SectionedProject& current,
                                       const SongMode::SectionedProject& baseline,
                                       int selectedSlot,
                                       const KitDefaultNotes& kitDefaults);

// No row has a sounding step within its step count (chances do not matter).
bool isPatternEmpty (const Kadro::PatternData& pattern);

// The empty starting pattern: "Init" in "Basic Patterns", with nothing in it.
bool isInitPattern (const Kadro::PatternData& pattern);

// The active section index of a project clamped into its sections (a
// negative index means the first); -1 without sections.
int clampedActiveSection (const SongMode::SectionedProject& project);
} // namespace EditorDetail
