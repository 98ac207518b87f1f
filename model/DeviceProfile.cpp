/*
 * Reads and writes one kit as JSON and gives it a revision hash. fromJson turns a parsed object
 * into rows of candidate notes and channels, and toJson writes the same fields back under
 * canonical row keys. getRevision hashes the text of toJson, so any field written there changes
 * it. Also provides id checking, channel lookup, generated note labels and a fixed table of
 * earlier factory note orders.
 */
#include "DeviceProfile.h"

#include "JsonText.h"
#include "Limits.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_cryptography/juce_cryptography.h>

namespace DeviceProfiles
{
namespace
{
// The six rows in output order; toJson walks this array, so the rows appear in the same order in
// every kit file written.
constexpr Kadro::Instrument allRows[] = { Kadro::Instrument::BD, Kadro::Instrument::SN, Kadro::Instrument::D1,
                                          Kadro::Instrument::D2, Kadro::Instrument::CH, Kadro::Instrument::OH };
} // namespace

bool isValidProfileId (const juce::String& id)
{
    const auto length = id.length();
    // Checks the length first; then "my-kit_2" passes, while "my kit" fails on the space and
    // "../x" fails on the '.'.
    if (length < 1 || length > maxProfileIdLength)
        return false;

    for (auto p = id.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                        || c == '_' || c == '-';
        if (! ok)
            return false;
    }
    return true;
}

juce::String generatedNoteLabel (int note)
{
    if (! Kadro::Limits::isNote (note))
        return {};
    // Sharps, with the octave and middle C numbered 3: 60 gives "C3", 61 gives "C#3" and 36 gives
    // "C1".
    return juce::MidiMessage::getMidiNoteName (note, true, true, 3);
}

int rowChannelOf (const DeviceProfile* profile, Kadro::Instrument instrument)
{
    if (profile == nullptr)
        return 1;

    const auto found = profile->instruments.find (instrument);
    if (found == profile->instruments.end())
        return 1;

    const int channel = found->second.channel;
    return Kadro::Limits::isChannel (channel) ? channel : 1;
}

DeviceProfile DeviceProfile::fromJson (const juce::var& json)
{
    DeviceProfile profile;
    profile.isFactory = true;
    profile.legacyFactory = false;

    // Missing string properties become empty strings.
    profile.id = json.getProperty ("id", {}).toString();
    profile.name = json.getProperty ("name", {}).toString();
    profile.vendor = json.getProperty ("vendor", {}).toString();
    profile.description = json.getProperty ("description", {}).toString();

    // Without a "global_channel" property the global channel is 1.
    const int globalChannel = Kadro::Limits::clampChannel (static_cast<int> (json.getProperty ("global_channel", 1)));

    const auto instrumentsVar = json.getProperty ("instruments", {});
    auto* instrumentsObject = instrumentsVar.getDynamicObject();
    // A missing or non-object "instruments" property gives a kit with no rows.
    if (! instrumentsVar.isObject() || instrumentsObject == nullptr)
        return profile;

    for (const auto& property : instrumentsObject->getProperties())
    {
        const auto found = Kadro::StringToInstrument.find (property.name.toString().toStdString());
        // Keys that name no row are skipped.
        if (found == Kadro::StringToInstrument.end())
            continue;

        const auto& rowVar = property.value;
        const auto notesVar = rowVar.getProperty ("notes", {});
        const auto labelsVar = rowVar.getProperty ("labels", {});
        const auto* notes = notesVar.getArray();
        const auto* labels = labelsVar.getArray();

        InstrumentMapping mapping;
        // default_index is not checked against the list; an index outside it marks no candidate as
        // default.
        mapping.defaultIndex = static_cast<int> (rowVar.getProperty ("default_index", 0));

        // A row without "channel" uses the global channel, and so does one with 0 or less. A value
        // above Kadro::Limits::maxChannel is capped: with global channel 10, a row channel of 0
        // becomes 10.
        int channel = static_cast<int> (rowVar.getProperty ("channel", globalChannel));
        if (channel <= 0)
            channel = globalChannel;
        if (channel > Kadro::Limits::maxChannel)
            channel = Kadro::Limits::maxChannel;
        mapping.channel = channel;

        if (notes != nullptr)
        {
            mapping.notes.reserve (static_cast<size_t> (notes->size()));
            for (int j = 0; j < notes->size(); ++j)
            {
                Kadro::NoteCandidate candidate;
                candidate.note = static_cast<int> (notes->getReference (j));

                // Labels pair with notes by position; notes past the end of "labels" get generated
                // names.
                if (labels != nullptr && j < labels->size())
                    candidate.name = labels->getReference (j).toString().toStdString();
                else
                    candidate.name = generatedNoteLabel (candidate.note).toStdString();

                candidate.isDefault = (j == mapping.defaultIndex);
                mapping.notes.push_back (std::move (candidate));
            }
        }

        // A later key of the same row (a legacy key after a canonical one)
        // replaces what an earlier key defined.
        profile.instruments[found->second] = std::move (mapping);
    }

    return profile;
}

juce::var DeviceProfile::toJson() const
{
    // Wrapping each new object in a var at once gives it a reference-counted owner.
    auto* root = new juce::DynamicObject();
    juce::var result (root);

    root->setProperty ("id", id);
    root->setProperty ("name", name);
    root->setProperty ("vendor", vendor);
    root->setProperty ("description", description);

    auto* instrumentsObject = new juce::DynamicObject();
    juce::var instrumentsVar (instrumentsObject);

    // Rows missing from the map are left out rather than written empty.
    for (const auto row : allRows)
    {
        const auto found = instruments.find (row);
        if (found == instruments.end())
            continue;

        const auto& mapping = found->second;
        juce::Array<juce::var> notes;
        juce::Array<juce::var> labels;
        for (const auto& candidate : mapping.notes)
        {
            notes.add (candidate.note);
            // Every candidate's name is written as its label, generated ones included, so "labels"
            // always has as many entries as "notes".
            labels.add (juce::String (candidate.name));
        }

        auto* rowObject = new juce::DynamicObject();
        juce::var rowVar (rowObject);
        rowObject->setProperty ("notes", notes);
        rowObject->setProperty ("labels", labels);
        rowObject->setProperty ("default_index", mapping.defaultIndex);
        rowObject->setProperty ("channel", Kadro::Limits::clampChannel (mapping.channel));

        instrumentsObject->setProperty (juce::Identifier (juce::String (Kadro::instrumentToCanonicalKey (row))), rowVar);
    }

    root->setProperty ("instruments", instrumentsVar);
    return result;
}

juce::String DeviceProfile::getRevision() const
{
    // isFactory and legacyFactory are not in toJson, so they do not affect the revision.
    const auto text = Kadro::JsonText::toMultiLine (toJson());
    const auto utf8 = text.toUTF8();
    // sizeInBytes counts the terminating null, so one byte less hashes the text alone.
    return juce::SHA256 (utf8.getAddress(), utf8.sizeInBytes() - 1).toHexString().toLowerCase();
}

const std::map<juce::String, LegacyNoteOrder>& legacyFactoryNoteOrder()
{
    // Built on the first call by a lambda, through thread-safe static initialisation, and shared
    // by every later call.
    static const std::map<juce::String, LegacyNoteOrder> order = []
    {
        std::map<juce::String, LegacyNoteOrder> table;

        const auto same = [] (std::vector<int> notes)
        { return LegacyNoteOrder { notes, notes, notes, notes, notes, notes }; };

        // Each entry holds six lists, one per row, looked up by kit id.
        table["gm_standard"] = { { { 36, 35 },
                                   { 38, 40, 39 },
                                   { 43, 41, 45, 47, 48, 50 },
                                   { 37, 39, 51, 49, 69, 48 },
                                   { 42, 82 },
                                   { 46, 44 } } };
        table["multi_channel"] = same ({ 60 });
        table["tr8s"] = { { { 36, 35 },
                            { 38, 40 },
                            { 43, 41, 47, 45, 50, 48 },
                            { 37, 56, 39, 54, 49, 61, 51, 63 },
                            { 42, 44 },
                            { 46, 58 } } };
        table["boom_chick"] = { { { 36, 35 }, { 38, 40 }, { 43, 41, 45, 61 }, { 48, 47, 50, 60 }, { 42, 82 }, { 46, 44 } } };
        table["uvi_beatbox"] = { { { 36, 35 }, { 38, 40, 39 }, { 43, 41, 45, 47 }, { 49, 51, 37, 56 }, { 42, 44 }, { 46 } } };
        table["playbeat"] = { { { 36, 48 }, { 37, 49 }, { 38, 50 }, { 39, 51 }, { 40, 52 }, { 41, 53 } } };
        table["atlas_2"] = { { { 36 }, { 37 }, { 38 }, { 39 }, { 40 }, { 41 } } };
        table["xo"] = { { { 36 }, { 37 }, { 38 }, { 39 }, { 40 }, { 41 } } };
        table["drumcomputer"] = { { { 24 }, { 25 }, { 26 }, { 27 }, { 28 }, { 29 } } };
        table["triaz"] = { { { 36 }, { 37 }, { 38 }, { 39 }, { 40 }, { 41 } } };
        table["gforce_dmx"] = { { { 36 }, { 38, 39 }, { 41, 43, 45 }, { 49, 51, 37 }, { 42 }, { 46 } } };
        table["elektron"] = same ({ 60 });
        table["uvi_falcon_drums"] = { { { 36 }, { 38, 40 }, { 39 }, { 49, 51, 55 }, { 42 }, { 44 } } };
        table["microtonic"] = { { { 36 }, { 37 }, { 38 }, { 39, 40 }, { 41, 42 }, { 43 } } };

        // Every row gets the 16 notes from 60 to 75.
        std::vector<int> cells;
        for (int note = 60; note <= 75; ++note)
            cells.push_back (note);
        table["myth_rhythm"] = same (cells);

        table["baby_audio_tekno"] = { { { 36, 37 },
                                        { 38, 39, 45 },
                                        { 43, 44, 47, 48 },
                                        { 46, 49, 50, 51, 52, 53 },
                                        { 40, 41 },
                                        { 42 } } };
        table["cherry_audio_kr55c"] = { { { 36 }, { 38 }, { 43, 45, 40, 41 }, { 37, 39, 52, 49 }, { 42 }, { 44 } } };
        return table;
    }();

    // Callers get a reference to the one shared table.
    return order;
}
} // namespace DeviceProfiles
