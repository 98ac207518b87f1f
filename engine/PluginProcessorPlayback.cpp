// Block playback: the host transport and speed, the playing section and chain
// slot, and the notes of the block. Everything here runs on the audio thread.
//
// The block reads the song as the threads that change it prepared it
// (PreparedSong: decoded rows, routes, section and slot lengths), picked up
// with one atomic exchange; it reads no engine, takes no lock and allocates
// nothing: the trigger and held-note lists use storage reserved at
// construction. The host's controls (speed, humanize, drift, chaos, mutes,
// Section) and the octave and preview notes are read raw every block.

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

    const auto* song = preparedSongs.acquire();
    if (song == nullptr)
    {
        takeStoppedPath (midi);
        finishBlock (midi, numSamples);
        return;
    }

    const PatternEngine* previews = &liveEngine;
    const PreparedPattern* pattern = &song->pattern (song->livePattern);
    if (sectionParameter == nullptr)
    {
        playingSectionIndex.store (-1, std::memory_order_relaxed);
        playingSlotIndex.store (-1, std::memory_order_relaxed);
        slotProgress.store (0.0f, std::memory_order_relaxed);
    }
    else
    {
        double positionInSection = 0.0;
        chooseSection (*song, ppq, blockBeats, positionInSection);
        pattern = &chooseChainSlot (*song, positionInSection, previews);
    }

    emitTriggers (*song, *pattern, *previews, midi, numSamples, sampleRate);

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

