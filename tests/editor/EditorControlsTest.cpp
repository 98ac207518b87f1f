// The control panel bound to the host parameters: knob texts and colours,
// staging into the active section, Auto-Advance, mutes, the export toggle
// and the fill, with host automation reflected within one tick.

#include "editor/EditorTestSupport.h"
#include "editor/detail/ControlText.h"
#include "ui/KadroUi.h"

namespace
{
using namespace KadroTest;
using Kadro::Instrument;

// Every test starts with three sections, the editor open and section 0 active. The Verse carries
// humanize 0.5 and drift 0.53, the Chorus carries speed 4 and chaos 0.9, and the Bridge keeps the
// defaults, so a test can tell which section's values the knobs show.
class EditorControls : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // If the base fixture skipped the test, no project is loaded and no editor is opened.
        if (IsSkipped())
            return;

        auto verse = makeSection ("Verse", { makePattern ("V", { { Instrument::BD, "x..." } }) });
        verse.humanize = 0.5f;
        verse.drift = 0.53f;
        auto chorus = makeSection ("Chorus", { makePattern ("C", { { Instrument::SN, "x..." } }) });
        chorus.speed = 4;
        chorus.chaos = 0.9f;
        auto bridge = makeSection ("Bridge", { makePattern ("B", { { Instrument::CH, "x..." } }) });
        // The project is loaded before the editor opens, so the editor binds to these three
        // sections from the start.
        loadProject (makeProject ({ verse, chorus, bridge }));

        // The parameters hold the first section's controls, as playback does.
        setParameter ("humanize", 0.5f);
        setParameter ("drift", 0.53f);
        // The editor opens after the parameters are set, so the knob texts it shows first come
        // from these values.
        openEditor();
    }

    // Takes a plain value and converts it through the parameter's own range before notifying the
    // host. For example, speed step 4 goes in as 4, not as its normalised position.
    void setParameter (const char* id, float value)
    {
        auto* parameter = processor.parameterState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Reads the raw, unnormalised value, so speed reads back as a step such as 4.0 and chaos as
    // 0..1.
    float parameter (const char* id) { return processor.parameterState.getRawParameterValue (id)->load(); }
    // The text of the knob's value label, not the parameter's own text.
    juce::String valueText (const char* id) { return EditorTestAccess::knobValue (ed(), id).getText(); }
};

TEST_F (EditorControls, KnobTextsAndColoursFollowTheParameters)
{
    EXPECT_EQ (valueText ("humanize"), "Human") << "opening with humanize 0.5";
    EXPECT_EQ (valueText ("drift"), "53%") << "the percent the project file stores";
    EXPECT_EQ (valueText ("speed"), "1/16");
    EXPECT_EQ (valueText ("chaos"), "0%");
    // At chaos 0 the label text takes the lavender end of the chaos ramp.
    EXPECT_EQ (EditorTestAccess::knobValue (ed(), "chaos").findColour (juce::Label::textColourId), KadroUi::accentLavender);

    const char* speeds[] = { "1/8", "1/8T", "1/16", "1/16T", "1/32" };
    for (int step = 0; step < 5; ++step)
    {
        // There is no pump or tick between the write and the check: a parameter change made on the
        // message thread updates the label at once.
        setParameter ("speed", (float) step);
        EXPECT_EQ (valueText ("speed"), speeds[step]);
    }

    setParameter ("chaos", 1.0f);
    EXPECT_EQ (valueText ("chaos"), "100%");
    // At full chaos the slider's fill colour reaches the danger end of the ramp. The earlier check
    // looked at the label's text colour instead.
    EXPECT_EQ (EditorTestAccess::knob (ed(), "chaos").findColour (juce::Slider::rotarySliderFillColourId), KadroUi::accentDanger);
    setParameter ("humanize", 0.9f);
    EXPECT_EQ (valueText ("humanize"), "Drunk");
}

TEST_F (EditorControls, AKnobDragIsStagedIntoTheSectionAndUndoable)
{
    auto& knob = EditorTestAccess::knob (ed(), "chaos");
    // Drags 40 px upward from the knob's centre in 8 moves, which raises the value.
    user->drag (knob, knob.getLocalBounds().getCentre(), knob.getLocalBounds().getCentre() - juce::Point<int> (0, 40), 8);
    // Lets the updates queued by the drag run before the values are read.
    pump (20);

    const float chaos = parameter ("chaos");
    EXPECT_GT (chaos, 0.0f);
    EXPECT_FLOAT_EQ (project().sections[0].chaos, chaos) << "the knob is staged into the active section";
    EXPECT_TRUE (bufferDirty());
    // The label text comes from the same helper that formats the percent in EditorDetailTest.
    EXPECT_EQ (valueText ("chaos"), EditorDetail::percentText (chaos));

    // Every value the drag passed is a step; undo walks them back.
    ASSERT_GE (EditorTestAccess::history (ed()).undoStack.size(), 1u);
    // Undoes until the stack is empty, however many steps the drag left.
    while (! EditorTestAccess::history (ed()).undoStack.empty())
        EditorTestAccess::undo (ed());
    EXPECT_FLOAT_EQ (parameter ("chaos"), 0.0f) << "undo puts the section's value back into the parameter";
    EXPECT_FLOAT_EQ (project().sections[0].chaos, 0.0f);
    // With every step undone, the dirty flag clears again.
    EXPECT_FALSE (bufferDirty());
}

