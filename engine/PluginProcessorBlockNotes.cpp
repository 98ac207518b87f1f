// The notes of a playing block, or of a stretch of one that plays from a
// position of its own (a block here; its notes go out from the stretch's
// first sample on). The block is cut into parts at every section or chain
// slot boundary that falls into it (or into the stretch before and after it
// that humanize and drift reach): each step plays the pattern of the part its
// own time lies in, wherever its moved hit then lands in the block. Each
// part's held notes are checked at its first sample; the playing section,
// slot and progress come from the block's last part. Audio thread only.

#include "engine/PluginProcessor.h"

#include "model/Limits.h"

#include <cmath>
#include <limits>


namespace
{
juce::MidiMessage noteOff (int channel, int note)
{
    return juce::MidiMessage (0x80 | (Kadro::Limits::clampChannel (channel) - 1), note & 127, 0);
}

juce::MidiMessage noteOn (int channel, int note, int velocity)
{
    return juce::MidiMessage (0x90 | (Kadro::Limits::clampChannel (channel) - 1), note & 127,
                              juce::jmin (velocity, Kadro::Limits::maxVelocity));
}

// The chain slot a segment of the song plays, when it plays one.
bool playsSlot (const Kadro::Playback::PreparedSong& song, const Kadro::Playback::Segment& segment) noexcept
{
    const int section = segment.cursor.current;
    return segment.slot >= 0 && section >= 0 && section < (int) song.sections.size()
           && segment.slot < song.sections[(size_t) section].slotCount;
}
} // namespace

void KadroAudioProcessor::releaseAllHeldNotes (juce::MidiBuffer& midi, int sampleOffset)
{
    for (const auto& held : heldNotes)
        midi.addEvent (noteOff (held.channel, held.note), sampleOffset);
    heldNotes.clear();
}

//==============================================================================
int KadroAudioProcessor::planParts (const PreparedSong& song, const Kadro::Playback::SongTimeline* timeline, double ppq,
                                    double blockBeats, double speed, const Kadro::Playback::BlockFrame& frame,
                                    const Kadro::Playback::TimingReach& reach)
{
    const double blockEnd = ppq + blockBeats;
    int count = 0;

    if (timeline == nullptr)
    {
        auto& part = blockParts[0];
        part.from = -HUGE_VAL;
        part.to = HUGE_VAL;
        part.segment = {};
        count = 1;
        plannedOnePart = false;
    }
    else
    {
        // The stretch of host beats whose steps can land in the block.
        const double windowStart = ppq - reach.before / speed;
        const double windowEnd = blockEnd + reach.after / speed;

        // A block that goes on inside the segment the last one started in
        // takes it over instead of finding it again; when the last block was
        // that segment alone and this one ends inside it too, the last
        // block's one part (the segment, its pattern, its held-note check at
        // sample 0) is this block's.
        if (plannedSegmentSerial == song.serial && timeline->holds (plannedSegment, windowStart))
        {
            if (plannedOnePart && plannedSegment.end >= windowEnd)
                return 1;
        }
        else
        {
            plannedSegment = timeline->at (windowStart);
            plannedSegmentSerial = song.serial;
        }

        auto segment = plannedSegment;
        for (int guard = 0; guard < 4 * maxBlockParts; ++guard)
        {
            auto& part = blockParts[(size_t) count];
            part.from = count == 0 ? -HUGE_VAL : segment.start;
            part.segment = segment;
            ++count;

            // The last part takes the rest (also when a block at an absurd
            // tempo would cross more boundaries than it has parts for).
            if (segment.end >= windowEnd || count == maxBlockParts)
            {
                part.to = HUGE_VAL;
                break;
            }

            part.to = segment.end;
            do
                segment = timeline->after (segment);
            while (segment.end <= segment.start && ++guard < 4 * maxBlockParts);
        }
        blockParts[(size_t) count - 1].to = HUGE_VAL;
        plannedOnePart = count == 1;
    }

    // The part holding the block's start checks the held notes at sample 0;
    // each later part that begins in the block at its own first sample.
    for (int i = 0; i < count; ++i)
    {
        auto& part = blockParts[(size_t) i];
        part.pattern = playsSlot (song, part.segment)
                           ? &song.pattern (song.slots[(size_t) (song.sections[(size_t) part.segment.cursor.current].firstSlot
                                                                 + part.segment.slot)].pattern)
                           : &song.pattern (song.livePattern);

        if (part.to <= ppq || part.from >= blockEnd)
            part.checkSample = -1;
        else if (part.from <= ppq)
            part.checkSample = 0;
        else
            part.checkSample = (int) juce::jlimit<int64_t> (0, frame.numSamples - 1,
                                                            Kadro::Playback::roundEven ((speed * part.from - frame.start) * frame.samplesPerBeat));
    }

    return count;
}

