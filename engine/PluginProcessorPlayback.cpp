// Block playback: the host transport and speed, the playing section and chain
// slot, and the notes of the block. Everything here runs on the audio thread.
//
// Steady playback (the same chain slot of the same song) allocates nothing:
// the song's timing is read under the live engine's lock straight from its
// stored project, the rows are read in place under the chosen engine's lock,
// and the trigger and held-note lists use storage reserved at construction.
// Loading another chain slot copies its pattern into the playback engine.

#include "engine/PluginProcessor.h"

#include "engine/NoteLearn.h"
#include "model/Limits.h"

#include <cmath>

using Kadro::Playback::TriggeredNote;

namespace
{
juce::MidiMessage noteOff (int channel, int note)
{
    return juce::MidiMessage (0x80 | (Kadro::Limits::clampChannel (channel) - 1), note & 127, 0);
}

juce::MidiMessage noteOn (int channel, int note, int velocity)
{
    return juce::MidiMessage (0x90 | (Kadro::Limits::clampChannel (channel) - 1), note & 127, juce::jmin (velocity, Kadro::Limits::maxVelocity));
}

int clampPassCount (int repeatCount) noexcept { return Kadro::Limits::clampRepeatCount (repeatCount); }

// The length of one pass through a section's chain: 4 beats per pattern pass.
double chainPassBeats (const SongMode::ProjectSection& section) noexcept
{
    int passes = 0;
    for (const auto& pattern : section.sequence)
        passes += clampPassCount (pattern.repeatCount);
    return SongMode::beatsPerPatternPass * juce::jmax (1, passes);
}

// Length of a stored section (4 beats for an index beyond the stored ones).
// Engine lock held.
double storedSectionLengthLocked (const SongMode::SectionedProject& project, int index) noexcept
{
    if (index < 0 || index >= (int) project.sections.size())
        return SongMode::beatsPerPatternPass;
    return SongMode::getSectionLengthBeats (project.sections[(size_t) index]);
}
} // namespace

float KadroAudioProcessor::readParameter (const std::atomic<float>* value) const noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

float KadroAudioProcessor::speedMultiplier() const noexcept
{
    if (speedValue == nullptr)
        return 1.0f;
    const auto index = Kadro::Limits::clampSpeedIndex ((int) std::round (speedValue->load (std::memory_order_relaxed)));
    return SpeedSettings[(size_t) index].multiplier;
}

void KadroAudioProcessor::releaseAllHeldNotes (juce::MidiBuffer& midi, int sampleOffset)
{
    for (const auto& held : heldNotes)
        midi.addEvent (noteOff (held.channel, held.note), sampleOffset);
    heldNotes.clear();
}

void KadroAudioProcessor::takeStoppedPath (juce::MidiBuffer& midi)
{
    playingSectionIndex.store (-1, std::memory_order_relaxed);
    playingSlotIndex.store (-1, std::memory_order_relaxed);
    slotProgress.store (0.0f, std::memory_order_relaxed);
    releaseAllHeldNotes (midi, 0);
}

void KadroAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();

    // Incoming MIDI is counted for the kit editor's lights and may complete
    // a note learn; it stays in the buffer and goes out again.
    hostNoteActivity.scanIncomingMidi (midi);
    NoteLearn::completeNoteLearn (noteLearnState, midi);

    for (int channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    // Notes left sounding across a re-prepare of the host.
    if (releaseHeldNotesNextBlock.exchange (false))
        releaseAllHeldNotes (midi, 0);

    auto* head = getPlayHead();
    const auto position = head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();
    if (! position.hasValue())
    {
        takeStoppedPath (midi);
        finishBlock (midi, numSamples);
        return;
    }

    const bool playing = position->getIsPlaying();
    hostIsPlaying.store (playing, std::memory_order_relaxed);
    telemetry.recordHostPlayback (numSamples, playing);

    const double m = speedMultiplier();
    if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
        scaledTempo.store (m * *bpm, std::memory_order_relaxed);

    const auto ppqPosition = position->getPpqPosition();
    if (! playing || ! ppqPosition.hasValue())
    {
        if (playing)
            scaledPosition.store (0.0, std::memory_order_relaxed);
        lastPpq = -1.0;
        takeStoppedPath (midi);
        finishBlock (midi, numSamples);
        return;
    }

    const double ppq = *ppqPosition;
    const double sampleRate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    const double tempo = scaledTempo.load (std::memory_order_relaxed);
    const double blockBeats = (double) numSamples * tempo / (sampleRate * 60.0 * m);

    if (lastPpq >= 0.0 && std::abs (ppq - expectedNextPpq) > 0.001)
        releaseAllHeldNotes (midi, 0);

    scaledPosition.store (m * ppq, std::memory_order_relaxed);

    PatternEngine* engine = &liveEngine;
    if (sectionParameter == nullptr)
    {
        playingSectionIndex.store (-1, std::memory_order_relaxed);
        playingSlotIndex.store (-1, std::memory_order_relaxed);
        slotProgress.store (0.0f, std::memory_order_relaxed);
    }
    else
    {
        double positionInSection = 0.0;
        chooseSection (ppq, blockBeats, juce::jmax (1, liveEngine.getProjectSectionCount()), positionInSection);
        engine = &chooseChainSlot (positionInSection);
    }

    emitTriggers (*engine, midi, numSamples, sampleRate);

    expectedNextPpq = ppq + blockBeats;
    lastPpq = ppq;
    finishBlock (midi, numSamples);
}

void KadroAudioProcessor::finishBlock (juce::MidiBuffer& midi, int numSamples)
{
    audition.process (midi, numSamples, getSampleRate() > 0.0 ? getSampleRate() : 44100.0);
}

//==============================================================================
void KadroAudioProcessor::restartSection (double ppq, int sectionIndex, int parameterIndex, bool withAutoAdvance)
{
    currentSectionIndex = sectionIndex;
    queuedSectionIndex = -1;
    sectionStartBeat = ppq;
    lastSectionParameterIndex = parameterIndex;
    autoAdvance = withAutoAdvance;
    // A pending Auto-Advance request stays; a queued section does not.
    queuedSectionRequest.store (-1);
}

void KadroAudioProcessor::continueSection (double ppq, int sectionCount, int parameterIndex)
{
    const int autoRequest = autoAdvanceRequest.exchange (-1);
    const int queueRequest = queuedSectionRequest.exchange (-1);

    if (autoRequest >= 0)
    {
        autoAdvance = autoRequest != 0;
        lastSectionParameterIndex = parameterIndex;
    }

    if (queueRequest >= 0)
    {
        queuedSectionIndex = juce::jmin (queueRequest, sectionCount - 1);
        lastSectionParameterIndex = parameterIndex;
    }

    if (autoRequest < 0 && queueRequest < 0 && parameterIndex != lastSectionParameterIndex)
    {
        // The host or the editor moved the Section parameter: a section
        // takes over at once; the last step turns Auto-Advance on.
        if (parameterIndex < sectionCount)
        {
            queuedSectionIndex = -1;
            autoAdvance = false;
            sectionStartBeat = ppq;
            currentSectionIndex = juce::jmin (parameterIndex, sectionCount - 1);
        }
        else
        {
            autoAdvance = true;
        }
        lastSectionParameterIndex = parameterIndex;
    }
}

