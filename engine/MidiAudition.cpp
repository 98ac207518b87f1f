/*
 * Turns queued audition requests into note-on and note-off messages in the block's MIDI buffer.
 * The message-thread entry points validate a request and call enqueue, which fills a ring slot
 * stamped with the current generation and keyRefusals. On the audio thread, process first reacts
 * to changes in those two counters. It then replays the slots published since its last call
 * through playOneShot, pressKey and endKey. Finally ageVoices counts down the one-shot voices and
 * ends those that run out within the block.
 */
#include "engine/MidiAudition.h"

#include "model/Limits.h"

#include <cmath>
#include <limits>

namespace
{
void addNoteMessage (juce::MidiBuffer& midi, bool noteOn, int note, int channel, int sample)
{
    // The channel is clamped and made zero-based for the status byte's low nibble, so a note-on on
    // channel 1 gets status 0x90.
    const auto channelBits = static_cast<juce::uint8> (Kadro::Limits::clampChannel (channel) - 1);
    const juce::uint8 bytes[3] = {
        static_cast<juce::uint8> ((noteOn ? 0x90 : 0x80) | channelBits),
        static_cast<juce::uint8> (note & 127),
        static_cast<juce::uint8> (noteOn ? MidiAudition::noteOnVelocity : 0)
    };
    midi.addEvent (bytes, 3, sample);
}

void addNoteOn (juce::MidiBuffer& midi, int note, int channel)
{
    // Note-ons always go at the block's first sample.
    addNoteMessage (midi, true, note, channel, 0);
}

void addNoteOff (juce::MidiBuffer& midi, int note, int channel, int sample = 0)
{
    addNoteMessage (midi, false, note, channel, sample);
}

bool isValidNoteAndChannel (int note, int channel) noexcept
{
    return Kadro::Limits::isNote (note) && Kadro::Limits::isChannel (channel);
}
} // namespace

