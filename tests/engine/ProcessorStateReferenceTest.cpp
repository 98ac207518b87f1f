// The reference to the project file last saved or loaded, as the plug-in
// state carries it: written after everything older versions write, read back
// only as far as the state can vouch for it, and kept through the restores an
// assistant's undo or a failed apply runs.

#include "engine/ProcessorHarness.h"
#include "engine/StateTestSupport.h"
#include "model/ProjectFile.h"
#include "support/TestBuilders.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Kadro::Instrument;
using KadroTest::ProcessorHarness;
using KadroTest::childNames;
using KadroTest::restore;
using KadroTest::saveState;
using KadroTest::makePattern;
using KadroTest::makeSection;

std::unique_ptr<juce::XmlElement> stateXml (KadroAudioProcessor& p)
{
    const auto block = saveState (p);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

SongMode::SectionedProject twoSectionSong()
{
    return KadroTest::makeProject ({ makeSection ("Verse", { makePattern ("V1", { { Instrument::BD, "x...x...x...x..." } }),
                                                             makePattern ("V2", { { Instrument::SN, "....x.......x..." } }) }),
                                     makeSection ("Chorus", { makePattern ("C1", { { Instrument::BD, "a.a.a.a.a.a.a.a." } }) }) });
}

using Kadro::ProjectCleanPoint;
using Reference = KadroAudioProcessor::SavedProjectReference;

std::optional<Reference> referenceOf (KadroAudioProcessor& p)
{
    const juce::ScopedLock lock (p.editorStateLock);
    return p.savedProjectReference;
}

void setReference (KadroAudioProcessor& p, std::optional<Reference> reference)
{
    const juce::ScopedLock lock (p.editorStateLock);
    p.savedProjectReference = std::move (reference);
}

juce::String hashLike (char digit) { return juce::String::repeatedString (juce::String::charToString (digit), 64); }

// A saved project "Song" whose clean point is the two-section song.
Reference songReference()
{
    return { ProjectCleanPoint::ofText (ProjectCleanPoint::comparisonTextOf (twoSectionSong())),
             Kadro::ProjectFile::getProjectDirectory().getChildFile ("Song.json"), hashLike ('a'), "Song", "About it" };
}

// The reference to the project file last saved or loaded travels with the
// state, after everything older versions write (which they skip), and comes
// back as it was: the file, its hash, name and description, and the clean
// point, which tells the saved song from a changed one.
TEST (ProcessorStateReference, TravelsWithTheState)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    p.liveEngine.setSectionedProject (twoSectionSong());
    setReference (p, songReference());
    const auto state = saveState (p);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    const auto children = childNames (*xml);
    ASSERT_FALSE (children.empty());
    EXPECT_EQ (children.back(), "SavedProject");
    EXPECT_EQ (std::vector<juce::String> (children.begin(), children.end() - 1),
               (std::vector<juce::String> { "KadroAPVTS", "LivePattern", "NoteLayers", "MidiChannels", "ClockDivisions",
                                            "SectionedProject", "SongChain" }));

    // A new instance of the same user (the harness's HOME): its projects
    // folder is the one the reference names.
    KadroAudioProcessor other;
    setReference (other, std::nullopt);
    restore (other, state);
    const auto restored = referenceOf (other);
    ASSERT_TRUE (restored.has_value());
    EXPECT_EQ (restored->file, songReference().file);
    EXPECT_EQ (restored->fileHash, hashLike ('a'));
    EXPECT_EQ (restored->name, "Song");
    EXPECT_EQ (restored->description, "About it");
    EXPECT_TRUE (restored->clean.matches (ProjectCleanPoint::comparisonTextOf (twoSectionSong())));

    auto changed = twoSectionSong();
    changed.sections[1].repeatCount = 2;
    EXPECT_FALSE (restored->clean.matches (ProjectCleanPoint::comparisonTextOf (changed)));

    EXPECT_EQ (saveState (other), state) << "written again as it was read";
}

