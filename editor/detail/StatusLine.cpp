/*
 * Decides what the status line shows from the millisecond counter and the hovered strip or
 * song-row item. Timing checks use unsigned subtraction so the counter's wrap does not break them.
 */
#include "editor/detail/StatusLine.h"

#include "model/Limits.h"

namespace EditorDetail
{
bool isStatusMessagePending (juce::uint32 now, juce::uint32 expiryMs)
{
    // E.g. now 4294967040 and expiry 500 after the wrap: the difference 756 is pending; expiry 0
    // with now 10000 gives -10000, not pending.
    const auto remaining = (juce::int32) (expiryMs - now);
    return remaining > 0 && remaining <= (juce::int32) statusDurationMs;
}

bool isOutsideUpdateNoticeShowing (juce::uint32 now, juce::uint32 stampMs)
{
    // The unsigned difference stays correct across the wrap; a zero stamp never shows.
    return stampMs != 0 && (juce::uint32) (now - stampMs) < outsideUpdateNoticeMs;
}

juce::String sectionStripHint (const SongMode::SectionedProject& project, int hoveredItem)
{
    if (hoveredItem == -2)
        return "Add section";
    if (hoveredItem == -3)
        return "More sections";
    if (hoveredItem < 0 || hoveredItem >= (int) project.sections.size())
        return {};

    const auto& section = project.sections[(size_t) hoveredItem];

    int chainPasses = 0;
    for (const auto& pattern : section.sequence)
        chainPasses += Kadro::Limits::clampRepeatCount (pattern.repeatCount);
    if (section.sequence.empty())
        chainPasses = 1;

    const int passes = Kadro::Limits::clampRepeatCount (section.repeatCount) * chainPasses;
    // Four beats at a quarter each make the bar count equal to the passes: patterns repeating 1
    // and 2 times in a section repeated 3 times give 9 bars.
    const int bars = (int) ((double) passes * 4.0 * 0.25);
    const int patterns = (int) section.sequence.size();

    return "Section: " + section.name + " | " + juce::String (bars) + (bars == 1 ? " bar" : " bars")
         + " | " + juce::String (patterns) + (patterns == 1 ? " pattern" : " patterns");
}

juce::String songRowHint (const std::vector<Kadro::PatternData>& chain, int hoveredSlot)
{
    if (hoveredSlot == (int) chain.size())
        return "Add a pattern to this section's chain";
    // After the add-chip case, this leaves only valid slot indices.
    if (hoveredSlot < 0 || hoveredSlot > (int) chain.size())
        return {};

    const auto& pattern = chain[(size_t) hoveredSlot];
    const auto name = Kadro::toJuceString (pattern.name);
    const auto category = Kadro::toJuceString (pattern.section);
    return category.isEmpty() ? name : category + " - " + name;
}
} // namespace EditorDetail
