// A chain chip dragged out of the song row onto the section strip with real
// mouse events: where it lands, what stays as it was, the status line, one
// undo step, and the ghost and the strip's highlight while it moves.

#include "editor/EditorTestSupport.h"
#include "editor/detail/PatternCompare.h"
#include "editor/detail/PatternDragGeometry.h"
#include "editor/detail/PatternPicker.h"
#include "ui/KadroUi.h"

namespace
{
using namespace KadroTest;
using Kadro::Instrument;

// Every pattern made here has the same kick row, so only the name tells two apart; describe() and
// the ghost's name check depend on that.
Kadro::PatternData pattern (const std::string& name)
{
    return makePattern (name, { { Instrument::BD, "x...x...x...x..." } }).category ("Tests").build();
}

// A name of "Init" gives the empty chain pattern instead of a named one, which the case where a
// drop replaces a section holding only Init relies on.
SongMode::ProjectSection section (const juce::String& name, std::vector<std::string> patternNames)
{
    std::vector<Kadro::PatternData> chain;
    for (const auto& n : patternNames)
        chain.push_back (n == "Init" ? EditorDetail::makeEmptyChainPattern() : pattern (n));
    return makeSection (name, chain);
}

// Sixteen patterns named F0 to F15. The test below expects a drop onto this section to be refused
// with the pattern-limit warning.
SongMode::ProjectSection fullSection (const juce::String& name)
{
    std::vector<std::string> names;
    for (int i = 0; i < 16; ++i)
        names.push_back ("F" + std::to_string (i));
    return section (name, names);
}

// Where on the strip the pointer is released.
struct StripSpot
{
    // With belowStrip the pointer never reaches the strip, so spot() gives no point for it and the
    // drag helpers use a row position instead.
    enum Kind { sectionChip, addChip, moreChip, gapBefore, belowStrip /* released in the row */ } kind;
    int index = 0; // the section (sectionChip) or the shown chip place (gapBefore)
};

// Drives a chip drag out of the song row with real mouse events. Each case loads its own project
// and opens and closes its own editor.
class EditorPatternDrag : public EditorFixture
{
protected:
    SongRowComponent& row() { return EditorTestAccess::songRow (ed()); }
    SectionStripComponent& strip() { return EditorTestAccess::sectionStrip (ed()); }

    // Row chips are taken to start every 128 px. The point lies 40 px into a chip at height 15, so
    // slot 1 gives (168, 15).
    static juce::Point<int> chip (int slot) { return { 128 * slot + 40, 15 }; }

    // Turns a StripSpot into a point in the strip's coordinates, at half the strip's height. The
    // layout maps shown places to section indices, so a section chip is looked up by its index
    // rather than used as a place. A section with no shown chip fails the test and returns the
    // origin.
    juce::Point<int> spot (const StripSpot& where)
    {
        const auto layout = strip().getLayout();
        const int y = strip().getHeight() / 2;
        switch (where.kind)
        {
            case StripSpot::sectionChip:
                for (size_t place = 0; place < layout.shownSections.size(); ++place)
                    if (layout.shownSections[place] == where.index)
                        return { juce::roundToInt (layout.chipX ((int) place) + layout.chipWidth / 2), y };
                ADD_FAILURE() << "section " << where.index << " has no chip";
                return {};
            case StripSpot::addChip:  return { juce::roundToInt (layout.addChipX() + SectionStripComponent::addChipWidth / 2), y };
            case StripSpot::moreChip: return { juce::roundToInt (layout.moreChipX() + SectionStripComponent::moreChipWidth / 2), y };
            // Half a chip gap to the left of the chip at that place, which is the middle of the
            // gap before it.
            case StripSpot::gapBefore: return { juce::roundToInt (layout.chipX (where.index) - SectionStripComponent::chipGap / 2), y };
            case StripSpot::belowStrip: break;
        }
        return {};
    }

