/*
 * Drives a KadroAudioProcessor the way a host would, under a temporary HOME, with a fake play head
 * whose position the test sets. Each runOne call builds the position from the bpm, playing,
 * sendPosition and transportFrame fields. It then copies the input events that fall inside the
 * block into the MIDI buffer, runs processBlock, and collects whatever MIDI the buffer holds
 * afterwards, stamped with the harness clock. Tests change bpm, playing or sendPosition, or call
 * locate, between blocks. The clock advances on every block, while the transport frame advances
 * only while playing is true.
 */
#pragma once

#include "engine/PluginProcessor.h"
#include "support/TempHome.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

// Reaches the processor's audio-thread state for tests.
struct ProcessorTestAccess
{
    static int currentSection (const KadroAudioProcessor& p) { return p.currentSectionIndex; }
    static double sectionStart (const KadroAudioProcessor& p) { return p.sectionStartBeat; }
    static bool autoAdvance (const KadroAudioProcessor& p) { return p.autoAdvance; }
    static size_t heldNoteCount (const KadroAudioProcessor& p) { return p.heldNotes.size(); }
    // Hands out the mutex of the processor's prepared-song publisher, so a test can hold it while
    // blocks run.
    static std::mutex& publisherMutex (KadroAudioProcessor& p) { return p.preparedSongs.publisherMutex(); }
};

namespace KadroTest
{
// A play head that reports what the test sets.
class FakePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    juce::Optional<PositionInfo> info;
};

// One MIDI message as raw status and data bytes, placed at an absolute sample on the harness
// clock.
struct OutputEvent
{
    int64_t sample = 0;
    int status = 0, data1 = 0, data2 = 0;

    bool isNoteOn() const { return (status & 0xF0) == 0x90 && data2 > 0; }
    // A note-on with velocity 0 counts as a note-off, as MIDI defines it.
    bool isNoteOff() const { return (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && data2 == 0); }
    // Gives channels 1 to 16 from the low nibble, e.g. status 0x99 gives channel 10.
    int channel() const { return (status & 0x0F) + 1; }

    bool operator== (const OutputEvent& o) const
    {
        return sample == o.sample && status == o.status && data1 == o.data1 && data2 == o.data2;
    }
};

// Drives a processor block by block with a transport the test controls.
// HOME points at a fresh folder for the processor's whole life.
class ProcessorHarness
{
public:
    explicit ProcessorHarness (double rate = 48000.0, int maxBlock = 4096) : sampleRate (rate)
    {
        processor = std::make_unique<KadroAudioProcessor>();
        // The play head is attached before prepareToPlay, so the processor can see it from its
        // first block.
        processor->setPlayHead (&head);
        processor->setRateAndBufferSizeDetails (sampleRate, maxBlock);
        processor->prepareToPlay (sampleRate, maxBlock);
        // The buffer has at least one channel even when the processor reports no outputs.
        audio.setSize (juce::jmax (1, processor->getTotalNumOutputChannels()), maxBlock);
        // Reserves 64 KiB of event storage up front for input and output MIDI.
        midi.ensureSize (64 * 1024);
    }

    ~ProcessorHarness()
    {
        processor->setPlayHead (nullptr);
        // Reset here, after the play head is detached. Members are destroyed in reverse order, so
        // head would otherwise go before processor.
        processor.reset();
    }

    // Host beats at a transport frame, at the current tempo.
    double beatAt (int64_t frame) const { return (double) frame / sampleRate * bpm / 60.0; }

    void locate (int64_t frame) { transportFrame = frame; }
    // Rounds to the nearest frame, e.g. beat 1 at 120 bpm and 48 kHz is 0.5 s, which is frame
    // 24000.
    void locateToBeat (double beat) { transportFrame = (int64_t) std::llround (beat * 60.0 / bpm * sampleRate); }

    // Runs blocks; events come back with absolute sample times counted from
    // the harness's own clock (which runs on while the transport is stopped).
    std::vector<OutputEvent> run (int numBlocks, int blockSize, const std::vector<OutputEvent>& input = {})
    {
        std::vector<OutputEvent> out;
        for (int b = 0; b < numBlocks; ++b)
            runOne (blockSize, out, input);
        return out;
    }

    void runOne (int blockSize, std::vector<OutputEvent>& out, const std::vector<OutputEvent>& input = {})
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (bpm);
        if (sendPosition)
            info.setPpqPosition (beatAt (transportFrame));
        info.setTimeInSamples (transportFrame);
        head.info = info;

        midi.clear();
        // Only events whose time is in [clock, clock + blockSize) go in, at offsets within the
        // block, so run can hand the same input list to every block.
        for (const auto& e : input)
            if (e.sample >= clock && e.sample < clock + blockSize)
                midi.addEvent (juce::MidiMessage (e.status, e.data1, e.data2), (int) (e.sample - clock));

        // Resizes to this block's length without clearing, reusing the existing allocation where
        // it can.
        audio.setSize (audio.getNumChannels(), blockSize, false, false, true);
        processor->processBlock (audio, midi);

        // What the processor leaves in the MIDI buffer is read back as its output.
        for (const auto metadata : midi)
        {
            const auto* data = metadata.data;
            // Bytes a message does not have are recorded as 0.
            out.push_back ({ clock + metadata.samplePosition, data[0], metadata.numBytes > 1 ? data[1] : 0,
                             metadata.numBytes > 2 ? data[2] : 0 });
        }

        clock += blockSize;
        // A stopped transport keeps its frame while the clock runs on, so clock and transport
        // frame drift apart.
        if (playing)
            transportFrame += blockSize;
    }

    // Declared first, so HOME is set before the processor is built and restored only after
    // everything else is gone.
    ScopedTempHome home;
    std::unique_ptr<KadroAudioProcessor> processor;
    FakePlayHead head;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    double sampleRate;
    double bpm = 120.0;
    bool playing = true;
    bool sendPosition = true;
    int64_t transportFrame = 0;
    int64_t clock = 0;
};
} // namespace KadroTest
