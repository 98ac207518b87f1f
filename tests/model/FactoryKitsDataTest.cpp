/*
 * Checks the embedded factory kit resource against hand-written expectations. factoryList parses
 * the resource once into a static var that every test reads, while kitById and candidatesOf pull
 * kits and note/label pairs out of it. Three tables describe the expected content at different
 * depths: expectedKits gives each kit's identity, channels and the candidate at each row's default
 * index, numberedKits covers kits built from one numbered list, and fullKits spells out every
 * candidate. Other tests run the strict kit validator and the DeviceProfile read/write path over
 * each kit, and a last one checks the reset icon resource.
 */
#include "BinaryData.h"
#include "model/DeviceProfile.h"
#include "model/JsonText.h"
#include "model/KitValidation.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Data checks of the embedded factory kit list: its text form, the 28 kits in
// their fixed order with names, vendors, channels and row defaults, and the
// kits whose candidate lists are fixed note for note.

namespace
{
// The order matters: it is both the expected key order of each kit's instruments object and the
// index order of the six-entry arrays in KitExpectation, NumberedKit and FullKit.
const std::array<const char*, 6> rowKeys { "BD", "SN", "D1", "D2", "CH", "OH" };

juce::String resourceText()
{
    // The embedded data is decoded with its explicit byte size, so decoding stops at that size
    // rather than at a terminator.
    return juce::String::fromUTF8 (BinaryData::device_profiles_json, BinaryData::device_profiles_jsonSize);
}

const juce::var& factoryList()
{
    // The lambda runs once per process, so every test shares one parsed value; the parse result is
    // not checked here, and the tests that need a list assert on getArray instead.
    static const juce::var list = []
    {
        juce::var parsed;
        Kadro::JsonText::parse (resourceText(), parsed);
        return parsed;
    }();
    return list;
}

// Property names in stored order, converted to std::string so they compare directly against
// expected vectors.
std::vector<std::string> keysOf (const juce::var& object)
{
    std::vector<std::string> keys;
    if (auto* dynamic = object.getDynamicObject())
        for (const auto& property : dynamic->getProperties())
            keys.push_back (property.name.toString().toStdString());
    return keys;
}

// Linear search by id; the returned pointer refers into the static list, so it stays valid for the
// whole run, and nullptr means no kit has that id.
const juce::var* kitById (const juce::String& id)
{
    if (auto* kits = factoryList().getArray())
        for (const auto& kit : *kits)
            if (kit["id"].toString() == id)
                return &kit;
    return nullptr;
}

using Candidates = std::vector<std::pair<int, std::string>>;

// A row missing either array yields an empty list. When there are fewer labels than notes, the
// missing labels become empty strings, so a comparison fails on those entries instead of reading
// past the array.
Candidates candidatesOf (const juce::var& row)
{
    Candidates result;
    const auto* notes = row["notes"].getArray();
    const auto* labels = row["labels"].getArray();
    if (notes == nullptr || labels == nullptr)
        return result;
    for (int i = 0; i < notes->size(); ++i)
        result.emplace_back (static_cast<int> ((*notes)[i]),
                             i < labels->size() ? (*labels)[i].toString().toStdString() : std::string());
    return result;
}

// Summarises one row: the note and label at its default index, and how many candidates the row
// holds.
struct RowDefault
{
    int note;
    const char* label;
    int count;
};

struct KitExpectation
{
    const char* id;
    const char* name;
    const char* vendor;
    // True when the kit must carry legacy_factory as its second key, directly after id.
    bool legacy;
    // Expected channel of each row, in rowKeys order.
    std::array<int, 6> channels;
    std::array<RowDefault, 6> rows; // BD, SN, D1, D2, CH, OH
};

constexpr std::array<int, 6> ch1 { 1, 1, 1, 1, 1, 1 };
constexpr std::array<int, 6> ch10 { 10, 10, 10, 10, 10, 10 };
// Channels 1 to 6 on rows BD to OH, for the kits that route each row to its own channel.
constexpr std::array<int, 6> perRow { 1, 2, 3, 4, 5, 6 };

// Entries must stay in the resource's order because the list test pairs them by index;
// multi_channel, for example, is entry 12 both here and in the list-wide check, and the eight
// entries marked legacy match the count asserted there.
const std::vector<KitExpectation>& expectedKits()
{
    static const std::vector<KitExpectation> kits {
        { "gm_standard", "General MIDI", "Standard", false, ch10,
          { { { 36, "Bass Drum 1", 2 }, { 38, "Acoustic Snare", 4 }, { 43, "High Floor Tom", 54 }, { 37, "Side Stick", 54 }, { 42, "Closed Hi-Hat", 3 }, { 46, "Open Hi-Hat", 2 } } } },
        { "bitwig_drum_machine_acoustic", "Bitwig - Acoustic", "Bitwig", false, ch1,
          { { { 36, "Kick", 1 }, { 37, "Snare", 3 }, { 44, "Tom 1", 8 }, { 43, "Crash", 8 }, { 38, "Closed Hi-Hat", 2 }, { 39, "Open Hi-Hat", 2 } } } },
        { "bitwig_drum_machine", "Bitwig - Electronic", "Bitwig", false, ch1,
          { { { 36, "Kick", 2 }, { 37, "Snare", 3 }, { 44, "Tom 1", 7 }, { 43, "Cymbal", 7 }, { 38, "Closed Hi-Hat", 2 }, { 39, "Open Hi-Hat", 2 } } } },
        { "bitwig_drum_machine_legendary", "Bitwig - Legendary", "Bitwig", false, ch1,
          { { { 36, "Kick", 2 }, { 37, "Snare", 3 }, { 44, "Tom 1", 7 }, { 43, "Cymbal", 7 }, { 38, "Closed Hi-Hat", 2 }, { 39, "Open Hi-Hat", 2 } } } },
        { "bitwig_acoustic_ludwig_1_clean", "Bitwig - Ludwig 1", "Bitwig", true, ch1,
          { { { 36, "Kick", 1 }, { 37, "Snare", 3 }, { 44, "Tom1", 12 }, { 43, "Crash", 12 }, { 38, "HH Closed", 4 }, { 39, "HH H-Open", 4 } } } },
        { "bitwig_acoustic_ludwig_2", "Bitwig - Ludwig 2", "Bitwig", true, ch1,
          { { { 36, "Kick", 1 }, { 37, "Snare", 3 }, { 44, "Tom1", 12 }, { 43, "Crash", 12 }, { 38, "HH Closed", 6 }, { 39, "HH Open", 6 } } } },
        { "bitwig_legend_606_normal", "Bitwig - Legend 606 Normal", "Bitwig", true, ch1,
          { { { 36, "Kick 01 AC RAD", 1 }, { 37, "Snare 01 AC RAD", 1 }, { 44, "Tom Hi 01 AC RAD", 3 }, { 43, "Cymbal 01 AC RAD", 3 }, { 38, "Hi-Hat Closed 01 AC RAD", 2 }, { 39, "Hi-Hat Open 01 AC RAD", 2 } } } },
        { "bitwig_legend_606_multi", "Bitwig - Legend 606 Multi", "Bitwig", true, ch1,
          { { { 36, "606 Kick", 1 }, { 37, "606 Snare", 1 }, { 44, "606 Tom1", 3 }, { 43, "606 Ride", 3 }, { 38, "606 HH Closed", 2 }, { 39, "606 HH Open", 2 } } } },
        { "bitwig_legend_808_normal", "Bitwig - Legend 808 Normal", "Bitwig", true, ch1,
          { { { 36, "Kick 04 accent", 3 }, { 37, "Snare 07 accent", 4 }, { 41, "Clap 01 accent", 14 }, { 47, "Cowbell", 14 }, { 38, "Hi-Hat 01 Closed accent", 3 }, { 39, "Hi-Hat 03 Open accent", 3 } } } },
        { "bitwig_legend_808_multi", "Bitwig - Legend 808 Multi", "Bitwig", true, ch1,
          { { { 36, "808 Kick1", 2 }, { 37, "808 SD 1", 3 }, { 41, "808 Clap", 11 }, { 47, "808 CB", 11 }, { 38, "808 HH Cl", 2 }, { 39, "808 HH O", 2 } } } },
        { "bitwig_legend_909_normal", "Bitwig - Legend 909 Normal", "Bitwig", true, ch1,
          { { { 36, "Kick 15 accent", 2 }, { 37, "Snare 03 accent", 3 }, { 41, "Clap 04", 7 }, { 43, "Cymbal Crash accent", 7 }, { 38, "Hi-Hat 05 Closed accent", 2 }, { 39, "Hi-Hat 03 Open accent", 2 } } } },
        { "bitwig_legend_909_multi", "Bitwig - Legend 909 Multi", "Bitwig", true, ch1,
          { { { 36, "909 Kick", 2 }, { 37, "909 Snare", 4 }, { 41, "909 Clap", 9 }, { 47, "909 Crash", 9 }, { 38, "909 HH Closed", 3 }, { 39, "909 HH Open", 3 } } } },
        { "multi_channel", "Generic Multi-Channel (Ch 1-6)", "Standard", false, perRow,
          { { { 60, "Ch 1", 1 }, { 60, "Ch 2", 1 }, { 60, "Ch 3", 1 }, { 60, "Ch 4", 1 }, { 60, "Ch 5", 1 }, { 60, "Ch 6", 1 } } } },
        { "tr8s", "Roland TR-8S", "Roland", false, ch10,
          { { { 36, "Bass Drum", 2 }, { 38, "Snare", 2 }, { 43, "Low Tom", 14 }, { 37, "Rimshot", 14 }, { 42, "Closed Hi-Hat", 2 }, { 46, "Open Hi-Hat", 2 } } } },
        { "boom_chick", "Cre8audio Boom Chick", "Cre8audio", false, ch10,
          { { { 36, "Kick", 2 }, { 38, "Snare", 2 }, { 43, "Drum 1", 8 }, { 48, "Drum 2", 8 }, { 42, "Closed Hat", 2 }, { 46, "Open Hat", 2 } } } },
        { "uvi_beatbox", "UVI BeatBox Anthology", "UVI", false, ch1,
          { { { 36, "Bass Drum", 20 }, { 38, "Snare Drum 1", 4 }, { 43, "Tom / Percussion G1", 10 }, { 49, "Cymbal 1", 10 }, { 42, "Hi-Hat 1", 2 }, { 46, "Open Hi-Hat", 1 } } } },
        { "playbeat", "Audiomodern Playbeat 4", "Audiomodern", false, ch1,
          { { { 36, "Track 1", 8 }, { 37, "Track 2", 8 }, { 38, "Track 3", 8 }, { 39, "Track 4", 8 }, { 40, "Track 5", 8 }, { 41, "Track 6", 8 } } } },
        { "atlas_2", "Algonaut Atlas 2", "Algonaut", false, ch1,
          { { { 36, "Pad 1", 64 }, { 37, "Pad 2", 64 }, { 38, "Pad 3", 64 }, { 39, "Pad 4", 64 }, { 40, "Pad 5", 64 }, { 41, "Pad 6", 64 } } } },
        { "xo", "XLN Audio XO", "XLN Audio", false, ch1,
          { { { 36, "Slot 1", 8 }, { 37, "Slot 2", 8 }, { 38, "Slot 3", 8 }, { 39, "Slot 4", 8 }, { 40, "Slot 5", 8 }, { 41, "Slot 6", 8 } } } },
        { "drumcomputer", "Sugar Bytes DrumComputer (SB Init)", "Sugar Bytes", false, ch1,
          { { { 32, "Engine 1", 8 }, { 38, "Engine 2", 8 }, { 40, "Engine 3", 8 }, { 43, "Engine 4", 8 }, { 45, "Engine 5", 8 }, { 47, "Engine 6", 8 } } } },
        { "triaz", "Wave Alchemy Triaz", "Wave Alchemy", false, ch1,
          { { { 36, "Drum Channel 1", 12 }, { 37, "Drum Channel 2", 12 }, { 38, "Drum Channel 3", 12 }, { 39, "Drum Channel 4", 12 }, { 40, "Drum Channel 5", 12 }, { 41, "Drum Channel 6", 12 } } } },
        { "gforce_dmx", "GForce Oberheim DMX", "GForce Software", false, ch1,
          { { { 36, "Bass pad 3", 3 }, { 38, "Snare pad 3", 4 }, { 41, "Toms 2 pad 3", 15 }, { 49, "Cymbal pad 3", 15 }, { 42, "Hi-Hat pad 1", 2 }, { 46, "Hi-Hat pad 3", 1 } } } },
        { "elektron", "Elektron Digitakt / Syntakt", "Elektron", false, perRow,
          { { { 60, "Track 1 base note", 1 }, { 60, "Track 2 base note", 1 }, { 60, "Track 3 base note", 1 }, { 60, "Track 4 base note", 1 }, { 60, "Track 5 base note", 1 }, { 60, "Track 6 base note", 1 } } } },
        { "uvi_falcon_drums", "UVI Falcon Modular Drums", "UVI", false, ch1,
          { { { 36, "Kick", 1 }, { 38, "Snare key 38", 2 }, { 39, "Percussion", 4 }, { 49, "Cymbal key 49", 4 }, { 42, "Closed Hi-Hat", 1 }, { 44, "Open Hi-Hat", 1 } } } },
        { "microtonic", "Sonic Charge Microtonic", "Sonic Charge", false, ch1,
          { { { 36, "Drum Channel 1", 8 }, { 37, "Drum Channel 2", 8 }, { 38, "Drum Channel 3", 8 }, { 39, "Drum Channel 4", 8 }, { 41, "Drum Channel 6", 8 }, { 43, "Drum Channel 8", 8 } } } },
        { "myth_rhythm", "Oceanswift Myth Rhythm", "Oceanswift", false, ch1,
          { { { 60, "Cell 1", 16 }, { 61, "Cell 2", 16 }, { 62, "Cell 3", 16 }, { 63, "Cell 4", 16 }, { 64, "Cell 5", 16 }, { 65, "Cell 6", 16 } } } },
        { "baby_audio_tekno", "Baby Audio Tekno", "Baby Audio", false, ch1,
          { { { 36, "Kick A", 4 }, { 38, "Snare A", 6 }, { 43, "Tom L", 22 }, { 46, "Rimshot", 22 }, { 40, "Hat A", 4 }, { 42, "Hat OP", 2 } } } },
        { "cherry_audio_kr55c", "Cherry Audio KR-55C", "Cherry Audio", false, ch1,
          { { { 36, "Bass Drum", 1 }, { 38, "Snare", 1 }, { 43, "Low Tom", 8 }, { 37, "Rim Shot", 8 }, { 42, "Hi-Hat Closed", 1 }, { 44, "Hi-Hat Open", 1 } } } },
    };
    return kits;
}

// Kits whose every row offers the same numbered list and differ only in the
// row's starting candidate.
struct NumberedKit
{
    const char* id;
    // The same notes are offered on every row, in this order.
    std::vector<int> notes;
    // Each label is this stem, a space and the 1-based position, so Track with eight notes gives
    // Track 1 through Track 8.
    const char* labelStem;
    // The default_index of each row, in rowKeys order.
    std::array<int, 6> defaultIndexes;
    const char* description;
};

// Inclusive at both ends: 36 to 43 yields eight notes and 36 to 99 yields sixty-four.
std::vector<int> noteRange (int first, int last)
{
    std::vector<int> notes;
    for (int n = first; n <= last; ++n)
        notes.push_back (n);
    return notes;
}

// These agree with expectedKits: microtonic's OH default 7 selects the eighth of notes 36 to 43,
// which is 43 labelled Drum Channel 8, and atlas_2's 64 notes match the count of 64 given there.
const std::vector<NumberedKit>& numberedKits()
{
    static const std::vector<NumberedKit> kits {
        { "playbeat", noteRange (36, 43), "Track", { 0, 1, 2, 3, 4, 5 },
          "All 8 sound tracks with the Sounds keyboard root set to MIDI 36 and receive channel 1. Track sounds depend on the loaded kit; custom MIDI import/output maps and sequencer trigger keys are separate." },
        { "xo", noteRange (36, 43), "Slot", { 0, 1, 2, 3, 4, 5 },
          "All 8 sample slots in the chromatic MIDI 36-43 mapping. Each slot can contain any sample; the loaded kit determines its drum type." },
        { "atlas_2", noteRange (36, 99), "Pad", { 0, 1, 2, 3, 4, 5 },
          "All 64 pads in the 8x8 chromatic layout with Root Note set to MIDI 36. Smaller layouts use the corresponding first pads; sample types depend on the kit. General MIDI and Launchpad layouts require their own mapping." },
        { "triaz", noteRange (36, 47), "Drum Channel", { 0, 1, 2, 3, 4, 5 },
          "All 12 drum channels with the default chromatic MIDI 36-47 mapping. Each channel combines three sample layers. Custom mappings must match Kadro; sequencer and Keyboard Pitch Mode keys are separate." },
        { "microtonic", noteRange (36, 43), "Drum Channel", { 0, 1, 2, 3, 5, 7 },
          "All 8 drum channels in Standard MIDI Mode (MIDI 36-43). Set Receive Channel to Any or 1. Custom key assignments must match Kadro; Pitched MIDI Mode and pattern/mute keys use a different mapping." },
        { "myth_rhythm", noteRange (60, 75), "Cell", { 0, 1, 2, 3, 4, 5 },
          "All 16 kit-dependent Kontakt cells using the existing MIDI 60-75 mapping. Set the Kontakt instrument receive channel to 1 or Omni; each cell can hold any sample." },
        { "drumcomputer", { 32, 38, 40, 43, 45, 47, 50, 52 }, "Engine", { 0, 1, 2, 3, 4, 5 },
          "All 8 engine root notes from the factory SB Init preset (MIDI 32, 38, 40, 43, 45, 47, 50, 52). Load SB Init and enable Mapping Snap Isolate to retain this map when changing kits; other mapping presets use different notes." },
    };
    return kits;
}

// Kits written out in full: every row's candidates, default index and channel.
struct FullRow
{
    // Exact note/label pairs in list order, followed by the row's stored default_index and
    // channel.
    Candidates candidates;
    int defaultIndex;
    int channel;
};

struct FullKit
{
    const char* id;
    const char* description;
    std::array<FullRow, 6> rows;
};

// Shared by gm_standard's D1 and D2 rows; D1's default index 0 selects 43 High Floor Tom and D2's
// index 6 selects 37 Side Stick, matching the defaults in expectedKits.
const Candidates gmDrums {
    { 43, "High Floor Tom" }, { 41, "Low Floor Tom" }, { 45, "Low Tom" }, { 47, "Low-Mid Tom" }, { 48, "Hi-Mid Tom" },
    { 50, "High Tom" }, { 37, "Side Stick" }, { 39, "Hand Clap" }, { 49, "Crash Cymbal 1" }, { 51, "Ride Cymbal 1" },
    { 52, "Chinese Cymbal" }, { 53, "Ride Bell" }, { 55, "Splash Cymbal" }, { 57, "Crash Cymbal 2" }, { 59, "Ride Cymbal 2" },
    { 54, "Tambourine" }, { 56, "Cowbell" }, { 58, "Vibraslap" }, { 60, "High Bongo" }, { 61, "Low Bongo" },
    { 62, "Mute High Conga" }, { 63, "Open High Conga" }, { 64, "Low Conga" }, { 65, "High Timbale" }, { 66, "Low Timbale" },
    { 67, "High Agogo" }, { 68, "Low Agogo" }, { 69, "Cabasa" }, { 70, "Maracas" }, { 71, "Short Whistle" },
    { 72, "Long Whistle" }, { 73, "Short Guiro" }, { 74, "Long Guiro" }, { 75, "Claves" }, { 76, "High Wood Block" },
    { 77, "Low Wood Block" }, { 78, "Mute Cuica" }, { 79, "Open Cuica" }, { 80, "Mute Triangle" }, { 81, "Open Triangle" },
    { 27, "High Q (GM2)" }, { 28, "Slap (GM2)" }, { 29, "Scratch Push (GM2)" }, { 30, "Scratch Pull (GM2)" },
    { 31, "Sticks (GM2)" }, { 32, "Square Click (GM2)" }, { 33, "Metronome Click (GM2)" }, { 34, "Metronome Bell (GM2)" },
    { 82, "Shaker (GM2)" }, { 83, "Jingle Bell (GM2)" }, { 84, "Bell Tree (GM2)" }, { 85, "Castanets (GM2)" },
    { 86, "Mute Surdo (GM2)" }, { 87, "Open Surdo (GM2)" }
};

// Shared by the TR-8S D1 and D2 rows; D2's default index 6 selects 37 Rimshot, and the 14 entries
// match the count in expectedKits.
const Candidates tr8sDrums {
    { 43, "Low Tom" }, { 41, "Low Tom ALT" }, { 47, "Mid Tom" }, { 45, "Mid Tom ALT" }, { 50, "High Tom" },
    { 48, "High Tom ALT" }, { 37, "Rimshot" }, { 56, "Rimshot ALT" }, { 39, "Hand Clap" }, { 54, "Hand Clap ALT" },
    { 49, "Crash Cymbal" }, { 61, "Crash Cymbal ALT" }, { 51, "Ride Cymbal" }, { 63, "Ride Cymbal ALT" }
};

// D1's default index 4 selects 44 Tom 1 and D2's index 3 selects 43 Crash, and the eight entries
// match both counts in expectedKits.
const Candidates bitwigAcousticDrums {
    { 40, "Ride" }, { 41, "Rimshot" }, { 42, "Rim" }, { 43, "Crash" },
    { 44, "Tom 1" }, { 45, "Tom 2" }, { 46, "Tom 3" }, { 47, "Tom 4" }
};

// Row i gets one candidate, note 60, labelled by formatting i + 1 into the pattern, with default 0
// and channel i + 1; with "Ch %d", row index 2 (D1) becomes Ch 3 on channel 3.
std::array<FullRow, 6> singleNoteRows (const char* labelFormat)
{
    std::array<FullRow, 6> rows;
    for (int i = 0; i < 6; ++i)
        rows[(size_t) i] = { { { 60, juce::String::formatted (labelFormat, i + 1).toStdString() } }, 0, i + 1 };
    return rows;
}

// Descriptions are compared in full, so any wording change in the resource has to be made here as
// well.
const std::vector<FullKit>& fullKits()
{
    static const std::vector<FullKit> kits {
        { "gm_standard",
          "Complete GM percussion map on channel 10, with optional GM2 extensions explicitly labeled. GM2 sounds require a compatible destination kit.",
          { { { { { 36, "Bass Drum 1" }, { 35, "Acoustic Bass Drum" } }, 0, 10 },
              { { { 38, "Acoustic Snare" }, { 40, "Electric Snare" }, { 39, "Hand Clap" }, { 37, "Side Stick" } }, 0, 10 },
              { gmDrums, 0, 10 },
              { gmDrums, 6, 10 },
              { { { 42, "Closed Hi-Hat" }, { 82, "Shaker (GM2)" }, { 44, "Pedal Hi-Hat" } }, 0, 10 },
              { { { 46, "Open Hi-Hat" }, { 44, "Pedal Hi-Hat" } }, 0, 10 } } } },
        { "multi_channel",
          "User-defined routing: note 60 on separate MIDI channels 1-6. Configure one receiving instrument per channel; this generic template has no fixed alternate sound map.",
          singleNoteRows ("Ch %d") },
        { "elektron",
          "Base note 60 on track MIDI channels 1-6. Match the Elektron track receive channels; sounds depend on the project. Other pitches transpose each track rather than selecting another drum voice.",
          singleNoteRows ("Track %d base note") },
        { "tr8s",
          "TR-8S factory instrument and ALT sound notes on channel 10. MIDI note assignments are editable under UTILITY > MIDI; ALT sound availability depends on the selected instrument.",
          { { { { { 36, "Bass Drum" }, { 35, "Bass Drum ALT" } }, 0, 10 },
              { { { 38, "Snare" }, { 40, "Snare ALT" } }, 0, 10 },
              { tr8sDrums, 0, 10 },
              { tr8sDrums, 6, 10 },
              { { { 42, "Closed Hi-Hat" }, { 44, "Closed Hi-Hat ALT" } }, 0, 10 },
              { { { 46, "Open Hi-Hat" }, { 55, "Open Hi-Hat ALT" } }, 0, 10 } } } },
        { "bitwig_drum_machine_acoustic",
          "Starting layout for mixed Bitwig acoustic drum kits on MIDI channel 1: kick, snare/rimshot/rim, closed/open hi-hats, ride, crash and four tom choices. Names describe common placements; presets can vary, especially toms 3 and 4. Audition the sounds, then Edit kit and Save your own copy.",
          { { { { { 36, "Kick" } }, 0, 1 },
              { { { 37, "Snare" }, { 41, "Rimshot" }, { 42, "Rim" } }, 0, 1 },
              { bitwigAcousticDrums, 4, 1 },
              { bitwigAcousticDrums, 3, 1 },
              { { { 38, "Closed Hi-Hat" }, { 39, "Open Hi-Hat" } }, 0, 1 },
              { { { 39, "Open Hi-Hat" }, { 38, "Closed Hi-Hat" } }, 0, 1 } } } },
    };
    return kits;
}
} // namespace

