#include "MidiFileBuilder.h"

#include "engine/StepTriggers.h"
#include "model/Instruments.h"
#include "model/Limits.h"
#include "pluginkit/services/SafeFileWriter.h"

#include <algorithm>

namespace
{
// Longest file name most Linux file systems accept, in bytes.
constexpr int maxFileNameBytes = 255;

bool isHiHatRow (Kadro::Instrument row) noexcept
{
    return row == Kadro::Instrument::CH || row == Kadro::Instrument::OH;
}

int rowVelocity (Kadro::Instrument row, int velocity) noexcept
{
    return isHiHatRow (row) ? Kadro::Playback::scaleHiHatVelocity (velocity)
                            : Kadro::Limits::clampNoteOnVelocity (velocity);
}

// One row of the loaded pattern with where its hits go.
struct RowToRender
{
    Kadro::Instrument instrument = Kadro::Instrument::BD;
    Kadro::RowData data;
    std::vector<int> notes; // after the octave shift
    int channel = 1;
};

// Adds one pass of a row: every hit as one trigger per note of the row.
void appendRowTriggers (const RowToRender& row, int passStart, std::vector<MidiTriggerEvent>& out)
{
    if (row.notes.empty())
        return;

    const auto add = [&] (int start, int length, int velocity)
    {
        for (const int note : row.notes)
            out.push_back ({ start, start + length - 1, row.channel, note, velocity });
    };

    const int steps = juce::jlimit (0, Kadro::RowData::maxSteps, row.data.stepCount);
    for (int s = 0; s < steps; ++s)
    {
        const int velocity = row.data.velocities[(size_t) s];
        if (velocity <= 0)
            continue;

        const int stepStart = passStart + MidiFileBuilder::ticksPerStep * s;
        const auto& ratchet = row.data.ratchets[(size_t) s];

        if (ratchet.size() < (size_t) Kadro::Limits::minRatchetHits)
        {
            add (stepStart, MidiFileBuilder::ticksPerStep, rowVelocity (row.instrument, velocity));
            continue;
        }

        // Sub-hits share the step evenly; a silent entry keeps its slot.
        const int subLength = MidiFileBuilder::ticksPerStep / (int) ratchet.size();
        for (size_t j = 0; j < ratchet.size(); ++j)
            if (ratchet[j] > 0)
                add (stepStart + (int) j * subLength, subLength, rowVelocity (row.instrument, ratchet[j]));
    }
}

juce::String baseNameFor (int sectionIndex, const juce::String& sectionName)
{
    auto base = juce::File::createLegalFileName (sectionName.trim());
    if (base.isEmpty())
        base = "Section " + juce::String (juce::jmax (0, sectionIndex) + 1);
    return base;
}

juce::String rowSuffix (int row)
{
    if (row < 0 || row >= Kadro::numInstruments)
        return {};

    const auto found = Kadro::InstrumentNames.find ((Kadro::Instrument) row);
    if (found == Kadro::InstrumentNames.end())
        return {};

    const auto name = juce::String::fromUTF8 (found->second.c_str());
    return " - " + name.upToFirstOccurrenceOf (" (", false, false).trim();
}

// A child path that never reinterprets the name: File::getChildFile would
// read a name beginning with "~" as a home-relative path outside the folder.
juce::File childOf (const juce::File& directory, const juce::String& name)
{
    return juce::File (directory.getFullPathName() + juce::File::getSeparatorString() + name);
}

} // namespace

//==============================================================================
bool midiTriggerLess (const MidiTriggerEvent& a, const MidiTriggerEvent& b) noexcept
{
    if (a.startTick != b.startTick)
        return a.startTick < b.startTick;
    if (a.channel != b.channel)
        return a.channel < b.channel;
    return a.note < b.note;
}

