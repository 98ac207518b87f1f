#pragma once

// What a song plays, worked out from the song alone: the note-ons of General
// MIDI (channel 10) at the frames of their sixteenths, at one tempo, for a
// section that loops from the song's beat 0 or for Auto-Advance through all
// sections. Steps are counted from beat 0 (a row's step is the sixteenth's
// number modulo the row's length), sections and chain slots change exactly
// on their boundaries, and only plain steps are understood ('a' 127, 'x'
// 110, 'g' 70, anything else a rest), at "1/16" without humanize, drift,
// chaos or chances. Built without JUCE.

#include "lv2host/SongStateText.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace KadroTest::Reference
{
struct NoteOn
{
    int64_t frame = 0;
    int note = 0;
    int velocity = 0;

    bool operator< (const NoteOn& o) const { return std::tie (frame, note, velocity) < std::tie (o.frame, o.note, o.velocity); }
    bool operator== (const NoteOn& o) const { return frame == o.frame && note == o.note && velocity == o.velocity; }
};

// General MIDI's notes (the kit's default candidates) by row.
inline int generalMidiNote (const std::string& row)
{
    static const std::map<std::string, int> notes { { "BD", 36 }, { "SN", 38 }, { "D1", 43 }, { "D2", 37 }, { "CH", 42 }, { "OH", 46 } };
    const auto found = notes.find (row);
    return found != notes.end() ? found->second : -1;
}

inline int stepVelocity (const std::string& row, char step)
{
    const int v = step == 'a' ? 127 : step == 'x' ? 110 : step == 'g' ? 70 : 0;
    if (v == 0 || (row != "CH" && row != "OH"))
        return v;
    // Hi-hats at 85 %, halves to even.
    const int scaled = v * 85;
    int result = scaled / 100;
    if (scaled % 100 > 50 || (scaled % 100 == 50 && result % 2 != 0))
        ++result;
    return result;
}

// The pattern that plays at host beat t.
inline const Songs::Pattern* patternAt (const std::vector<Songs::Section>& song, bool autoAdvance, int fixedSection, double t)
{
    const auto lengthOf = [] (const Songs::Section& s)
    {
        int passes = 0;
        for (const auto& p : s.patterns)
            passes += p.repeatCount;
        return 4.0 * std::max (1, passes) * s.repeatCount;
    };

    const Songs::Section* section = &song[(size_t) fixedSection];
    double position = 0.0;
    if (autoAdvance)
    {
        double total = 0.0;
        for (const auto& s : song)
            total += lengthOf (s);
        position = std::fmod (t, total);
        if (position < 0.0)
            position += total;
        for (const auto& s : song)
        {
            if (position < lengthOf (s))
            {
                section = &s;
                break;
            }
            position -= lengthOf (s);
        }
    }
    else
    {
        position = std::fmod (t, lengthOf (*section));
        if (position < 0.0)
            position += lengthOf (*section);
    }

    int passes = 0;
    for (const auto& p : section->patterns)
        passes += p.repeatCount;
    double inPass = std::fmod (position, 4.0 * std::max (1, passes));
    for (const auto& p : section->patterns)
    {
        if (inPass < 4.0 * p.repeatCount)
            return &p;
        inPass -= 4.0 * p.repeatCount;
    }
    return nullptr;
}

// Note-ons of the steps from host beat `from` (inclusive) to `to`.
inline std::vector<NoteOn> noteOns (const std::vector<Songs::Section>& song, bool autoAdvance, int fixedSection, double bpm,
                                    double sampleRate, double from, double to)
{
    std::vector<NoteOn> result;
    const double samplesPerBeat = sampleRate * 60.0 / bpm;
    for (auto s = (int64_t) std::ceil (4.0 * from); (double) s / 4.0 < to; ++s)
    {
        const double t = (double) s / 4.0;
        const auto* pattern = patternAt (song, autoAdvance, fixedSection, t);
        if (pattern == nullptr)
            continue;

        for (const auto& [row, steps] : pattern->rows)
        {
            const auto length = (int64_t) std::max<size_t> (16, std::min<size_t> (32, steps.size()));
            const auto step = (size_t) (((s % length) + length) % length);
            const int velocity = step < steps.size() ? stepVelocity (row, steps[step]) : 0;
            if (velocity > 0)
                result.push_back ({ (int64_t) std::nearbyint (t * samplesPerBeat), generalMidiNote (row), velocity });
        }
    }
    std::sort (result.begin(), result.end());
    return result;
}

// Frames that lie within one sample of the reference count as the same: the
// plug-in places a step from its block's start beat, the reference from
// beat 0, and the two roundings may part at a half sample.
inline bool sameNotes (std::vector<NoteOn> actual, std::vector<NoteOn> expected, std::string& difference)
{
    std::sort (actual.begin(), actual.end());
    std::sort (expected.begin(), expected.end());
    for (size_t i = 0; i < std::max (actual.size(), expected.size()); ++i)
    {
        if (i >= actual.size() || i >= expected.size() || std::abs (actual[i].frame - expected[i].frame) > 1
            || actual[i].note != expected[i].note || actual[i].velocity != expected[i].velocity)
        {
            const auto show = [] (const std::vector<NoteOn>& list, size_t at)
            {
                return at < list.size() ? std::to_string (list[at].frame) + ":" + std::to_string (list[at].note) + "/"
                                              + std::to_string (list[at].velocity)
                                        : std::string ("none");
            };
            difference = "note " + std::to_string (i) + " of " + std::to_string (expected.size()) + ": played "
                         + show (actual, i) + ", expected " + show (expected, i) + " (played " + std::to_string (actual.size())
                         + ")";
            return false;
        }
    }
    return true;
}
} // namespace KadroTest::Reference