// Pins the text form of the resource: no byte-order mark, valid UTF-8, LF line ends only, exactly
// one final newline, and even, tab-free indentation.
TEST (FactoryKitsData, ResourceTextIsPlainUtf8WithLfLinesAndTwoSpaceIndent)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (BinaryData::device_profiles_json);
    const auto size = (size_t) BinaryData::device_profiles_jsonSize;
    // At least four bytes are needed for the mark check and for the two end-byte checks below.
    ASSERT_GT (size, 3u);

    EXPECT_FALSE (bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf) << "no byte-order mark";
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (BinaryData::device_profiles_json, (int) size));
    EXPECT_EQ (std::string (BinaryData::device_profiles_json, size).find ('\r'), std::string::npos);
    // The last byte is a newline and the one before it is not, so the file ends with exactly one
    // line break.
    EXPECT_EQ (bytes[size - 1], '\n');
    EXPECT_NE (bytes[size - 2], '\n');

    int lineNumber = 0;
    for (const auto& line : juce::StringArray::fromLines (resourceText()))
    {
        ++lineNumber;
        // Length of the leading whitespace; it must be even and contain no tab on every line.
        const auto indent = line.length() - line.trimStart().length();
        EXPECT_EQ (indent % 2, 0) << "line " << lineNumber;
        EXPECT_FALSE (line.substring (0, indent).containsChar ('\t')) << "line " << lineNumber;
    }

    int namedSize = 0;
    // Lookup by name must hand back the same pointer and size as the direct symbols.
    EXPECT_EQ (BinaryData::getNamedResource ("device_profiles_json", namedSize), BinaryData::device_profiles_json);
    EXPECT_EQ (namedSize, BinaryData::device_profiles_jsonSize);
}

