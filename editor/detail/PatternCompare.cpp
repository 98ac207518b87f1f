/*
 * Answers whether edited patterns, sections and projects still play like a baseline by comparing
 * what would sound rather than how it is stored. Each pattern is reduced per row to a played form
 * (decoded steps with chances, clock division, active notes) before comparing; section and project
 * checks build on the pattern check, and getChangedChainSlots applies it slot by slot. The kit
 * default notes come from getKitDefaultNotes and are passed down to every note comparison.
 */
#include "editor/detail/PatternCompare.h"

#include "engine/PatternEngine.h"
#include "model/Limits.h"

#include <algorithm>
#include <cmath>

namespace EditorDetail
{
namespace
{
// Controls closer than this count as equal: 0.5 and 0.5004 match, 0.5 and 0.501 do not.
constexpr float controlTolerance = 0.001f;

// A sub-hit list as it plays: one sub-hit at the step's own velocity is the
// same as no list.
const std::vector<int>& normalisedSubHits (const std::vector<int>& hits, int velocity, const std::vector<int>& none)
{
    // A single sub-hit at the step's velocity, e.g. {100} on a velocity-100 step, plays like a
    // plain hit, so the caller's empty list is returned; the caller passes a static vector, so the
    // reference stays valid.
    if (hits.size() == 1 && hits.front() == velocity)
        return none;
    return hits;
}

Kadro::ClockDivision clockDivisionOf (const Kadro::PatternData& pattern, Kadro::Instrument row)
{
    const auto found = pattern.clockDivisions.find (row);
    // A missing entry plays at sixteenths, so an explicit sixteenth and no entry compare equal.
    return found != pattern.clockDivisions.end() ? found->second : Kadro::ClockDivision::sixteenth;
}

float controlValue (float value) { return value < 0.0f ? 0.0f : value; }

// Out-of-range speeds are compared after clamping, so two that clamp to the same bound match.
int clampedSpeed (int speed) { return juce::jlimit (Kadro::Limits::minSpeedIndex, Kadro::Limits::maxSpeedIndex, speed); }

bool sectionsMatch (const SongMode::ProjectSection& a, const SongMode::ProjectSection& b, const KitDefaultNotes& kitDefaults)
{
    // Section names are compared exactly, untrimmed, unlike pattern names; the cheap scalar checks
    // run before the per-slot pattern walk.
    if (a.name != b.name || a.repeatCount != b.repeatCount || clampedSpeed (a.speed) != clampedSpeed (b.speed))
        return false;

    for (const auto [x, y] : { std::pair { a.humanize, b.humanize }, std::pair { a.drift, b.drift }, std::pair { a.chaos, b.chaos } })
        if (std::abs (controlValue (x) - controlValue (y)) >= controlTolerance)
            return false;

    if (a.sequence.size() != b.sequence.size())
        return false;

    // Slots pair by position, so the same patterns in another order count as different.
    for (size_t i = 0; i < a.sequence.size(); ++i)
        if (! patternsMatchForDirtyCompare (a.sequence[i], b.sequence[i], kitDefaults))
            return false;

    return true;
}
} // namespace

// Only candidates flagged as default are kept, then sorted and de-duplicated so they compare equal
// to note lists regardless of candidate order.
KitDefaultNotes getKitDefaultNotes (const PatternEngine& engine)
{
    KitDefaultNotes defaults;
    for (const auto row : Kadro::allInstruments)
    {
        std::vector<int> notes;
        for (const auto& candidate : engine.profileManager.getCandidateNotes (row))
            if (candidate.isDefault)
                notes.push_back (candidate.note);
        defaults[(size_t) row] = sortUniqueNotes (std::move (notes));
    }
    return defaults;
}

bool textMatchesForDirtyCompare (const std::string& a, const std::string& b)
{
    return Kadro::toJuceString (a).trim() == Kadro::toJuceString (b).trim();
}

std::vector<int> sortUniqueNotes (std::vector<int> notes)
{
    // Sorting puts duplicates side by side, which std::unique needs: {38, 36, 38} becomes {36,
    // 38}.
    std::sort (notes.begin(), notes.end());
    notes.erase (std::unique (notes.begin(), notes.end()), notes.end());
    return notes;
}

Kadro::RowData getComparableRow (const Kadro::PatternData& pattern, Kadro::Instrument row)
{
    const auto steps = pattern.instruments.find (row);
    if (steps == pattern.instruments.end())
        return {};

    auto decoded = Kadro::PatternData::parseRow (steps->second);

    const auto chances = pattern.probabilities.find (row);
    if (chances != pattern.probabilities.end())
    {
        // Only the first maxSteps chances are laid over; steps beyond a shorter list keep the
        // chances decoded from the step string.
        const auto count = std::min (chances->second.size(), (size_t) Kadro::RowData::maxSteps);
        for (size_t i = 0; i < count; ++i)
            decoded.chances[i] = chances->second[i];
    }

    return decoded;
}

std::vector<int> getComparableActiveNotes (const Kadro::PatternData& pattern, Kadro::Instrument row,
                                           const KitDefaultNotes& kitDefaults)
{
    const auto layers = pattern.noteLayers.find (row);
    // An empty note-layer list falls through to the mapping instead of meaning silence.
    if (layers != pattern.noteLayers.end() && ! layers->second.empty())
        return sortUniqueNotes (layers->second);

    const auto mapping = pattern.noteMappings.find (row);
    if (mapping != pattern.noteMappings.end())
        return { mapping->second };

    // Already sorted and unique, so it compares directly with the two lists above.
    return kitDefaults[(size_t) row];
}

bool patternRowsMatchForDirtyCompare (const Kadro::PatternData& a, const Kadro::PatternData& b)
{
    static const std::vector<int> none;

    for (const auto row : Kadro::allInstruments)
    {
        const auto ra = getComparableRow (a, row);
        const auto rb = getComparableRow (b, row);
        // Walks the longer step count, capped at maxSteps: counts 16 and 32 walk 32 steps, the
        // shorter row's steps 16 to 31 read as velocity 0.
        const int length = std::min (Kadro::RowData::maxSteps, std::max (ra.stepCount, rb.stepCount));

        for (int step = 0; step < length; ++step)
        {
            const auto s = (size_t) step;
            const int va = step < ra.stepCount ? ra.velocities[s] : 0;
            const int vb = step < rb.stepCount ? rb.velocities[s] : 0;

            // Chances are compared at every walked step, rests included.
            if (va != vb || ra.chances[s] != rb.chances[s])
                return false;

            // Sub-hits count only on a sounding step; va equals vb here, so both lists are
            // normalised against the same velocity.
            if (va > 0 && normalisedSubHits (ra.ratchets[s], va, none) != normalisedSubHits (rb.ratchets[s], vb, none))
                return false;
        }
    }

    return true;
}

bool patternsMatchForDirtyCompare (const Kadro::PatternData& a, const Kadro::PatternData& b,
                                   const KitDefaultNotes& kitDefaults)
{
    // Stored equality is the quick path; otherwise the played aspects are checked one by one.
    if (a == b)
        return true;

    if (a.repeatCount != b.repeatCount
        || ! textMatchesForDirtyCompare (a.name, b.name)
        || ! textMatchesForDirtyCompare (a.section, b.section)
        || ! patternRowsMatchForDirtyCompare (a, b))
        return false;

    for (const auto row : Kadro::allInstruments)
        if (clockDivisionOf (a, row) != clockDivisionOf (b, row))
            return false;

    for (const auto row : Kadro::allInstruments)
        if (getComparableActiveNotes (a, row, kitDefaults) != getComparableActiveNotes (b, row, kitDefaults))
            return false;

    return true;
}

bool projectsMatchForDirtyCompare (const SongMode::SectionedProject& current,
                                   const SongMode::SectionedProject& baseline,
                                   const KitDefaultNotes& kitDefaults)
{
    // Sections pair by index, so reordering sections counts as a change.
    if (current.playbackMode != baseline.playbackMode || current.sections.size() != baseline.sections.size())
        return false;

    for (size_t i = 0; i < current.sections.size(); ++i)
        if (! sectionsMatch (current.sections[i], baseline.sections[i], kitDefaults))
            return false;

    return true;
}

std::vector<int> getChangedChainSlots (const SongMode::SectionedProject& current,
                                       const SongMode::SectionedProject& baseline,
                                       int selectedSlot,
                                       const KitDefaultNotes& kitDefaults)
{
    const int active = clampedActiveSection (current);
    if (active < 0)
        return {};

    const auto& chain = current.sections[(size_t) active].sequence;
    const int length = (int) chain.size();
    std::vector<int> changed;

    // E.g. current has 3 sections, the baseline 2, section 2 active: every slot of its chain is
    // returned.
    if (active >= (int) baseline.sections.size())
    {
        for (int slot = 0; slot < length; ++slot)
            changed.push_back (slot);
        return changed;
    }

    const auto& baseChain = baseline.sections[(size_t) active].sequence;
    for (int slot = 0; slot < length; ++slot)
        if (slot >= (int) baseChain.size()
            || ! patternsMatchForDirtyCompare (chain[(size_t) slot], baseChain[(size_t) slot], kitDefaults))
            changed.push_back (slot);

    // A shortened chain whose remaining slots all match has nothing else to mark: baseline 3
    // slots, current 2 matching, slot 1 selected gives {1}. It is added only to an empty list, so
    // the result stays ascending.
    if (changed.empty() && chain.size() != baseChain.size() && selectedSlot >= 0 && selectedSlot < length)
        changed.push_back (selectedSlot);

    return changed;
}

bool isPatternEmpty (const Kadro::PatternData& pattern)
{
    // Only rows present in the map are parsed, each only up to its own step count.
    for (const auto& [row, steps] : pattern.instruments)
    {
        const auto decoded = Kadro::PatternData::parseRow (steps);
        for (int step = 0; step < decoded.stepCount; ++step)
            if (decoded.velocities[(size_t) step] > 0)
                return false;
    }
    return true;
}

bool isInitPattern (const Kadro::PatternData& pattern)
{
    return Kadro::toJuceString (pattern.name).trim() == "Init"
        && Kadro::toJuceString (pattern.section).trim() == "Basic Patterns"
        && isPatternEmpty (pattern);
}

int clampedActiveSection (const SongMode::SectionedProject& project)
{
    if (project.sections.empty())
        return -1;
    // E.g. index 5 with 3 sections gives 2; -1 gives 0.
    return juce::jlimit (0, (int) project.sections.size() - 1, project.activeSectionIndex);
}
} // namespace EditorDetail