void KadroAudioProcessor::advanceSection (const PreparedSong& song, double ppq)
{
    const int sectionCount = song.sectionCount;

    while (currentSectionIndex >= 0)
    {
        const double length = song.sectionLength (currentSectionIndex);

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

void KadroAudioProcessor::chooseSection (const PreparedSong& song, double ppq, double blockBeats, double& positionInSection)
{
    // The Section parameter has one step per section and a last one for
    // Auto-Advance; its step count follows the prepared song.
    const int sectionCount = song.sectionCount;
    const int parameterIndex = SectionParameter::indexForValue (sectionParameter->getValue(), sectionCount + 1);
    const bool sectionJump = lastPpq >= 0.0 && std::abs (ppq - lastPpq) > juce::jmax (2.0 * blockBeats, 0.25);
    const bool mustRestart = playingSectionIndex.load (std::memory_order_relaxed) < 0 || sectionJump;

    if (parameterIndex < sectionCount)
    {
        if (mustRestart)
            restartSection (ppq, juce::jmin (parameterIndex, sectionCount - 1), parameterIndex, false);
        else
            continueSection (ppq, sectionCount, parameterIndex);

        advanceSection (song, ppq);
        positionInSection = ppq - sectionStartBeat;
        return;
    }

    // Auto-Advance: the section follows from the host position through the
    // whole song.
    if (! std::isfinite (ppq) || ! song.songUsable)
    {
        if (mustRestart)
            restartSection (ppq, juce::jlimit (0, sectionCount - 1, song.activeSectionIndex), parameterIndex, true);
        else
            continueSection (ppq, sectionCount, parameterIndex);

        advanceSection (song, ppq);
        positionInSection = ppq - sectionStartBeat;
        return;
    }

    const double songLength = song.songLength;
    double pos = ppq >= 0.0 && ppq < songLength ? ppq : std::fmod (ppq, songLength);
    if (pos < 0.0)
        pos += songLength;

    double start = 0.0;
    int chosen = -1;
    const auto& sections = song.sections;
    for (size_t i = 0; i < sections.size(); ++i)
    {
        const double length = sections[i].lengthBeats;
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
const KadroAudioProcessor::PreparedPattern& KadroAudioProcessor::chooseChainSlot (const PreparedSong& song,
                                                                                  double positionInSection,
                                                                                  const PatternEngine*& previews)
{
    const int section = currentSectionIndex;
    const auto& live = song.pattern (song.livePattern);
    previews = &liveEngine;

    if (section < 0 || section >= (int) song.sections.size() || song.sections[(size_t) section].slotCount == 0)
    {
        playingSectionIndex.store (-1, std::memory_order_relaxed);
        playingSlotIndex.store (-1, std::memory_order_relaxed);
        slotProgress.store (0.0f, std::memory_order_relaxed);
        return live;
    }

    const auto& stored = song.sections[(size_t) section];
    const double length = stored.lengthBeats;
    int slot = -1;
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
        const double r0 = q < stored.passBeats ? q : std::fmod (q, stored.passBeats);
        double r = r0;

        for (int j = 0; j < stored.slotCount; ++j)
        {
            const double slotBeats = song.slots[(size_t) (stored.firstSlot + j)].beats;
            if (r < slotBeats)
            {
                slot = j;
                slotAmount = (float) (r / slotBeats);
                sectionAmount = (float) (q / length);
                break;
            }
            r -= slotBeats;
        }
    }

    slotProgress.store (slotAmount, std::memory_order_relaxed);
    sectionProgress.store (sectionAmount, std::memory_order_relaxed);

    // A position that finds no slot plays the live pattern and leaves the
    // playing pair as it was.
    if (slot < 0)
        return live;

    playingSectionIndex.store (section, std::memory_order_relaxed);
    playingSlotIndex.store (slot, std::memory_order_relaxed);
    previews = &playbackEngine;
    return song.pattern (song.slots[(size_t) (stored.firstSlot + slot)].pattern);
}

//==============================================================================
void KadroAudioProcessor::emitTriggers (const PreparedSong& song, const PreparedPattern& pattern,
                                        const PatternEngine& previews, juce::MidiBuffer& midi, int numSamples,
                                        double sampleRate)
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

    const int octave = Kadro::Limits::clampOctave (liveEngine.octaveOffset.load (std::memory_order_relaxed));

    Kadro::Playback::Controls controls;
    controls.humanize = readParameter (humanizeValue);
    controls.drift = readParameter (driftValue);
    controls.chaos = readParameter (chaosValue);
    controls.octaveOffset = octave;

    // The pattern's routes, with the kit editor's preview notes laid over
    // them: a previewed row plays one note on its own channel.
    const auto& patternRoutes = song.routes (pattern);
    RoutingInputs routing { song.serial, pattern.routeSet, {}, muted, octave };
    for (const auto instrument : Kadro::allInstruments)
    {
        const auto row = (size_t) instrument;
        const int preview = previews.rowPreviewNotes[row].load (std::memory_order_relaxed);
        routing.previews[row] = preview;
        if (preview == 0)
        {
            routes[row] = &patternRoutes[row];
            continue;
        }

        auto& route = previewRoutes[row];
        route.notes[0] = (preview % 256) - 1;
        route.noteCount = 1;
        route.channel = preview / 256;
        routes[row] = &route;
    }

    auto steps = Kadro::Playback::blockSteps (frame, controls);
    steps.maxTriggers = triggers.capacity();

    Kadro::Playback::BlockRows rows;
    for (size_t row = 0; row < rows.data.size(); ++row)
    {
        if (! muted[row] && pattern.hasRow[row])
        {
            rows.data[row] = &pattern.rows[row];
            rows.flags[row] = &pattern.flags[row];
            rows.routing[row] = routes[row];
        }
    }

    triggers.clear();
    Kadro::Playback::collectTriggers (rows, frame, controls, steps, triggers);

    if (! (routing == checkedRouting))
    {
        endUnmappedHeldNotes (midi, muted, octave);
        checkedRouting = routing;
    }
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

// Held notes that their row no longer plays (muted, another kit, other
// layers, a preview note, another octave) end at the start of the block. The
// routes are the ones this block's notes were built from.
void KadroAudioProcessor::endUnmappedHeldNotes (juce::MidiBuffer& midi,
                                                const std::array<bool, Kadro::numInstruments>& muted, int octave)
{
    for (auto i = (int) heldNotes.size() - 1; i >= 0; --i)
    {
        const auto held = heldNotes[(size_t) i];
        bool keep = held.row >= 0 && held.row < Kadro::numInstruments && ! muted[(size_t) held.row];

        if (keep)
        {
            const auto& route = *routes[(size_t) held.row];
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