// Pairs each resource entry with the expectedKits entry at the same index, then checks identity,
// key order, each row's keys, its channel, its candidate count and the candidate at its default
// index.
TEST (FactoryKitsData, ListHoldsThe28KitsInOrderWithTheirNamesVendorsChannelsAndDefaults)
{
    const auto* kits = factoryList().getArray();
    ASSERT_NE (kits, nullptr) << "root must be an array";
    const auto& expected = expectedKits();
    // Asserting the table's own size first stops an edit to expectedKits from quietly shrinking
    // the check.
    ASSERT_EQ (expected.size(), 28u);
    ASSERT_EQ (kits->size(), 28);

    for (size_t k = 0; k < expected.size(); ++k)
    {
        const auto& want = expected[k];
        const auto& kit = kits->getReference ((int) k);
        SCOPED_TRACE (want.id);

        EXPECT_EQ (kit["id"].toString(), want.id);
        EXPECT_EQ (kit["name"].toString(), want.name);
        EXPECT_EQ (kit["vendor"].toString(), want.vendor);

        // Expected key order: id, then legacy_factory for legacy kits only, then name, vendor,
        // description and instruments.
        std::vector<std::string> keys { "id" };
        if (want.legacy)
            keys.push_back ("legacy_factory");
        for (const auto* key : { "name", "vendor", "description", "instruments" })
            keys.push_back (key);
        EXPECT_EQ (keysOf (kit), keys);

        if (want.legacy)
        {
            // The flag must be a JSON boolean set to true, not merely a value that converts to
            // true.
            EXPECT_TRUE (kit["legacy_factory"].isBool());
            EXPECT_TRUE ((bool) kit["legacy_factory"]);
        }

        const auto& instruments = kit["instruments"];
        EXPECT_EQ (keysOf (instruments), std::vector<std::string> (rowKeys.begin(), rowKeys.end()));

        for (size_t r = 0; r < rowKeys.size(); ++r)
        {
            SCOPED_TRACE (rowKeys[r]);
            const auto& row = instruments[rowKeys[r]];
            EXPECT_EQ (keysOf (row), (std::vector<std::string> { "notes", "labels", "default_index", "channel" }));
            EXPECT_EQ ((int) row["channel"], want.channels[r]);

            const auto candidates = candidatesOf (row);
            // An ASSERT here stops the row before the default-index lookup below can go out of
            // range.
            ASSERT_EQ ((int) candidates.size(), want.rows[r].count);
            // Checked separately because candidatesOf fills missing labels with empty strings,
            // which would otherwise hide a short labels array.
            ASSERT_EQ (row["labels"].size(), row["notes"].size());

            // default_index must lie in 0..count-1 before it selects the candidate compared with
            // the table.
            const int defaultIndex = row["default_index"];
            ASSERT_GE (defaultIndex, 0);
            ASSERT_LT (defaultIndex, (int) candidates.size());
            EXPECT_EQ (candidates[(size_t) defaultIndex].first, want.rows[r].note);
            EXPECT_EQ (candidates[(size_t) defaultIndex].second, want.rows[r].label);
        }
    }
}