int MidiAudition::oneShotLength (double sampleRate) noexcept
{
    const double exact = oneShotSeconds * sampleRate;

    if (! (exact >= 1.0)) // also a sample rate of 0, below 0 or NaN
        return 1;

    // Capping here keeps the cast to int below in range for absurd sample rates.
    if (exact >= static_cast<double> (std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();

    // Nearest integer with ties to even, whatever the thread's rounding mode.
    const double below = std::floor (exact);
    const double fraction = exact - below;
    double rounded = below;

    // A fraction of exactly 0.5 rounds up only when below is odd. So 10.5 gives 10, 11.5 gives 12,
    // and 10.6 gives 11.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod (below, 2.0) != 0.0))
        rounded = below + 1.0;

    return juce::jmax (1, static_cast<int> (rounded));
}

bool MidiAudition::enqueue (int note, int channel, RequestKind kind) noexcept
{
    const auto write = writeIndex.load (std::memory_order_relaxed);
    const auto read = readIndex.load (std::memory_order_acquire);

    // Both indices run freely as 32-bit counters. Their unsigned difference is the number of
    // unread slots even across a wrap, and 64 of them means the ring is full.
    if (static_cast<std::uint32_t> (write - read) >= static_cast<std::uint32_t> (queueSize))
        return false;

    // Because 64 divides 2^32, taking the index modulo queueSize keeps walking the slots in order
    // across the counter's wrap.
    auto& slot = requests[write % queueSize];
    slot.note = static_cast<std::uint8_t> (note);
    slot.channel = static_cast<std::uint8_t> (channel);
    // The counters stamped here let process drop a request that was queued before a later cancel
    // or key refusal.
    slot.generation = generation.load (std::memory_order_acquire);
    slot.keyRefusals = keyRefusals.load (std::memory_order_acquire);
    slot.kind = kind;

    writeIndex.store (write + 1, std::memory_order_release);
    return true;
}

bool MidiAudition::queueAuditionNote (int note, int channel) noexcept
{
    if (! isValidNoteAndChannel (note, channel))
        return false;

    return enqueue (note, channel, RequestKind::oneShot);
}

bool MidiAudition::pressAuditionKey (int note, int channel) noexcept
{
    if (! isValidNoteAndChannel (note, channel))
        return false;

    if (enqueue (note, channel, RequestKind::keyDown))
        return true;

    // The refused press still raises keyRefusals. Any key the audio thread holds is then ended,
    // even though this press never reaches it.
    keyRefusals.fetch_add (1, std::memory_order_acq_rel);
    return false;
}

void MidiAudition::releaseAuditionKey() noexcept
{
    // The audio thread ends the note it holds; the request's note is unused.
    if (! enqueue (0, 1, RequestKind::keyUp))
        keyRefusals.fetch_add (1, std::memory_order_acq_rel);
}

void MidiAudition::cancelAuditions() noexcept
{
    // Only the counter moves here. The audio thread sees the new value at the start of its next
    // process call.
    generation.fetch_add (1, std::memory_order_acq_rel);
}

void MidiAudition::endKey (juce::MidiBuffer& midi)
{
    if (keySounding)
        addNoteOff (midi, keyNote, keyChannel);

    keySounding = false;
}

void MidiAudition::endAllVoices (juce::MidiBuffer& midi)
{
    for (auto& voice : voices)
    {
        if (voice.samplesLeft > 0)
            addNoteOff (midi, voice.note, voice.channel);

        voice.samplesLeft = 0;
    }
}

void MidiAudition::playOneShot (juce::MidiBuffer& midi, int note, int channel, int length)
{
    // A one-shot on the note the key holds strikes it again and leaves it to
    // the key: no voice, no timed end.
    if (keySounding && keyNote == note && keyChannel == channel)
    {
        addNoteOff (midi, note, channel);
        addNoteOn (midi, note, channel);
        return;
    }

    Voice* chosen = nullptr;

    for (auto& voice : voices)
    {
        // A running one-shot of the same note and channel is reused first, so a repeat restarts it
        // instead of taking a second voice.
        if (voice.samplesLeft > 0 && voice.note == note && voice.channel == channel)
        {
            chosen = &voice;
            break;
        }
    }

    if (chosen == nullptr)
    {
        for (auto& voice : voices)
        {
            if (voice.samplesLeft == 0)
            {
                chosen = &voice;
                break;
            }
        }
    }

    if (chosen == nullptr)
        chosen = &voices[0]; // every voice busy: cut the first one short

    // The chosen voice's current note is ended before the new note starts, so each voice carries
    // one note at a time.
    if (chosen->samplesLeft > 0)
        addNoteOff (midi, chosen->note, chosen->channel);

    addNoteOn (midi, note, channel);
    *chosen = Voice { note, channel, length };
    // This makes ageVoices walk the table again from the next call.
    voicesMaySound = true;
}

void MidiAudition::pressKey (juce::MidiBuffer& midi, int note, int channel)
{
    // Only one key sounds at a time, so a new press first ends the previous key.
    endKey (midi);

    // The key takes over a one-shot of the same note and channel.
    for (auto& voice : voices)
    {
        if (voice.samplesLeft > 0 && voice.note == note && voice.channel == channel)
        {
            addNoteOff (midi, voice.note, voice.channel);
            voice.samplesLeft = 0;
        }
    }

    addNoteOn (midi, note, channel);
    keyNote = note;
    keyChannel = channel;
    keySounding = true;
}

void MidiAudition::ageVoices (juce::MidiBuffer& midi, int numSamples)
{
    // Most blocks have no audition sounding: nothing to walk.
    if (! voicesMaySound)
        return;

    bool anyLeft = false;
    for (auto& voice : voices)
    {
        if (voice.samplesLeft <= 0)
            continue;

        // With 1000 samples left and 512-sample blocks, 488 remain after the first block. In the
        // next block 488 is not above 512, so the note-off lands at sample 488.
        if (voice.samplesLeft > numSamples)
        {
            voice.samplesLeft -= numSamples;
            anyLeft = true;
        }
        else
        {
            // Capping at numSamples - 1 keeps the note-off inside the block when samplesLeft
            // equals numSamples exactly.
            addNoteOff (midi, voice.note, voice.channel, juce::jmin (voice.samplesLeft, numSamples - 1));
            voice.samplesLeft = 0;
        }
    }
    // Once every voice has ended, the early return skips the walk in later blocks.
    voicesMaySound = anyLeft;
}

void MidiAudition::process (juce::MidiBuffer& midi, int numSamples, double sampleRate)
{
    // Both counters are read once; the whole block acts on these values.
    const auto currentGeneration = generation.load (std::memory_order_acquire);
    const auto currentKeyRefusals = keyRefusals.load (std::memory_order_acquire);

    // A cancel ends the key as well as every voice, so it also covers a refusal that arrived with
    // it.
    if (currentGeneration != seenGeneration)
    {
        endKey (midi);
        endAllVoices (midi);
        seenGeneration = currentGeneration;
    }
    else if (currentKeyRefusals != seenKeyRefusals)
    {
        // A key press or release was refused: end the key rather than risk
        // a note whose release was lost.
        endKey (midi);
    }

    // The refusal count is taken over in every block, so each refusal ends the key only once.
    seenKeyRefusals = currentKeyRefusals;

    const auto end = writeIndex.load (std::memory_order_acquire);
    int length = -1; // worked out for the first one-shot of the block

    for (auto index = readIndex.load (std::memory_order_relaxed); index != end; ++index)
    {
        const auto request = requests[index % queueSize];

        // Requests from before the latest cancel are skipped, but they are still consumed because
        // readIndex moves to end below.
        if (request.generation != currentGeneration)
            continue;

        switch (request.kind)
        {
            case RequestKind::oneShot:
                // An empty block drops its one-shots and key presses, though they are still
                // consumed. A key release is still honoured.
                if (numSamples > 0)
                {
                    if (length < 0)
                        length = oneShotLength (sampleRate);
                    playOneShot (midi, request.note, request.channel, length);
                }
                break;

            case RequestKind::keyDown:
                // A press or release stamped with an older refusal count belongs to a sequence
                // that was already cut short. Acting on it could start a key whose release was
                // lost.
                if (request.keyRefusals == currentKeyRefusals && numSamples > 0)
                    pressKey (midi, request.note, request.channel);
                break;

            case RequestKind::keyUp:
                if (request.keyRefusals == currentKeyRefusals)
                    endKey (midi);
                break;
        }
    }

    // Storing end hands every slot read in this block back to the producer in one step.
    readIndex.store (end, std::memory_order_release);

    // Aging runs after the new one-shots, so a one-shot started in this block is already counted
    // down by this block's samples.
    if (numSamples > 0)
        ageVoices (midi, numSamples);
}
