/*
 * These tests check the processor's saved state chunk. They check the framing and XML a new
 * instance writes, that writing, restoring and writing again gives the same bytes, and that a
 * restored instance plays the same notes. Other tests build state documents by hand to see how
 * older forms, out-of-range numbers and malformed text are read, clamped or refused, and that a
 * refused chunk leaves the instance unchanged. Every case goes through saveState and restore from
 * the test support. chunkText unwraps the framing by hand, and wrap puts framing around any bytes.
 * A last test runs save and restore beside an audio thread and an editor thread.
 */
#include "engine/ProcessorHarness.h"
#include "engine/StateTestSupport.h"
#include "model/JsonText.h"
#include "support/TestBuilders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <thread>

namespace KadroTest
{
// Declared here so gtest can print OutputEvent values when the event lists in
// RestoredInstancePlaysTheSameNotes differ.
void PrintTo (const OutputEvent& e, std::ostream* os); // ProcessorPlaybackTest.cpp
} // namespace KadroTest

namespace
{
using Kadro::Instrument;
using KadroTest::ProcessorHarness;
using KadroTest::childNames;
using KadroTest::restore;
using KadroTest::saveState;
using KadroTest::makePattern;
using KadroTest::makeSection;

//==============================================================================
// Unwraps a chunk by hand ("VC2!", length, text, zero) so the layout itself
// is checked, not just what JUCE's reader accepts.
juce::String chunkText (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const char*> (block.getData());
    // At least the 4-byte tag, the 4-byte length and the trailing zero, plus some text.
    EXPECT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);

    juce::uint32 length = 0;
    // memcpy copies the length out of offset 4 without an unaligned pointer read.
    std::memcpy (&length, bytes + 4, 4);
    // Total size is tag (4) + length field (4) + text + one zero byte, so a 13-byte text gives a
    // 22-byte block.
    EXPECT_EQ ((size_t) length + 9, block.getSize());
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    // The text starts after the 8 header bytes and is read by its stated length, not up to the
    // zero.
    return juce::String::fromUTF8 (bytes + 8, (int) length);
}

std::unique_ptr<juce::XmlElement> stateXml (KadroAudioProcessor& p)
{
    return juce::parseXML (chunkText (saveState (p)));
}

// Builds the same framing around any bytes, including ones the processor never writes. Callers can
// then corrupt the length field or the tag, or truncate the block, to test refusal.
juce::MemoryBlock wrap (const std::string& xmlBytes)
{
    juce::MemoryBlock block;
    // false writes from the block's start instead of appending; the block is empty here anyway.
    juce::MemoryOutputStream out (block, false);
    out.write ("VC2!", 4);
    // Writes the byte count, not the character count, so non-ASCII text still gets a length that
    // matches.
    out.writeInt ((int) xmlBytes.size());
    out.write (xmlBytes.data(), xmlBytes.size());
    out.writeByte (0);
    // Flushing sizes the external block to exactly the bytes written, which the size checks depend
    // on.
    out.flush();
    return block;
}

juce::MemoryBlock wrap (const juce::String& xmlText) { return wrap (xmlText.toStdString()); }
// A string literal could convert to either std::string or juce::String; this overload removes that
// ambiguity.
juce::MemoryBlock wrap (const char* xmlText) { return wrap (std::string (xmlText)); }

std::vector<juce::String> attributeNames (const juce::XmlElement& e)
{
    std::vector<juce::String> names;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        names.push_back (e.getAttributeName (i));
    return names;
}

// A null element or unparsable payload gives a void var, so the subscript checks that follow fail
// instead of crashing.
juce::var payloadOf (const juce::XmlElement* e)
{
    juce::var result;
    if (e != nullptr)
        Kadro::JsonText::parse (e->getStringAttribute ("jsonPayload"), result);
    return result;
}

float parameterValue (KadroAudioProcessor& p, const char* id)
{
    // Reads the parameter's atomic value in plain units, such as speed 4.0, not the normalised
    // 0..1 value.
    return p.parameterState.getRawParameterValue (id)->load();
}

