/*
 * Builds a busier end-of-bar version of a pattern and switches the engine in and out of it.
 * makeRowFill parses one row, then drops, ratchets or adds hits near the row's end by comparing
 * hashed values with per-row thresholds. makeFillVariant runs it over every valid row and renames
 * the pattern. activateFillVariantLocked keeps the live and baseline patterns as the fill base,
 * loads both variants into the engine state and records in fillSteps which hits the fill changed.
 * setFillModeEnabled takes engineLock, enters fill mode from a snapshot of the current state, and
 * on leaving applies the stored base again and clears the fill members.
 */
#include "PatternEngine.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

// Fill variants: a busier version of a pattern for the end of the bar. Every
// decision comes from a hash of the pattern's category, name, row, step and a
// salt, so the same pattern fills the same way in every instance and after
// every reload. The hash, salts and tables below are therefore fixed.

namespace
{
// Velocity of every ghost hit the fill writes, including the quiet hits inside ratchet figures.
constexpr int ghostVelocity = Kadro::RowData::ghostVelocity;

// Base thresholds per row, each compared with a hashed value in 0..99: drop for removing an
// existing hit, add for placing a new one, ratchet for turning a hit into a figure.
struct RowFillTable
{
    // Raised by 10 before use, so CH's 42 becomes 52.
    int drop;
    // Lowered by 8 (not below 6) for rows with hits on more than half their steps, then raised by
    // 10, or by 20 on the last two steps of SN, D1 and D2.
    int add;
    // Raised by 14, or by 20 on the last two steps of SN, D1 and D2; SN's 28 becomes 42 or 48.
    int ratchet;
};

// Indexed by row: BD, SN, D1, D2, CH, OH.
constexpr std::array<RowFillTable, Kadro::numInstruments> fillTables { {
    { 4, 6, 4 },
    { 6, 34, 28 },
    { 8, 38, 34 },
    { 8, 38, 34 },
    { 42, 10, 12 },
    { 30, 16, 14 },
} };

// Each kind of decision has its own salt, so the drop, ratchet and ghost values of one step come
// from different hashes rather than from one shared number.
constexpr unsigned int dropSalt = 81;
constexpr unsigned int ratchetSalt = 103;
constexpr unsigned int ghostSalt = 115;
constexpr unsigned int forcedStartSalt = 145;
constexpr unsigned int forcedFigureSalt = 167;
constexpr unsigned int restoreHitSalt = 177;
constexpr unsigned int forcedGhostSalt = 195;

// Appended to the variant's name; the case-insensitive check in makeFillVariant keeps it from
// being added twice.
const juce::String chaosSuffix { " - Chaos" };

// FNV-1a (32 bits) of "category|name|row|step|salt|text".
std::uint32_t hashChaosSeed (const Kadro::PatternData& pattern,
                             Kadro::Instrument instrument,
                             const std::string& rowText,
                             int step,
                             unsigned int salt)
{
    // FNV-1a 32-bit offset basis; 58 multiplies by the FNV prime after each XOR.
    std::uint32_t hash = 2166136261u;
    const auto addBytes = [&hash] (const std::string& bytes)
    {
        for (const char c : bytes)
        {
            hash ^= static_cast<std::uint8_t> (c);
            hash *= 16777619u;
        }
    };

    // The separators keep field boundaries in the hashed bytes, so "ab"+"c" and "a"+"bc" give
    // different input.
    addBytes (pattern.section);
    addBytes ("|");
    addBytes (pattern.name);
    addBytes ("|");
    addBytes (std::to_string (static_cast<int> (instrument)));
    addBytes ("|");
    addBytes (std::to_string (step));
    addBytes ("|");
    addBytes (std::to_string (salt));
    addBytes ("|");
    // The row text goes in last, so editing any step of a row changes every decision made for that
    // row.
    addBytes (rowText);
    return hash;
}

// Replaces a step with one of six ratchet figures of the fill velocity v and
// ghost hits, chosen by the seed.
void applyChaosRatchet (Kadro::RowData& row, int step, int v, int ghost, unsigned int seed)
{
    // An out-of-range step leaves the row untouched.
    if (step < 0 || step >= row.stepCount || step >= Kadro::RowData::maxSteps)
        return;

    std::vector<int> figure;
    // seed % 6 picks the figure; with seed 3 the step plays v, ghost, v.
    switch (seed % 6)
    {
        case 0:  figure = { ghost, v }; break;
        case 1:  figure = { v, ghost }; break;
        case 2:  figure = { ghost, ghost, v }; break;
        case 3:  figure = { v, ghost, v }; break;
        case 4:  figure = { ghost, v, ghost, v }; break;
        default: figure = { ghost, ghost, v, ghost, v }; break;
    }

    // The step's velocity becomes the figure's first hit, and the whole figure is stored in
    // ratchets.
    row.velocities[(size_t) step] = figure.front();
    row.ratchets[(size_t) step] = std::move (figure);
}

bool isHit (const Kadro::RowData& row, int step)
{
    // No bounds check: callers pass steps below the row's step count clamped to maxSteps.
    return row.velocities[(size_t) step] > 0;
}

// Clears any figure so the step plays one hit; a velocity of 0 removes the hit.
void setPlainHit (Kadro::RowData& row, int step, int velocity)
{
    row.velocities[(size_t) step] = velocity;
    row.ratchets[(size_t) step].clear();
}

// The main fill loop leaves anchor hits as they are, and the forced ratchet skips them.
bool isAnchor (Kadro::Instrument instrument, int step)
{
    if (instrument == Kadro::Instrument::BD)
        return step == 0 || step == 8;
    if (instrument == Kadro::Instrument::SN)
        return step == 4 || step == 12;
    return false;
}

// SN, D1 and D2 get the lead-in step, raised thresholds on the last two steps and ratchets without
// demotion.
bool isDrumRow (Kadro::Instrument instrument)
{
    return instrument == Kadro::Instrument::SN || instrument == Kadro::Instrument::D1 || instrument == Kadro::Instrument::D2;
}

// CH and OH hits that are not ratcheted may be demoted to ghosts.
bool isHatRow (Kadro::Instrument instrument)
{
    return instrument == Kadro::Instrument::CH || instrument == Kadro::Instrument::OH;
}

// The fill of one row: O is read, W changed. Returns W, or nothing for a row
// without steps or hits, which keeps its text exactly as it was.
std::optional<Kadro::RowData> makeRowFill (const Kadro::PatternData& pattern, Kadro::Instrument instrument, const std::string& text)
{
    const auto original = Kadro::PatternData::parseRow (text);
    auto work = original;

    // The step count is clamped to 0..maxSteps before any index is used.
    const int steps = std::clamp (original.stepCount, 0, Kadro::RowData::maxSteps);

    // The hit count and loudest velocity come from the original row only.
    int hits = 0;
    int loudest = 0;
    for (int k = 0; k < steps; ++k)
    {
        if (isHit (original, k))
            ++hits;
        loudest = std::max (loudest, original.velocities[(size_t) k]);
    }

    if (steps == 0 || hits == 0)
        return std::nullopt;

    // With 16 steps the fill covers 4 steps from 12; with 32, 8 steps from 24; with 3, the whole
    // row from 0.
    const int fillLength = std::min (steps, std::max (4, steps / 4));
    const int fillStart = steps - fillLength;
    // A loudest hit above 119 makes added and ratcheted hits accents, otherwise normal velocity.
    const int fillVelocity = loudest > 119 ? Kadro::RowData::accentVelocity : Kadro::RowData::normalVelocity;

    const auto rowIndex = static_cast<size_t> (instrument);
    const auto& table = fillTables[rowIndex];
    int addBase = table.add;
    // SN with 9 hits in 16 steps: add 34 becomes 26; BD stays at 6 because of the max.
    if (hits > steps / 2)
        addBase = std::max (6, addBase - 8);

    const int dropThreshold = table.drop + 10;

    // Every hashed value uses the original row text, so no decision depends on earlier changes to
    // work.
    const auto seed = [&] (int step, unsigned int salt) { return hashChaosSeed (pattern, instrument, text, step, salt); };

    bool changed = false;

    // The step just before the fill region: SN, D1 and D2 may lead in.
    if (fillStart >= 1 && isDrumRow (instrument))
    {
        // The lead-in step ratchets an existing hit without a figure when r < 12; an empty step
        // may get a ghost when g < 24.
        const int k = fillStart - 1;
        const auto r = seed (k, ratchetSalt) % 100;
        const auto g = seed (k, ghostSalt) % 100;

        if (isHit (original, k))
        {
            if (original.ratchets[(size_t) k].empty() && r < 12)
            {
                applyChaosRatchet (work, k, fillVelocity, ghostVelocity, r);
                changed = true;
            }
        }
        else if (g < 24)
        {
            // With g from 12 to 23, a ghost is placed only next to an existing hit; below 12 it is
            // placed regardless.
            const bool hitBefore = fillStart >= 2 && isHit (original, fillStart - 2);
            const bool hitAfter = isHit (original, fillStart);
            if (hitBefore || hitAfter || g < 12)
            {
                setPlainHit (work, k, ghostVelocity);
                changed = true;
            }
        }
    }

    for (int k = fillStart; k < steps; ++k)
    {
        // Each value is in 0..99 and is compared with the thresholds below.
        const auto d = seed (k, dropSalt) % 100;
        const auto r = seed (k, ratchetSalt) % 100;
        const auto g = seed (k, ghostSalt) % 100;

        // With 16 steps, that is steps 14 and 15.
        const bool lastTwo = isDrumRow (instrument) && k >= steps - 2;
        // For SN on 16 steps this is 44, or 54 on the last two steps.
        const unsigned int addThreshold = static_cast<unsigned int> (lastTwo ? addBase + 20 : addBase + 10);
        const unsigned int ratchetThreshold = static_cast<unsigned int> (lastTwo ? table.ratchet + 20 : table.ratchet + 14);

        // Turns a hat hit louder than 99 into a plain ghost when g < 20, dropping any figure.
        const auto demote = [&]
        {
            if (original.velocities[(size_t) k] > 99 && g < 20)
            {
                setPlainHit (work, k, ghostVelocity);
                changed = true;
            }
        };

        if (isHit (original, k))
        {
            // For CH the drop threshold is 52, so a non-anchor hit whose d is below 52 is removed.
            if (d < static_cast<unsigned int> (dropThreshold) && ! isAnchor (instrument, k))
            {
                setPlainHit (work, k, 0);
                changed = true;
            }
            else if (isAnchor (instrument, k))
            {
            }
            else if (original.ratchets[(size_t) k].empty())
            {
                // Drum rows ratchet only hits that had no figure; existing figures stay.
                if (isDrumRow (instrument))
                {
                    if (r < ratchetThreshold)
                    {
                        applyChaosRatchet (work, k, fillVelocity, ghostVelocity, r);
                        changed = true;
                    }
                }
                else if (isHatRow (instrument))
                {
                    if (r < ratchetThreshold)
                    {
                        applyChaosRatchet (work, k, fillVelocity, ghostVelocity, r);
                        changed = true;
                    }
                    else
                    {
                        demote();
                    }
                }
            }
            else if (isHatRow (instrument))
            {
                // Hat hits that already carry a figure are only demoted, never re-ratcheted.
                demote();
            }
        }
        else
        {
            // Steps on multiples of 4 never get added hits, and g must be below the add threshold.
            if (k % 4 == 0 || g >= addThreshold)
                continue;

            const bool sparseRow = instrument == Kadro::Instrument::BD || isHatRow (instrument);
            // BD and hat rows need g below a third of the threshold: BD's threshold of 16 allows
            // only g < 5.
            if (sparseRow && g >= addThreshold / 3)
                continue;

            // Neighbours are read from the original row, so added hits do not chain off each
            // other.
            const bool neighbourHit = (k >= 1 && isHit (original, k - 1)) || (k + 1 < steps && isHit (original, k + 1));
            if (neighbourHit || g < addThreshold / 2)
            {
                // An added hit gets the fill velocity when g is divisible by 9, otherwise ghost
                // velocity.
                setPlainHit (work, k, g % 9 == 0 ? fillVelocity : ghostVelocity);
                changed = true;
            }
        }
    }

    // The whole row is checked, not just the fill region.
    bool anyHitLeft = false;
    for (int k = 0; k < steps; ++k)
        anyHitLeft = anyHitLeft || isHit (work, k);

    if (! anyHitLeft)
    {
        // Every hit was dropped: give one back in the fill region.
        const int k = fillStart + static_cast<int> (seed (0, restoreHitSalt) % static_cast<unsigned int> (fillLength));
        // The restored hit lands at fillStart plus a hashed offset below fillLength.
        setPlainHit (work, k, fillVelocity);
    }
    else if (! changed)
    {
        // Nothing happened: force a ratchet on the first suitable hit of the
        // fill region, probing from a hashed start, else place a ghost hit.
        const auto start = seed (0, forcedStartSalt) % static_cast<unsigned int> (fillLength);
        bool forced = false;

        for (int i = 0; i < fillLength && ! forced; ++i)
        {
            const int b = fillStart + static_cast<int> ((start + static_cast<unsigned int> (i)) % static_cast<unsigned int> (fillLength));
            if (isHit (work, b) && ! isAnchor (instrument, b))
            {
                // The figure's seed is hashed from the probed step b, not from step 0.
                applyChaosRatchet (work, b, fillVelocity, ghostVelocity, seed (b, forcedFigureSalt));
                forced = true;
            }
        }

        if (! forced)
        {
            const int k = fillStart + static_cast<int> (seed (0, forcedGhostSalt) % static_cast<unsigned int> (fillLength));
            // The hashed step is set to a plain ghost whether or not it held a hit.
            setPlainHit (work, k, ghostVelocity);
        }
    }

    return work;
}

std::vector<int> stepHitFigure (const Kadro::RowData& row, int step)
{
    // Returned by value and compared element-wise in activateFillVariantLocked.
    return row.ratchets[(size_t) step];
}
} // namespace

