#include "components/InstrumentRowComponent.h"
#include "components/MenuTestSupport.h"
#include "support/GuiTestSupport.h"
#include "support/TempHome.h"
#include "support/TestEditor.h"
#include "support/TestBuilders.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using Kadro::Instrument;
using Kit = DeviceProfiles::DeviceProfile;

namespace
{
// What the selector's menu holds, as a user sees it.
struct MenuView
{
    struct Entry
    {
        int id;
        juce::String text;
        bool ticked, enabled;
    };

    std::vector<Entry> notes;         // the note items, in order
    juce::String channelTitle;        // the submenu's title
    std::vector<Entry> channels;      // the submenu's items
    int separators = 0;
};

MenuView readMenu (juce::ComboBox& box)
{
    MenuView view;
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
        {
            ++view.separators;
        }
        else if (item.subMenu != nullptr)
        {
            view.channelTitle = item.text;
            for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
                view.channels.push_back ({ sub.getItem().itemID, sub.getItem().text, sub.getItem().isTicked, sub.getItem().isEnabled });
        }
        else
        {
            view.notes.push_back ({ item.itemID, item.text, item.isTicked, item.isEnabled });
        }
    }
    return view;
}

Kit::InstrumentMapping mapping (std::vector<Kadro::NoteCandidate> notes, int channel, int defaultIndex = 0)
{
    Kit::InstrumentMapping m;
    m.notes = std::move (notes);
    m.channel = channel;
    m.defaultIndex = defaultIndex;
    return m;
}

Kit kitWith (const juce::String& id, std::map<Instrument, Kit::InstrumentMapping> rows)
{
    Kit kit;
    kit.id = id;
    kit.name = id;
    kit.isFactory = false;
    kit.instruments = std::move (rows);
    return kit;
}

class InstrumentRows : public ::testing::Test
{
protected:
    // Puts a kit into the live engine's list (in memory) and activates it.
    void activate (const Kit& kit)
    {
        {
            const juce::SpinLock::ScopedLockType lock (engine.engineLock);
            engine.profileManager.profiles.push_back (kit);
        }
        ASSERT_TRUE (engine.trySetActiveDeviceProfile (kit.id, false, false));
    }

    int kitChannel (const juce::String& id, Instrument row)
    {
        return engine.getDeviceProfileSnapshot (id)->instruments.at (row).channel;
    }

    std::unique_ptr<InstrumentRowComponent> makeRow (Instrument row)
    {
        auto r = std::make_unique<InstrumentRowComponent> (row, engine);
        r->onMappingChanged = [this] { ++mappingChanges; };
        r->setSize (170, 42);
        return r;
    }

    // A pick in the drop-down, as its menu makes it.
    static void pick (InstrumentRowComponent& row, int id)
    {
        row.getSelector().setSelectedId (id, juce::sendNotificationSync);
    }

    KadroTest::ScopedTempHome home;
    PatternEngine engine;
    int mappingChanges = 0;
};
} // namespace