void setParameter (KadroAudioProcessor& p, const char* id, float plainValue)
{
    auto* parameter = p.parameterState.getParameter (id);
    // setValueNotifyingHost takes a normalised value, so the plain value is converted with the
    // parameter's own range first.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// A minimal state document: the root with a project of two sections.
std::unique_ptr<juce::XmlElement> makeState (const SongMode::SectionedProject& project)
{
    auto root = std::make_unique<juce::XmlElement> ("KadroState");
    // The project is the root's first child, which the legacy cases reach with getChildElement
    // (0).
    root->createNewChildElement ("SectionedProject")->setAttribute ("jsonPayload", project.toJsonString (true));
    return root;
}

SongMode::SectionedProject twoSectionSong()
{
    return KadroTest::makeProject ({ makeSection ("Verse", { makePattern ("V1", { { Instrument::BD, "x...x...x...x..." } }),
                                                             makePattern ("V2", { { Instrument::SN, "....x.......x..." } }),
                                                             makePattern ("V3", { { Instrument::CH, "x.x.x.x.x.x.x.x." } }) }),
                                     makeSection ("Chorus", { makePattern ("C1", { { Instrument::BD, "a.a.a.a.a.a.a.a." } }) }) });
}

//==============================================================================
TEST (ProcessorStateChunk, FreshInstanceWritesEveryFieldInOrder)
{
    ProcessorHarness h;
    const auto text = chunkText (saveState (*h.processor));

    // JUCE's declaration, one blank, the root; all on one line.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KadroState ")) << text.substring (0, 80);
    // containsAnyOf checks for either character, so the whole document must be on a single line.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KadroState");

    const std::vector<juce::String> expectedAttributes { "selectedSection", "selectedPatternIndex", "selectedSongSlotIndex",
                                                         "patternBufferDirty", "octaveOffset", "deviceProfileId" };
    // Compared as an ordered vector, so both the set of attributes and their written order are
    // fixed.
    EXPECT_EQ (attributeNames (*xml), expectedAttributes);
    EXPECT_EQ (xml->getStringAttribute ("selectedSection"), "Section 1");
    EXPECT_EQ (xml->getStringAttribute ("selectedPatternIndex"), "-1");
    EXPECT_EQ (xml->getStringAttribute ("selectedSongSlotIndex"), "0");
    EXPECT_EQ (xml->getStringAttribute ("patternBufferDirty"), "0");
    EXPECT_EQ (xml->getStringAttribute ("octaveOffset"), "0");
    EXPECT_EQ (xml->getStringAttribute ("deviceProfileId"), "gm_standard");

    const std::vector<juce::String> expectedChildren { "KadroAPVTS", "LivePattern", "NoteLayers", "MidiChannels",
                                                       "ClockDivisions", "SectionedProject", "SongChain" };
    EXPECT_EQ (childNames (*xml), expectedChildren);

    // Every parameter of the tree with its default, in JUCE's order (by id).
    const auto* tree = xml->getChildByName ("KadroAPVTS");
    ASSERT_NE (tree, nullptr);
    const std::vector<std::pair<juce::String, double>> expectedParameters {
        { "chaos", 0.0 }, { "drift", 0.0 }, { "fillMode", 0.0 }, { "humanize", 0.0 }, { "muteBD", 0.0 }, { "muteCH", 0.0 },
        { "muteD1", 0.0 }, { "muteD2", 0.0 }, { "muteOH", 0.0 }, { "muteSN", 0.0 }, { "speed", 2.0 },
    };
    std::vector<std::pair<juce::String, double>> parameters;
    // Each child must be a PARAM element. A missing value attribute reads as -1 and fails the
    // comparison.
    for (auto* param = tree->getFirstChildElement(); param != nullptr; param = param->getNextElement())
    {
        EXPECT_EQ (param->getTagName(), "PARAM");
        parameters.emplace_back (param->getStringAttribute ("id"), param->getDoubleAttribute ("value", -1.0));
    }
    EXPECT_EQ (parameters, expectedParameters);

    // General MIDI: each row's candidates in kit order, its default layered.
    const std::map<int, std::pair<int, std::vector<int>>> expectedLayers {
        { 0, { 0, { 36, 35 } } },
        { 1, { 0, { 38, 40, 39, 37 } } },
        { 4, { 0, { 42, 82, 44 } } },
        { 5, { 0, { 46, 44 } } },
    };
    const auto* layers = xml->getChildByName ("NoteLayers");
    ASSERT_NE (layers, nullptr);
    ASSERT_EQ (layers->getNumChildElements(), 6);
    for (int row = 0; row < 6; ++row)
    {
        const auto* instrument = layers->getChildElement (row);
        EXPECT_EQ (instrument->getTagName(), "Instrument");
        EXPECT_EQ (instrument->getIntAttribute ("id", -1), row);

        const auto notes = juce::StringArray::fromTokens (instrument->getStringAttribute ("candidateNotes"), ",", "");
        const auto flags = juce::StringArray::fromTokens (instrument->getStringAttribute ("flags"), ",", "");
        // Each flag belongs to the candidate note at the same position, so the two lists must have
        // the same length.
        ASSERT_EQ (flags.size(), notes.size()) << "row " << row;

        const int defaultIndex = row == 3 ? 6 : 0; // D2 defaults to its seventh candidate (37)
        for (int j = 0; j < flags.size(); ++j)
            EXPECT_EQ (flags[j], j == defaultIndex ? "1" : "0") << "row " << row << " flag " << j;

        if (const auto expected = expectedLayers.find (row); expected != expectedLayers.end())
        {
            std::vector<int> numbers;
            for (const auto& n : notes)
                numbers.push_back (n.getIntValue());
            EXPECT_EQ (numbers, expected->second.second) << "row " << row;
        }
        else
        {
            // Rows with no fixed list must hold 54 candidates beginning at 43.
            EXPECT_EQ (notes.size(), 54) << "row " << row;
            EXPECT_EQ (notes[0], "43");
        }
    }

    const auto* channels = xml->getChildByName ("MidiChannels");
    ASSERT_NE (channels, nullptr);
    ASSERT_EQ (channels->getNumChildElements(), 6);
    for (int row = 0; row < 6; ++row)
    {
        const auto* channel = channels->getChildElement (row);
        EXPECT_EQ (channel->getTagName(), "Channel");
        EXPECT_EQ (attributeNames (*channel), (std::vector<juce::String> { "instrument", "channel" }));
        EXPECT_EQ (channel->getIntAttribute ("instrument", -1), row);
        // Each of the six rows is written with channel 10 by default.
        EXPECT_EQ (channel->getIntAttribute ("channel"), 10);
    }

    // A new instance writes the element but no Division entries.
    EXPECT_EQ (xml->getChildByName ("ClockDivisions")->getNumChildElements(), 0);

    // The start-up song: one section holding the live pattern, which carries
    // its note layers.
    const auto live = payloadOf (xml->getChildByName ("LivePattern"));
    EXPECT_EQ (live["name"].toString(), "Init");
    EXPECT_EQ (live["note_layers"]["BD"][0], juce::var (36));
    EXPECT_EQ (live["note_layers"]["D2"][0], juce::var (37));

    const auto project = payloadOf (xml->getChildByName ("SectionedProject"));
    ASSERT_EQ (project["sections"].size(), 1);
    EXPECT_EQ (project["sections"][0]["name"].toString(), "Section 1");
    EXPECT_EQ (project["sectionPlaybackMode"].toString(), "loopSection");
    EXPECT_EQ (project["sections"][0]["sequence"][0]["name"].toString(), "Init");

    const auto chain = payloadOf (xml->getChildByName ("SongChain"));
    ASSERT_TRUE (chain.isObject());
    // The chain is an object whose only property is "sequence", holding one entry.
    EXPECT_EQ (chain.getDynamicObject()->getProperties().size(), 1);
    EXPECT_EQ (chain["sequence"].size(), 1);
}

// A state with every optional part present: several sections, a pending edit
// with its baseline, a fill, a non-default kit routing and parameters.
void buildRichState (KadroAudioProcessor& p)
{
    auto song = twoSectionSong();
    song.activeSectionIndex = 1;
    song.sections[0].humanize = 0.25f;
    song.sections[1].repeatCount = 3;
    // Sixteen per-step chances with some below 100, so probabilities must survive the round trip.
    song.sections[1].sequence[0].probabilities[Instrument::BD] = { 50, 100, 75, 100, 100, 100, 100, 100,
                                                                   100, 100, 100, 100, 100, 100, 100, 100 };
    p.liveEngine.setSectionedProject (song);
    p.liveEngine.loadPatternData (makePattern ("Live", { { Instrument::BD, "a..x..g.[ax]...3..." },
                                                          { Instrument::OH, "..x...x...x...x." } }));
    // Fill is enabled on the engine and then the parameter is set to match, so the saved state
    // holds both the fill and its base.
    ASSERT_TRUE (p.liveEngine.setFillModeEnabled (true));
    setParameter (p, "fillMode", 1.0f);

    // Octave -2, channels 3 and 16 and a snare note of 40 all differ from the defaults, so losing
    // any of them would show.
    p.liveEngine.octaveOffset.store (-2);
    p.liveEngine.setMidiChannelMap ({ { Instrument::BD, 3 }, { Instrument::OH, 16 } });
    p.liveEngine.setMidiMapping (Instrument::SN, 40);

    setParameter (p, "speed", 4.0f);
    setParameter (p, "chaos", 0.37f);
    setParameter (p, "muteCH", 1.0f);

    // The editor's own members are written under editorStateLock, the lock the threads test relies
    // on.
    const juce::ScopedLock lock (p.editorStateLock);
    p.selectedPatternIndex = 7;
    p.selectedSongSlotIndex = 0;
    p.patternBufferDirty = true;
    // A baseline different from the live song, so a restore must keep both and not confuse them.
    p.dirtyProjectBaseline = twoSectionSong();
}

TEST (ProcessorStateChunk, WriteRestoreWriteGivesTheSameBytes)
{
    ProcessorHarness h;
    buildRichState (*h.processor);
    const auto first = saveState (*h.processor);

    const auto xml = juce::parseXML (chunkText (first));
    ASSERT_NE (xml, nullptr);
    // These optional elements appear only because of the pending edit and the fill above.
    EXPECT_NE (xml->getChildByName ("DirtyProjectBaseline"), nullptr);
    EXPECT_NE (xml->getChildByName ("FillBasePattern"), nullptr);

    // Into a new instance, and back into the same one.
    KadroAudioProcessor other;
    restore (other, first);
    // A new instance that writes back the same bytes shows nothing was lost or reordered in the
    // restore.
    EXPECT_EQ (saveState (other), first);

    // Restoring the same bytes into the instance that wrote them must not leave old parts behind.
    restore (*h.processor, first);
    EXPECT_EQ (saveState (*h.processor), first);

    EXPECT_EQ (other.liveEngine.octaveOffset.load(), -2);
    EXPECT_EQ (other.liveEngine.getSectionedProjectSnapshot(), h.processor->liveEngine.getSectionedProjectSnapshot());
    EXPECT_EQ (other.liveEngine.getMidiChannelMapSnapshot().at (Instrument::OH), 16);
    EXPECT_EQ (other.liveEngine.getNoteLayerMapSnapshot(), h.processor->liveEngine.getNoteLayerMapSnapshot());
    EXPECT_EQ (other.liveEngine.getMidiMapping (Instrument::SN), 40);
    EXPECT_FLOAT_EQ (parameterValue (other, "chaos"), 0.37f);
    EXPECT_FLOAT_EQ (parameterValue (other, "speed"), 4.0f);
    EXPECT_FLOAT_EQ (parameterValue (other, "muteCH"), 1.0f);
    EXPECT_TRUE (other.liveEngine.fillModeEnabled);
    EXPECT_EQ (other.selectedPatternIndex, 7);
    EXPECT_TRUE (other.patternBufferDirty);
    ASSERT_TRUE (other.dirtyProjectBaseline.has_value());
    EXPECT_EQ (other.dirtyProjectBaseline->sections.size(), 2u);
    EXPECT_EQ (other.selectedSectionName, "Chorus");
    // The song's active section is Chorus at index 1, and the Section parameter follows it after
    // the restore.
    EXPECT_EQ (other.sectionParameter->getSelectedIndex(), 1);
    // A count the instance keeps; after its first restore the new instance reads 1.
    EXPECT_EQ (other.projectLoadGeneration.load(), 1u);
}

TEST (ProcessorStateChunk, RestoredInstancePlaysTheSameNotes)
{
    ProcessorHarness source;
    buildRichState (*source.processor);
    setParameter (*source.processor, "speed", 2.0f);
    // The Section parameter is not saved: a restore selects the active section.
    source.processor->sectionParameter->setValue (source.processor->sectionParameter->getValueForIndex (1));
    const auto state = saveState (*source.processor);

    ProcessorHarness target;
    restore (*target.processor, state);

    // Both instances run the same blocks. Equal event lists show they play alike, and the
    // non-empty check stops the test from passing on silence.
    const auto expected = source.run (48, 1000);
    const auto actual = target.run (48, 1000);
    EXPECT_FALSE (expected.empty());
    EXPECT_EQ (actual, expected);
}

// Names that reach the song through JSON escapes (as an assistant may send
// them) keep their characters through a save and restore: an escaped pair
// of surrogate halves is one character, a lone half a replacement character.
TEST (ProcessorStateChunk, EscapedCharactersInNamesSurviveASaveAndRestore)
{
    juce::var parsed;
    // The JSON holds an escaped surrogate pair and then a lone low half, as an assistant might
    // send them.
    ASSERT_TRUE (Kadro::JsonText::parse (R"(["Intro \ud83d\ude00 \udc00 end"])", parsed));

    ProcessorHarness h;
    auto song = twoSectionSong();
    song.sections[0].name = parsed[0].toString();
    h.processor->liveEngine.setSectionedProject (song);

    KadroAudioProcessor other;
    restore (other, saveState (*h.processor));
    // The pair must come back as the single four-byte character and the lone half as the
    // replacement character, both read from UTF-8.
    EXPECT_EQ (other.liveEngine.getProjectSectionName (0), juce::String::fromUTF8 ("Intro \xF0\x9F\x98\x80 \xEF\xBF\xBD end"));
    EXPECT_EQ (other.liveEngine.getProjectSectionName (1), "Chorus");
}

//==============================================================================
// Older forms and out-of-range values, each in a document of its own.
struct LegacyCase
{
    // The case name goes to SCOPED_TRACE, so a failure names its case.
    const char* name;
    // Edits a new document from makeState of the two-section song.
    std::function<void (juce::XmlElement&)> build;
    // Runs on the processor after that document is restored.
    std::function<void (KadroAudioProcessor&)> check;
};

// A nullopt channel leaves the attribute out, to test the default for a missing channel.
void addChannel (juce::XmlElement& parent, int instrument, std::optional<int> channel)
{
    auto* e = parent.createNewChildElement ("Channel");
    e->setAttribute ("instrument", instrument);
    if (channel.has_value())
        e->setAttribute ("channel", *channel);
}

TEST (ProcessorStateRestore, OlderFormsAndClamps)
{
    const std::vector<LegacyCase> cases {
        { "lower-case root and child names",
          [] (juce::XmlElement& root)
          {
              // Lower-case root and child names are still accepted; child 0 is the project element
              // makeState added.
              root.setTagName ("kadrostate");
              root.setAttribute ("octaveOffset", 2);
              root.getChildElement (0)->setTagName ("sectionedproject");
          },
          [] (KadroAudioProcessor& p)
          {
              EXPECT_EQ (p.liveEngine.octaveOffset.load(), 2);
              EXPECT_EQ (p.liveEngine.getProjectSectionName (1), "Chorus");
          } },
        { "octave 9 clamps to 4", [] (juce::XmlElement& root) { root.setAttribute ("octaveOffset", 9); },
          [] (KadroAudioProcessor& p) { EXPECT_EQ (p.liveEngine.octaveOffset.load(), 4); } },
        { "octave -7 clamps to -4", [] (juce::XmlElement& root) { root.setAttribute ("octaveOffset", -7); },
          [] (KadroAudioProcessor& p) { EXPECT_EQ (p.liveEngine.octaveOffset.load(), -4); } },
        // Numbers beyond 32 bits are read wide and then clamped (JUCE's own
        // reading wraps them around: the first of these would read as -1).
        { "octave 99999999999999999999 clamps to 4",
          [] (juce::XmlElement& root) { root.setAttribute ("octaveOffset", "99999999999999999999"); },
          [] (KadroAudioProcessor& p) { EXPECT_EQ (p.liveEngine.octaveOffset.load(), 4); } },
        { "octave -2147483648 and below clamp to -4",
          [] (juce::XmlElement& root) { root.setAttribute ("octaveOffset", " -2147483648000"); },
          [] (KadroAudioProcessor& p) { EXPECT_EQ (p.liveEngine.octaveOffset.load(), -4); } },
        { "rows and channels beyond 32 bits are skipped, not wrapped",
          [] (juce::XmlElement& root)
          {
              auto* channels = root.createNewChildElement ("MidiChannels");
              auto* wrappedChannel = channels->createNewChildElement ("Channel");
              wrappedChannel->setAttribute ("instrument", 2);
              wrappedChannel->setAttribute ("channel", "4294967297"); // 1 when wrapped
              auto* wrappedRow = channels->createNewChildElement ("Channel");
              wrappedRow->setAttribute ("instrument", "4294967296"); // row 0 when wrapped
              wrappedRow->setAttribute ("channel", 3);
              // Below the int range, this clamps to the smallest int instead of wrapping, as
              // checked below.
              root.setAttribute ("selectedPatternIndex", "-99999999999999999999");
          },
          [] (KadroAudioProcessor& p)
          {
              const auto channels = p.liveEngine.getMidiChannelMapSnapshot();
              // Neither wrapped value took effect: BD (row 0) did not get channel 3, and D1 (row
              // 2) did not get channel 1.
              EXPECT_EQ (channels.at (Instrument::BD), 10);
              EXPECT_EQ (channels.at (Instrument::D1), 10);
              EXPECT_EQ (p.selectedPatternIndex, std::numeric_limits<int>::min());
          } },
        { "a flag of -2147483648 is set",
          [] (juce::XmlElement& root)
          {
              auto* row = root.createNewChildElement ("NoteLayers")->createNewChildElement ("Instrument");
              row->setAttribute ("id", 1);
              // The first flag holds the most negative 32-bit value and must count as set, not as
              // zero.
              row->setAttribute ("flags", "-2147483648,0");
              row->setAttribute ("candidateNotes", "38,40");
          },
          [] (KadroAudioProcessor& p)
          {
              const auto layers = p.liveEngine.getNoteLayerMapSnapshot().at (Instrument::SN);
              const auto candidates = p.liveEngine.getCandidateNoteMapSnapshot().at (Instrument::SN);
              std::vector<int> layered;
              // Collects the candidate notes whose flag is set, stopping at the shorter of the two
              // lists.
              for (size_t j = 0; j < layers.size() && j < candidates.size(); ++j)
                  if (layers[j])
                      layered.push_back (candidates[j]);
              EXPECT_EQ (layered, std::vector<int> { 38 });
          } },
        { "missing octave is 0", [] (juce::XmlElement&) {},
          [] (KadroAudioProcessor& p) { EXPECT_EQ (p.liveEngine.octaveOffset.load(), 0); } },
        { "slot 5 of a three-pattern chain", [] (juce::XmlElement& root) { root.setAttribute ("selectedSongSlotIndex", 5); },
          [] (KadroAudioProcessor& p) { EXPECT_EQ (p.selectedSongSlotIndex, 0); } },
        { "slot -3", [] (juce::XmlElement& root) { root.setAttribute ("selectedSongSlotIndex", -3); },
          [] (KadroAudioProcessor& p) { EXPECT_EQ (p.selectedSongSlotIndex, 0); } },
        { "slot 2 stays", [] (juce::XmlElement& root) { root.setAttribute ("selectedSongSlotIndex", 2); },
          [] (KadroAudioProcessor& p) { EXPECT_EQ (p.selectedSongSlotIndex, 2); } },
        { "pattern index out of the library stays as read",
          [] (juce::XmlElement& root) { root.setAttribute ("selectedPatternIndex", 99999); },
          [] (KadroAudioProcessor& p) { EXPECT_EQ (p.selectedPatternIndex, 99999); } },
        { "channels: 0 and 17 skipped, missing channel is 1",
          [] (juce::XmlElement& root)
          {
              auto* channels = root.createNewChildElement ("MidiChannels");
              // Channel 0 for BD and channel 17 for SN fall outside 1..16, so both rows keep the
              // default 10.
              addChannel (*channels, 0, 0);
              addChannel (*channels, 1, 17);
              addChannel (*channels, 2, std::nullopt);
              // Row 7 is not one of the six rows; the check below shows no valid row is disturbed
              // by it.
              addChannel (*channels, 7, 5);
              addChannel (*channels, 4, 3);
              addChannel (*channels, 4, 12); // a later element wins
          },
          [] (KadroAudioProcessor& p)
          {
              const auto channels = p.liveEngine.getMidiChannelMapSnapshot();
              EXPECT_EQ (channels.at (Instrument::BD), 10);
              EXPECT_EQ (channels.at (Instrument::SN), 10);
              EXPECT_EQ (channels.at (Instrument::D1), 1);
              EXPECT_EQ (channels.at (Instrument::CH), 12);
          } },
        { "candidate notes pieces",
          [] (juce::XmlElement& root)
          {
              auto* row = root.createNewChildElement ("NoteLayers")->createNewChildElement ("Instrument");
              row->setAttribute ("id", 1);
              row->setAttribute ("flags", "0,1,0,0");
              // Spaces, the non-number "x" and 200 are mixed with valid notes. The check shows the
              // flags still follow their notes.
              row->setAttribute ("candidateNotes", "36, 38,x,200");
          },
          [] (KadroAudioProcessor& p)
          {
              // Flags follow their notes: the second flag is note 38.
              const auto layers = p.liveEngine.getNoteLayerMapSnapshot().at (Instrument::SN);
              const auto candidates = p.liveEngine.getCandidateNoteMapSnapshot().at (Instrument::SN);
              std::vector<int> layered;
              for (size_t j = 0; j < layers.size() && j < candidates.size(); ++j)
                  if (layers[j])
                      layered.push_back (candidates[j]);
              EXPECT_EQ (layered, std::vector<int> { 38 });
              // 36 was not a snare candidate: kept as a saved note.
              EXPECT_NE (std::find (candidates.begin(), candidates.end(), 36), candidates.end());
          } },
        { "flags without candidate notes take the live pattern's layers",
          [] (juce::XmlElement& root)
          {
              auto live = makePattern ("Saved", { { Instrument::BD, "x..............." } }).build();
              live.noteLayers[Instrument::BD] = { 35, 36 };
              root.createNewChildElement ("LivePattern")->setAttribute ("jsonPayload", Kadro::JsonText::toMultiLine (live.toJson (true)));
              auto* row = root.createNewChildElement ("NoteLayers")->createNewChildElement ("Instrument");
              row->setAttribute ("id", 0);
              // Four flags are given but no candidate notes. The expected result has two entries,
              // both set, matching the two notes layered in the saved live pattern.
              row->setAttribute ("flags", "0,1,0,1");
          },
          [] (KadroAudioProcessor& p)
          {
              const auto flags = p.liveEngine.getNoteLayerMapSnapshot().at (Instrument::BD);
              EXPECT_EQ (flags, (std::vector<bool> { true, true }));
          } },
        { "blank section name at the second position",
          [] (juce::XmlElement& root)
          {
              auto song = twoSectionSong();
              song.sections[1].name = "  ";
              // A blank name is replaced by a name from its position, "Section 2" for index 1.
              root.getChildElement (0)->setAttribute ("jsonPayload", song.toJsonString (true));
          },
          [] (KadroAudioProcessor& p) { EXPECT_EQ (p.liveEngine.getProjectSectionName (1), "Section 2"); } },
        { "no project and no chain: one section of the fallback pattern",
          [] (juce::XmlElement& root)
          {
              // Child 0 is the project element, so without it the reader must build a song from
              // older fields.
              root.removeChildElement (root.getChildElement (0), true);
              root.setAttribute ("selectedSection", "Bridge");
              root.setAttribute ("selectedSongSlotIndex", 4);
              // The one section takes the name "Bridge" and library pattern 3 as its only pattern;
              // the slot index 4 falls back to 0.
              root.setAttribute ("selectedPatternIndex", 3);
          },
          [] (KadroAudioProcessor& p)
          {
              const auto project = p.liveEngine.getSectionedProjectSnapshot();
              ASSERT_EQ (project.sections.size(), 1u);
              EXPECT_EQ (project.sections[0].name, "Bridge");
              Kadro::PatternData library;
              ASSERT_TRUE (p.liveEngine.getLibraryPatternCopy (3, library));
              ASSERT_EQ (project.sections[0].sequence.size(), 1u);
              EXPECT_EQ (project.sections[0].sequence[0].name, library.name);
              EXPECT_EQ (p.selectedSongSlotIndex, 0);
              EXPECT_EQ (p.selectedSectionName, "Bridge");
          } },
        { "no project, unnamed: Section 1",
          [] (juce::XmlElement& root) { root.removeChildElement (root.getChildElement (0), true); },
          [] (KadroAudioProcessor& p) { EXPECT_EQ (p.liveEngine.getProjectSectionName (0), "Section 1"); } },
        { "chain of older step records",
          [] (juce::XmlElement& root)
          {
              root.removeChildElement (root.getChildElement (0), true);
              auto* chain = root.createNewChildElement ("SongChain");
              // The expected chain has two entries, patterns 3 then 5. The repeated 3, the -1 and
              // the 100000 add no steps.
              for (const int index : { 3, 3, 5, -1, 100000 })
                  chain->createNewChildElement ("Step")->setAttribute ("patternIndex", index);
          },
          [] (KadroAudioProcessor& p)
          {
              Kadro::PatternData third, fifth;
              p.liveEngine.getLibraryPatternCopy (3, third);
              p.liveEngine.getLibraryPatternCopy (5, fifth);
              const auto chain = p.liveEngine.getSongChainSnapshot();
              ASSERT_EQ (chain.sequence.size(), 2u);
              EXPECT_EQ (chain.sequence[0].name, third.name);
              EXPECT_EQ (chain.sequence[1].name, fifth.name);
          } },
        { "only the first 16 step records count",
          [] (juce::XmlElement& root)
          {
              root.removeChildElement (root.getChildElement (0), true);
              auto* chain = root.createNewChildElement ("SongChain");
              // Twenty step records go in, but the chain keeps only the first 16.
              for (int i = 0; i < 20; ++i)
                  chain->createNewChildElement ("Step")->setAttribute ("patternIndex", i);
          },
          [] (KadroAudioProcessor& p) { EXPECT_EQ (p.liveEngine.getSongChainSnapshot().sequence.size(), 16u); } },
        { "parameters stored as attributes",
          [] (juce::XmlElement& root)
          {
              root.setAttribute ("humanize", 0.5);
              root.setAttribute ("analogueDrift", "1e300"); // beyond a float: clamped to 1 first
              // "analogueDrift" is read into the drift parameter, as the check shows.
              root.setAttribute ("chaos", "nan");
          },
          [] (KadroAudioProcessor& p)
          {
              EXPECT_FLOAT_EQ (parameterValue (p, "humanize"), 0.5f);
              EXPECT_FLOAT_EQ (parameterValue (p, "drift"), 1.0f);
              // 0.11 is the value set in the loop below, so a non-finite attribute leaves the
              // parameter as it was.
              EXPECT_FLOAT_EQ (parameterValue (p, "chaos"), 0.11f); // not finite: kept
          } },
        { "a parameter tree wins over the attributes; a value that is no number gives the default",
          [] (juce::XmlElement& root)
          {
              root.setAttribute ("humanize", 0.5);
              // Because a tree is present, the humanize attribute is ignored. Parameters the tree
              // leaves out go back to their defaults, so humanize reads 0.
              auto* tree = root.createNewChildElement ("KadroAPVTS");
              auto* speed = tree->createNewChildElement ("PARAM");
              speed->setAttribute ("id", "speed");
              speed->setAttribute ("value", "nan");
              auto* drift = tree->createNewChildElement ("PARAM");
              drift->setAttribute ("id", "drift");
              drift->setAttribute ("value", "0.75");
          },
          [] (KadroAudioProcessor& p)
          {
              EXPECT_FLOAT_EQ (parameterValue (p, "humanize"), 0.0f);
              EXPECT_FLOAT_EQ (parameterValue (p, "drift"), 0.75f);
              EXPECT_FLOAT_EQ (parameterValue (p, "speed"), 2.0f);
          } },
        { "one mapping per row from the oldest versions",
          [] (juce::XmlElement& root)
          {
              auto* mappings = root.createNewChildElement ("MidiMappings");
              auto* mapping = mappings->createNewChildElement ("Mapping");
              mapping->setAttribute ("instrument", 1);
              // The oldest form stores a single note per row. Row 1 is the snare, and its note
              // becomes 39.
              mapping->setAttribute ("note", 39);
          },
          [] (KadroAudioProcessor& p) { EXPECT_EQ (p.liveEngine.getMidiMapping (Instrument::SN), 39); } },
        { "unknown kit id keeps the current kit", [] (juce::XmlElement& root) { root.setAttribute ("deviceProfileId", "no_such_kit"); },
          [] (KadroAudioProcessor& p) { EXPECT_EQ (p.liveEngine.getActiveDeviceProfileId(), "multi_channel"); } },
        { "missing kit id is General MIDI", [] (juce::XmlElement&) {},
          [] (KadroAudioProcessor& p)
          {
              EXPECT_EQ (p.liveEngine.getActiveDeviceProfileId(), "gm_standard");
              // Both engines must agree on the kit after the restore.
              EXPECT_EQ (p.playbackEngine.getActiveDeviceProfileId(), "gm_standard");
          } },
        { "a valid division clears the engine's divisions",
          [] (juce::XmlElement& root)
          {
              auto* division = root.createNewChildElement ("ClockDivisions")->createNewChildElement ("Division");
              division->setAttribute ("instrument", 2);
              division->setAttribute ("division", 5);
          },
          [] (KadroAudioProcessor& p)
          {
              const juce::SpinLock::ScopedLockType lock (p.liveEngine.engineLock);
              // Both the eighths the loop set on D1 and the division in the document are gone
              // afterwards.
              EXPECT_TRUE (p.liveEngine.clockDivisionMap.empty());
              EXPECT_TRUE (p.liveEngine.baselineClockDivisionMap.empty());
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorHarness h;
        auto& p = *h.processor;
        // Each case starts from values that differ from every default: the multi_channel kit,
        // chaos 0.11 and D1 on eighths. The checks can then tell a value that was kept from one
        // that was reset.
        ASSERT_TRUE (p.activateDeviceProfile ("multi_channel", false, false));
        setParameter (p, "chaos", 0.11f);
        {
            // The division maps are guarded by the engine's spin lock.
            const juce::SpinLock::ScopedLockType lock (p.liveEngine.engineLock);
            p.liveEngine.clockDivisionMap[Instrument::D1] = Kadro::ClockDivision::eighth;
            p.liveEngine.baselineClockDivisionMap[Instrument::D1] = Kadro::ClockDivision::eighth;
        }

        const auto root = makeState (twoSectionSong());
        c.build (*root);
        restore (p, *root);
        c.check (p);
    }
}

TEST (ProcessorStateRestore, PendingEditFlagSpellings)
{
    const std::vector<std::pair<const char*, bool>> cases {
        { "1", true }, { "true", true }, { "Yes", true }, { "  t", true }, { "no", false }, { "0", false }, { "", false },
    };

    // One instance is reused for every spelling; each restore must set the flag from its own
    // document.
    ProcessorHarness h;
    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE (text);
        auto root = makeState (twoSectionSong());
        // The attribute is read as text. Leading spaces are skipped, and the true spellings begin
        // 1, t or y in either case.
        root->setAttribute ("patternBufferDirty", text);
        restore (*h.processor, *root);
        EXPECT_EQ (h.processor->patternBufferDirty, expected);
        // These documents hold no baseline element, so a set flag still comes back with no
        // baseline.
        EXPECT_FALSE (h.processor->dirtyProjectBaseline.has_value()); // no baseline saved
    }
}

// The host keeps no Section parameter: a restore sets it from the saved song,
// on the Auto-Advance step when the song advances through its sections and on
// the active section when one repeats, whichever step it stood on before.
TEST (ProcessorStateRestore, SectionParameterComesBackFromThePlaybackMode)
{
    struct Case
    {
        const char* what;
        int sections, active;
        bool advance;
        // For a repeating song this is the active index. For an advancing song it is the last
        // step, whose index equals the section count.
        int step; // of the Section parameter after the restore
    };
    const Case cases[] = {
        { "two sections advancing", 2, 0, true, 2 },
        { "two sections advancing from the second", 2, 1, true, 2 },
        { "one section advancing", 1, 0, true, 1 },
        { "the second of two repeating", 2, 1, false, 1 },
        { "the third of three repeating", 3, 2, false, 2 },
    };

    for (const auto& c : cases)
    {
        std::vector<SongMode::ProjectSection> sections;
        for (int i = 0; i < c.sections; ++i)
            sections.push_back (makeSection ("S" + juce::String (i + 1),
                                             { makePattern ("P" + std::to_string (i + 1), { { Instrument::BD, "x..............." } }) }));
        auto song = KadroTest::makeProject (sections, c.active);
        song.playbackMode = c.advance ? SongMode::advanceSectionsMode : SongMode::loopSectionMode;

        for (const bool autoAdvanceBefore : { false, true })
        {
            SCOPED_TRACE (juce::String (c.what) + (autoAdvanceBefore ? ", Auto-Advance on before" : ", a section before"));
            ProcessorHarness h;
            auto& p = *h.processor;
            p.liveEngine.setSectionedProject (twoSectionSong());
            // Before the restore, the parameter stands on a two-section song, either at 1.0, the
            // top step (Auto-Advance), or at 0.5, a middle section step.
            p.sectionParameter->setValueNotifyingHost (autoAdvanceBefore ? 1.0f : 0.5f);
            ASSERT_EQ (p.isAutoAdvanceParameterSelected(), autoAdvanceBefore);

            restore (p, *makeState (song));
            EXPECT_EQ (p.sectionParameter->getSelectedIndex(), c.step);
            // There is one step per section plus the Auto-Advance step, so a song of three
            // sections gives 4.
            EXPECT_EQ (p.sectionParameter->getNumSteps(), c.sections + 1);
            EXPECT_EQ (p.isAutoAdvanceParameterSelected(), c.advance);
        }
    }

    // The oldest states hold no project: their one section repeats.
    ProcessorHarness h;
    h.processor->sectionParameter->setValueNotifyingHost (1.0f);
    // A bare root with no project gives one repeating section, so the parameter leaves
    // Auto-Advance for step 0.
    restore (*h.processor, juce::XmlElement ("KadroState"));
    EXPECT_EQ (h.processor->sectionParameter->getSelectedIndex(), 0);
    EXPECT_FALSE (h.processor->isAutoAdvanceParameterSelected());
}

// The live pattern comes back with the edit baseline its pending edit gave
// it: the selected slot as the pending edit's baseline project holds it, so
// the steps the grid marks as edited are the ones marked before the save.
TEST (ProcessorStateRestore, APendingEditGivesTheLivePatternItsStepBaseline)
{
    const auto original = makePattern ("Beat", { { Instrument::BD, "x...x...x...x..." } }).build();
    const auto edited = makePattern ("Beat", { { Instrument::BD, "x.......x...x..." }, { Instrument::SN, "..x............." } }).build();
    const auto other = makePattern ("Fill", { { Instrument::CH, "x.x.x.x.x.x.x.x." } }).build();
    const auto baselineSong = KadroTest::makeProject ({ makeSection ("Verse", { original }) });

    struct Case
    {
        const char* what;
        bool dirty;
        int slot;               // the selected slot, holding the edited pattern
        const char* baselineBd; // the kick row the live pattern's baseline holds
        bool snareMarked;       // the added snare counts as an edited step
    };
    // With slot 0 pending, the baseline project's slot 0 (the original kick) becomes the step
    // baseline, so the added snare counts as edited. Slot 1 is missing from the baseline project,
    // so the edited pattern is its own baseline and nothing is marked.
    const Case cases[] = {
        { "an edit pending on a slot the baseline holds", true, 0, "x...x...x...x...", true },
        { "an edit pending on a slot added since", true, 1, "x.......x...x...", false },
        { "no edit pending", false, 0, "x.......x...x...", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorHarness source;
        auto& p = *source.processor;
        // For slot 0 the section holds the edited pattern alone; for slot 1 another pattern comes
        // before it.
        p.liveEngine.setSectionedProject (KadroTest::makeProject ({ makeSection ("Verse", c.slot == 0 ? std::vector<Kadro::PatternData> { edited }
                                                                                                     : std::vector<Kadro::PatternData> { other, edited }) }));
        p.liveEngine.loadPatternData (edited);
        {
            const juce::ScopedLock lock (p.editorStateLock);
            p.selectedSongSlotIndex = c.slot;
            p.patternBufferDirty = c.dirty;
            p.dirtyProjectBaseline = baselineSong;
        }

        ProcessorHarness target;
        restore (*target.processor, saveState (p));
        const auto& engine = target.processor->liveEngine;
        // The live rows are the edited pattern in every case; only the baseline and the edit marks
        // differ.
        EXPECT_EQ (engine.getRow (Instrument::BD), Kadro::PatternData::parseRow ("x.......x...x..."));
        ASSERT_EQ (engine.baselineRows.count (Instrument::BD), 1u);
        EXPECT_EQ (engine.baselineRows.at (Instrument::BD), Kadro::PatternData::parseRow (c.baselineBd));
        const auto snare = engine.userEditedSteps.find (Instrument::SN);
        // Step 2 is the one snare hit of the edited pattern.
        EXPECT_EQ (snare != engine.userEditedSteps.end() && snare->second.count (2) > 0, c.snareMarked);
    }
}

TEST (ProcessorStateRestore, FillComesBackFromItsBase)
{
    ProcessorHarness source;
    auto& p = *source.processor;
    p.liveEngine.loadPatternData (makePattern ("Groove", { { Instrument::BD, "a...x...a...x..." },
                                                            { Instrument::SN, "....a.......a..." },
                                                            { Instrument::CH, "x.x.x.x.x.x.x.x." } }));
    // The base is captured before fill is switched on, so it can be compared after fill is later
    // switched off.
    const auto base = p.liveEngine.getCurrentPatternSnapshot();
    ASSERT_TRUE (p.liveEngine.setFillModeEnabled (true));
    setParameter (p, "fillMode", 1.0f);
    const auto fill = p.liveEngine.getCurrentPatternSnapshot();
    // The fill must differ from its base, or the checks below could not tell the two apart.
    ASSERT_NE (fill.instruments, base.instruments);

    ProcessorHarness target;
    restore (*target.processor, saveState (p));
    auto& restored = target.processor->liveEngine;
    EXPECT_TRUE (restored.fillModeEnabled);
    EXPECT_EQ (restored.getCurrentPatternSnapshot().instruments, fill.instruments);
    // Switching fill off on the restored instance must give back the saved base, so the base was
    // restored and not only the filled pattern.
    ASSERT_TRUE (restored.setFillModeEnabled (false));
    EXPECT_EQ (restored.getCurrentPatternSnapshot().instruments, base.instruments);
}

//==============================================================================
// A chunk that is refused leaves everything as it was, except that row
// previews end and the editor is told to look again.
struct Before
{
    // The values a refused restore must leave unchanged, captured before and after the restore for
    // comparison.
    SongMode::SectionedProject project;
    juce::String kit;
    int octave;
    float chaos;
    juce::String section;
};

Before snapshot (KadroAudioProcessor& p)
{
    return { p.liveEngine.getSectionedProjectSnapshot(), p.liveEngine.getActiveDeviceProfileId(),
             p.liveEngine.octaveOffset.load(), parameterValue (p, "chaos"), p.selectedSectionName };
}

void expectUnchanged (KadroAudioProcessor& p, const Before& before)
{
    const auto after = snapshot (p);
    EXPECT_EQ (after.project, before.project);
    EXPECT_EQ (after.kit, before.kit);
    EXPECT_EQ (after.octave, before.octave);
    EXPECT_FLOAT_EQ (after.chaos, before.chaos);
    EXPECT_EQ (after.section, before.section);
}

TEST (ProcessorStateRestore, AChanceOf52AnywhereRefusesTheWholeState)
{
    const auto badChances = [] (Kadro::PatternData pattern)
    {
        // A copy of the pattern's JSON whose BD row has chance 52 at step 3 and 100 elsewhere.
        auto json = pattern.toJson (true);
        juce::Array<juce::var> chances;
        for (int i = 0; i < 16; ++i)
            chances.add (i == 3 ? 52 : 100);
        auto* probabilities = new juce::DynamicObject();
        probabilities->setProperty ("BD", chances);
        json.getDynamicObject()->setProperty ("probabilities", juce::var (probabilities));
        return json;
    };

    const auto pattern = makePattern ("Bad", { { Instrument::BD, "x...x...x...x..." } }).build();

    const std::vector<std::pair<const char*, std::function<void (juce::XmlElement&)>>> cases {
        { "in the project",
          [&] (juce::XmlElement& root)
          {
              auto project = juce::JSON::parse (twoSectionSong().toJsonString (true));
              project["sections"][0]["sequence"].getArray()->set (1, badChances (pattern));
              root.getChildElement (0)->setAttribute ("jsonPayload", Kadro::JsonText::toMultiLine (project));
          } },
        { "in the live pattern",
          [&] (juce::XmlElement& root)
          { root.createNewChildElement ("LivePattern")->setAttribute ("jsonPayload", Kadro::JsonText::toMultiLine (badChances (pattern))); } },
        { "in the baseline, deep inside an element the reader does not know",
          [&] (juce::XmlElement& root)
          {
              // The bad pattern is wrapped in two arrays inside an element the reader does not
              // know, so refusal must come from checking every payload, not only known ones.
              juce::Array<juce::var> nested { juce::var (juce::Array<juce::var> { badChances (pattern) }) };
              root.createNewChildElement ("Extra")->createNewChildElement ("Deeper")->setAttribute (
                  "jsonPayload", Kadro::JsonText::toMultiLine (nested));
          } },
    };

    for (const auto& [name, build] : cases)
    {
        SCOPED_TRACE (name);
        ProcessorHarness h;
        auto& p = *h.processor;
        // Each value set here differs from what the document would set (octave -1, gm_standard,
        // chaos 0.9), so a partial apply would show.
        ASSERT_TRUE (p.activateDeviceProfile ("multi_channel", false, false));
        p.liveEngine.octaveOffset.store (3);
        setParameter (p, "chaos", 0.4f);
        // Starts a preview on row 2, which the checks read as D1, so the test can see that a
        // refused restore ends it.
        p.setRowPreviewNote (2, 50, 3);
        const auto before = snapshot (p);

        auto root = makeState (twoSectionSong());
        root->setAttribute ("octaveOffset", -1);
        root->setAttribute ("deviceProfileId", "gm_standard");
        auto* tree = root->createNewChildElement ("KadroAPVTS");
        auto* chaos = tree->createNewChildElement ("PARAM");
        chaos->setAttribute ("id", "chaos");
        chaos->setAttribute ("value", "0.9");
        build (*root);

        restore (p, *root);
        expectUnchanged (p, before);
        // The generation still advances on a refused chunk, here from 0 to 1.
        EXPECT_EQ (p.projectLoadGeneration.load(), 1u);
        EXPECT_EQ (p.liveEngine.getRowPreviewNote (Instrument::D1), 0);
        EXPECT_EQ (p.playbackEngine.getRowPreviewNote (Instrument::D1), 0);
    }
}

TEST (ProcessorStateRestore, DataThatIsNoStateChunkIsRefused)
{
    const auto wrapped = [] (const juce::String& text) { return wrap (text); };
    // Its length field is zeroed after wrapping.
    auto lengthZero = wrap ("<KadroState/>");
    std::memset (static_cast<char*> (lengthZero.getData()) + 4, 0, 4);
    auto negativeLength = wrap ("<KadroState/>");
    // Setting all four length bytes to 0xFF makes the field read as -1 when taken as a signed int.
    std::memset (static_cast<char*> (negativeLength.getData()) + 4, 0xFF, 4);
    auto wrongMagic = wrap ("<KadroState/>");
    // Only the last byte of the tag is changed.
    static_cast<char*> (wrongMagic.getData())[3] = '?';

    std::string deep;
    // A hundred thousand unclosed elements, to test nesting the reader must refuse.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";

    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock ("VC2!\x05\0\0\0", 8) },
        { "wrong magic", wrongMagic },
        { "length 0", lengthZero },
        { "negative length", negativeLength },
        { "not XML", wrapped ("this is not xml") },
        { "other root", wrapped ("<OtherState octaveOffset=\"3\"><SectionedProject jsonPayload=\"{}\"/></OtherState>") },
        { "truncated text", wrapped ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KadroState octaveOffset=\"1\"><Sectioned") },
        { "nested a hundred thousand deep", wrapped ("<KadroState>" + juce::String (deep)) },
        { "entity declarations",
          wrapped ("<!DOCTYPE KadroState [<!ENTITY a \"&a;&a;\">]><KadroState selectedSection=\"&a;\" octaveOffset=\"2\"/>") },
        { "hex escape at the very end", wrapped ("<KadroState octaveOffset=\"2\" selectedSection=\"&#x") },
        { "processing instruction before text in an element",
          wrapped ("<?xml version=\"1.0\"?> <KadroState octaveOffset=\"2\"><a><?pi?>text</a></KadroState>") },
    };

    ProcessorHarness h;
    auto& p = *h.processor;
    p.liveEngine.octaveOffset.store (-3);
    const auto before = snapshot (p);

    juce::uint64 generation = 0;
    for (const auto& [name, block] : cases)
    {
        SCOPED_TRACE (name);
        restore (p, block);
        expectUnchanged (p, before);
        // Every refused chunk still moves the generation on by one, the empty block included.
        EXPECT_EQ (p.projectLoadGeneration.load(), ++generation);
    }

    // Bytes that are no UTF-8, and references to no character, arrive as
    // replacement characters; references to characters are read, a pair of
    // surrogate halves as the one character it encodes.
    const char malformed[] = "<KadroState octaveOffset=\"1\" selectedSection=\"A\xC0\x80\xED\xA0\x80&#233;&#x1F600;"
                             "&#268435456;&#xD800;&#1a;&#0;&#55357;&#56832;&#x\"/>";
    restore (p, wrap (std::string (malformed)));
    // octaveOffset is read as 1, so this document is accepted despite its malformed name.
    EXPECT_EQ (p.liveEngine.octaveOffset.load(), 1);
    const juce::String replacement = juce::String::fromUTF8 ("\xEF\xBF\xBD");
    // The expected name follows the input in order: runs of replacement characters between the
    // pieces that decode, ending with one replacement for the reference cut off at the end.
    EXPECT_EQ (p.selectedSectionName, "A" + replacement.repeatedString (replacement, 5) + juce::String::fromUTF8 ("\xC3\xA9\xF0\x9F\x98\x80")
                                          + replacement.repeatedString (replacement, 4) + juce::String::fromUTF8 ("\xF0\x9F\x98\x80")
                                          + replacement);

    // A text cut short of its stated length reads only what is there.
    auto shortened = wrap ("<KadroState octaveOffset=\"2\"/>");
    // Dropping the last byte removes only the trailing zero; the text is still whole, so
    // octaveOffset 2 is read.
    shortened.setSize (shortened.getSize() - 1);
    restore (p, shortened);
    EXPECT_EQ (p.liveEngine.octaveOffset.load(), 2);
}
} // namespace