// Rules that hold across the whole list: unique ids, no top-level global_channel, non-empty
// trimmed string labels, and shared D1/D2 lists; after the loop come the legacy count, the longest
// description and two fixed positions.
TEST (FactoryKitsData, ListWideRulesHold)
{
    const auto* kits = factoryList().getArray();
    ASSERT_NE (kits, nullptr);

    std::set<juce::String> ids;
    int legacyCount = 0;
    int longestDescription = 0;

    for (const auto& kit : *kits)
    {
        const auto id = kit["id"].toString();
        SCOPED_TRACE (id);
        // set::insert reports false in .second for an id seen before.
        EXPECT_TRUE (ids.insert (id).second) << "duplicate id";
        // Factory kits set the channel on each row; none uses a top-level global_channel.
        EXPECT_FALSE (kit.hasProperty ("global_channel"));
        if (kit.hasProperty ("legacy_factory"))
            ++legacyCount;
        // Measured in UTF-8 bytes, not characters; the longest description must be exactly 340
        // bytes.
        longestDescription = juce::jmax (longestDescription, (int) kit["description"].toString().getNumBytesAsUTF8());

        for (const auto* rowKey : rowKeys)
        {
            SCOPED_TRACE (rowKey);
            for (const auto& label : *kit["instruments"][rowKey]["labels"].getArray())
            {
                EXPECT_TRUE (label.isString());
                EXPECT_TRUE (label.toString().isNotEmpty());
                EXPECT_EQ (label.toString(), label.toString().trim()) << "labels are trimmed";
            }
        }

        // The two free drum rows share one list and start on different notes.
        if (id != "multi_channel" && id != "elektron")
        {
            const auto& d1 = kit["instruments"]["D1"];
            const auto& d2 = kit["instruments"]["D2"];
            EXPECT_EQ (candidatesOf (d1), candidatesOf (d2));
            EXPECT_EQ ((int) d1["channel"], (int) d2["channel"]);
            EXPECT_NE ((int) d1["default_index"], (int) d2["default_index"]);
        }
    }

    EXPECT_EQ (legacyCount, 8);
    EXPECT_EQ (longestDescription, 340);
    // gm_standard leads the list and multi_channel sits at index 12, the same positions as in
    // expectedKits.
    EXPECT_EQ ((*kits)[0]["id"].toString(), "gm_standard");
    EXPECT_EQ ((*kits)[12]["id"].toString(), "multi_channel");
}

