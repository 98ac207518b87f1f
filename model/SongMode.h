#pragma once

#include "PatternData.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace SongMode
{
// The speed step a new section gets: 2 ("1/16"); the range is in Limits.h.
constexpr int defaultSpeedIndex = 2;

// Beats that one pass of a pattern lasts, whatever its row length.
constexpr double beatsPerPatternPass = 4.0;

// Playback modes of a project and their JSON words.
constexpr int loopSectionMode = 0;
constexpr int advanceSectionsMode = 1;
inline constexpr const char* loopSectionWord = "loopSection";
inline constexpr const char* advanceSectionsWord = "advanceSections";

// One section of the song: a chain of patterns with its own speed step,
// humanize, drift and chaos (0-1), played repeatCount times.
struct ProjectSection
{
    juce::String name;
    int speed = defaultSpeedIndex;
    float humanize = 0.0f;
    float drift = 0.0f;
    float chaos = 0.0f;
    std::vector<Kadro::PatternData> sequence;
    int repeatCount = 1;

    bool operator== (const ProjectSection& other) const;
    bool operator!= (const ProjectSection& other) const { return ! (*this == other); }
};

// The whole song: its sections, the selected one and how playback moves
// between them (loopSectionMode or advanceSectionsMode).
struct SectionedProject
{
    std::vector<ProjectSection> sections;
    int activeSectionIndex = 0;
    int playbackMode = loopSectionMode;

    // The project JSON text (multi-line). withNoteLayers only decides whether
    // each pattern carries its "note_layers".
    juce::String toJsonString (bool withNoteLayers) const;

    // Replaces this project with the one in the text and normalises it. On
    // failure returns false, puts one sentence into errorText and leaves the
    // project as it was; errorText is not touched on success.
    bool fromJsonString (const juce::String& jsonText, juce::String& errorText);

    // Repairs the invariants: at least one section, the active index inside
    // the sections, repeat counts 1-8, speed 0-4, controls 0-1, and a first
    // section not named "Init".
    void normalize();

    bool operator== (const SectionedProject& other) const;
    bool operator!= (const SectionedProject& other) const { return ! (*this == other); }
};

// The limits of a project that the system takes in whole, the same as its
// project files and the assistant bridge keep to: at most
// Limits::maxProjectTextBytes of UTF-8 text and Limits::maxSections sections.
// Each check returns the sentence for a text beyond them, else an empty text;
// both are cheap, so a reader runs them before any heavy work (the size
// before parsing, the section count before reading the sections).
juce::String checkProjectTextSize (const juce::String& jsonText);
juce::String checkProjectSectionCount (const juce::var& root);

// An ordered chain of patterns on its own.
struct SongChain
{
    std::vector<Kadro::PatternData> sequence;

    // The chain JSON text: an object whose only key "sequence" holds the
    // patterns as pattern JSON (multi-line).
    juce::String toJsonString (bool withNoteLayers) const;

    // Same contract as SectionedProject::fromJsonString.
    bool fromJsonString (const juce::String& jsonText, juce::String& errorText);

    bool operator== (const SongChain& other) const { return sequence == other.sequence; }
    bool operator!= (const SongChain& other) const { return ! (*this == other); }
};

// Length of a section in beats: the passes of its patterns (each clamped to
// 1-8, an empty chain counting as one pass) times its own repeat count
// (clamped to 1-8), times 4 beats.
double getSectionLengthBeats (const ProjectSection& section);

// A 0-1 control value as a whole percentage 0-100 (half away from zero; NaN
// gives 0). The only way humanize, drift and chaos are written to JSON.
int sectionUnitValueToPercent (float value);

// The JSON word of a playback mode: "advanceSections" for 1, otherwise
// "loopSection".
juce::String playbackModeToJsonWord (int playbackMode);

// A fresh section as the readers and normalize create it: the given name,
// speed 2, controls 0, repeat count 1, empty chain.
ProjectSection makeDefaultSection (const juce::String& name);
} // namespace SongMode