TEST_F (EditorControls, HostAutomationIsStagedWithinOneTick)
{
    // The host writes the parameter from its own thread: the attachment
    // follows asynchronously, on the message thread.
    std::thread host ([this] { setParameter ("drift", 0.8f); });
    // Joins before pumping, so the host's write has already happened. Pumping then lets the
    // asynchronous attachment run, and the tick stages the value into section 0.
    host.join();
    pump (40);
    tick();

    EXPECT_EQ (valueText ("drift"), "80%");
    EXPECT_FLOAT_EQ (project().sections[0].drift, 0.8f);
    EXPECT_TRUE (bufferDirty());
}

TEST_F (EditorControls, LoadingAnotherSectionPushesItsControlsWithoutStaging)
{
    auto& strip = EditorTestAccess::sectionStrip (ed());
    const auto layout = strip.getLayout();
    // Clicks the middle of chip 1, the Chorus.
    user->click (strip, { (int) (layout.chipX (1) + layout.chipWidth / 2), strip.getHeight() / 2 });
    pump (20);

    EXPECT_FLOAT_EQ (parameter ("speed"), 4.0f);
    // Near rather than equal, because 0.9 goes through the normalised conversion and back.
    EXPECT_NEAR (parameter ("chaos"), 0.9f, 1.0e-6f);
    // Speed step 4 is the last entry, "1/32".
    EXPECT_EQ (valueText ("speed"), "1/32");
    EXPECT_EQ (valueText ("chaos"), "90%");
    EXPECT_FALSE (bufferDirty()) << "a slot load is no edit";
    EXPECT_TRUE (EditorTestAccess::history (ed()).undoStack.empty());
    // Section 0 is the one left behind, and its humanize stays 0.5.
    EXPECT_FLOAT_EQ (project().sections[0].humanize, 0.5f) << "the section left keeps its values";
}

TEST_F (EditorControls, AutoAdvanceOnAndOff)
{
    // With three sections the section parameter has four steps: section i sits at i/3, and 1.0
    // selects Auto-Advance.
    auto* section = processor.sectionParameter;
    auto& button = EditorTestAccess::autoAdvanceButton (ed());

    user->click (button, { 50, 15 });
    pump (20);
    EXPECT_TRUE (button.getToggleState());
    // 1.0 is step 3, the one past the three sections.
    EXPECT_FLOAT_EQ (section->getValue(), 1.0f) << "the last of four steps";
    EXPECT_EQ (project().playbackMode, SongMode::advanceSectionsMode);
    EXPECT_EQ (processor.autoAdvanceRequest.load(), 1);
    EXPECT_EQ (statusText(), "Status: Following the DAW playhead through Sections");
    EXPECT_EQ (statusColour(), KadroUi::accentMain);
    EXPECT_TRUE (processor.isAutoAdvanceParameterSelected());

    // Off while section 1 plays: the parameter points at it.
    processor.playingSectionIndex.store (1);
    user->click (button, { 50, 15 });
    pump (20);
    EXPECT_FALSE (button.getToggleState());
    // Section 1 of steps 0..3 is 1/3.
    EXPECT_NEAR (section->getValue(), 1.0f / 3.0f, 1.0e-6f);
    EXPECT_EQ (project().playbackMode, SongMode::loopSectionMode);
    EXPECT_EQ (processor.autoAdvanceRequest.load(), 0);
    EXPECT_EQ (statusText(), "Status: This section will repeat");
    EXPECT_FALSE (bufferDirty()) << "no project edit";

    // Off while the host is stopped: the first section.
    processor.playingSectionIndex.store (-1);
    user->click (button, { 50, 15 });
    // Two clicks turn the button on and then off again, so the off path runs with nothing playing.
    user->click (button, { 50, 15 });
    pump (20);
    EXPECT_FLOAT_EQ (section->getValue(), 0.0f);

    // The host moving the parameter onto its last step turns the button on
    // within one tick, without a status or a request.
    processor.autoAdvanceRequest.store (-1);
    // The request is left at -1 and the status is cleared, so any request made by the host-driven
    // change below would show as a different value.
    EditorTestAccess::statusLabel (ed()).setText ({}, juce::dontSendNotification);
    // 1.0 is the Auto-Advance step.
    section->setValueNotifyingHost (1.0f);
    tick();
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (processor.autoAdvanceRequest.load(), -1);
}