Kadro::PatternData PatternEngine::makeFillVariant (const Kadro::PatternData& pattern)
{
    auto variant = pattern;

    // An already suffixed name is kept, so filling a fill does not stack suffixes.
    if (! Kadro::toJuceString (pattern.name).endsWithIgnoreCase (chaosSuffix))
        variant.name = pattern.name + chaosSuffix.toStdString();

    for (const auto& [instrument, text] : pattern.instruments)
    {
        if (! Kadro::isValidInstrument (instrument))
            continue;

        // Rows without steps or hits are not written, so their text stays byte for byte.
        if (const auto filled = makeRowFill (pattern, instrument, text))
            variant.instruments[instrument] = Kadro::PatternData::encodeRow (*filled);
    }

    return variant;
}

bool PatternEngine::activateFillVariantLocked (const Kadro::PatternData& live, const Kadro::PatternData& baseline)
{
    // Fails before any state is touched.
    if (live.instruments.empty())
        return false;

    // Kept so that setFillModeEnabled(false) can bring back the pre-fill pattern.
    fillBasePattern = live;
    fillBaseBaseline = baseline;

    const auto liveVariant = makeFillVariant (live);
    const auto baselineVariant = makeFillVariant (baseline);

    // Rebuilt from scratch for each activation.
    fillSteps.clear();
    for (const auto& [instrument, text] : liveVariant.instruments)
    {
        const auto variantRow = Kadro::PatternData::parseRow (text);
        const auto liveText = live.instruments.find (instrument);
        // A row missing from live is compared with a default RowData.
        const auto liveRow = liveText != live.instruments.end() ? Kadro::PatternData::parseRow (liveText->second) : Kadro::RowData();

        const int steps = std::min (variantRow.stepCount, Kadro::RowData::maxSteps);
        for (int h = 0; h < steps; ++h)
        {
            const auto index = (size_t) h;
            // Hits the fill removed are not recorded; only hits present in the variant are.
            if (variantRow.velocities[index] <= 0)
                continue;

            // Steps past the live row's count count as velocity 0, so any variant hit there is
            // recorded.
            const int liveVelocity = h < liveRow.stepCount ? liveRow.velocities[index] : 0;
            if (variantRow.velocities[index] != liveVelocity || stepHitFigure (variantRow, h) != stepHitFigure (liveRow, h))
                fillSteps[instrument].insert (h);
        }
    }

    // Both live and baseline engine state are replaced by their variants.
    populateStateFromPatternData (liveVariant, liveRows, noteLayerMap, clockDivisionMap);
    populateStateFromPatternData (baselineVariant, baselineRows, baselineNoteLayerMap, baselineClockDivisionMap);

    // Falls back to the live name if the variant's name is empty.
    currentPatternName = liveVariant.name.empty() ? live.name : liveVariant.name;
    currentPatternCategory = liveVariant.section;

    recomputeUserEditedStepsLocked();
    return true;
}