// What a state cannot vouch for is not taken. Without a reference (older
// versions, or a song never saved as a project) the song counts as never
// saved: it is clean only as a new instance starts. A project file counts
// only inside the projects folder with a well-formed hash of its bytes, so
// that no state can make a later save write anywhere else.
TEST (ProcessorStateReference, WhatAStateCannotVouchForIsNotTaken)
{
    // Every instance below shares the source's HOME, so its projects folder.
    ProcessorHarness source;
    const auto folder = Kadro::ProjectFile::getProjectDirectory();
    struct Case
    {
        const char* what;
        std::function<void (juce::XmlElement& state, juce::XmlElement& reference)> change;
        bool keepsFile, keepsCleanPoint;
    };
    const Case cases[] = {
        { "as saved", [] (juce::XmlElement&, juce::XmlElement&) {}, true, true },
        { "no reference", [] (juce::XmlElement& state, juce::XmlElement& e) { state.removeChildElement (&e, true); }, false, false },
        { "a file outside the projects folder", [] (juce::XmlElement&, juce::XmlElement& e) { e.setAttribute ("file", "/tmp/Song.json"); }, false, true },
        { "a file in a folder below it", [folder] (juce::XmlElement&, juce::XmlElement& e) { e.setAttribute ("file", folder.getChildFile ("sub/Song.json").getFullPathName()); }, false, true },
        { "a path that climbs out", [folder] (juce::XmlElement&, juce::XmlElement& e) { e.setAttribute ("file", folder.getFullPathName() + "/../Song.json"); }, false, true },
        { "a relative path", [] (juce::XmlElement&, juce::XmlElement& e) { e.setAttribute ("file", "Song.json"); }, false, true },
        { "no project file ending", [folder] (juce::XmlElement&, juce::XmlElement& e) { e.setAttribute ("file", folder.getChildFile ("Song.txt").getFullPathName()); }, false, true },
        { "a file hash that is no hash", [] (juce::XmlElement&, juce::XmlElement& e) { e.setAttribute ("fileHash", "abc"); }, false, true },
        { "no file hash", [] (juce::XmlElement&, juce::XmlElement& e) { e.removeAttribute ("fileHash"); }, false, true },
        { "a clean hash that is no hash", [] (juce::XmlElement&, juce::XmlElement& e) { e.setAttribute ("projectHash", hashLike ('G')); }, false, false },
    };

    source.processor->liveEngine.setSectionedProject (twoSectionSong());
    setReference (*source.processor, songReference());
    const auto saved = stateXml (*source.processor);
    ASSERT_NE (saved, nullptr);

    const auto songText = ProjectCleanPoint::comparisonTextOf (twoSectionSong());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::XmlElement state (*saved);
        auto* element = state.getChildByName ("SavedProject");
        ASSERT_NE (element, nullptr);
        c.change (state, *element);

        // Restored into an instance that has a saved project of its own.
        KadroAudioProcessor p;
        Reference previous { ProjectCleanPoint::ofText ("{}"), folder.getChildFile ("Previous.json"), hashLike ('b'), "Previous", {} };
        setReference (p, previous);
        restore (p, state);

        const auto restored = referenceOf (p);
        ASSERT_TRUE (restored.has_value());
        EXPECT_EQ (restored->file, c.keepsFile ? songReference().file : juce::File());
        EXPECT_EQ (restored->fileHash, c.keepsFile ? hashLike ('a') : juce::String());
        EXPECT_EQ (restored->name, c.keepsFile ? "Song" : "");
        EXPECT_EQ (restored->clean.matches (songText), c.keepsCleanPoint);
        EXPECT_EQ (restored->clean.matches (p.emptyProjectText), ! c.keepsCleanPoint) << "the song a new instance starts with";
    }
}

// An assistant's undo or a failed apply's rollback puts a song back, not a
// saved project: the reference stays the one saved or loaded last.
TEST (ProcessorStateReference, AnAssistantsUndoKeepsTheSavedProject)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    const auto captured = p.captureProjectState();
    setReference (p, songReference());

    ASSERT_TRUE (p.restoreProjectState (captured).wasOk());
    const auto kept = referenceOf (p);
    ASSERT_TRUE (kept.has_value());
    EXPECT_EQ (kept->file, songReference().file);
    EXPECT_EQ (kept->name, "Song");
}
} // namespace