namespace
{
// The host saves and restores on a thread of its own while the audio thread
// plays and the editor writes its members (under editorStateLock). Run under
// ThreadSanitizer this shows the three meet only through locks and atomics.
TEST (ProcessorStateThreads, SaveAndRestoreRunBesideAudioAndEditor)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    // The rich state gives every save and restore the optional parts to write and read.
    buildRichState (p);
    const auto rich = saveState (p);

    // Both worker threads poll this flag, so they stop before the final check.
    std::atomic<bool> stop { false };

    std::thread audio ([&h, &stop]
    {
        std::vector<KadroTest::OutputEvent> out;
        while (! stop.load())
        {
            // The events are thrown away; only the calls into the processor matter here.
            out.clear();
            h.runOne (256, out);
        }
    });

    std::thread editor ([&p, &stop]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            // Every write to the editor's members happens under the same lock the processor uses,
            // as a real editor would.
            const juce::ScopedLock lock (p.editorStateLock);
            p.selectedSectionName = "Edited " + juce::String (i);
            p.selectedSongSlotIndex = i % 3;
            p.patternBufferDirty = (i % 2) == 0;
            if (p.patternBufferDirty)
                p.dirtyProjectBaseline = twoSectionSong();
            else
                p.dirtyProjectBaseline.reset();
            // The editor also swaps the saved project reference, so save and restore must read it
            // under the lock too.
            p.savedProjectReference = KadroAudioProcessor::SavedProjectReference {
                Kadro::ProjectCleanPoint::ofText ("Edited " + juce::String (i)), {}, {}, {}, {}
            };
        }
    });

    // Twenty restore and save rounds on the test thread, meeting the other two threads.
    for (int i = 0; i < 20; ++i)
    {
        restore (p, rich);
        const auto written = saveState (p);
        // Only the size is checked, since the editor thread may change members between the restore
        // and the save.
        EXPECT_GT (written.getSize(), 9u);
    }

    stop.store (true);
    audio.join();
    editor.join();

    // With both threads stopped, one more round must reproduce the first bytes exactly.
    restore (p, rich);
    EXPECT_EQ (saveState (p), rich);
}
} // namespace