void KadroAudioProcessor::routePart (const PreparedSong& song, BlockPart& part, uint32_t mutedRows, int octave)
{
    // A chain slot plays with the playback engine's preview notes, the live
    // pattern with the live engine's (the kit editor sets both alike).
    const bool slot = playsSlot (song, part.segment);
    const auto& previews = slot ? playbackEngine : liveEngine;
    auto& previewRoutes = slot ? playbackPreviewRoutes : livePreviewRoutes;
    const auto& patternRoutes = song.routes (*part.pattern);

    part.routing = { song.serial, part.pattern->routeSet, octave, {}, mutedRows };
    for (size_t row = 0; row < part.routes.size(); ++row)
    {
        const int preview = previews.rowPreviewNotes[row].load (std::memory_order_relaxed);
        part.routing.previews[row] = preview;
        if (preview == 0)
        {
            part.routes[row] = &patternRoutes[row];
            continue;
        }

        // A kit editor preview note replaces the row's kit routing: one note
        // on its own channel.
        auto& route = previewRoutes[row];
        route.notes[0] = (preview % 256) - 1;
        route.noteCount = 1;
        route.channel = preview / 256;
        part.routes[row] = &route;
    }
}

// The rows a part plays: its pattern's rows that are not muted, with their
// routes.
Kadro::Playback::BlockRows KadroAudioProcessor::rowsOf (const BlockPart& part,
                                                        const std::array<bool, Kadro::numInstruments>& muted) noexcept
{
    Kadro::Playback::BlockRows rows;
    for (size_t row = 0; row < rows.data.size(); ++row)
    {
        const bool plays = ! muted[row] && part.pattern->hasRow[row];
        rows.data[row] = plays ? &part.pattern->rows[row] : nullptr;
        rows.flags[row] = plays ? &part.pattern->flags[row] : nullptr;
        rows.routing[row] = plays ? part.routes[row] : nullptr;
    }
    return rows;
}

//==============================================================================
void KadroAudioProcessor::playBlock (const PreparedSong& song, const Kadro::Playback::SongTimeline* timeline, double ppq,
                                     double blockBeats, double speed, juce::MidiBuffer& midi, int firstSample,
                                     int numSamples, double sampleRate)
{
    std::array<bool, Kadro::numInstruments> muted {};
    uint32_t mutedRows = 0;
#pragma GCC unroll 6
    for (size_t r = 0; r < muted.size(); ++r)
    {
        muted[r] = readParameter (muteValues[r]) > 0.5f;
        mutedRows |= (uint32_t) muted[r] << r;
    }

    const double tempo = scaledTempo.load (std::memory_order_relaxed);
    Kadro::Playback::BlockFrame frame;
    frame.start = scaledPosition.load (std::memory_order_relaxed);
    frame.end = frame.start + (double) numSamples * tempo / (sampleRate * 60.0);
    frame.samplesPerBeat = sampleRate * 60.0 / tempo;
    frame.sampleRate = sampleRate;
    frame.numSamples = numSamples;

    const int octave = Kadro::Limits::clampOctave (liveEngine.octaveOffset.load (std::memory_order_relaxed));

    Kadro::Playback::Controls controls;
    controls.humanize = readParameter (humanizeValue);
    controls.drift = readParameter (driftValue);
    controls.chaos = readParameter (chaosValue);
    controls.octaveOffset = octave;

    const auto& timing = stepTimings.get (frame, controls);
    const auto blockSteps = Kadro::Playback::blockSteps (frame, timing);
    const int partCount = planParts (song, timeline, ppq, blockBeats, speed, frame, timing.reach);

    // Each part's steps: those whose own time lies in it.
    triggers.clear();
    for (int i = 0; i < partCount; ++i)
    {
        auto& part = blockParts[(size_t) i];
        routePart (song, part, mutedRows, octave);

        auto steps = blockSteps;
        steps.maxTriggers = triggers.capacity();
        if (i > 0)
            steps.first = std::max (steps.first, (int64_t) std::ceil (4.0 * speed * part.from));
        if (i + 1 < partCount)
            steps.end = std::min (steps.end, (int64_t) std::ceil (4.0 * speed * part.to));

        // The first part's rows are kept while what they are made of stays,
        // and its walk starts where the last block's did while the block's
        // first step stays the same (a prepared song never changes).
        if (i == 0)
        {
            const PartRowsSource source { song.serial, part.pattern, part.routes, mutedRows };
            if (! Kadro::Playback::sameWords (source, firstPartRowsSource))
            {
                firstPartRows = rowsOf (part, muted);
                firstPartRowsSource = source;
            }
            Kadro::Playback::collectTriggers (firstPartRows, frame, controls, steps, triggers, &walkStart, song.serial);
        }
        else
        {
            Kadro::Playback::collectTriggers (rowsOf (part, muted), frame, controls, steps, triggers);
        }
    }

    Kadro::Playback::sortAndMergeTriggers (triggers);

    // The notes in the order of their samples, each part's held-note check
    // before the notes at or after its first sample.
    int nextCheck = 0;
    const auto checkHeldNotesUpTo = [&] (int sample)
    {
        for (; nextCheck < partCount; ++nextCheck)
        {
            const auto& part = blockParts[(size_t) nextCheck];
            if (part.checkSample > sample)
                return;
            if (part.checkSample >= 0 && ! (part.routing == checkedRouting))
            {
                endUnmappedHeldNotes (midi, part, muted, octave, firstSample + part.checkSample);
                checkedRouting = part.routing;
            }
        }
    };

    for (const auto& trigger : triggers)
    {
        checkHeldNotesUpTo (trigger.sampleOffset);

        for (auto it = heldNotes.begin(); it != heldNotes.end(); ++it)
        {
            if (it->channel == trigger.channel && it->note == trigger.note)
            {
                midi.addEvent (noteOff (trigger.channel, trigger.note), firstSample + trigger.sampleOffset);
                heldNotes.erase (it);
                break;
            }
        }

        if (trigger.velocity > 0)
        {
            midi.addEvent (noteOn (trigger.channel, trigger.note, trigger.velocity), firstSample + trigger.sampleOffset);
            heldNotes.push_back ({ trigger.row, trigger.note, trigger.channel });
        }
    }
    checkHeldNotesUpTo (std::numeric_limits<int>::max());

    if (timeline == nullptr)
        return;

    // The song stands where the block's last part is.
    int last = 0;
    for (int i = 0; i < partCount; ++i)
        if (blockParts[(size_t) i].checkSample >= 0)
            last = i;

    const auto& lastPart = blockParts[(size_t) last];
    if (lastPart.segment.before == 0)
    {
        auto cursor = lastPart.segment.cursor;
        cursor.current = juce::jmin (cursor.current, song.sectionCount - 1);
        setSectionCursor (cursor);
    }
    publishPlayingPosition (song, lastPart, juce::jmax (lastPart.from, ppq));
}

