// Block playback: the host transport and speed, and the section that plays
// at the block's start (its parts and notes: PluginProcessorBlockNotes.cpp).
// A block in which the host placed a position plays as stretches, each from
// its own position, as if each were a block of its own. Everything here runs
// on the audio thread.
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
#include "pluginkit/lv2/Lv2PlayHead.h"

#include <cmath>
#include <cstring>
#include <typeinfo>

namespace
{
uint32_t bitsOf (float value) noexcept
{
    uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}
} // namespace

float KadroAudioProcessor::speedMultiplier() noexcept
{
    if (speedValue == nullptr)
        return 1.0f;
    const float value = speedValue->load (std::memory_order_relaxed);
    const auto bits = bitsOf (value);
    if (! speedRead || bits != speedBits)
    {
        const auto index = Kadro::Limits::clampSpeedIndex ((int) std::round (value));
        speedFromBits = SpeedSettings[(size_t) index].multiplier;
        speedBits = bits;
        speedRead = true;
    }
    return speedFromBits;
}

void KadroAudioProcessor::takeStoppedPath (juce::MidiBuffer& midi, int firstSample)
{
    playingSectionIndex.store (-1, std::memory_order_relaxed);
    playingSlotIndex.store (-1, std::memory_order_relaxed);
    slotProgress.store (0.0f, std::memory_order_relaxed);
    releaseAllHeldNotes (midi, firstSample);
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

    // The host position: under the plug-in's LV2 entry points straight from
    // our own play head (the values its getPosition() gives), elsewhere from
    // the play head's PositionInfo.
    auto* head = getPlayHead();
    const auto* ownHead = head != nullptr && typeid (*head) == typeid (mirale::Lv2PlayHead)
                              ? static_cast<const mirale::Lv2PlayHead*> (head)
                              : nullptr;
    const auto readingOf = [] (const mirale::Lv2PlayHead::BlockPosition& position)
    {
        TransportReading reading;
        reading.known = position.known;
        reading.playing = position.playing;
        if (position.known)
        {
            reading.bpm = position.bpm;
            reading.ppq = position.ppq;
        }
        return reading;
    };
    const auto fast = ownHead != nullptr ? ownHead->blockPosition() : mirale::Lv2PlayHead::BlockPosition {};
    TransportReading reading;
    if (fast.fromCompleter)
    {
        reading = readingOf (fast);
    }
    else if (head != nullptr)
    {
        if (const auto position = head->getPosition(); position.hasValue())
        {
            reading.known = true;
            reading.playing = position->getIsPlaying();
            reading.bpm = position->getBpm();
            reading.ppq = position->getPpqPosition();
        }
    }

    // A position the host placed inside the block (a loop's wrap, a locate)
    // takes effect at its sample: the stretch before it plays on from the
    // block's position, the one after from the new position.
    const int changes = fast.fromCompleter ? ownHead->changesInBlock() : 0;
    int firstSample = 0;
    for (int i = 0; i < changes; ++i)
    {
        const auto change = ownHead->changeInBlock (i);
        const int sample = juce::jlimit (firstSample, numSamples, change.sample);
        if (sample > firstSample)
            playStretch (reading, midi, firstSample, sample - firstSample);
        reading = readingOf (change.position);
        firstSample = sample;
    }
    if (firstSample == 0 || firstSample < numSamples)
        playStretch (reading, midi, firstSample, numSamples - firstSample);

    finishBlock (midi, numSamples);
}

void KadroAudioProcessor::playStretch (const TransportReading& transport, juce::MidiBuffer& midi, int firstSample,
                                       int numSamples)
{
    if (! transport.known)
    {
        takeStoppedPath (midi, firstSample);
        return;
    }

    const bool playing = transport.playing;
    hostIsPlaying.store (playing, std::memory_order_relaxed);
    telemetry.recordHostPlayback (numSamples, playing);

    const double m = speedMultiplier();
    if (transport.bpm.hasValue() && *transport.bpm > 0.0)
        scaledTempo.store (m * juce::jmin (*transport.bpm, Kadro::Limits::maxTempo), std::memory_order_relaxed);

    // A position that is not a number or lies beyond any song is none.
    auto ppqPosition = transport.ppq;
    if (ppqPosition.hasValue() && ! (std::abs (*ppqPosition) <= Kadro::Limits::maxPositionBeats))
        ppqPosition = {};

    if (! playing || ! ppqPosition.hasValue())
    {
        if (playing)
            scaledPosition.store (0.0, std::memory_order_relaxed);
        lastPpq = -1.0;
        takeStoppedPath (midi, firstSample);
        return;
    }

    const double ppq = *ppqPosition;
    const double sampleRate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    const double tempo = scaledTempo.load (std::memory_order_relaxed);
    const double blockBeats = (double) numSamples * tempo / (sampleRate * 60.0 * m);

    if (lastPpq >= 0.0 && std::abs (ppq - expectedNextPpq) > 0.001)
        releaseAllHeldNotes (midi, firstSample);

    scaledPosition.store (m * ppq, std::memory_order_relaxed);

    const auto* song = preparedSongs.acquire();
    if (song == nullptr)
    {
        takeStoppedPath (midi, firstSample);
        return;
    }

    if (sectionParameter == nullptr)
    {
        // No Section parameter: the live engine's pattern plays, no section.
        playingSectionIndex.store (-1, std::memory_order_relaxed);
        playingSlotIndex.store (-1, std::memory_order_relaxed);
        slotProgress.store (0.0f, std::memory_order_relaxed);
        playBlock (*song, nullptr, ppq, blockBeats, m, midi, firstSample, numSamples, sampleRate);
    }
    else if (chooseSection (*song, ppq, blockBeats))
    {
        const Kadro::Playback::SongTimeline wholeSong (*song);
        playBlock (*song, &wholeSong, ppq, blockBeats, m, midi, firstSample, numSamples, sampleRate);
    }
    else
    {
        const Kadro::Playback::SongTimeline fromSection (*song, sectionCursor());
        playBlock (*song, &fromSection, ppq, blockBeats, m, midi, firstSample, numSamples, sampleRate);
    }

    expectedNextPpq = ppq + blockBeats;
    lastPpq = ppq;
}