// For a table of kit mappings: the caption, the tooltip, the note items with
// their tick and selection, and the channel submenu (ids 1001-1016) with the
// row's channel marked. A channel outside 1-16 counts as channel 1.
TEST_F (InstrumentRows, CaptionTooltipAndMenuForKitMappings)
{
    struct Case
    {
        const char* name;
        Kit::InstrumentMapping bd;
        bool clearNoteLayer;
        juce::String caption;
        std::vector<juce::String> items;
        int selectedId;
        int channel;
        int tooltipNote;
    };

    const std::vector<Case> cases {
        { "labelled candidates", mapping ({ { 36, "Kick", true }, { 35, "Acoustic", false } }, 10), false,
          "Kick", { "Kick - MIDI 36 (C1)", "Acoustic - MIDI 35 (B0)" }, 1, 10, 36 },
        { "the layer plays the second candidate", mapping ({ { 35, "Acoustic", false }, { 36, " Kick ", true } }, 3, 1), false,
          "Kick", { "Acoustic - MIDI 35 (B0)", "Kick - MIDI 36 (C1)" }, 2, 3, 36 },
        { "a blank label gives the note's name", mapping ({ { 36, "   ", true }, { 38, "", false } }, 1), false,
          "C1", { "MIDI 36 (C1)", "MIDI 38 (D1)" }, 1, 1, 36 },
        { "two candidates share a note", mapping ({ { 36, "One", true }, { 36, "Two", false } }, 2), false,
          "One", { "One - MIDI 36 (C1)", "Two - MIDI 36 (C1)" }, 1, 2, 36 },
        { "the current note is no candidate", mapping ({ { 40, "Low", false }, { 41, "High", true } }, 4, 1), true,
          "High", { "Low - MIDI 40 (E1)", "High - MIDI 41 (F1)" }, 0, 4, 36 },
        { "channel 0 counts as 1", mapping ({ { 36, "Kick", true } }, 0), false,
          "Kick", { "Kick - MIDI 36 (C1)" }, 1, 1, 36 },
        { "channel 17 counts as 1", mapping ({ { 36, "Kick", true } }, 17), false,
          "Kick", { "Kick - MIDI 36 (C1)" }, 1, 1, 36 },
        { "no candidates", mapping ({}, 9), false, "Row 1", {}, 0, 9, 36 },
    };

    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        activate (kitWith ("case_" + juce::String (n++), { { Instrument::BD, c.bd } }));
        if (c.clearNoteLayer)
        {
            const juce::SpinLock::ScopedLockType lock (engine.engineLock);
            engine.noteLayerMap[Instrument::BD].assign (2, false);
        }

        auto row = makeRow (Instrument::BD);
        auto& box = row->getSelector();
        const auto menu = readMenu (box);

        EXPECT_EQ (box.caption, c.caption);
        EXPECT_EQ (box.getTitle(), c.caption);
        EXPECT_EQ (box.getTooltip(), c.caption + " | MIDI note " + juce::String (c.tooltipNote) + " | Channel " + juce::String (c.channel));
        EXPECT_EQ (box.getSelectedId(), c.selectedId);

        ASSERT_EQ (menu.notes.size(), c.items.size());
        for (size_t j = 0; j < c.items.size(); ++j)
        {
            EXPECT_EQ (menu.notes[j].id, (int) j + 1);
            EXPECT_EQ (menu.notes[j].text, c.items[j]);
            EXPECT_TRUE (menu.notes[j].enabled);
            EXPECT_EQ (menu.notes[j].ticked, (int) j + 1 == c.selectedId);
        }

        EXPECT_EQ (menu.separators, c.items.empty() ? 0 : 1); // a menu never starts with a separator
        EXPECT_EQ (menu.channelTitle, "MIDI channel (current: " + juce::String (c.channel) + ")");
        ASSERT_EQ (menu.channels.size(), 16u);
        for (int j = 1; j <= 16; ++j)
        {
            const auto& item = menu.channels[(size_t) j - 1];
            EXPECT_EQ (item.id, 1000 + j);
            EXPECT_EQ (item.text, "Channel " + juce::String (j) + (j == c.channel ? " (current)" : ""));
            EXPECT_FALSE (item.ticked);
        }
        EXPECT_EQ (mappingChanges, 0); // building never raises anything
    }
}

// Rows that no kit maps are named "Row 1" to "Row 6" and offer the built-in
// candidates on channel 1.
TEST_F (InstrumentRows, RowsWithoutAKitMapping)
{
    activate (KadroTest::makeKit ("kick_only", "Kick only").row (Instrument::BD, { 36 }, 10, { "Kick" }));

    for (const auto instrument : Kadro::allInstruments)
    {
        if (instrument == Instrument::BD)
            continue;

        auto row = makeRow (instrument);
        const auto number = (int) instrument + 1;
        EXPECT_EQ (row->getSelector().caption, "Row " + juce::String (number));
        EXPECT_EQ (readMenu (row->getSelector()).channelTitle, "MIDI channel (current: 1)");

        const auto& builtIn = Kadro::CandidateNotes.at (instrument);
        const auto menu = readMenu (row->getSelector());
        ASSERT_EQ (menu.notes.size(), builtIn.size());
        EXPECT_EQ (menu.notes[0].text, Kadro::toJuceString (builtIn[0].name) + " - MIDI " + juce::String (builtIn[0].note) + " ("
                                           + juce::MidiMessage::getMidiNoteName (builtIn[0].note, true, true, 3) + ")");
    }
}

// Picking Channel 10 sets the row's channel in the active kit in memory,
// rebuilds the menu around it, keeps the note item selected and raises
// onMappingChanged once; picking a note makes it the row's note.
TEST_F (InstrumentRows, PicksWriteTheEngineAndRebuild)
{
    activate (kitWith ("two_notes", { { Instrument::SN, mapping ({ { 38, "Snare", true }, { 40, "Rim", false } }, 2) } }));
    auto row = makeRow (Instrument::SN);

    pick (*row, 1010);
    EXPECT_EQ (mappingChanges, 1);
    EXPECT_EQ (kitChannel ("two_notes", Instrument::SN), 10);
    EXPECT_EQ (row->getSelector().getSelectedId(), 1);
    auto menu = readMenu (row->getSelector());
    EXPECT_EQ (menu.channelTitle, "MIDI channel (current: 10)");
    EXPECT_EQ (menu.channels[9].text, "Channel 10 (current)");
    EXPECT_EQ (row->getSelector().getTooltip(), "Snare | MIDI note 38 | Channel 10");
    EXPECT_FALSE (DeviceProfiles::DeviceProfileManager::getUserProfileFile ("two_notes").exists()); // memory only

    pick (*row, 2);
    EXPECT_EQ (mappingChanges, 2);
    EXPECT_EQ (engine.getMidiMapping (Instrument::SN), 40);
    EXPECT_EQ (row->getSelector().caption, "Rim");
    EXPECT_EQ (row->getSelector().getSelectedId(), 2);
    menu = readMenu (row->getSelector());
    EXPECT_FALSE (menu.notes[0].ticked);
    EXPECT_TRUE (menu.notes[1].ticked);

    // The callback may delete the row.
    row->onMappingChanged = [&] { ++mappingChanges; row.reset(); };
    pick (*row, 1);
    EXPECT_EQ (row, nullptr);
    EXPECT_EQ (mappingChanges, 3);
    EXPECT_EQ (engine.getMidiMapping (Instrument::SN), 38);
}