// Held notes that their row no longer plays (muted, another kit, other
// layers, a preview note, another octave) end at the part's first sample
// (`sample`, in the block).
void KadroAudioProcessor::endUnmappedHeldNotes (juce::MidiBuffer& midi, const BlockPart& part,
                                                const std::array<bool, Kadro::numInstruments>& muted, int octave, int sample)
{
    for (auto i = (int) heldNotes.size() - 1; i >= 0; --i)
    {
        const auto held = heldNotes[(size_t) i];
        bool keep = held.row >= 0 && held.row < Kadro::numInstruments && ! muted[(size_t) held.row];

        if (keep)
        {
            const auto& route = *part.routes[(size_t) held.row];
            keep = held.channel == route.channel;
            bool mapped = false;
            for (int k = 0; k < route.noteCount && keep && ! mapped; ++k)
                mapped = held.note == Kadro::Limits::clampNote (route.notes[k] + 12 * octave);
            keep = keep && mapped;
        }

        if (! keep)
        {
            midi.addEvent (noteOff (held.channel, held.note), sample);
            heldNotes.erase (heldNotes.begin() + i);
        }
    }
}

// The playing section and chain slot, and how far they are, for the editor.
void KadroAudioProcessor::publishPlayingPosition (const PreparedSong& song, const BlockPart& part, double position)
{
    const int section = part.segment.cursor.current;

    if (section < 0 || section >= (int) song.sections.size() || song.sections[(size_t) section].slotCount == 0)
    {
        playingSectionIndex.store (-1, std::memory_order_relaxed);
        playingSlotIndex.store (-1, std::memory_order_relaxed);
        slotProgress.store (0.0f, std::memory_order_relaxed);
        return;
    }

    const auto& stored = song.sections[(size_t) section];
    const double length = stored.lengthBeats;
    const double positionInSection = position - part.segment.cursor.start;
    float slotAmount = 0.0f, sectionAmount = 0.0f;

    if (std::isfinite (positionInSection) && length > 0.0)
    {
        // (fmod leaves a position already inside its range as it is.)
        double q = positionInSection;
        if (! (q >= 0.0 && q < length))
        {
            q = std::fmod (q, length);
            if (q < 0.0)
                q += length;
        }
        double r = q < stored.passBeats ? q : std::fmod (q, stored.passBeats);

        for (int j = 0; j < stored.slotCount; ++j)
        {
            const double slotBeats = song.slots[(size_t) (stored.firstSlot + j)].beats;
            if (r < slotBeats)
            {
                slotAmount = (float) (r / slotBeats);
                sectionAmount = (float) (q / length);
                break;
            }
            r -= slotBeats;
        }
    }

    slotProgress.store (slotAmount, std::memory_order_relaxed);
    sectionProgress.store (sectionAmount, std::memory_order_relaxed);

    if (part.segment.slot >= 0)
    {
        playingSectionIndex.store (section, std::memory_order_relaxed);
        playingSlotIndex.store (part.segment.slot, std::memory_order_relaxed);
    }
}