    // Presses on a chip and drags it past the row's threshold, then onto the
    // strip; the button stays down.
    void dragChipOver (int slot, const StripSpot& where)
    {
        user->mouseDown (row(), chip (slot));
        // The first 12 px stays inside the row so that the row starts a drag before the pointer
        // moves onto the strip.
        user->dragTo (row(), chip (slot) + juce::Point<int> (12, 0));
        if (where.kind == StripSpot::belowStrip)
            user->dragTo (row(), { 200, 15 });
        else
            user->dragTo (strip(), spot (where));
        // Pumping lets the editor update the ghost, the strip's drop mode and the row before the
        // caller checks them or releases.
        pump (20);
    }

    // Releases at the same point where dragChipOver left the pointer, in the same component's
    // coordinates, so the release lands on the spot the drag was shown over.
    void dropChip (int slot, const StripSpot& where)
    {
        dragChipOver (slot, where);
        if (where.kind == StripSpot::belowStrip)
            user->mouseUp (row(), { 200, 15 });
        else
            user->mouseUp (strip(), spot (where));
        pump (20);
    }

    // Puts the strip, the ghost and chip boxes in one coordinate space, the editor's content, so
    // their rectangles can be compared directly.
    juce::Rectangle<int> inContent (juce::Component& c) { return boundsIn (c, EditorTestAccess::content (ed())); }
};

TEST_F (EditorPatternDrag, DropsOnTheStripMoveThePatternOrLeaveItAsItWas)
{
    struct Case
    {
        const char* name;
        SongMode::SectionedProject project;
        int slot;
        StripSpot where;
        // nullptr means no move is expected: the project stays as it was, or for belowStrip the
        // row's own order changes.
        const char* expected;      // describe() afterwards
        int activeSection;         // afterwards
        int selectedSlot;          // afterwards
        // An empty string means the status line must not show a "Status:" message afterwards.
        const char* status;        // empty: no status
        bool warning;
    };

    // For example, the first case sends slot 1 (B) of Verse to Chorus. B is appended after C, so
    // Chorus becomes active and B is selected at slot 1. In the "3 of 4" case, S3 empties and is
    // removed, so S4 moves to index 2 and holds D,C with C at slot 1.
    const Case cases[] = {
        { "onto another section appends",
          makeProject ({ section ("Verse", { "A", "B" }), section ("Chorus", { "C" }), section ("Bridge", { "D" }) }),
          1, { StripSpot::sectionChip, 1 }, "Verse:A|Chorus:C,B|Bridge:D", 1, 1, "Status: Pattern sent to Chorus", false },
        { "onto a section holding only Init replaces it",
          makeProject ({ section ("Verse", { "A", "B" }), section ("Chorus", { "Init" }) }),
          0, { StripSpot::sectionChip, 1 }, "Verse:B|Chorus:A", 1, 0, "Status: Pattern sent to Chorus", false },
        { "onto a full section is refused",
          makeProject ({ section ("Verse", { "A", "B" }), fullSection ("Full") }),
          0, { StripSpot::sectionChip, 1 }, nullptr, 0, 0, "Status: Target section pattern limit reached", true },
        { "the last pattern of section 3 of 4 removes it",
          makeProject ({ section ("S1", { "A" }), section ("S2", { "B" }), section ("S3", { "C" }), section ("S4", { "D" }) }, 2),
          0, { StripSpot::sectionChip, 3 }, "S1:A|S2:B|S4:D,C", 2, 1, "Status: Pattern sent to S4", false },
        { "the last pattern of section 2 of 3 onto the add chip",
          makeProject ({ section ("S1", { "A" }), section ("S2", { "B" }), section ("S3", { "C" }) }, 1),
          0, { StripSpot::addChip }, "S1:A|S3:C|Section 3:B", 2, 0, "Status: Pattern sent to Section 3", false },
        { "into the gap before the second chip",
          makeProject ({ section ("Verse", { "A", "B" }), section ("Chorus", { "C" }) }),
          1, { StripSpot::gapBefore, 1 }, "Verse:A|Section 3:B|Chorus:C", 1, 0, "Status: Pattern sent to Section 3", false },
        { "onto the active section's own chip",
          makeProject ({ section ("Verse", { "A", "B" }), section ("Chorus", { "C" }) }),
          1, { StripSpot::sectionChip, 0 }, nullptr, 0, 0, "", false },
        { "onto the More sections chip",
          makeProject ({ section ("S1", { "A", "B" }), section ("S2", { "C" }), section ("S3", { "C" }), section ("S4", { "C" }),
                         section ("S5", { "C" }), section ("S6", { "C" }), section ("S7", { "C" }) }),
          0, { StripSpot::moreChip }, nullptr, 0, 0, "", false },
        { "released below the strip: the row reorders",
          makeProject ({ section ("Verse", { "A", "B", "C" }), section ("Chorus", { "D" }) }),
          0, { StripSpot::belowStrip }, nullptr, 0, 0, "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        loadProject (c.project);
        openEditor();
        const auto before = project();
        // Taken before the drop so the check below can require exactly one new undo step.
        const auto undoDepth = EditorTestAccess::history (ed()).undoStack.size();

        dropChip (c.slot, c.where);

        EXPECT_FALSE (EditorTestAccess::dragGhost (ed()).isVisible());
        EXPECT_EQ (strip().dropMode, SectionStripComponent::noDrop);
        EXPECT_FALSE (row().dragShownElsewhere);
        // Tests for an empty status string by its first character.
        if (*c.status != 0)
        {
            EXPECT_EQ (statusText(), c.status);
            EXPECT_EQ (statusColour(), c.warning ? KadroUi::accentWarning : KadroUi::accentMain);
        }
        else
        {
            EXPECT_FALSE (statusText().startsWith ("Status:")) << statusText();
        }

        if (c.expected == nullptr)
        {
            // Releasing at x 200 falls in slot 1's span (128 to 255), so A moves behind B. The
            // row's own chain is checked here, not the project.
            if (c.where.kind == StripSpot::belowStrip)
            {
                juce::StringArray names;
                for (const auto& p : row().chain)
                    names.add (Kadro::toJuceString (p.name));
                EXPECT_EQ (names.joinIntoString (","), "B,A,C") << "the row moved its chip";
            }
            else
                EXPECT_EQ (project(), before) << "nothing changes";
            closeEditor();
            continue;
        }

        EXPECT_EQ (describe (project()), c.expected);
        EXPECT_EQ (project().activeSectionIndex, c.activeSection);
        EXPECT_EQ (selectedSlot(), c.selectedSlot);
        EXPECT_EQ (row().activeSlot, c.selectedSlot);
        EXPECT_EQ (strip().project.activeSectionIndex, c.activeSection);
        // The engine's current pattern must be the one now at the active section and selected
        // slot, compared by name.
        EXPECT_EQ (Kadro::toJuceString (processor.liveEngine.getCurrentPatternSnapshot().name),
                   Kadro::toJuceString (project().sections[(size_t) c.activeSection].sequence[(size_t) c.selectedSlot].name))
            << "the moved pattern is in the view";
        // -1 is the value this case expects after a move, which the message reads as playback
        // reloading its slot.
        EXPECT_EQ (processor.playingSlotIndex.load(), -1) << "playback reloads its slot";
        EXPECT_TRUE (writeEnabled()) << "the move is a pending edit";

        // One undo step brings both sections back.
        EXPECT_EQ (EditorTestAccess::history (ed()).undoStack.size(), undoDepth + 1);
        EditorTestAccess::undo (ed());
        // describe() compares only names. The dirty-compare check that follows also compares the
        // patterns themselves, using the kit's default notes.
        EXPECT_EQ (describe (project()), describe (before));
        EXPECT_TRUE (EditorDetail::projectsMatchForDirtyCompare (project(), before,
                                                                 EditorDetail::getKitDefaultNotes (processor.liveEngine)));
        EXPECT_EQ (project().activeSectionIndex, before.activeSectionIndex);
        closeEditor();
    }
}

TEST_F (EditorPatternDrag, TheGhostAndTheHighlightFollowThePointerOverTheStrip)
{
    // Six sections, with the strip showing a More chip, which the test drags over later.
    loadProject (makeProject ({ section ("S1", { "A", "B" }), section ("S2", { "C" }), section ("S3", { "C" }),
                                section ("S4", { "C" }), section ("S5", { "C" }), section ("S6", { "C" }) }));
    openEditor();
    auto& ghost = EditorTestAccess::dragGhost (ed());
    // The layout is read once before dragging. chipBox assumes it does not change while the drag
    // is shown.
    const auto layout = strip().getLayout();
    const auto stripInContent = inContent (strip());
    // The full-height box of the chip at a shown place, moved into content coordinates.
    const auto chipBox = [&] (int place)
    {
        return juce::Rectangle<int> (juce::roundToInt (layout.chipX (place)), 0, juce::roundToInt (layout.chipWidth),
                                     strip().getHeight())
             + stripInContent.getPosition();
    };

    // Over a section's chip: the ghost covers that chip, the chip is marked.
    dragChipOver (1, { StripSpot::sectionChip, 2 });
    EXPECT_TRUE (ghost.isVisible());
    EXPECT_EQ (Kadro::toJuceString (ghost.pattern.name), "B");
    // Over section 2's chip, the ghost takes exactly that chip's box.
    EXPECT_EQ (inContent (ghost), chipBox (2));
    EXPECT_EQ (strip().dropMode, SectionStripComponent::dropOntoSection);
    EXPECT_EQ (strip().dropTargetSection, 2);
    EXPECT_TRUE (row().dragShownElsewhere);

    // Over the gap before the second chip: chip-sized at the gap.
    user->dragTo (strip(), spot ({ StripSpot::gapBefore, 1 }));
    pump (20);
    // The gap before place 1 gives a new section inserted at index 1, and the ghost sits in the
    // box of the chip at that place.
    EXPECT_EQ (inContent (ghost), chipBox (1));
    EXPECT_EQ (strip().dropMode, SectionStripComponent::dropIntoNewSection);
    EXPECT_EQ (strip().dropInsertionIndex, 1);

    // Over "More sections": 124 px wide, centred on the pointer.
    const auto more = spot ({ StripSpot::moreChip });
    user->dragTo (strip(), more);
    pump (20);
    EXPECT_EQ (strip().dropMode, SectionStripComponent::noDrop);
    EXPECT_EQ (ghost.getWidth(), 124);
    // The pointer's x in strip coordinates plus the strip's x in content gives the ghost's centre.
    EXPECT_EQ (ghost.getBounds().getCentreX(), stripInContent.getX() + more.x);
    saveSnapshot (ed(), "editor-pattern-drag-more");

    // Back over a chip for a look at the ghost, then off the strip: the
    // ghost hides and the row draws its chip as its own again.
    user->dragTo (strip(), spot ({ StripSpot::sectionChip, 3 }));
    pump (20);
    saveSnapshot (ed(), "editor-pattern-drag");
    // Moving onto the grid takes the pointer off the strip while the button is still down.
    user->dragTo (EditorTestAccess::grid (ed()), { 200, 100 });
    pump (20);
    EXPECT_FALSE (ghost.isVisible());
    EXPECT_FALSE (row().dragShownElsewhere);
    EXPECT_EQ (strip().dropMode, SectionStripComponent::noDrop);
    // Releasing the button over the grid ends the drag so that none stays open after the test.
    user->mouseUp (EditorTestAccess::grid (ed()), { 200, 100 });
    pump (20);
}

TEST_F (EditorPatternDrag, UnwrittenGridEditsMoveWithThePattern)
{
    loadProject (makeProject ({ section ("Verse", { "A", "B" }), section ("Chorus", { "C" }) }));
    openEditor();

    // The selected slot 0 gets a snare at step 2, not written.
    clickCell (1, 2);
    ASSERT_TRUE (bufferDirty());
    // Slot 0 is the selected slot holding the unwritten snare. It is dropped onto Chorus.
    dropChip (0, { StripSpot::sectionChip, 1 });

    EXPECT_EQ (describe (project()), "Verse:B|Chorus:C,A");
    // A is appended after C, so it lands at slot 1 of section 1. The 110 checked next is the
    // normal hit a click paints.
    const auto moved = project().sections[1].sequence[1];
    EXPECT_EQ (Kadro::PatternData::parseRow (moved.instruments.at (Instrument::SN)).velocities[2], 110);

    // Revert takes the whole pending edit back, the grid edit with it.
    user->click (EditorTestAccess::revertButton (ed()), { 30, 10 });
    pump (20);
    // Revert undoes both the move and the grid edit, because they belong to one pending edit.
    EXPECT_EQ (describe (project()), "Verse:A,B|Chorus:C");
    EXPECT_EQ (project().sections[0].sequence[0].instruments.count (Instrument::SN), 0u);
}

TEST (PatternDragGeometry, DropTargetsAndGhostPlaces)
{
    using EditorDetail::SectionDropTarget;
    // item is a strip item: a shown section place, the add chip, the More chip or none. The More
    // chip gives an empty target, and the add chip inserts after the last section (3 of 3)
    // whatever insertion is passed. With no item, or item 3 of 3 sections, the passed insertion is
    // used.
    const struct
    {
        int item, sections, insertion;
        SectionDropTarget expected;
    } targets[] = {
        { 1, 3, 0, { SectionDropTarget::intoSection, 1, -1 } },
        { 3, 3, 2, { SectionDropTarget::intoNewSection, -1, 2 } },
        { SectionStripComponent::addChipItem, 3, 1, { SectionDropTarget::intoNewSection, -1, 3 } },
        { SectionStripComponent::moreChipItem, 9, 4, {} },
        { SectionStripComponent::noItem, 3, 1, { SectionDropTarget::intoNewSection, -1, 1 } },
    };
    for (const auto& t : targets)
        EXPECT_EQ (EditorDetail::dropTargetForStripItem (t.item, t.sections, t.insertion), t.expected) << t.item;

    // A strip at (100, 40) 600 x 25 with three chips of 124 px from x 0;
    // the panel (10, 30, 900, 70).
    EditorDetail::DragGhostPlacement p;
    // The expected x of 228 puts chip place 1 at 128 px into the strip, so places follow each
    // other every 128 px. The strip's y of 40 and height of 25 are kept by each ghost in the first
    // seven cases.
    p.stripLayout.shownSections = { 0, 1, 2 };
    p.stripLayout.chipWidth = 124.0f;
    p.stripBounds = { 100, 40, 600, 25 };
    p.panelBounds = { 10, 30, 900, 70 };
    p.contentBounds = { 0, 0, 960, 518 };
    p.pointerX = 400;

    const struct
    {
        SectionDropTarget target;
        int pointerX;
        juce::Rectangle<int> panel;
        juce::Rectangle<int> expected;
    } ghosts[] = {
        { { SectionDropTarget::intoSection, 1, -1 }, 400, p.panelBounds, { 228, 40, 124, 25 } },
        { { SectionDropTarget::intoSection, 7, -1 }, 400, p.panelBounds, { 338, 40, 124, 25 } }, // no chip: at the pointer
        { { SectionDropTarget::intoNewSection, -1, 2 }, 400, p.panelBounds, { 356, 40, 124, 25 } },
        { { SectionDropTarget::intoNewSection, -1, 3 }, 400, p.panelBounds, { 484, 40, 124, 25 } }, // after the last chip
        { {}, 20, p.panelBounds, { 14, 40, 124, 25 } },                                            // kept 4 px in
        { {}, 940, p.panelBounds, { 782, 40, 124, 25 } },
        { {}, 20, {}, { 4, 40, 124, 25 } },                                                         // no panel: the content
        { {}, 400, { 10, 30, 100, 20 }, { 14, 32, 92, 16 } },                                       // shrunk into a small panel
    };
    // Worked values: a section with no chip centres the ghost on the pointer, so 400 − 62 = 338.
    // Insertion 3 gives 100 + 3 × 128 = 484. Pointer 20 would give −42 and is held 4 px inside the
    // panel at 14. Pointer 940 is held at 910 − 4 − 124 = 782. With no panel, the content's x of 0
    // gives 4. In a panel 100 × 20, the ghost becomes the panel inset by 4 px at each side and 2
    // px at top and bottom.
    for (const auto& g : ghosts)
    {
        p.target = g.target;
        p.pointerX = g.pointerX;
        p.panelBounds = g.panel;
        EXPECT_EQ (EditorDetail::computeDragGhostBounds (p), g.expected) << g.target.kind << " " << g.pointerX;
    }
}

} // namespace