void KadroAudioProcessor::finishBlock (juce::MidiBuffer& midi, int numSamples)
{
    audition.process (midi, numSamples, getSampleRate() > 0.0 ? getSampleRate() : 44100.0);
}

//==============================================================================
KadroAudioProcessor::SectionCursor KadroAudioProcessor::sectionCursor() const noexcept
{
    return { currentSectionIndex, sectionStartBeat, queuedSectionIndex, autoAdvance, previousSectionIndex, previousSectionStartBeat };
}

void KadroAudioProcessor::setSectionCursor (const SectionCursor& cursor) noexcept
{
    currentSectionIndex = cursor.current;
    sectionStartBeat = cursor.start;
    queuedSectionIndex = cursor.queued;
    autoAdvance = cursor.autoAdvance;
    previousSectionIndex = cursor.previous;
    previousSectionStartBeat = cursor.previousStart;
}

void KadroAudioProcessor::restartSection (const PreparedSong& song, double ppq, int sectionIndex, int parameterIndex,
                                          bool withAutoAdvance)
{
    // The section starts on its own grid: where it would stand had it played
    // from the song's beat 0, so that a start, a locate or a loop plays what
    // playing through plays.
    double start = ppq;
    if (std::isfinite (ppq))
    {
        const double length = song.sectionLength (sectionIndex);
        if (std::isfinite (length) && length > 0.0)
        {
            start = length * std::floor (ppq / length);
            if (start > ppq) // rounding
                start -= length;
        }
    }

    currentSectionIndex = sectionIndex;
    queuedSectionIndex = -1;
    sectionStartBeat = start;
    previousSectionIndex = -1;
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
        queueTakenThisBlock = queuedSectionIndex;
        lastSectionParameterIndex = parameterIndex;
    }

    if (autoRequest < 0 && queueRequest < 0 && parameterIndex != lastSectionParameterIndex)
    {
        // The host or the editor moved the Section parameter: a section
        // takes over at once; the last step turns Auto-Advance on. The
        // editor queues a section and then moves the parameter to it: that
        // section stays queued.
        if (parameterIndex < sectionCount)
        {
            const int section = juce::jmin (parameterIndex, sectionCount - 1);
            if (section != queuedSectionIndex && section != queueTakenLastBlock)
            {
                previousSectionIndex = currentSectionIndex;
                previousSectionStartBeat = sectionStartBeat;
                queuedSectionIndex = -1;
                autoAdvance = false;
                sectionStartBeat = ppq;
                currentSectionIndex = section;
            }
        }
        else
        {
            autoAdvance = true;
        }
        lastSectionParameterIndex = parameterIndex;
    }
}

bool KadroAudioProcessor::chooseSection (const PreparedSong& song, double ppq, double blockBeats)
{
    // The Section parameter has one step per section and a last one for
    // Auto-Advance; its step count follows the prepared song.
    const int sectionCount = song.sectionCount;
    const float value = sectionParameter->getValue();
    if (bitsOf (value) != sectionBits || sectionCount + 1 != sectionSteps)
    {
        sectionFromBits = SectionParameter::indexForValue (value, sectionCount + 1);
        sectionBits = bitsOf (value);
        sectionSteps = sectionCount + 1;
    }
    const int parameterIndex = sectionFromBits;
    const bool sectionJump = lastPpq >= 0.0 && std::abs (ppq - lastPpq) > juce::jmax (2.0 * blockBeats, 0.25);
    const bool mustRestart = playingSectionIndex.load (std::memory_order_relaxed) < 0 || sectionJump;

    queueTakenLastBlock = queueTakenThisBlock;
    queueTakenThisBlock = -1;

    const auto fixedSection = [&] (int restartAt, bool withAutoAdvance)
    {
        if (mustRestart)
            restartSection (song, ppq, restartAt, parameterIndex, withAutoAdvance);
        else
            continueSection (ppq, sectionCount, parameterIndex);

        auto cursor = sectionCursor();
        Kadro::Playback::advanceCursor (song, cursor, ppq);
        setSectionCursor (cursor);
    };

    if (parameterIndex < sectionCount)
    {
        fixedSection (juce::jmin (parameterIndex, sectionCount - 1), false);
        return false;
    }

    // Auto-Advance: the section follows from the host position through the
    // whole song; without a song to walk, the active section advances.
    if (! std::isfinite (ppq) || ! song.songUsable)
    {
        fixedSection (juce::jlimit (0, sectionCount - 1, song.activeSectionIndex), true);
        return false;
    }

    const auto segment = Kadro::Playback::SongTimeline (song).at (ppq);
    currentSectionIndex = juce::jmin (segment.cursor.current, sectionCount - 1);
    queuedSectionIndex = -1;
    autoAdvance = true;
    lastSectionParameterIndex = parameterIndex;
    sectionStartBeat = segment.cursor.start;
    previousSectionIndex = -1;
    queuedSectionRequest.store (-1);
    autoAdvanceRequest.store (-1);
    return true;
}