void KadroAudioProcessor::advanceSection (double ppq, int sectionCount)
{
    while (currentSectionIndex >= 0)
    {
        double length;
        {
            const juce::SpinLock::ScopedLockType lock (liveEngine.engineLock);
            length = storedSectionLengthLocked (liveEngine.sectionedProject, currentSectionIndex);
        }

        if (! std::isfinite (length) || length <= 0.0 || sectionStartBeat + length > ppq)
            return;

        // A section that simply repeats skips whole lengths at once.
        if (queuedSectionIndex < 0 && ! autoAdvance)
        {
            sectionStartBeat += length * std::floor ((ppq - sectionStartBeat) / length);
            if (sectionStartBeat + length <= ppq) // rounding
                sectionStartBeat += length;
            return;
        }

        sectionStartBeat += length;

        if (queuedSectionIndex >= 0)
        {
            currentSectionIndex = juce::jmin (queuedSectionIndex, sectionCount - 1);
            queuedSectionIndex = -1;
        }
        else
        {
            currentSectionIndex = (juce::jmin (currentSectionIndex, sectionCount - 1) + 1) % sectionCount;
        }
    }
}

void KadroAudioProcessor::chooseSection (double ppq, double blockBeats, int sectionCount, double& positionInSection)
{
    const int steps = sectionParameter->getNumSteps();
    const int parameterIndex = SectionParameter::indexForValue (sectionParameter->getValue(), steps);
    const bool sectionJump = lastPpq >= 0.0 && std::abs (ppq - lastPpq) > juce::jmax (2.0 * blockBeats, 0.25);
    const bool mustRestart = playingSectionIndex.load (std::memory_order_relaxed) < 0 || sectionJump;

    if (parameterIndex < sectionCount)
    {
        if (mustRestart)
            restartSection (ppq, juce::jmin (parameterIndex, sectionCount - 1), parameterIndex, false);
        else
            continueSection (ppq, sectionCount, parameterIndex);

        advanceSection (ppq, sectionCount);
        positionInSection = ppq - sectionStartBeat;
        return;
    }

    // Auto-Advance: the section follows from the host position through the
    // whole song.
    bool usable = std::isfinite (ppq);
    double songLength = 0.0, start = 0.0, pos = 0.0;
    int chosen = -1;
    int activeSection = 0;
    {
        const juce::SpinLock::ScopedLockType lock (liveEngine.engineLock);
        const auto& sections = liveEngine.sectionedProject.sections;
        activeSection = liveEngine.sectionedProject.activeSectionIndex;
        usable = usable && ! sections.empty();

        for (const auto& section : sections)
        {
            const double length = SongMode::getSectionLengthBeats (section);
            usable = usable && std::isfinite (length) && length > 0.0;
            songLength += length;
        }
        usable = usable && std::isfinite (songLength) && songLength > 0.0;

        if (usable)
        {
            pos = std::fmod (ppq, songLength);
            if (pos < 0.0)
                pos += songLength;

            for (size_t i = 0; i < sections.size(); ++i)
            {
                const double length = SongMode::getSectionLengthBeats (sections[i]);
                if (start + length > pos)
                {
                    chosen = (int) i;
                    break;
                }
                if (i + 1 < sections.size())
                    start += length;
                else
                    chosen = (int) i; // rounding: the last section
            }
        }
    }

    if (! usable)
    {
        if (mustRestart)
            restartSection (ppq, juce::jlimit (0, sectionCount - 1, activeSection), parameterIndex, true);
        else
            continueSection (ppq, sectionCount, parameterIndex);

        advanceSection (ppq, sectionCount);
        positionInSection = ppq - sectionStartBeat;
        return;
    }

    currentSectionIndex = juce::jmin (chosen, sectionCount - 1);
    queuedSectionIndex = -1;
    autoAdvance = true;
    lastSectionParameterIndex = parameterIndex;
    sectionStartBeat = ppq - pos + start;
    queuedSectionRequest.store (-1);
    autoAdvanceRequest.store (-1);
    positionInSection = pos - start;
}

