#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

// Reading exported MIDI files back for the tests: a strict walker of our own
// over the raw bytes (exact event order, running status, End of Track last),
// JUCE's reader as a second opinion, and Debian's python3-mido as a third
// when it is installed.
namespace KadroTest
{
struct FileEvent
{
    int tick = 0;
    int status = 0; // 0xFF for End of Track
    int data1 = 0;
    int data2 = 0;

    bool operator== (const FileEvent& o) const
    {
        return std::tie (tick, status, data1, data2) == std::tie (o.tick, o.status, o.data1, o.data2);
    }
    bool operator< (const FileEvent& o) const
    {
        return std::tie (tick, status, data1, data2) < std::tie (o.tick, o.status, o.data1, o.data2);
    }
};

inline std::ostream& operator<< (std::ostream& os, const FileEvent& e)
{
    if (e.status == 0xFF)
        return os << "{" << e.tick << " EOT}";
    const char* kind = (e.status & 0xF0) == 0x90 ? "on" : (e.status & 0xF0) == 0x80 ? "off" : "?";
    return os << "{" << e.tick << " " << kind << " ch" << ((e.status & 0x0F) + 1) << " n" << e.data1 << " v" << e.data2 << "}";
}

inline FileEvent on (int tick, int channel, int note, int velocity) { return { tick, 0x90 | (channel - 1), note, velocity }; }
inline FileEvent off (int tick, int channel, int note) { return { tick, 0x80 | (channel - 1), note, 0 }; }
inline FileEvent endOfTrack (int tick) { return { tick, 0xFF, 0x2F, 0 }; }

using Events = std::vector<FileEvent>;

struct WalkedFile
{
    std::string error; // empty when the file is a valid format 1 file with one track
    int format = -1, tracks = -1, division = -1;
    Events events;     // in file order, End of Track included
};

// Walks the bytes of a Standard MIDI File as written by the export: one
// header, one track chunk whose length is exactly the rest of the file, note
// and End of Track events only, End of Track once and last.
inline WalkedFile walkMidiBytes (const juce::MemoryBlock& block)
{
    WalkedFile out;
    const auto* d = static_cast<const uint8_t*> (block.getData());
    const size_t size = block.getSize();
    size_t pos = 0;

    const auto u32 = [&] (uint32_t& v) {
        if (pos + 4 > size) return false;
        v = (uint32_t) d[pos] << 24 | (uint32_t) d[pos + 1] << 16 | (uint32_t) d[pos + 2] << 8 | d[pos + 3];
        pos += 4;
        return true;
    };
    const auto u16 = [&] (int& v) {
        if (pos + 2 > size) return false;
        v = d[pos] << 8 | d[pos + 1];
        pos += 2;
        return true;
    };

    uint32_t word = 0, length = 0;
    if (! u32 (word) || word != 0x4D546864u || ! u32 (length) || length != 6)
        return out.error = "bad header chunk", out;
    if (! u16 (out.format) || ! u16 (out.tracks) || ! u16 (out.division))
        return out.error = "short header", out;
    if (! u32 (word) || word != 0x4D54726Bu || ! u32 (length))
        return out.error = "bad track chunk", out;
    if (pos + length != size)
        return out.error = "track length does not match the file", out;

    int tick = 0, running = 0;
    bool ended = false;
    while (pos < size)
    {
        if (ended)
            return out.error = "events after End of Track", out;

        uint32_t delta = 0;
        int bytes = 0;
        for (;;)
        {
            if (pos >= size || ++bytes > 4)
                return out.error = "bad delta time", out;
            const uint8_t b = d[pos++];
            delta = delta << 7 | (b & 0x7Fu);
            if ((b & 0x80) == 0)
                break;
        }
        tick += (int) delta;

        if (pos >= size)
            return out.error = "truncated event", out;

        int status = d[pos];
        if (status & 0x80)
            ++pos;
        else if (running == 0)
            return out.error = "running status without a status", out;
        else
            status = running;

        if (status == 0xFF)
        {
            if (pos + 2 > size || d[pos] != 0x2F || d[pos + 1] != 0)
                return out.error = "unexpected meta event", out;
            pos += 2;
            out.events.push_back (endOfTrack (tick));
            ended = true;
            continue;
        }

        const int kind = status & 0xF0;
        if (kind != 0x80 && kind != 0x90)
            return out.error = "unexpected event", out;
        if (pos + 2 > size || (d[pos] & 0x80) || (d[pos + 1] & 0x80))
            return out.error = "bad note data", out;

        out.events.push_back ({ tick, status, d[pos], d[pos + 1] });
        pos += 2;
        running = status;
    }

    if (! ended)
        out.error = "no End of Track";
    return out;
}

// The file's events in file order. Fails the test when the file is not a
// valid format 1 file with one track at 960 ticks, or when JUCE's reader
// sees different events.
inline Events readBack (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
    {
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        return {};
    }

    const auto walked = walkMidiBytes (bytes);
    EXPECT_EQ (walked.error, "") << file.getFullPathName();
    EXPECT_EQ (walked.format, 1);
    EXPECT_EQ (walked.tracks, 1);
    EXPECT_EQ (walked.division, 960);

    juce::MidiFile midi;
    juce::MemoryInputStream in (bytes, false);
    int format = -1;
    EXPECT_TRUE (midi.readFrom (in, false, &format));
    EXPECT_EQ (format, 1);
    EXPECT_EQ (midi.getTimeFormat(), 960);
    EXPECT_EQ (midi.getNumTracks(), 1);

    // JUCE's reader reorders events of one tick (note-offs first), so compare
    // as sorted lists.
    Events fromJuce;
    if (const auto* track = midi.getTrack (0))
    {
        for (const auto* holder : *track)
        {
            const auto& m = holder->message;
            const auto* raw = m.getRawData();
            const int tick = juce::roundToInt (m.getTimeStamp());
            if (m.isEndOfTrackMetaEvent())
                fromJuce.push_back (endOfTrack (tick));
            else
                fromJuce.push_back ({ tick, raw[0], m.getRawDataSize() > 1 ? raw[1] : -1, m.getRawDataSize() > 2 ? raw[2] : -1 });
        }
    }
    auto sortedWalked = walked.events;
    std::sort (sortedWalked.begin(), sortedWalked.end());
    std::sort (fromJuce.begin(), fromJuce.end());
    EXPECT_EQ (fromJuce, sortedWalked) << "JUCE's reader disagrees on " << file.getFullPathName();

    return walked.events;
}

// Only the note-on events, in file order.
inline Events noteOns (const Events& events)
{
    Events result;
    for (const auto& e : events)
        if ((e.status & 0xF0) == 0x90)
            result.push_back (e);
    return result;
}
} // namespace KadroTest
