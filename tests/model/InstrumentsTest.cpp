/*
 * Checks the instrument tables against fixed expectations. There are six rows in enum order, and
 * each has one canonical two-letter key, a display name and a default note. Further keys fold onto
 * those rows, and some of them carry a legacy note of their own. Key lookup must agree with
 * StringToInstrument exactly and must leave the output untouched on a miss. CandidateNotes gives
 * each row an ordered list whose first entry is its only default, and it agrees with
 * DefaultMidiMap for every row but D2. Clock-division labels must convert both ways and refuse
 * anything outside the seven-entry table.
 */
#include "model/Instruments.h"

#include <gtest/gtest.h>

using namespace Kadro;

TEST (Instruments, RowKeysMapToTheirRowsAndLegacyNotes)
{
    // One expected mapping. A legacyNote of -1 means the key must be absent from
    // LegacyKeyMidiNote, and legacyKeyMidiNote must return -1 for it.
    struct Case
    {
        const char* key;
        Instrument row;
        int legacyNote; // -1: none
    };

    // Seventeen keys. The six canonical ones map to their own rows and the other eleven fold onto
    // a row. Nine of the eleven carry a legacy note, which is what the size check of 9 below
    // counts; HT and AC carry none.
    const Case cases[] = {
        { "BD", Instrument::BD, -1 }, { "SN", Instrument::SN, -1 }, { "D1", Instrument::D1, -1 },
        { "D2", Instrument::D2, -1 }, { "CH", Instrument::CH, -1 }, { "OH", Instrument::OH, -1 },
        { "CL", Instrument::SN, 39 }, { "HC", Instrument::SN, 39 }, { "LT", Instrument::D1, 41 },
        { "MT", Instrument::D1, 47 }, { "LC", Instrument::D1, 41 }, { "HT", Instrument::D2, -1 },
        { "CY", Instrument::D2, 49 }, { "RS", Instrument::D2, 37 }, { "CB", Instrument::D2, 51 },
        { "AC", Instrument::D2, -1 }, { "SH", Instrument::CH, 82 },
    };

    // Matching sizes means the map holds no key beyond this list, since the loop only checks keys
    // that are in it.
    EXPECT_EQ (StringToInstrument.size(), std::size (cases));
    EXPECT_EQ (LegacyKeyMidiNote.size(), 9u);

    for (const auto& c : cases)
    {
        // Seeded with OH, so a lookup that reports success without writing still fails the row
        // check for every key except OH.
        Instrument row = Instrument::OH;
        ASSERT_TRUE (instrumentFromKey (c.key, row)) << c.key;
        EXPECT_EQ (row, c.row) << c.key;
        EXPECT_EQ (StringToInstrument.at (c.key), c.row) << c.key;
        EXPECT_EQ (legacyKeyMidiNote (c.key), c.legacyNote) << c.key;
        // The count is 0 or 1, so this ties the helper's -1 answer to the key being absent from
        // the map. For example, HT folds onto D2 yet has no entry.
        EXPECT_EQ (LegacyKeyMidiNote.count (c.key), c.legacyNote < 0 ? 0u : 1u) << c.key;
    }
}

TEST (Instruments, RowKeyLookupIsExactAndCaseSensitive)
{
    // The misses cover a case change, leading, trailing and inner spaces, a trailing newline, the
    // empty string and an unknown key, so lookup must do no trimming or case folding.
    for (const char* key : { "bd", "Sn", "cl", "BD ", " BD", "", "B D", "XX", "BD\n" })
    {
        Instrument row = Instrument::OH;
        EXPECT_FALSE (instrumentFromKey (key, row)) << '"' << key << '"';
        EXPECT_EQ (row, Instrument::OH) << "unchanged on a miss";
    }

    EXPECT_TRUE (isCanonicalInstrumentKey ("OH"));
    // CL resolves to a row but is not canonical; only the six row keys count as canonical.
    EXPECT_FALSE (isCanonicalInstrumentKey ("CL"));
    EXPECT_FALSE (isCanonicalInstrumentKey ("oh"));
}

