#pragma once

#include "model/PatternData.h"
#include "model/SongMode.h"

#include <juce_core/juce_core.h>

#include <vector>

// The editor's status line decisions, as pure functions of the millisecond
// counter and the hovered items.
namespace EditorDetail
{
// How long a status message stays, and how long the assistant notice shows.
constexpr juce::uint32 statusDurationMs = 2000;
constexpr juce::uint32 outsideUpdateNoticeMs = 2500;

// A message shown at some time t keeps the status line until t + 2000. The
// 32-bit millisecond counter wraps (about every 49.7 days): the message is
// pending while the signed distance to its expiry is positive and within one
// message's duration, so a message set just before the wrap lasts its full
// time, and a stale expiry (a message from long ago, or none yet: 0) never
// holds the line.
bool isStatusMessagePending (juce::uint32 now, juce::uint32 expiryMs);

// The assistant notice shows for 2500 ms after a stamp (0 = never).
bool isOutsideUpdateNoticeShowing (juce::uint32 now, juce::uint32 stampMs);

// The hint for the section strip's hovered item: -2 the add chip, -3 "More
// sections", a section index its name, length in bars and pattern count;
// anything else nothing.
juce::String sectionStripHint (const SongMode::SectionedProject& project, int hoveredItem);

// The hint for the song row's hovered slot: the add chip (slot = chain
// length), a chip's "category - name" (or the name alone); else nothing.
juce::String songRowHint (const std::vector<Kadro::PatternData>& chain, int hoveredSlot);
} // namespace EditorDetail