//==============================================================================
PatternEngine& KadroAudioProcessor::chooseChainSlot (double positionInSection)
{
    const int section = currentSectionIndex;
    int slot = -1;
    bool hasPatterns = false;

    {
        const juce::SpinLock::ScopedLockType lock (liveEngine.engineLock);
        const auto& sections = liveEngine.sectionedProject.sections;

        if (section >= 0 && section < (int) sections.size() && ! sections[(size_t) section].sequence.empty())
        {
            hasPatterns = true;
            const auto& stored = sections[(size_t) section];
            const double length = SongMode::getSectionLengthBeats (stored);
            float slotAmount = 0.0f, sectionAmount = 0.0f;

            if (std::isfinite (positionInSection) && length > 0.0)
            {
                double q = std::fmod (positionInSection, length);
                if (q < 0.0)
                    q += length;
                double r = std::fmod (q, chainPassBeats (stored));

                for (size_t j = 0; j < stored.sequence.size(); ++j)
                {
                    const double slotBeats = SongMode::beatsPerPatternPass * clampPassCount (stored.sequence[j].repeatCount);
                    if (r < slotBeats)
                    {
                        slot = (int) j;
                        slotAmount = (float) (r / slotBeats);
                        sectionAmount = (float) (q / length);
                        break;
                    }
                    r -= slotBeats;
                }
            }

            slotProgress.store (slotAmount, std::memory_order_relaxed);
            sectionProgress.store (sectionAmount, std::memory_order_relaxed);
        }
    }

    if (! hasPatterns)
    {
        playingSectionIndex.store (-1, std::memory_order_relaxed);
        playingSlotIndex.store (-1, std::memory_order_relaxed);
        slotProgress.store (0.0f, std::memory_order_relaxed);
        return liveEngine;
    }

    if (section != playingSectionIndex.load (std::memory_order_relaxed)
        || slot != playingSlotIndex.load (std::memory_order_relaxed))
        loadChainSlot (section, slot);

    if (section == playingSectionIndex.load (std::memory_order_relaxed)
        && slot == playingSlotIndex.load (std::memory_order_relaxed))
    {
        syncPlaybackRouting();
        return playbackEngine;
    }

    return liveEngine;
}

bool KadroAudioProcessor::loadChainSlot (int section, int slot)
{
    Kadro::PatternData pattern;
    {
        const juce::SpinLock::ScopedLockType lock (liveEngine.engineLock);
        const auto& sections = liveEngine.sectionedProject.sections;
        if (section < 0 || section >= (int) sections.size() || slot < 0
            || slot >= (int) sections[(size_t) section].sequence.size())
            return false;
        pattern = sections[(size_t) section].sequence[(size_t) slot];
    }

    playbackEngine.trySetActiveDeviceProfile (liveEngine.getActiveDeviceProfileId(), false, false);
    playbackEngine.octaveOffset.store (Kadro::Limits::clampOctave (liveEngine.octaveOffset.load()));
    playbackEngine.setMidiChannelMap (liveEngine.getMidiChannelMapSnapshot());
    playbackEngine.loadPatternData (pattern);

    if (pattern.noteLayers.empty() && pattern.noteMappings.empty())
        playbackEngine.restoreNoteLayerMap (liveEngine.getNoteLayerMapSnapshot(), liveEngine.getCandidateNoteMapSnapshot());

    if (pattern.clockDivisions.empty())
        playbackEngine.setClockDivisionMap ({});

    playingSectionIndex.store (section, std::memory_order_relaxed);
    playingSlotIndex.store (slot, std::memory_order_relaxed);
    return true;
}

void KadroAudioProcessor::syncPlaybackRouting()
{
    playbackEngine.octaveOffset.store (Kadro::Limits::clampOctave (liveEngine.octaveOffset.load()));

    // The channel map is copied only when it differs, so steady playback does
    // not build a map every block.
    std::array<int, Kadro::numInstruments> live {}, playback {};
    liveEngine.getMidiChannelsInto (live);
    playbackEngine.getMidiChannelsInto (playback);
    if (live != playback)
        playbackEngine.setMidiChannelMap (liveEngine.getMidiChannelMapSnapshot());
}

