// The whole editor rendered for people to look at: an empty project and a
// busy song at 50 %, 100 % and 200 %, and the status line in each of its
// colours.

#include "editor/EditorTestSupport.h"
#include "ui/KadroUi.h"

namespace
{
using namespace KadroTest;
using Kadro::Instrument;

// Adds to the editor fixture a capture at three scales and one large project; each test sets up
// the editor's state, then passes a base name to snapshotAtScales.
class EditorSnapshot : public EditorFixture
{
protected:
    // Applies each scale in turn, lets the message loop settle, clears the hover, runs a tick and
    // saves "<name>-<suffix>". The width check ties each image to its scale: 0.5 must give
    // roundToInt (480) = 480 pixels, and 2.0 must give 1920.
    void snapshotAtScales (const juce::String& name)
    {
        for (const auto& [scale, suffix] : { std::pair { 0.5, "50" }, std::pair { 1.0, "100" }, std::pair { 2.0, "200" } })
        {
            EditorTestAccess::scaling (ed()).applyScale (scale);
            pump (30);
            user->leaveWindow(); // the resized window may have moved under the pointer
            // Pumps and ticks again after the pointer leaves, so the status line is redrawn
            // without a hover hint before the image is taken.
            pump (10);
            tick();
            // ASSERT_EQ returns from this helper on failure, which also skips the remaining scales
            // and the reset below.
            ASSERT_EQ (ed().getWidth(), juce::roundToInt (960 * scale));
            saveSnapshot (ed(), name + "-" + suffix);
        }
        // Puts the editor back at 1.0, so code that runs after the capture sees the base size.
        EditorTestAccess::scaling (ed()).applyScale (1.0);
    }

