#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <optional>

// Note learn through one 64-bit word shared by the kit editor (message thread)
// and the audio thread. Bits 8-63 hold a token that names the learn, bits 0-7
// its state: 0 idle, 1 waiting for a note, note + 2 once a note was learned.
// The word only ever changes by compare-and-swap, so a stale token (from a
// learn that was replaced) can never touch a newer learn, and the audio
// thread can never complete a learn that the message thread changed while the
// block was being read.
namespace NoteLearn
{
constexpr std::uint64_t stateMask = 0xff;
constexpr std::uint64_t idleState = 0;
constexpr std::uint64_t waitingState = 1;
constexpr std::uint64_t learnedStateBase = 2;
constexpr std::uint64_t maxToken = (std::uint64_t { 1 } << 56) - 1;

constexpr std::uint64_t tokenOf (std::uint64_t word) noexcept { return word >> 8; }
constexpr std::uint64_t stateOf (std::uint64_t word) noexcept { return word & stateMask; }
constexpr std::uint64_t makeWord (std::uint64_t token, std::uint64_t state) noexcept { return (token << 8) | state; }

// Message thread: arms a new learn, replacing any learn in progress (waiting
// or learned), and returns its token (1 to 2^56 - 1; after the last token
// comes 1 again).
std::uint64_t beginNoteLearn (std::atomic<std::uint64_t>& word) noexcept;

// Message thread: returns the learn of this token to idle, dropping a note
// learned but not yet polled. A word holding another token, or token 0, is
// left alone.
void cancelNoteLearn (std::atomic<std::uint64_t>& word, std::uint64_t token) noexcept;

// Message thread: takes the note learned for this token once, leaving the
// word idle with the token kept; no value while still waiting, for another
// token, for token 0 or when the word changed under the swap.
std::optional<int> pollLearnedNote (std::atomic<std::uint64_t>& word, std::uint64_t token) noexcept;

// Audio thread, after the incoming-MIDI scan: when the word is waiting, the
// first note-on of the block with a velocity of 1-127 (any channel) is
// learned. The buffer is only read. Returns true when a note was stored.
bool completeNoteLearn (std::atomic<std::uint64_t>& word, const juce::MidiBuffer& midi) noexcept;

// The single swap of the audio thread: from the waiting word it read
// (observedWord) to the same token with the note stored. Fails, leaving the
// word as it is, when observedWord is not waiting, the note is outside 0-127
// or the word no longer equals observedWord.
bool storeLearnedNote (std::atomic<std::uint64_t>& word, std::uint64_t observedWord, int note) noexcept;
} // namespace NoteLearn