//==============================================================================
void KadroAudioProcessor::emitTriggers (PatternEngine& engine, juce::MidiBuffer& midi, int numSamples, double sampleRate)
{
    std::array<bool, Kadro::numInstruments> muted {};
    for (size_t r = 0; r < muted.size(); ++r)
        muted[r] = readParameter (muteValues[r]) > 0.5f;

    const double tempo = scaledTempo.load (std::memory_order_relaxed);
    Kadro::Playback::BlockFrame frame;
    frame.start = scaledPosition.load (std::memory_order_relaxed);
    frame.end = frame.start + (double) numSamples * tempo / (sampleRate * 60.0);
    frame.samplesPerBeat = sampleRate * 60.0 / tempo;
    frame.sampleRate = sampleRate;
    frame.numSamples = numSamples;

    Kadro::Playback::Controls controls;
    controls.humanize = readParameter (humanizeValue);
    controls.drift = readParameter (driftValue);
    controls.chaos = readParameter (chaosValue);
    controls.octaveOffset = engine.octaveOffset.load (std::memory_order_relaxed);

    triggers.clear();
    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);

        // An empty pattern with nothing held needs no routing at all.
        if (! engine.liveRows.empty() || ! heldNotes.empty())
            engine.getRowRoutesLocked (routes);
        else
            for (auto& route : routes)
                route.noteCount = 0;

        for (const auto instrument : Kadro::allInstruments)
        {
            const auto row = (int) instrument;
            applyPreviewNote (engine, row);
            if (muted[(size_t) row])
                continue;

            const auto found = engine.liveRows.find (instrument);
            if (found != engine.liveRows.end())
                Kadro::Playback::collectRowTriggers (row, found->second, routes[(size_t) row], frame, controls, triggers);
        }
    }

    endUnmappedHeldNotes (engine, midi, muted);
    Kadro::Playback::sortAndMergeTriggers (triggers);

    for (const auto& trigger : triggers)
    {
        for (auto it = heldNotes.begin(); it != heldNotes.end(); ++it)
        {
            if (it->channel == trigger.channel && it->note == trigger.note)
            {
                midi.addEvent (noteOff (trigger.channel, trigger.note), trigger.sampleOffset);
                heldNotes.erase (it);
                break;
            }
        }

        if (trigger.velocity > 0)
        {
            midi.addEvent (noteOn (trigger.channel, trigger.note, trigger.velocity), trigger.sampleOffset);
            heldNotes.push_back ({ trigger.row, trigger.note, trigger.channel });
        }
    }
}

// A kit editor preview note replaces the row's kit routing: one note on its
// own channel.
void KadroAudioProcessor::applyPreviewNote (PatternEngine& engine, int row)
{
    const int preview = engine.getRowPreviewNote ((Kadro::Instrument) row);
    if (preview == 0)
        return;

    auto& route = routes[(size_t) row];
    route.notes[0] = (preview % 256) - 1;
    route.noteCount = 1;
    route.channel = preview / 256;
}

// Held notes that their row no longer plays (muted, another kit, other
// layers, a preview note, another octave) end at the start of the block. The
// routes are the ones this block's notes were built from.
void KadroAudioProcessor::endUnmappedHeldNotes (PatternEngine& engine, juce::MidiBuffer& midi,
                                                const std::array<bool, Kadro::numInstruments>& muted)
{
    const int octave = engine.octaveOffset.load (std::memory_order_relaxed);

    for (auto i = (int) heldNotes.size() - 1; i >= 0; --i)
    {
        const auto held = heldNotes[(size_t) i];
        bool keep = held.row >= 0 && held.row < Kadro::numInstruments && ! muted[(size_t) held.row];

        if (keep)
        {
            const auto& route = routes[(size_t) held.row];
            keep = held.channel == route.channel;
            bool mapped = false;
            for (int k = 0; k < route.noteCount && keep && ! mapped; ++k)
                mapped = held.note == Kadro::Limits::clampNote (route.notes[k] + 12 * octave);
            keep = keep && mapped;
        }

        if (! keep)
        {
            midi.addEvent (noteOff (held.channel, held.note), 0);
            heldNotes.erase (heldNotes.begin() + i);
        }
    }
}