TEST (Instruments, CanonicalKeysNamesAndDefaultNotesFollowTheRowOrder)
{
    // Parallel arrays indexed by row number; the loop expects InstrumentNames to iterate in this
    // same order.
    const char* keys[] = { "BD", "SN", "D1", "D2", "CH", "OH" };
    const char* names[] = { "Kick Drum", "Snare", "Drum 1", "Drum 2", "Closed Hi-Hat", "Open Hi-Hat" };
    const int notes[] = { 36, 38, 43, 47, 42, 46 };

    int index = 0;
    for (const auto& [row, name] : InstrumentNames)
    {
        // Stops before reading past the six-entry arrays if InstrumentNames held more rows.
        ASSERT_LT (index, 6);
        EXPECT_EQ (static_cast<int> (row), index);
        EXPECT_EQ (instrumentToCanonicalKey (row), keys[index]);
        EXPECT_EQ (name, names[index]);
        EXPECT_EQ (DefaultMidiMap.at (row), notes[index]);
        EXPECT_EQ (allInstruments[(size_t) index], row);
        ++index;
    }
    EXPECT_EQ (index, numInstruments);

    // Values outside 0..5, cast to Instrument, must give an empty key and be reported invalid. The
    // cases are one past the end, a negative value and a value far out of range.
    for (const int outside : { 6, -1, 100 })
    {
        EXPECT_EQ (instrumentToCanonicalKey (static_cast<Instrument> (outside)), "");
        EXPECT_FALSE (isValidInstrument (static_cast<Instrument> (outside)));
    }
}

TEST (Instruments, EveryCandidateListStartsWithItsOnlyDefault)
{
    ASSERT_EQ (CandidateNotes.size(), 6u);

    for (const auto& [row, candidates] : CandidateNotes)
    {
        ASSERT_FALSE (candidates.empty());
        // front() must be the default, and the loop after it checks that no later entry also
        // claims to be one.
        EXPECT_TRUE (candidates.front().isDefault) << instrumentToCanonicalKey (row);

        for (size_t i = 1; i < candidates.size(); ++i)
            EXPECT_FALSE (candidates[i].isDefault) << instrumentToCanonicalKey (row) << " #" << i;

        for (const auto& candidate : candidates)
        {
            EXPECT_GE (candidate.note, 0);
            EXPECT_LE (candidate.note, 127);
        }
    }

    // The full D2 list is compared element by element, so order matters as well as content.
    const std::vector<NoteCandidate> d2 { { 37, "Drum 2", true },  { 39, "Clap", false },  { 51, "Ride Cymbal 1", false },
                                          { 49, "Crash", false },  { 69, "Cabasa", false }, { 48, "Hi-Mid", false } };
    EXPECT_EQ (CandidateNotes.at (Instrument::D2), d2);

    // The two tables answer different questions and disagree for D2 only.
    EXPECT_EQ (CandidateNotes.at (Instrument::D2).front().note, 37);
    // DefaultMidiMap keeps 47 for D2 while its candidate list starts at 37, which is why the
    // agreement loop below skips D2.
    EXPECT_EQ (DefaultMidiMap.at (Instrument::D2), 47);

    for (const auto row : allInstruments)
    {
        if (row != Instrument::D2)
        {
            EXPECT_EQ (CandidateNotes.at (row).front().note, DefaultMidiMap.at (row));
        }
    }

    EXPECT_EQ (CandidateNotes.at (Instrument::SN).size(), 3u);
    EXPECT_EQ (CandidateNotes.at (Instrument::D1).back().name, "High Tom");
    EXPECT_EQ (CandidateNotes.at (Instrument::OH).back().note, 44);
}

// ClockDivision values 0..6 must line up with the labels array by position, and each label must
// parse back to its value.
TEST (Instruments, ClockDivisionLabelsRoundTrip)
{
    const char* labels[] = { "1/4", "1/8", "1/16", "1/32", "1/4T", "1/8T", "1/16T" };

    ASSERT_EQ (ClockDivisionLabels.size(), 7u);
    ASSERT_EQ (StringToClockDivision.size(), 7u);

    for (int value = 0; value < 7; ++value)
    {
        const auto division = static_cast<ClockDivision> (value);
        EXPECT_EQ (ClockDivisionLabels[(size_t) value].first, division);
        EXPECT_EQ (ClockDivisionLabels[(size_t) value].second, labels[value]);
        EXPECT_EQ (clockDivisionToLabel (division), labels[value]);

        // The seed equals at most one of the seven divisions, so for the rest a parse that reports
        // success without writing is caught.
        ClockDivision back = ClockDivision::quarter;
        ASSERT_TRUE (clockDivisionFromLabel (labels[value], back));
        EXPECT_EQ (back, division);
    }

    // A lowercase suffix, a trailing space, labels not in the table and a bare number are all
    // refused, and the output keeps its seed.
    for (const char* notALabel : { "", "1/64", "1/8t", "1/16 ", "1/12", "16" })
    {
        ClockDivision result = ClockDivision::eighth;
        EXPECT_FALSE (clockDivisionFromLabel (notALabel, result)) << notALabel;
        EXPECT_EQ (result, ClockDivision::eighth);
    }

    // One past the last division yields an empty label.
    EXPECT_EQ (clockDivisionToLabel (static_cast<ClockDivision> (7)), "");
}