bool PatternEngine::setFillModeEnabled (bool on)
{
    // The notice is constructed before the lock and so outlives it.
    const PlaybackChangeNotice notice { *this };
    const juce::SpinLock::ScopedLockType lock (engineLock);

    // A request for the current mode returns true and changes nothing.
    if (on == fillModeEnabled)
        return true;

    if (on)
    {
        const auto live = makePatternSnapshotFromStateLocked (currentPatternName, currentPatternCategory,
                                                              liveRows, noteLayerMap, clockDivisionMap);
        // With no rows, fill mode stays off and false is returned.
        if (live.instruments.empty())
            return false;

        const auto baseline = makePatternSnapshotFromStateLocked (currentPatternName, currentPatternCategory,
                                                                  baselineRows, baselineNoteLayerMap, baselineClockDivisionMap);
        // Set before activation; activation cannot fail here because live was just checked to have
        // rows.
        fillModeEnabled = true;
        return activateFillVariantLocked (live, baseline);
    }

    fillModeEnabled = false;
    // A base exists only after a successful activation.
    if (fillBasePattern.has_value())
    {
        // Without rebuildFill the apply leaves the fill members alone, so the
        // base can be passed by reference.
        applyPatternStateLocked (*fillBasePattern, fillBaseBaseline, currentLibraryIndex, false);
    }

    // Cleared whether or not a base was applied.
    fillBasePattern.reset();
    fillBaseBaseline.reset();
    fillSteps.clear();
    return true;
}

bool PatternEngine::isCurrentPatternFillEligible() const
{
    const juce::SpinLock::ScopedLockType lock (engineLock);

    // In fill mode, eligibility is judged on the saved base pattern, not on the variant rows.
    if (fillModeEnabled && fillBasePattern.has_value())
        return ! fillBasePattern->instruments.empty();

    return ! liveRows.empty();
}