// A pick that no longer fits is dropped: after another part of the editor
// changed the kit only the row's menu is rebuilt; a note the kit no longer
// offers writes nothing.
TEST_F (InstrumentRows, StalePicksOnlyRebuild)
{
    activate (kitWith ("first", { { Instrument::BD, mapping ({ { 36, "Kick", true }, { 35, "Deep", false } }, 4) } }));
    auto row = makeRow (Instrument::BD);

    activate (kitWith ("second", { { Instrument::BD, mapping ({ { 48, "Tom", true }, { 49, "Crash", false } }, 7) } }));
    pick (*row, 2);
    EXPECT_EQ (mappingChanges, 0);
    EXPECT_EQ (engine.getMidiMapping (Instrument::BD), 48);
    EXPECT_EQ (row->getSelector().caption, "Tom");
    EXPECT_EQ (readMenu (row->getSelector()).notes[1].text, "Crash - MIDI 49 (C#2)");

    pick (*row, 1007);   // now the kit has not changed since the rebuild
    EXPECT_EQ (mappingChanges, 1);

    // The kit loses a candidate behind the menu's back.
    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        for (auto& kit : engine.profileManager.profiles)
            if (kit.id == "second")
                kit.instruments[Instrument::BD].notes.pop_back();
    }
    pick (*row, 2);
    EXPECT_EQ (mappingChanges, 1);
    EXPECT_EQ (engine.getMidiMapping (Instrument::BD), 48);
    EXPECT_EQ (readMenu (row->getSelector()).notes.size(), 1u);
}

// The real drop-down under the X server: it opens inside the editor, a click
// on a note item and on Channel 10 in the submenu reach the engine; the
// caption is drawn over the box.
TEST_F (InstrumentRows, RealDropDownPicksANoteAndAChannel)
{
    KADRO_REQUIRE_DISPLAY();
    activate (KadroTest::makeTwoNoteKit ("user_two", "Two Notes", 5));
    KadroTest::TestEditor editor;
    auto row = makeRow (Instrument::CH);
    editor.content.addAndMakeVisible (*row);
    row->setBounds (8, 138, 170, 42);
    KadroTest::TestWindow window (editor, 960, 518);
    KadroTest::UserInput user (window);
    const auto open = [&] { user.click (row->getSelector(), { 60, 15 }); };

    open();
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return KadroTest::findOpenMenu (editor.host) == nullptr; }));
    EXPECT_EQ (KadroTest::menuRows (*KadroTest::findOpenMenu (editor.host)).size(), 4); // two notes, the separator, the submenu
    KadroTest::saveSnapshot (editor, "instrument-row-menu");
    user.click (editor.content, { 600, 400 });

    ASSERT_TRUE (KadroTest::chooseMenuRow (user, editor.host, open, 1));
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return mappingChanges == 0; }));
    EXPECT_EQ (engine.getMidiMapping (Instrument::CH), 45);
    EXPECT_EQ (row->getSelector().caption, "Other");

    // The channel submenu opens while the pointer rests on its item; then
    // "Channel 10" is clicked.
    ASSERT_TRUE (KadroTest::waitUntilMenusClosed (editor.host));
    open();
    const juce::Component::SafePointer<juce::Component> menu (KadroTest::waitForMenuTakingClicks (editor.host));
    ASSERT_NE (menu, nullptr);
    const juce::Component::SafePointer<juce::Component> submenu (KadroTest::openSubmenu (user, editor.host, *menu, 3));
    ASSERT_NE (submenu, nullptr);
    ASSERT_EQ (KadroTest::menuRows (*submenu).size(), 16);
    KadroTest::saveSnapshot (editor, "instrument-row-channel-menu");

    ASSERT_NE (submenu, nullptr);
    ASSERT_TRUE (KadroTest::clickMenuRow (user, editor.host, *submenu, 9));
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return mappingChanges == 1; }));
    EXPECT_EQ (mappingChanges, 2);
    EXPECT_EQ (kitChannel ("user_two", Instrument::CH), 10);
    EXPECT_EQ (row->getSelector().getSelectedId(), 2);

    // The caption over the box, in its colour, fitted left of the arrow.
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return KadroTest::findOpenMenu (editor.host) != nullptr; }));
    KadroTest::saveSnapshot (*row, "instrument-row");
    const auto image = KadroTest::render (*row);
    EXPECT_TRUE (KadroTest::closeTo (image.getPixelAt (8, 21), juce::Colour (0xff1c1e2d))) << image.getPixelAt (8, 21).toDisplayString (true);
}
