#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

// Plays the kit editor's auditions through the plug-in's MIDI output.
//
// The message thread (the kit editor's hooks) is the single producer of a
// 64-entry request ring; the audio thread is its single consumer and drains it
// at the end of every block in process(). A request slot is filled with plain
// stores and then published by raising writeIndex with release ordering; the
// consumer reads writeIndex with acquire ordering before it reads slots and
// hands them back by storing readIndex with release ordering.
//
// Two counters reach the audio thread without the ring: generation (raised by
// cancelAuditions) ends every sounding audition and drops what was queued
// before it; keyRefusals (raised when a key press or release finds the ring
// full) ends the held key, so a lost release can never leave a key hanging.
//
// Auditions are note-ons at velocity 100; one-shots last 0.12 s on up to 32
// voices, the held key sounds until its release. Nothing on the audio side
// allocates or locks (adding to the host's MIDI buffer aside).
class MidiAudition
{
public:
    static constexpr int queueSize = 64;
    static constexpr int numVoices = 32;
    static constexpr int noteOnVelocity = 100;
    static constexpr double oneShotSeconds = 0.12;

    enum class RequestKind : std::uint8_t
    {
        oneShot = 0,
        keyDown = 1,
        keyUp = 2
    };

    struct Request
    {
        std::uint8_t note = 0;
        std::uint8_t channel = 1;
        std::uint32_t generation = 0;
        std::uint32_t keyRefusals = 0;
        RequestKind kind = RequestKind::oneShot;
    };

    struct Voice
    {
        int note = 0;
        int channel = 1;
        int samplesLeft = 0; // 0 = free
    };

    MidiAudition() = default;

    MidiAudition (const MidiAudition&) = delete;
    MidiAudition& operator= (const MidiAudition&) = delete;

    // Message thread. Queues a one-shot; false (nothing queued) for a note
    // outside 0-127, a channel outside 1-16 or a full queue.
    bool queueAuditionNote (int note, int channel) noexcept;

    // Message thread. Queues a key press with the same checks; a full queue
    // also raises keyRefusals, which ends the held key in the next block.
    bool pressAuditionKey (int note, int channel) noexcept;

    // Message thread. Queues the release of the held key; a full queue raises
    // keyRefusals instead.
    void releaseAuditionKey() noexcept;

    // Any thread (kit editor, prepareToPlay, releaseResources): the next block
    // ends every audition and drops the requests queued until now.
    void cancelAuditions() noexcept;

    // Audio thread, last thing in every block, playing or stopped.
    void process (juce::MidiBuffer& midi, int numSamples, double sampleRate);

    // Samples a one-shot lasts: 0.12 s rounded to the nearest sample (ties to
    // even), at least 1.
    static int oneShotLength (double sampleRate) noexcept;

private:
    bool enqueue (int note, int channel, RequestKind kind) noexcept;

    void playOneShot (juce::MidiBuffer& midi, int note, int channel, int length);
    void pressKey (juce::MidiBuffer& midi, int note, int channel);
    void endKey (juce::MidiBuffer& midi);
    void endAllVoices (juce::MidiBuffer& midi);
    void ageVoices (juce::MidiBuffer& midi, int numSamples);

    // Written by the producer before writeIndex publishes them.
    std::array<Request, queueSize> requests {};
    std::atomic<std::uint32_t> writeIndex { 0 }; // producer only
    std::atomic<std::uint32_t> readIndex { 0 };  // consumer only
    std::atomic<std::uint32_t> generation { 1 };
    std::atomic<std::uint32_t> keyRefusals { 1 };

    // Audio thread only.
    std::array<Voice, numVoices> voices {};
    bool voicesMaySound = false; // false: no voice has samples left
    std::uint32_t seenGeneration = 1;
    std::uint32_t seenKeyRefusals = 1;
    int keyNote = 0;
    int keyChannel = 1;
    bool keySounding = false;
};