TEST_F (EditorControls, MutesAreBoundToTheirParameters)
{
    // Row 1 is the snare, bound to muteSN.
    auto& snareMute = EditorTestAccess::muteButton (ed(), 1);
    EXPECT_EQ (EditorTestAccess::muteImageState (ed(), 1), 1);

    user->click (snareMute, snareMute.getLocalBounds().getCentre());
    pump (20);
    // The toggle parameter counts as on above half its normalised range.
    EXPECT_GT (parameter ("muteSN"), 0.5f);
    EXPECT_TRUE (snareMute.getToggleState());
    tick();
    // The icon state changes only on a tick, after the toggle has already changed.
    EXPECT_EQ (EditorTestAccess::muteImageState (ed(), 1), 2);
    EXPECT_FALSE (bufferDirty()) << "a mute is no project edit";

    // A host change flips the toggle at once and the icon on the next tick.
    setParameter ("muteOH", 1.0f);
    // Row 5 is bound to muteOH, and its toggle follows with no pump or tick.
    EXPECT_TRUE (EditorTestAccess::muteButton (ed(), 5).getToggleState());
    EXPECT_EQ (EditorTestAccess::muteImageState (ed(), 5), 1);
    tick();
    EXPECT_EQ (EditorTestAccess::muteImageState (ed(), 5), 2);
}

TEST_F (EditorControls, TheExportToggleSwapsMuteAndExportButtons)
{
    auto& toggle = EditorTestAccess::exportToggle (ed());
    EXPECT_EQ (toggle.getTooltip(), "Show individual voice exports");

    user->click (toggle, toggle.getLocalBounds().getCentre());
    pump (20);
    EXPECT_EQ (toggle.getTooltip(), "Hide individual voice exports");
    // The mouse is still over the toggle after the click, so the hover hint shows the new tooltip.
    EXPECT_EQ (EditorTestAccess::hoverHint (ed()), "Hide individual voice exports");
    for (int row = 0; row < 6; ++row)
    {
        EXPECT_TRUE (EditorTestAccess::rowExportButton (ed(), row).isVisible());
        EXPECT_FALSE (EditorTestAccess::muteButton (ed(), row).isVisible());
        // Each export button is centred where its row's mute button sits, so the two swap in the
        // same place.
        EXPECT_EQ (EditorTestAccess::rowExportButton (ed(), row).getBounds().getCentre(),
                   EditorTestAccess::muteButton (ed(), row).getBounds().getCentre());
    }

    user->click (toggle, toggle.getLocalBounds().getCentre());
    pump (20);
    EXPECT_EQ (toggle.getTooltip(), "Show individual voice exports");
    for (int row = 0; row < 6; ++row)
    {
        EXPECT_FALSE (EditorTestAccess::rowExportButton (ed(), row).isVisible());
        EXPECT_TRUE (EditorTestAccess::muteButton (ed(), row).isVisible());
    }
}

TEST_F (EditorControls, FillFollowsItsParameterAndSnapsBackOnAnEmptyPattern)
{
    setParameter ("fillMode", 1.0f);
    // The tick hands the parameter to the live engine.
    tick();
    {
        // Reads the flag under the engine's lock, as the engine guards it.
        const juce::SpinLock::ScopedLockType lock (processor.liveEngine.engineLock);
        EXPECT_TRUE (processor.liveEngine.fillModeEnabled);
    }
    EXPECT_EQ (EditorTestAccess::history (ed()).undoStack.size(), 1u) << "one history step";
    // Fill is turned off again before the project is replaced.
    setParameter ("fillMode", 0.0f);
    tick();

    // A pattern without rows cannot take a fill: off again, no step.
    closeEditor();
    // The project is replaced while the editor is closed, and the editor reopens bound to the new
    // one.
    loadProject (makeProject ({ makeSection ("Empty", { makePattern ("Empty") }) }));
    openEditor();
    // The count is taken as a baseline, so the check below compares against it rather than against
    // zero.
    const auto steps = EditorTestAccess::history (ed()).undoStack.size();
    setParameter ("fillMode", 1.0f);
    tick();
    // After the tick the parameter has been pushed back below the on threshold.
    EXPECT_LT (parameter ("fillMode"), 0.5f);
    EXPECT_EQ (EditorTestAccess::history (ed()).undoStack.size(), steps);
}
} // namespace
