/*
 * Builds a PreparedSong from the live PatternEngine in two phases. prepareSong first copies the
 * sections, live rows, candidate notes, channels, note layers and live routes into locals under
 * the engine's spin lock. It then decodes patterns and builds routes with the lock released. Route
 * sets are added in a fixed order: index 0 is the engine's own routes, index 1 the live layers
 * taken over by note number, then one set per slot pattern with note lists. Each chain slot
 * becomes one PreparedSlot pointing at one decoded PreparedPattern, and the live pattern goes
 * last, after every slot pattern.
 */
#include "engine/PreparedSong.h"

#include "engine/PatternEngine.h"
#include "model/Limits.h"
#include "model/SongMode.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

namespace Kadro::Playback
{
namespace
{
using Candidates = std::vector<NoteCandidate>;
using Flags = std::vector<bool>;

// What the song's routing needs of the live engine, copied under its lock.
struct RoutingSource
{
    std::array<Candidates, numInstruments> candidates;
    std::array<int, numInstruments> channels {};
    // Left empty when the engine's note-layer map has no entry for the row; takenOverRoutes then
    // keeps the kit's defaults for it.
    std::array<std::optional<Flags>, numInstruments> liveLayers;
    RouteSet liveRoutes {};
};

int clampPassCount (int repeatCount) noexcept { return Kadro::Limits::clampRepeatCount (repeatCount); }

// One flag per candidate, set where the kit marks the candidate as default; an empty candidate
// list gives an empty vector.
Flags defaultFlags (const Candidates& candidates)
{
    Flags flags (candidates.size(), false);
    for (size_t j = 0; j < candidates.size(); ++j)
        flags[j] = candidates[j].isDefault;
    return flags;
}

// The engine's rule for a pattern's note list: the candidates with one of
// the notes sound; a list that matches no candidate leaves the row alone.
void applyNotes (Flags& flags, const Candidates& candidates, const std::vector<int>& notes)
{
    if (candidates.empty())
        return;

    // The flags are built aside so that a list matching nothing keeps the defaults instead of
    // silencing the row; e.g. notes {60} against candidates 36 and 38 leave the default flags as
    // they were.
    Flags chosen (candidates.size(), false);
    bool any = false;
    for (size_t j = 0; j < candidates.size(); ++j)
    {
        if (std::find (notes.begin(), notes.end(), candidates[j].note) != notes.end())
        {
            chosen[j] = true;
            any = true;
        }
    }

    if (any)
        flags = std::move (chosen);
}

void fillRoute (RowRouting& route, const Candidates& candidates, const Flags& flags, int channel)
{
    route.channel = channel;
    route.noteCount = 0;
    // Only indices present in both vectors are read, and at most RowRouting::maxNotes notes are
    // kept, in candidate order; flagged candidates past that cap are dropped.
    const size_t usable = std::min (candidates.size(), flags.size());
    for (size_t j = 0; j < usable && route.noteCount < RowRouting::maxNotes; ++j)
        if (flags[j])
            route.notes[route.noteCount++] = candidates[j].note;
}

// A chain slot whose pattern carries no note lists takes the live note layers
// over by note number: every candidate whose note a set live flag names
// sounds. Rows the live layers lack keep the kit's defaults.
RouteSet takenOverRoutes (const RoutingSource& source)
{
    RouteSet routes {};
    for (const auto instrument : allInstruments)
    {
        const auto row = (size_t) instrument;
        const auto& candidates = source.candidates[row];
        auto flags = defaultFlags (candidates);

        if (const auto& live = source.liveLayers[row]; live.has_value())
        {
            // The live flags replace the defaults entirely, and a set flag at j lights every
            // candidate sharing candidate j's note; e.g. candidates 36, 38, 36 with live flags
            // true, false, false set flags 0 and 2, and live flags beyond the candidates are
            // ignored.
            flags.assign (candidates.size(), false);
            const size_t usable = std::min (live->size(), candidates.size());
            for (size_t j = 0; j < usable; ++j)
            {
                if (! (*live)[j])
                    continue;
                for (size_t c = 0; c < candidates.size(); ++c)
                    if (candidates[c].note == candidates[j].note)
                        flags[c] = true;
            }
        }

        fillRoute (routes[row], candidates, flags, source.channels[row]);
    }
    return routes;
}

// A pattern's own note lists laid over the kit's default layers.
RouteSet patternRoutes (const PatternData& pattern, const RoutingSource& source)
{
    RouteSet routes {};
    for (const auto instrument : allInstruments)
    {
        const auto row = (size_t) instrument;
        const auto& candidates = source.candidates[row];
        auto flags = defaultFlags (candidates);

        // noteLayers wins when a pattern has both for the instrument; a single mapped note is
        // wrapped as a one-element list.
        if (const auto layers = pattern.noteLayers.find (instrument); layers != pattern.noteLayers.end())
            applyNotes (flags, candidates, layers->second);
        else if (const auto mapping = pattern.noteMappings.find (instrument); mapping != pattern.noteMappings.end())
            applyNotes (flags, candidates, { mapping->second });

        fillRoute (routes[row], candidates, flags, source.channels[row]);
    }
    return routes;
}

PreparedPattern decodePattern (const PatternData& pattern)
{
    PreparedPattern prepared;
    PatternEngine::RowMap rows;
    PatternEngine::decodePatternRows (pattern, rows);

    // Rows for invalid instruments are dropped; instruments missing from the decoded map keep
    // hasRow false and all-default step flags.
    for (auto& [instrument, row] : rows)
    {
        if (! isValidInstrument (instrument))
            continue;
        // The step flags are taken before the row is moved into place, since the move leaves the
        // local row unspecified.
        prepared.flags[(size_t) instrument] = rowStepFlags (row);
        prepared.rows[(size_t) instrument] = std::move (row);
        prepared.hasRow[(size_t) instrument] = true;
    }
    return prepared;
}
} // namespace

std::unique_ptr<PreparedSong> prepareSong (const PatternEngine& live)
{
    std::vector<SongMode::ProjectSection> sections;
    int activeIndex = 0;
    PatternEngine::RowMap liveRows;
    RoutingSource source;

    {
        // Everything the song needs is copied inside this scope so that all decoding and route
        // building below runs without holding the spin lock.
        const juce::SpinLock::ScopedLockType lock (live.engineLock);
        sections = live.sectionedProject.sections;
        activeIndex = live.sectionedProject.activeSectionIndex;
        liveRows = live.liveRows;

        for (const auto instrument : allInstruments)
        {
            const auto row = (size_t) instrument;
            source.candidates[row] = live.profileManager.getCandidateNotes (instrument);
            source.channels[row] = live.getRowChannelLocked (instrument);
            if (const auto layer = live.noteLayerMap.find (instrument); layer != live.noteLayerMap.end())
                source.liveLayers[row] = layer->second;
        }
        live.getRowRoutesLocked (source.liveRoutes);
    }

    // Shared by all calls and atomic, so preparations on different threads still get distinct
    // serials; the first song gets 1.
    static std::atomic<uint64_t> serials { 0 };

    auto song = std::make_unique<PreparedSong>();
    song->serial = ++serials;
    // A project without stored sections still counts one section, and the active index is clamped
    // into range, e.g. 5 with three sections becomes 2.
    song->sectionCount = std::max (1, (int) sections.size());
    song->activeSectionIndex = sections.empty() ? 0 : std::clamp (activeIndex, 0, (int) sections.size() - 1);

    // Pushed before any pattern routes so that index 0 is the live routes and 1 the taken-over
    // routes, the indices the live pattern and plain slots use.
    song->routeSets.push_back (source.liveRoutes);
    song->routeSets.push_back (takenOverRoutes (source));

    size_t slotTotal = 0;
    for (const auto& section : sections)
        slotTotal += section.sequence.size();
    song->sections.reserve (sections.size());
    song->slots.reserve (slotTotal);
    // One extra entry for the live pattern appended after the loop.
    song->patterns.reserve (slotTotal + 1);

    bool usable = ! sections.empty();
    double songLength = 0.0;

    for (const auto& section : sections)
    {
        PreparedSection prepared;
        prepared.lengthBeats = SongMode::getSectionLengthBeats (section);
        prepared.firstSlot = (int) song->slots.size();
        prepared.slotCount = (int) section.sequence.size();

        int passes = 0;
        for (const auto& pattern : section.sequence)
        {
            passes += clampPassCount (pattern.repeatCount);

            auto decoded = decodePattern (pattern);
            // A pattern with neither note lists nor mappings shares route set 1; otherwise its
            // set's index is recorded before the push appends it.
            if (pattern.noteLayers.empty() && pattern.noteMappings.empty())
            {
                decoded.routeSet = 1;
            }
            else
            {
                decoded.routeSet = (int) song->routeSets.size();
                song->routeSets.push_back (patternRoutes (pattern, source));
            }

            // A slot lasts its clamped repeat count times one pattern pass, and points at the
            // index its decoded pattern gets from the push just below.
            song->slots.push_back ({ SongMode::beatsPerPatternPass * clampPassCount (pattern.repeatCount),
                                     (int) song->patterns.size() });
            song->patterns.push_back (std::move (decoded));
        }
        // E.g. two patterns repeating 2 and 3 times give passes 5, so one chain pass takes 5 ×
        // beatsPerPatternPass beats; an empty chain still counts one pass.
        prepared.passBeats = SongMode::beatsPerPatternPass * std::max (1, passes);
        prepared.passes = Kadro::Limits::clampRepeatCount (section.repeatCount);

        // A single section with a non-finite or non-positive length makes the whole song unusable,
        // though its length still goes into songLength.
        usable = usable && std::isfinite (prepared.lengthBeats) && prepared.lengthBeats > 0.0;
        songLength += prepared.lengthBeats;
        song->sections.push_back (prepared);
    }

    song->songLength = songLength;
    song->songUsable = usable && std::isfinite (songLength) && songLength > 0.0;

    // Built like decodePattern but from the already decoded live rows, and always routed through
    // set 0.
    PreparedPattern livePattern;
    for (auto& [instrument, row] : liveRows)
    {
        if (! isValidInstrument (instrument))
            continue;
        livePattern.flags[(size_t) instrument] = rowStepFlags (row);
        livePattern.rows[(size_t) instrument] = std::move (row);
        livePattern.hasRow[(size_t) instrument] = true;
    }
    livePattern.routeSet = 0;
    song->livePattern = (int) song->patterns.size();
    song->patterns.push_back (std::move (livePattern));

    return song;
}
} // namespace Kadro::Playback