// Runs each factory kit, stripped of id and legacy_factory, through validateOutputProfileJson and
// expects no problems.
TEST (FactoryKitsData, EveryKitWithoutIdAndLegacyFlagPassesTheStrictKitCheck)
{
    const auto* kits = factoryList().getArray();
    ASSERT_NE (kits, nullptr);
    ASSERT_EQ (kits->size(), 28);

    for (const auto& kit : *kits)
    {
        SCOPED_TRACE (kit["id"].toString());
        ASSERT_NE (kit.getDynamicObject(), nullptr);

        // Cloning keeps the cached list untouched when the two keys are removed from the copy that
        // is checked.
        juce::var submitted (kit.getDynamicObject()->clone().get());
        submitted.getDynamicObject()->removeProperty ("id");
        submitted.getDynamicObject()->removeProperty ("legacy_factory");

        juce::StringArray problems;
        // Each problem is collected as path and message, so one failure lists all of them
        // together.
        for (const auto& error : validateOutputProfileJson (submitted))
            problems.add (error.path + ": " + error.message);
        EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("\n");
    }
}

// Each kit goes through fromJson, toJson and fromJson again, and must keep its text fields, all
// six rows and its revision.
TEST (FactoryKitsData, EveryKitSurvivesReadingAndWritingUnchanged)
{
    const auto* kits = factoryList().getArray();
    ASSERT_NE (kits, nullptr);

    for (const auto& kit : *kits)
    {
        SCOPED_TRACE (kit["id"].toString());
        const auto record = DeviceProfiles::DeviceProfile::fromJson (kit);
        // Every factory kit must yield all six rows after reading.
        EXPECT_EQ (record.instruments.size(), 6u);

        const auto written = record.toJson();
        // Only the text fields are compared here; legacy_factory is not among the keys the writer
        // is expected to reproduce.
        for (const auto* key : { "id", "name", "vendor", "description" })
            EXPECT_EQ (written[key].toString(), kit[key].toString()) << key;

        for (const auto* rowKey : rowKeys)
        {
            SCOPED_TRACE (rowKey);
            const auto& original = kit["instruments"][rowKey];
            const auto& copy = written["instruments"][rowKey];
            EXPECT_EQ (candidatesOf (copy), candidatesOf (original));
            EXPECT_EQ ((int) copy["default_index"], (int) original["default_index"]);
            EXPECT_EQ ((int) copy["channel"], (int) original["channel"]);
        }

        // Reading the written form again must give the same revision as the first read.
        const auto reread = DeviceProfiles::DeviceProfile::fromJson (written);
        EXPECT_EQ (reread.getRevision(), record.getRevision());
    }
}

