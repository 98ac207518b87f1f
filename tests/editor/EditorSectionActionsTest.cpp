// The section strip's actions on a real editor, raised through the strip's own
// callbacks and menu handler: the project afterwards, the selection, the status
// line and the undo history; queueing a section while the host plays, down to
// the processor's blocks.

#include "editor/EditorActionSupport.h"
#include "editor/detail/PatternPicker.h"

#include <optional>

namespace
{
using namespace KadroTest;
using Names = std::vector<juce::String>;

SongMode::SectionedProject threeSections (int active = 0)
{
    auto a = makeSection ("Verse", { named ("Kick A"), named ("Kick B") });
    a.humanize = 0.25f;
    a.speed = 3;
    return makeProject ({ a, makeSection ("Chorus", { named ("Kick C") }), makeSection ("Bridge", { named ("Kick D") }) }, active);
}

class SectionActions : public EditorActionFixture
{
protected:
    SectionStripComponent& strip() { return EditorTestAccess::sectionStrip (ed()); }

    // Chooses an entry of a chip's menu as the strip's menu does.
    void chooseFromMenu (int sectionIndex, int itemId)
    {
        strip().makeSectionMenuHandler (sectionIndex) (itemId);
        pump (20);
    }
};

TEST_F (SectionActions, EachActionChangesTheProjectAndTheHistoryAsItShould)
{
    struct Case
    {
        const char* what;
        SongMode::SectionedProject start;
        std::function<void()> act;
        Names names;
        int active;
        UndoEffect undo;
        juce::String browserTitle = {};
        juce::String status = {};
    };

    using S = SectionStripComponent;
    const Case cases[] = {
        { "repeat count 3 for the second section", threeSections(),
          [this] { chooseFromMenu (1, S::repeatBaseId + 3); },
          { "Verse", "Chorus", "Bridge" }, 0, UndoEffect::oneStep },
        { "select the third section", threeSections(),
          [this] { strip().onSectionSelected (2); },
          { "Verse", "Chorus", "Bridge" }, 2, UndoEffect::emptied },
        { "click on the active chip", threeSections(),
          [this] { strip().onSectionSelected (0); },
          { "Verse", "Chorus", "Bridge" }, 0, UndoEffect::noStep },
        { "move the first section to the end", threeSections(),
          [this] { strip().onSectionMoved (0, 3); },
          { "Chorus", "Bridge", "Verse" }, 2, UndoEffect::noStep },
        { "move a section in front of the active one", threeSections (1),
          [this] { strip().onSectionMoved (2, 0); },
          { "Bridge", "Verse", "Chorus" }, 2, UndoEffect::noStep },
        { "a drag that ends where it began", threeSections(),
          [this] { strip().onSectionMoved (0, 1); },
          { "Verse", "Chorus", "Bridge" }, 0, UndoEffect::noStep },
        { "add a section", threeSections(),
          [this] { strip().onAddSection(); },
          { "Verse", "Chorus", "Bridge", "Section 4" }, 3, UndoEffect::oneStep, "Choose One Pattern" },
        { "rename the second section", threeSections(),
          [this]
          {
              chooseFromMenu (1, S::renameId);
              EXPECT_EQ (EditorTestAccess::namePrompt (ed()).nameEditor.getText(), "Chorus");
              user->type ("  Hook  ");
              user->press (juce::KeyPress (juce::KeyPress::returnKey));
          },
          { "Verse", "Hook", "Bridge" }, 0, UndoEffect::noStep },
        { "duplicate the second section", threeSections(),
          [this] { chooseFromMenu (1, S::duplicateId); },
          { "Verse", "Chorus", "Chorus", "Bridge" }, 2, UndoEffect::emptied },
        { "clear / choose one pattern for the third section", threeSections(),
          [this] { chooseFromMenu (2, S::clearId); },
          { "Verse", "Chorus", "Bridge" }, 0, UndoEffect::noStep, "Choose One Pattern" },
        { "delete the second section, confirmed", threeSections (2),
          [this]
          {
              chooseFromMenu (1, S::deleteId);
              auto& box = EditorTestAccess::confirmation (ed());
              EXPECT_EQ (box.title, "Delete Section");
              EXPECT_EQ (box.messageLabel.getText(), "Delete \"Chorus\" and its patterns?");
              EXPECT_EQ (box.primaryButton.getButtonText(), "Delete Section");
              user->click (box.primaryButton, { 20, 10 });
          },
          { "Verse", "Bridge" }, 1, UndoEffect::oneStep },
        { "delete the last section, confirmed", threeSections(),
          [this]
          {
              chooseFromMenu (2, S::deleteId);
              user->press (juce::KeyPress (juce::KeyPress::returnKey));
          },
          { "Verse", "Chorus" }, 1, UndoEffect::oneStep },
        { "delete, then Cancel", threeSections(),
          [this]
          {
              chooseFromMenu (1, S::deleteId);
              user->click (EditorTestAccess::confirmation (ed()).cancelButton, { 20, 10 });
          },
          { "Verse", "Chorus", "Bridge" }, 0, UndoEffect::noStep },
        { "delete the only section", makeProject ({ makeSection ("Solo", { named ("Kick A") }) }),
          [this] { strip().onDeleteSection (0); },
          { "Solo" }, 0, UndoEffect::noStep, {}, "Status: Cannot delete the last section" },
        { "a stale index", threeSections(),
          [this] { chooseFromMenu (7, S::duplicateId); strip().onDeleteSection (-1); },
          { "Verse", "Chorus", "Bridge" }, 0, UndoEffect::noStep },
    };

    for (const auto& c : cases)
    {
        openOn (c.start);
        c.act();
        pump (30);

        EXPECT_EQ (sectionNames(), c.names) << c.what;
        EXPECT_EQ (project().activeSectionIndex, c.active) << c.what;
        EXPECT_EQ (selectedSectionName(), c.names[(size_t) c.active]) << c.what;
        EXPECT_EQ (strip().project.activeSectionIndex, c.active) << c.what << ": the strip follows";
        EXPECT_EQ (strip().project.sections.size(), c.names.size()) << c.what;
        EXPECT_EQ (openBrowserTitle(), c.browserTitle) << c.what;
        EXPECT_FALSE (EditorTestAccess::confirmation (ed()).isVisible()) << c.what;
        EXPECT_FALSE (EditorTestAccess::namePrompt (ed()).isVisible()) << c.what;
        EXPECT_EQ (EditorTestAccess::statusMessagePending (ed()), c.status.isNotEmpty()) << c.what;
        if (c.status.isNotEmpty())
        {
            EXPECT_EQ (statusText(), c.status) << c.what;
            EXPECT_EQ (statusColour(), KadroUi::accentWarning) << c.what;
        }

        EditorTestAccess::patternBrowser (ed()).setVisible (false);
        expectUndo (c.undo, c.what);
    }
}

TEST_F (SectionActions, DetailsOfTheChangedSections)
{
    // Repeat count 3 on a two-pattern, one-pass section: 24 beats (6 bars).
    openOn (threeSections());
    chooseFromMenu (0, SectionStripComponent::repeatBaseId + 3);
    EXPECT_EQ (project().sections[0].repeatCount, 3);
    EXPECT_EQ (SectionStripComponent::getSectionLengthBars (project().sections[0]), 6);

    // A new section copies the active one's controls, has one "Init"
    // pattern and one pass, and is what the browser's choice will fill.
    auto start = threeSections();
    std::swap (start.sections[0], start.sections[1]);
    openOn (start);
    strip().onSectionSelected (1); // its controls go to the parameters
    strip().onAddSection();
    pump (20);
    const auto added = project().sections[3];
    EXPECT_EQ (added.speed, 3);
    EXPECT_FLOAT_EQ (added.humanize, 0.25f);
    EXPECT_EQ (added.repeatCount, 1);
    ASSERT_EQ (added.sequence.size(), 1u);
    EXPECT_EQ (added.sequence[0].name, "Init");
    EXPECT_EQ (added.sequence[0].section, "Basic Patterns");
    EXPECT_EQ (EditorTestAccess::sectionChoiceIndex (ed()), 3);
    EXPECT_TRUE (EditorTestAccess::hasAddedSectionSnapshot (ed()));
    EXPECT_EQ (selectedSlot(), 0);
    EXPECT_EQ (EditorTestAccess::songRow (ed()).chain.size(), 1u);

    // After a delete a new section is again "Section 4": names repeat.
    EditorTestAccess::patternBrowser (ed()).setVisible (false);
    strip().onDeleteSection (1);
    pump (20);
    EditorTestAccess::confirmation (ed()).primaryButton.triggerClick();
    pump (30);
    strip().onAddSection();
    pump (20);
    EXPECT_EQ (sectionNames(), (Names { "Chorus", "Bridge", "Section 4", "Section 4" }));

    // A duplicate is exact, chain and controls included; the song row shows
    // its first slot.
    openOn (threeSections());
    chooseFromMenu (0, SectionStripComponent::duplicateId);
    EXPECT_TRUE (project().sections[1] == project().sections[0]);
    EXPECT_EQ (EditorTestAccess::songRow (ed()).chain.size(), 2u);
    EXPECT_EQ (selectedSlot(), 0);

    // Choosing one pattern for a section remembers the section and no added
    // section.
    openOn (threeSections());
    strip().onAddSection();
    pump (20);
    EditorTestAccess::patternBrowser (ed()).setVisible (false);
    chooseFromMenu (1, SectionStripComponent::clearId);
    EXPECT_EQ (EditorTestAccess::sectionChoiceIndex (ed()), 1);
    EXPECT_FALSE (EditorTestAccess::hasAddedSectionSnapshot (ed()));
}

TEST_F (SectionActions, ReplacingASectionWithOnePatternIsOneStep)
{
    openOn (threeSections());
    EXPECT_TRUE (ed().replaceSectionWithSinglePatternAndSelect (2, named ("Chosen", "x.x.x.x."), 7));
    pump (20);

    EXPECT_EQ (chainNames (2), (Names { "Chosen" }));
    EXPECT_EQ (project().activeSectionIndex, 2);
    EXPECT_EQ (selectedSlot(), 0);
    {
        const juce::ScopedLock lock (processor.editorStateLock);
        EXPECT_EQ (processor.selectedPatternIndex, 7);
    }
    EXPECT_EQ (processor.liveEngine.getCurrentPatternSnapshot().name, "Chosen");
    expectUndo (UndoEffect::oneStep, "replace a section");

    EXPECT_FALSE (ed().replaceSectionWithSinglePatternAndSelect (9, named ("Chosen"), 7));
}

TEST_F (SectionActions, RenamingKeepsThePendingEditAndTrims)
{
    openOn (threeSections());
    ASSERT_TRUE (bufferDirty());

    // Rename the active section: the processor's selected name follows.
    chooseFromMenu (0, SectionStripComponent::renameId);
    user->type ("  Intro ");
    user->press (juce::KeyPress (juce::KeyPress::returnKey));
    pump (30);
    EXPECT_EQ (project().sections[0].name, "Intro");
    EXPECT_EQ (selectedSectionName(), "Intro");
    EXPECT_TRUE (bufferDirty());
    EXPECT_TRUE (writeEnabled());

    // A section with a blank name offers "Section" and its number.
    auto blank = threeSections();
    blank.sections[1].name = "   ";
    openOn (blank);
    chooseFromMenu (1, SectionStripComponent::renameId);
    EXPECT_EQ (EditorTestAccess::namePrompt (ed()).nameEditor.getText(), "Section 2");
}

//==============================================================================
// Queueing while the host plays: the chosen section is shown at once, and the
// processor moves to it at the end of the playing section.
class SectionQueue : public SectionActions
{
protected:
    // 120 bpm at 48 kHz: one beat is 24000 samples; each section below is
    // one one-pass pattern, four beats.
    static constexpr int blockSize = 480;
    static constexpr int64_t sectionLength = 4 * 24000;

