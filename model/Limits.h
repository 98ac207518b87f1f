#pragma once

#include <algorithm>

// The ranges of the system's values, each written down once. Every check or
// clamp of these values uses these names (messages shown to people still
// spell the numbers out).
namespace Kadro::Limits
{
// Octave shift applied to every output note.
constexpr int minOctave = -4;
constexpr int maxOctave = 4;

// Passes of a pattern within a chain, and repeats of a whole section.
constexpr int minRepeatCount = 1;
constexpr int maxRepeatCount = 8;

// Steps of a row: room for 32, at least 16 in use. A portable project's
// rows have exactly 16.
constexpr int minSteps = 16;
constexpr int maxSteps = 32;
constexpr int portableRowSteps = 16;

// Hits of a ratchet step (a step played as 2 to 9 sub-hits).
constexpr int minRatchetHits = 2;
constexpr int maxRatchetHits = 9;

// Sections of a portable project.
constexpr int minSections = 1;
constexpr int maxSections = 32;

// Patterns in a section's chain.
constexpr int minChainLength = 1;
constexpr int maxChainLength = 16;

// Largest message the assistant bridge reads, in bytes (4 MiB): a request
// file, or an instance's presence file.
constexpr long long maxBridgeMessageBytes = 4194304;

// Largest project text the assistant bridge exchanges (its canonical form),
// in UTF-8 bytes: one message less 4 KiB for the request around it.
constexpr long long maxBridgeProjectTextBytes = maxBridgeMessageBytes - 4096;

// Largest project text the system takes in, in UTF-8 bytes: the size of an
// assistant bridge message; a project file, and a project pasted into the
// JSON window. The largest project of maxSections sections of maxChainLength
// patterns, with names at their longest, takes well under half of it, which
// leaves room for a long description.
constexpr long long maxProjectTextBytes = maxBridgeMessageBytes;

// Largest user patterns file that is read, in bytes (4 MiB: thousands of
// patterns). A save that would make the file larger is refused, so the file
// never grows beyond what the next start reads.
constexpr long long maxUserPatternsFileBytes = 4194304;

// Largest kit file that is read, in bytes (4 MiB).
constexpr long long maxKitFileBytes = 4194304;

// Speed steps: 0 "1/8" ... 4 "1/32".
constexpr int minSpeedIndex = 0;
constexpr int maxSpeedIndex = 4;

// The fastest host tempo playback follows (BPM): a faster one plays at this
// tempo, so that a block's work stays bounded whatever the host sends.
constexpr double maxTempo = 1000.0;

// The furthest host position (beats, either way) playback takes as one:
// beyond it, sixteenths no longer fit the step arithmetic.
constexpr double maxPositionBeats = 4503599627370496.0; // 2^52

// MIDI note numbers and channels.
constexpr int minNote = 0;
constexpr int maxNote = 127;
constexpr int noteCount = maxNote - minNote + 1;
constexpr int minChannel = 1;
constexpr int maxChannel = 16;

// Velocity of a sounding note (0 is a rest, or a note-off).
constexpr int minNoteOnVelocity = 1;
constexpr int maxVelocity = 127;

constexpr bool isNote (int note) noexcept { return note >= minNote && note <= maxNote; }
constexpr bool isChannel (int channel) noexcept { return channel >= minChannel && channel <= maxChannel; }

constexpr int clampOctave (int octave) noexcept { return std::clamp (octave, minOctave, maxOctave); }
constexpr int clampRepeatCount (int count) noexcept { return std::clamp (count, minRepeatCount, maxRepeatCount); }
constexpr int clampSpeedIndex (int index) noexcept { return std::clamp (index, minSpeedIndex, maxSpeedIndex); }
constexpr int clampNote (int note) noexcept { return std::clamp (note, minNote, maxNote); }
constexpr int clampChannel (int channel) noexcept { return std::clamp (channel, minChannel, maxChannel); }
constexpr int clampNoteOnVelocity (int velocity) noexcept { return std::clamp (velocity, minNoteOnVelocity, maxVelocity); }
} // namespace Kadro::Limits