void sortAndDedupeMidiTriggers (std::vector<MidiTriggerEvent>& triggers)
{
    std::sort (triggers.begin(), triggers.end(), midiTriggerLess);

    std::vector<MidiTriggerEvent> merged;
    merged.reserve (triggers.size());

    for (const auto& trigger : triggers)
    {
        if (! merged.empty() && ! midiTriggerLess (merged.back(), trigger))
        {
            auto& last = merged.back();
            last.velocity = std::max (last.velocity, trigger.velocity);
            last.endTick = std::max (last.endTick, trigger.endTick);
            continue;
        }
        merged.push_back (trigger);
    }

    triggers = std::move (merged);
}

//==============================================================================
juce::MidiMessageSequence MidiFileBuilder::buildSequence (const std::vector<MidiTriggerEvent>& sortedTriggers,
                                                          bool held,
                                                          int sectionLengthTicks)
{
    juce::MidiMessageSequence sequence;

    // The latest tick any note event stands at; End of Track goes no earlier.
    // Rows longer than 16 steps reach past the section's last pass.
    int lastEventTick = juce::jmax (0, sectionLengthTicks);

    const auto noteOn = [&] (const MidiTriggerEvent& t, int tick)
    {
        const int channel = Kadro::Limits::clampChannel ((int) t.channel);
        const auto velocity = (juce::uint8) Kadro::Limits::clampNoteOnVelocity ((int) t.velocity);
        sequence.addEvent (juce::MidiMessage::noteOn (channel, Kadro::Limits::clampNote ((int) t.note), velocity)
                               .withTimeStamp (tick));
        lastEventTick = juce::jmax (lastEventTick, tick);
    };
    const auto noteOff = [&] (int channel, int note, int tick)
    {
        sequence.addEvent (juce::MidiMessage::noteOff (Kadro::Limits::clampChannel (channel), Kadro::Limits::clampNote (note), (juce::uint8) 0)
                               .withTimeStamp (tick));
        lastEventTick = juce::jmax (lastEventTick, tick);
    };

    if (! held)
    {
        for (const auto& t : sortedTriggers)
        {
            noteOn (t, t.startTick);
            noteOff (t.channel, t.note, juce::jmax ((int) t.endTick, (int) t.startTick + 1));
        }
    }
    else
    {
        struct Sounding { int channel, note; };
        std::vector<Sounding> sounding;

        for (const auto& t : sortedTriggers)
        {
            const auto same = std::find_if (sounding.begin(), sounding.end(), [&] (const Sounding& s)
                                            { return s.channel == t.channel && s.note == t.note; });
            if (same != sounding.end())
            {
                noteOff (same->channel, same->note, t.startTick);
                sounding.erase (same);
            }

            noteOn (t, t.startTick);
            sounding.push_back ({ (int) t.channel, (int) t.note });
        }

        if (! sortedTriggers.empty())
        {
            const int endTick = juce::jmax ((int) sortedTriggers.back().startTick + 1, sectionLengthTicks);
            for (const auto& s : sounding)
                noteOff (s.channel, s.note, endTick);
        }
    }

    sequence.updateMatchedPairs();

    // Added last, so it follows every note-off on the same tick; nothing
    // stands later, so it is the track's last event.
    sequence.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (lastEventTick));
    return sequence;
}