    // Builds eight sections whose chains rotate through the eight pattern names and three
    // categories by index, with controls that grow with the section index. It then replaces one
    // slot of section 3 with a dense pattern. Every call returns the same project.
    static SongMode::SectionedProject busySong()
    {
        const char* sectionNames[] = { "Intro", "Verse A", "Pre-Chorus", "Chorus", "Verse B", "Bridge", "Breakdown", "Outro" };
        const char* patternNames[] = { "Boom Bap", "Four on the Floor", "Half-Time Shuffle", "Breakbeat", "Two-Step",
                                       "Motorik", "Funk Ghosts", "Trap Hats" };

        std::vector<SongMode::ProjectSection> sections;
        for (int s = 0; s < 8; ++s)
        {
            std::vector<Kadro::PatternData> chain;
            // Section 3 gets 16 slots and the others get 2 to 5: s = 0 gives 2, s = 5 gives 2 + 1
            // = 3, and s = 7 gives 2 + 3 = 5.
            const int length = s == 3 ? 16 : 2 + s % 4;
            for (int i = 0; i < length; ++i)
                chain.push_back (makePattern (patternNames[(size_t) ((s + i) % 8)], { { Instrument::BD, "x...x...x...x..." } }, 1 + (i * 3 + s) % 8)
                                     .category (i % 3 == 0 ? "Hip Hop" : i % 3 == 1 ? "House" : "Breaks"));
            auto section = makeSection (sectionNames[s], chain, 1 + s % 4);
            // For section 3 this gives humanize 0.3, drift about 0.36, chaos about 0.39 and speed
            // 3, the values BusySongWhilePlaying copies into the parameters.
            section.humanize = 0.1f * (float) s;
            section.drift = 0.12f * (float) s;
            section.chaos = 0.13f * (float) s;
            section.speed = s % 5;
            sections.push_back (section);
        }

        // The shown slot: a dense grid with accents, ghosts, ratchets and chances.
        auto& dense = sections[3].sequence[5];
        // Index 5 exists only because section 3's chain is 16 long; the CH chances alternate
        // between 100 and 60 over its 16 steps.
        dense = makePattern ("Breakbeat", { { Instrument::BD, "a..x..x.a.x...x." },
                                            { Instrument::SN, "....a..g.g..a..g" },
                                            { Instrument::D1, "..x.......3...x." },
                                            { Instrument::D2, ".g...g...[xa]...g." },
                                            { Instrument::CH, "xgxgxgxgxgxgxgxg" },
                                            { Instrument::OH, "..a...a...a...4." } })
                    .category ("Breaks")
                    .chances (Instrument::CH, { 100, 60, 100, 60, 100, 60, 100, 60, 100, 60, 100, 60, 100, 60, 100, 60 });
        dense.repeatCount = 2;

        auto project = makeProject (sections, 3);
        project.playbackMode = SongMode::advanceSectionsMode;
        return project;
    }
};

// No project is loaded, so the images show the editor on the processor's starting state.
TEST_F (EditorSnapshot, EmptyProject)
{
    openEditor();
    snapshotAtScales ("editor-empty");
}

TEST_F (EditorSnapshot, BusySongWhilePlaying)
{
    // Selects slot 5, the dense pattern. getValueForIndex below turns section index 3 into the
    // normalised value a host would send.
    loadProject (busySong(), 5);
    processor.sectionParameter->setValueNotifyingHost (processor.sectionParameter->getValueForIndex (3));
    // Turns muteD2 fully on, so a muted row appears in the images.
    processor.parameterState.getParameter ("muteD2")->setValueNotifyingHost (1.0f);

    // The parameters play the shown section's controls, as after a slot load.
    const auto& chorus = busySong().sections[3];
    for (const auto& [id, value] : { std::pair { "speed", (float) chorus.speed }, std::pair { "humanize", chorus.humanize },
                                     std::pair { "drift", chorus.drift }, std::pair { "chaos", chorus.chaos } })
    {
        // convertTo0to1 maps each plain value into the parameter's normalised range before setting
        // it, as a host write would.
        auto* parameter = processor.parameterState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    openEditor();

    // A pending edit (changed-slot mark) and the transport playing slot 7
    // of the shown section.
    clickCell (0, 15);
    // The tick reads these atomics for the playing markers; no audio runs, so they keep the values
    // set here.
    processor.hostIsPlaying.store (true);
    processor.playingSectionIndex.store (3);
    processor.playingSlotIndex.store (7);
    processor.slotProgress.store (0.4f);
    processor.sectionProgress.store (0.55f);
    processor.scaledPosition.store (6.5);
    user->leaveWindow();
    pump (20);
    EditorTestAccess::hoverHint (ed()).clear();
    snapshotAtScales ("editor-busy");

    // The markers and the dirty list are checked after all three captures, so the scale changes
    // must leave them as they were.
    EXPECT_EQ (EditorTestAccess::songRow (ed()).playingSlot, 7);
    EXPECT_EQ (EditorTestAccess::sectionStrip (ed()).playingSection, 3);
    EXPECT_EQ (EditorTestAccess::songRow (ed()).dirtySlots, std::vector<int> { 5 });
}

TEST_F (EditorSnapshot, StatusColours)
{
    loadProject (busySong(), 0);
    processor.sectionParameter->setValueNotifyingHost (1.0f); // Auto-Advance shown on
    openEditor();
    juce::uint32 clock = 10000;
    // The lambda holds the local clock by reference, so moving clock below also moves the editor's
    // time.
    EditorTestAccess::setClock (ed(), [&clock] { return clock; });

    const std::tuple<const char*, const char*, juce::Colour> statuses[] = {
        { "success", "Status: Project changes written", KadroUi::accentMain },
        { "warning", "Status: Project changes reverted", KadroUi::accentWarning },
        { "danger", "Status: Could not save Pattern MIDI. The prepared MIDI file is empty.", KadroUi::accentDanger },
    };
    // Each status is shown, drawn by a tick and checked for text and colour before its image is
    // saved.
    for (const auto& [name, text, colour] : statuses)
    {
        EditorTestAccess::showStatus (ed(), text, colour);
        tick();
        EXPECT_EQ (statusText(), text);
        EXPECT_EQ (statusColour(), colour);
        saveSnapshot (ed(), juce::String ("editor-status-") + name);
    }

    // Five seconds on is well past the 2000 ms a message lasts in the tick tests, so the hint can
    // take the line in its secondary colour.
    clock += 5000;
    EditorTestAccess::hoverHint (ed()) = "Humanize: Push/pull notes off grid to create static mechanical swing";
    tick();
    EXPECT_EQ (statusColour(), KadroUi::textSecondary);
    saveSnapshot (ed(), "editor-status-hint");

    EditorTestAccess::hoverHint (ed()).clear();
    // With no message and no hint left, the edit at row 2, step 6 makes the line show the
    // pending-edit warning.
    clickCell (2, 6);
    tick();
    EXPECT_EQ (statusText(), "Status: Project edited - Write or Revert");
    saveSnapshot (ed(), "editor-status-edited");
}
} // namespace
