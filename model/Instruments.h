#pragma once

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Kadro
{
// The six drum rows. The value is the row's identity everywhere: the key of
// every per-row map, the index of every per-row array and the order in which
// rows are written.
enum class Instrument : int
{
    BD = 0,
    SN = 1,
    D1 = 2,
    D2 = 3,
    CH = 4,
    OH = 5
};

constexpr int numInstruments = 6;

// All rows in value order, for loops over the rows.
constexpr std::array<Instrument, numInstruments> allInstruments {
    Instrument::BD, Instrument::SN, Instrument::D1, Instrument::D2, Instrument::CH, Instrument::OH
};

// A row's clock division, stored as an int (0-6).
enum class ClockDivision : int
{
    quarter = 0,          // "1/4"
    eighth = 1,           // "1/8"
    sixteenth = 2,        // "1/16"
    thirtySecond = 3,     // "1/32"
    quarterTriplet = 4,   // "1/4T"
    eighthTriplet = 5,    // "1/8T"
    sixteenthTriplet = 6  // "1/16T"
};

// One selectable MIDI note of a row.
struct NoteCandidate
{
    int note = 0;
    std::string name;
    bool isDefault = false;

    bool operator== (const NoteCandidate& other) const
    {
        return note == other.note && name == other.name && isDefault == other.isDefault;
    }
    bool operator!= (const NoteCandidate& other) const { return ! operator== (other); }
};

// The constant tables below are inline variables so that static initialisers
// in any file that includes this header see them fully constructed.

// Display names of the rows, used wherever a row is named without a kit label.
inline const std::map<Instrument, std::string> InstrumentNames {
    { Instrument::BD, "Kick Drum" },
    { Instrument::SN, "Snare" },
    { Instrument::D1, "Drum 1" },
    { Instrument::D2, "Drum 2" },
    { Instrument::CH, "Closed Hi-Hat" },
    { Instrument::OH, "Open Hi-Hat" },
};

// Every row key that JSON readers accept: the six canonical keys and eleven
// keys of the older format. Lookups are exact and case-sensitive.
inline const std::map<std::string, Instrument> StringToInstrument {
    { "BD", Instrument::BD },
    { "SN", Instrument::SN },
    { "D1", Instrument::D1 },
    { "D2", Instrument::D2 },
    { "CH", Instrument::CH },
    { "OH", Instrument::OH },
    { "CL", Instrument::SN },
    { "HC", Instrument::SN },
    { "LT", Instrument::D1 },
    { "MT", Instrument::D1 },
    { "LC", Instrument::D1 },
    { "HT", Instrument::D2 },
    { "CY", Instrument::D2 },
    { "RS", Instrument::D2 },
    { "CB", Instrument::D2 },
    { "AC", Instrument::D2 },
    { "SH", Instrument::CH },
};

// The MIDI note that an older row key stood for. "HT" and "AC" are row keys
// without a note of their own and are not listed.
inline const std::map<std::string, int> LegacyKeyMidiNote {
    { "CL", 39 },
    { "HC", 39 },
    { "LT", 41 },
    { "MT", 47 },
    { "LC", 41 },
    { "CY", 49 },
    { "RS", 37 },
    { "CB", 51 },
    { "SH", 82 },
};

// The note a row plays when no other source names one. D2's entry (47)
// differs on purpose from D2's default built-in candidate (37).
inline const std::map<Instrument, int> DefaultMidiMap {
    { Instrument::BD, 36 },
    { Instrument::SN, 38 },
    { Instrument::D1, 43 },
    { Instrument::D2, 47 },
    { Instrument::CH, 42 },
    { Instrument::OH, 46 },
};

// Built-in note choices per row, used when the active kit does not define the
// row. The first entry of each list is the row's default.
inline const std::map<Instrument, std::vector<NoteCandidate>> CandidateNotes {
    { Instrument::BD, { { 36, "Kick Drum", true }, { 35, "Acou Bass", false } } },
    { Instrument::SN, { { 38, "Snare", true }, { 40, "Elec Snare", false }, { 39, "Clap", false } } },
    { Instrument::D1, { { 43, "Drum 1", true },
                        { 41, "Lo Floor", false },
                        { 45, "Low Tom", false },
                        { 47, "Lo-Mid", false },
                        { 48, "Hi-Mid", false },
                        { 50, "High Tom", false } } },
    { Instrument::D2, { { 37, "Drum 2", true },
                        { 39, "Clap", false },
                        { 51, "Ride Cymbal 1", false },
                        { 49, "Crash", false },
                        { 69, "Cabasa", false },
                        { 48, "Hi-Mid", false } } },
    { Instrument::CH, { { 42, "Closed Hi-Hat", true }, { 82, "Shaker", false } } },
    { Instrument::OH, { { 46, "Open Hi-Hat", true }, { 44, "Pedal HH", false } } },
};

// The seven clock divisions with their labels, in value order.
inline const std::vector<std::pair<ClockDivision, std::string>> ClockDivisionLabels {
    { ClockDivision::quarter, "1/4" },
    { ClockDivision::eighth, "1/8" },
    { ClockDivision::sixteenth, "1/16" },
    { ClockDivision::thirtySecond, "1/32" },
    { ClockDivision::quarterTriplet, "1/4T" },
    { ClockDivision::eighthTriplet, "1/8T" },
    { ClockDivision::sixteenthTriplet, "1/16T" },
};

// Label to division (exact, case-sensitive).
inline const std::map<std::string, ClockDivision> StringToClockDivision {
    { "1/4", ClockDivision::quarter },
    { "1/8", ClockDivision::eighth },
    { "1/16", ClockDivision::sixteenth },
    { "1/32", ClockDivision::thirtySecond },
    { "1/4T", ClockDivision::quarterTriplet },
    { "1/8T", ClockDivision::eighthTriplet },
    { "1/16T", ClockDivision::sixteenthTriplet },
};

// "BD", "SN", "D1", "D2", "CH" or "OH"; the empty string for any value
// outside 0-5.
std::string instrumentToCanonicalKey (Instrument instrument);

// True for a value 0-5.
bool isValidInstrument (Instrument instrument);

// Row key to row: exact, case-sensitive lookup of one of the 17 row keys.
// Returns false (leaving result unchanged) when the key is not a row key.
bool instrumentFromKey (const std::string& key, Instrument& result);

// True when the key is one of the six canonical keys (not an older key).
bool isCanonicalInstrumentKey (const std::string& key);

// The note an older row key stood for, or -1 when the key has none.
int legacyKeyMidiNote (const std::string& key);

// Label of a division; the empty string for a value without a label.
std::string clockDivisionToLabel (ClockDivision division);

// Label to division: exact, case-sensitive. Returns false (leaving result
// unchanged) for any text that is not one of the seven labels.
bool clockDivisionFromLabel (const std::string& label, ClockDivision& result);
} // namespace Kadro