    SongMode::SectionedProject twoSections()
    {
        return makeProject ({ makeSection ("Verse", { named ("Kick A", "x...............") }),
                              makeSection ("Chorus", { makeRowPattern() }) });
    }

    static Kadro::PatternData makeRowPattern()
    {
        return makePattern ("Snare B", { { Kadro::Instrument::SN, "x...x...x...x..." } });
    }

    void playQueuedSection (bool blockInBetween);

    void setAutoAdvance (bool on)
    {
        if (EditorTestAccess::autoAdvanceButton (ed()).getToggleState() != on)
        {
            user->click (EditorTestAccess::autoAdvanceButton (ed()), { 10, 10 });
            pump (20);
        }
        ASSERT_EQ (processor.isAutoAdvanceParameterSelected(), on);
    }
};

// Whether an audio block runs after the request and before the editor points
// the Section parameter at the new section, or only after both, the queued
// section takes over at the end of the playing one.
void SectionQueue::playQueuedSection (bool blockInBetween)
{
    const auto what = juce::String (blockInBetween ? "a block between request and push" : "no block in between");
    harness.playing = true;
    harness.locate (0);
    openOn (twoSections());

    // Playing section 0 for a while.
    std::vector<OutputEvent> events;
    for (int i = 0; i < 20; ++i)
        harness.runOne (blockSize, events);
    ASSERT_EQ (processor.playingSectionIndex.load(), 0) << what;

    // A block runs when the editor starts its parameter gesture, which
    // comes after the request is written.
    struct GestureHook : juce::AudioProcessorParameter::Listener
    {
        std::function<void()> onGestureStart;
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override
        {
            if (starting && onGestureStart != nullptr)
                onGestureStart();
        }
    } hook;
    std::vector<OutputEvent> between;
    int blocksBetween = 0;
    if (blockInBetween)
        hook.onGestureStart = [&]
        {
            harness.runOne (blockSize, between);
            ++blocksBetween;
        };
    processor.sectionParameter->addListener (&hook);

    strip().onSectionSelected (1);
    pump (10);
    processor.sectionParameter->removeListener (&hook);

    EXPECT_EQ (statusText(), "Status: Queued: Chorus after the current section") << what;
    EXPECT_EQ (statusColour(), KadroUi::accentMain) << what;
    EXPECT_EQ (project().activeSectionIndex, 1) << what << ": the view shows the chosen section";
    EXPECT_EQ (processor.liveEngine.getCurrentPatternSnapshot().name, "Snare B") << what;
    EXPECT_EQ (blocksBetween, blockInBetween ? 1 : 0) << what;

    // Blocks up to the boundary keep playing section 0 (kick only); from
    // the boundary on section 1 plays (snare only).
    events.insert (events.end(), between.begin(), between.end());
    const auto boundarySample = harness.clock + (sectionLength - harness.transportFrame);
    while (harness.transportFrame < sectionLength + 4 * 24000)
    {
        harness.runOne (blockSize, events);
        const int playing = processor.playingSectionIndex.load();
        if (harness.transportFrame <= sectionLength)
            ASSERT_EQ (playing, 0) << what << " at frame " << harness.transportFrame;
        else
            ASSERT_EQ (playing, 1) << what << " at frame " << harness.transportFrame;
    }

    int kicksAfter = 0, snaresBefore = 0, snaresAfter = 0;
    for (const auto& e : events)
        if (e.isNoteOn())
        {
            const bool after = e.sample >= boundarySample;
            kicksAfter += after && e.data1 == 36 ? 1 : 0;
            snaresBefore += ! after && e.data1 == 38 ? 1 : 0;
            snaresAfter += after && e.data1 == 38 ? 1 : 0;
        }
    EXPECT_EQ (kicksAfter, 0) << what;
    EXPECT_EQ (snaresBefore, 0) << what;
    EXPECT_EQ (snaresAfter, 4) << what;

}

TEST_F (SectionQueue, AQueuedSectionPlaysFromTheNextBoundary)
{
    playQueuedSection (false);
}

// A block runs between the queue request and the editor's Section parameter
// push: the queued section still plays from the next boundary.
TEST_F (SectionQueue, AQueuedSectionPlaysFromTheNextBoundaryWithABlockBetweenRequestAndPush)
{
    playQueuedSection (true);
}

TEST_F (SectionQueue, WithAutoAdvanceTheDawLeadsAndNothingIsQueued)
{
    harness.playing = true;
    openOn (twoSections());
    setAutoAdvance (true);
    std::vector<OutputEvent> events;
    harness.runOne (blockSize, events);

    strip().onSectionSelected (1);
    pump (10);
    EXPECT_EQ (statusText(), "Status: Editing Section: Chorus; playback follows the DAW");
    EXPECT_EQ (statusColour(), KadroUi::accentMain);
    EXPECT_EQ (processor.queuedSectionRequest.load(), -1);
    EXPECT_EQ (project().activeSectionIndex, 1);

    // With the host stopped nothing is shown, but the request is written.
    closeEditor();
    harness.playing = false;
    harness.runOne (blockSize, events);
    openOn (twoSections());
    setAutoAdvance (false);
    strip().onSectionSelected (1);
    pump (10);
    EXPECT_FALSE (statusText().contains ("Queued"));
    EXPECT_EQ (processor.queuedSectionRequest.load(), 1);
}
} // namespace