// Each fully written kit must exist, with its exact description and each row's candidates, default
// index and channel.
TEST (FactoryKitsData, FullyWrittenKitsMatchNoteForNote)
{
    for (const auto& want : fullKits())
    {
        SCOPED_TRACE (want.id);
        const auto* kit = kitById (want.id);
        ASSERT_NE (kit, nullptr);
        EXPECT_EQ ((*kit)["description"].toString(), want.description);

        for (size_t r = 0; r < rowKeys.size(); ++r)
        {
            SCOPED_TRACE (rowKeys[r]);
            const auto& row = (*kit)["instruments"][rowKeys[r]];
            EXPECT_EQ (candidatesOf (row), want.rows[r].candidates);
            EXPECT_EQ ((int) row["default_index"], want.rows[r].defaultIndex);
            EXPECT_EQ ((int) row["channel"], want.rows[r].channel);
        }
    }
}

// Every numbered kit must offer the identical list on all six rows, on channel 1, with only
// default_index differing between rows.
TEST (FactoryKitsData, PadAndSlotKitsOfferTheSameNumberedListOnEveryRow)
{
    for (const auto& want : numberedKits())
    {
        SCOPED_TRACE (want.id);
        const auto* kit = kitById (want.id);
        ASSERT_NE (kit, nullptr);
        EXPECT_EQ ((*kit)["description"].toString(), want.description);

        Candidates expected;
        for (size_t i = 0; i < want.notes.size(); ++i)
            expected.emplace_back (want.notes[i], std::string (want.labelStem) + " " + std::to_string (i + 1));

        for (size_t r = 0; r < rowKeys.size(); ++r)
        {
            SCOPED_TRACE (rowKeys[r]);
            const auto& row = (*kit)["instruments"][rowKeys[r]];
            EXPECT_EQ (candidatesOf (row), expected);
            EXPECT_EQ ((int) row["default_index"], want.defaultIndexes[r]);
            EXPECT_EQ ((int) row["channel"], 1);
        }
    }
}