//==============================================================================
std::vector<MidiTriggerEvent> MidiFileBuilder::renderSection (int row, int& sectionLengthTicks) const
{
    sectionLengthTicks = 0;
    std::vector<MidiTriggerEvent> triggers;

    if (row < allRowsAlternative || row >= Kadro::numInstruments)
        return triggers;

    // Everything read from the live engine, each under its own short lock.
    const auto liveChannels = live.getMidiChannelMapSnapshot();
    const auto liveLayers = live.getNoteLayerMapSnapshot();
    const auto section = live.getActiveProjectSection();
    const int octave = Kadro::Limits::clampOctave (live.octaveOffset.load (std::memory_order_relaxed));
    const auto liveCandidates = live.getCandidateNoteMapSnapshot();
    const auto kitId = live.getActiveDeviceProfileId();

    PatternEngine scratch;
    scratch.octaveOffset.store (octave, std::memory_order_relaxed);
    scratch.trySetActiveDeviceProfile (kitId, false, false); // an unknown kit keeps the default
    scratch.retainSavedFactoryNotes (liveCandidates);
    scratch.setMidiChannelMap (liveChannels);

    std::vector<Kadro::Instrument> rows;
    if (row >= 0)
        rows.push_back ((Kadro::Instrument) row);
    else
        rows.assign (Kadro::allInstruments.begin(), Kadro::allInstruments.end());

    const int sectionRepeats = Kadro::Limits::clampRepeatCount (section.repeatCount);
    int passStart = 0;
    std::vector<RowToRender> loaded;

    for (int repeat = 0; repeat < sectionRepeats; ++repeat)
    {
        for (const auto& pattern : section.sequence)
        {
            scratch.loadPatternData (pattern);

            // A pattern without routing of its own plays the live note layers.
            if (pattern.noteLayers.empty() && pattern.noteMappings.empty())
                scratch.restoreNoteLayerMap (liveLayers, liveCandidates);

            // The loaded pattern's rows with their notes and channels; the
            // same for every pass of this pattern.
            loaded.clear();
            for (const auto instrument : rows)
            {
                RowToRender r;
                r.instrument = instrument;
                if (! scratch.copyRowInto (instrument, r.data))
                    continue;

                int notes[PatternEngine::maxLayeredNotes];
                int noteCount = 0;
                {
                    const juce::SpinLock::ScopedLockType lock (scratch.engineLock);
                    noteCount = scratch.getLayeredNotesLocked (instrument, notes, PatternEngine::maxLayeredNotes);
                    r.channel = scratch.getRowChannelLocked (instrument);
                }

                for (int i = 0; i < noteCount; ++i)
                    r.notes.push_back (Kadro::Limits::clampNote (notes[i] + 12 * octave));

                loaded.push_back (std::move (r));
            }

            const int passes = Kadro::Limits::clampRepeatCount (pattern.repeatCount);
            for (int pass = 0; pass < passes; ++pass)
            {
                for (const auto& r : loaded)
                    appendRowTriggers (r, passStart, triggers);
                passStart += ticksPerPass;
            }
        }
    }

    sectionLengthTicks = passStart;
    return triggers;
}

juce::String MidiFileBuilder::getFileName (int row) const
{
    const int index = live.getActiveProjectSectionIndex();
    auto base = baseNameFor (index, live.getProjectSectionName (index));
    const auto suffix = rowSuffix (row) + ".mid";

    // Keep the whole name within what the file system accepts; a long name in
    // a script of several bytes per character would otherwise fail to save.
    const int room = maxFileNameBytes - (int) suffix.getNumBytesAsUTF8();
    while ((int) base.getNumBytesAsUTF8() > room)
        base = base.dropLastCharacters (1);

    return base.trimEnd() + suffix;
}

juce::File MidiFileBuilder::createMidiFile (const juce::File& directory, int row, bool held) const
{
    if (! juce::File::isAbsolutePath (directory.getFullPathName())
        || ! directory.getFullPathName().startsWithChar ('/'))
        return {};

    const auto target = childOf (directory, getFileName (row));

    int sectionLength = 0;
    auto triggers = renderSection (row, sectionLength);
    sortAndDedupeMidiTriggers (triggers);

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    file.addTrack (buildSequence (triggers, held, sectionLength));

    juce::MemoryOutputStream bytes;
    if (! file.writeTo (bytes, 1))
        return {};

    // The target is either the old file or the whole new one; a failed write
    // leaves no temporary file behind.
    if (! mirale::SafeFileWriter::write (target, bytes.getMemoryBlock(), mirale::SafeFileWriter::Options::document()).ok())
        return {};

    return target;
}