// Checks the reset icon resource: its original filename, a 100 by 100 viewBox, the colour #2ecc71
// somewhere in the text, four g groups of exactly two children each, and a bold white GM text
// element.
TEST (FactoryKitsData, ResetIconIsA100UnitSvgWithGreenArrowsAndGmText)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource ("reset_gm_svg", size);
    ASSERT_NE (data, nullptr);
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("reset_gm_svg"), "reset_gm.svg");

    const auto text = juce::String::fromUTF8 (data, size);
    const auto svg = juce::parseXML (text);
    ASSERT_NE (svg, nullptr);
    EXPECT_TRUE (svg->hasTagName ("svg"));
    EXPECT_EQ (svg->getStringAttribute ("viewBox"), "0 0 100 100");
    EXPECT_TRUE (text.contains ("#2ecc71"));

    int arrows = 0;
    // Only direct g children of the root element are counted.
    for (const auto* group : svg->getChildWithTagNameIterator ("g"))
    {
        ++arrows;
        EXPECT_EQ (group->getNumChildElements(), 2) << "an arc and its arrow head";
    }
    EXPECT_EQ (arrows, 4);

    // getChildByName finds the first direct text child of the root.
    const auto* label = svg->getChildByName ("text");
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getAllSubText().trim(), "GM");
    EXPECT_EQ (label->getStringAttribute ("font-weight"), "bold");
    EXPECT_EQ (label->getStringAttribute ("fill"), "#ffffff");
}
