// The library's actions on a real processor in a private HOME: the start-up
// kit file (written whole, private, links refused, read back within its
// limits), new instances starting with the starred kit, loading and editing
// a kit, new kits from a template and the kit menu.

#include "components/MenuTestSupport.h"
#include "kit-editor/KitEditorTestFixtures.h"

#include <sys/stat.h>

namespace
{
using namespace KadroTest;
using DeviceProfiles::DeviceProfileManager;

juce::File kitFolder() { return DeviceProfileManager::getUserProfileDirectory(); }
// Names the kit that new instances start with.
juce::File startupFile() { return kitFolder().getChildFile ("startup-kit.txt"); }

// lstat, unlike stat, reports a link's own mode rather than its target's. The mask keeps only the
// permission bits, and -1 means the path could not be examined.
int modeOf (const juce::File& f)
{
    struct stat info {};
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
}

struct KitLibrary : public KitEditorOnProcessor
{
    // Writes two user kits before opening, so the browser lists them with the factory kits; the
    // fixture returns early when the base fixture skipped for lack of a display.
    void SetUp() override
    {
        KitEditorOnProcessor::SetUp();
        if (IsSkipped())
            return;
        writeKit (makeTwoNoteKit ("user_a", "Alpha Kit"));
        writeKit (makeTwoNoteKit ("user_b", "Beta Kit", 7));
        open();
    }

    bool starLit (const juce::String& id)
    {
        // A missing star button counts as unlit, so an unknown id gives false and not a null
        // dereference.
        auto* star = dynamic_cast<juce::Button*> (findById (overlay().browser, "kit-startup-favorite-" + id));
        return star != nullptr && star->getToggleState();
    }

    // A hidden status label reads as empty, so stale text is never compared.
    juce::String status() { return overlay().statusLabel.isVisible() ? overlay().statusLabel.getText() : juce::String(); }
};

//==============================================================================
TEST_F (KitLibrary, TheStartupFileIsWrittenWholeAndRefusedThroughLinks)
{
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        juce::String id;
        const char* message;
        bool written;          // the file holds exactly the id afterwards
        juce::String litStar;  // the star lit afterwards
    };

    const auto elsewhere = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kadro-startup-elsewhere");
    // The cases share one file and run in order. After the refused cases, the star is still on
    // gm_standard from the clear case.
    const Case cases[] = {
        { "set", [] {}, "user_a", "Startup favorite saved for new Kadro instances.", true, "user_a" },
        { "clear", [] {}, "", "New instances will use General MIDI.", true, "gm_standard" },
        { "unknown kit", [] {}, "user_gone", "This kit is no longer available.", false, "gm_standard" },
        { "file is a link",
          [elsewhere]
          {
              // Turns the startup file into a link to a file outside the kit folder that holds
              // another id.
              elsewhere.replaceWithText ("user_b");
              startupFile().deleteFile();
              ASSERT_TRUE (elsewhere.createSymbolicLink (startupFile(), true));
          },
          "user_a", "Could not save the startup favorite.", false, "gm_standard" },
    };

    for (const auto& c : cases)
    {
        c.prepare();
        overlay().saveStartupFavorite (c.id);
        EXPECT_EQ (status(), c.message) << c.what;
        EXPECT_TRUE (starLit (c.litStar)) << c.what;

        if (c.written)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (startupFile().loadFileAsData (bytes)) << c.what;
            EXPECT_EQ (bytes.toString(), c.id) << c.what; // no line end, no byte-order mark
            EXPECT_EQ (bytes.getSize(), (size_t) c.id.getNumBytesAsUTF8()) << c.what;
            // 0600 lets only the owner read and write the file, and 0700 limits the folder to its
            // owner.
            EXPECT_EQ (modeOf (startupFile()), 0600) << c.what;
            EXPECT_EQ (modeOf (kitFolder()), 0700) << c.what;
        }
    }

    // The link was left alone and its target untouched.
    EXPECT_TRUE (startupFile().isSymbolicLink());
    EXPECT_EQ (elsewhere.loadFileAsString(), "user_b");
    elsewhere.deleteFile();
}

TEST_F (KitLibrary, ALinkedKitFolderIsRefused)
{
    const auto real = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("real-profiles");
    // The kit folder is moved away and replaced with a link to it, so a write through the link
    // would land in real.
    ASSERT_TRUE (kitFolder().moveFileTo (real));
    ASSERT_TRUE (real.createSymbolicLink (kitFolder(), true));

    overlay().saveStartupFavorite ("user_a");
    EXPECT_EQ (status(), "Could not save the startup favorite.");
    EXPECT_TRUE (overlay().statusLabel.findColour (juce::Label::textColourId) == KitOverlay::errorColour);
    // Nothing is created behind the link, and the star stays on gm_standard.
    EXPECT_FALSE (real.getChildFile ("startup-kit.txt").exists());
    EXPECT_TRUE (starLit ("gm_standard"));
}

TEST_F (KitLibrary, ReadingTheStartupFileKeepsToItsLimits)
{
    struct Case
    {
        const char* what;
        std::function<void()> write;
        juce::String expected;
    };
    // "user_b" is 6 bytes, so 1018 spaces make 1,024 bytes, which is accepted. One more space
    // gives 1,025, which is refused outright. Surrounding whitespace and line ends are trimmed,
    // and an id with no kit reads as empty.
    const Case cases[] = {
        { "the id", [] { startupFile().replaceWithText ("user_b"); }, "user_b" },
        { "with a line end", [] { startupFile().replaceWithText ("  user_b\r\n"); }, "user_b" },
        { "empty", [] { startupFile().replaceWithText (""); }, "" },
        { "1,025 bytes", [] { startupFile().replaceWithText ("user_b" + juce::String::repeatedString (" ", 1019)); }, "" },
        { "1,024 bytes", [] { startupFile().replaceWithText ("user_b" + juce::String::repeatedString (" ", 1018)); }, "user_b" },
        { "unknown id", [] { startupFile().replaceWithText ("user_zz"); }, "" },
    };

    for (const auto& c : cases)
    {
        c.write();
        // A fresh manager in each case, so nothing read earlier is reused.
        EXPECT_EQ (DeviceProfileManager().getStartupFavoriteId(), c.expected) << c.what;
    }
}

TEST_F (KitLibrary, ANewInstanceStartsWithTheStarredKit)
{
    // The star is clicked as the user does.
    auto& star = byId ("kit-startup-favorite-user_b");
    user->click (star, star.getLocalBounds().getCentre());
    EXPECT_EQ (status(), "Startup favorite saved for new Kadro instances.");
    EXPECT_TRUE (starLit ("user_b"));
    EXPECT_FALSE (starLit ("gm_standard"));

    {
        // Built in its own scope, so it is destroyed before the next click.
        KadroAudioProcessor another;
        EXPECT_EQ (another.liveEngine.getActiveDeviceProfileId(), "user_b");
    }

    // Clicking the lit star returns new instances to General MIDI.
    user->click (star, star.getLocalBounds().getCentre());
    EXPECT_EQ (status(), "New instances will use General MIDI.");
    // Unstarring leaves an empty file in place.
    EXPECT_EQ (startupFile().getSize(), 0);
    KadroAudioProcessor third;
    EXPECT_EQ (third.liveEngine.getActiveDeviceProfileId(), "gm_standard");
}

//==============================================================================
TEST_F (KitLibrary, LoadActivatesClosesAndEditOpensTheEditor)
{
    int changes = 0;
    // Counts the library changes the overlay reports.
    overlay().onProfilesChanged = [&changes] { ++changes; };

    // Double-click loads.
    auto& beta = byId ("kit-choice-user_b");
    // The double-click loads the kit, hides the overlay and reports one change.
    user->doubleClick (beta, { 40, 14 });
    pump (20);
    EXPECT_FALSE (overlay().isVisible());
    EXPECT_EQ (harness.processor->liveEngine.getActiveDeviceProfileId(), "user_b");
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (overlay().loadedProfile.id, "user_b");

    // Edit on the unchanged active kit keeps the edits in the form.
    open();
    // Channel 9 is picked in the form before going back to the library, to see whether Edit keeps
    // it.
    overlay().rows[0].channelBox.setSelectedId (9, juce::sendNotificationSync);
    overlay().setView (KitView::library);
    clickId ("profile-map-learn");
    EXPECT_EQ (overlay().getView(), KitView::kitEditor);
    EXPECT_EQ (overlay().rows[0].channelBox.getSelectedId(), 9);
    // No question is asked, since Edit reopens the kit already loaded.
    EXPECT_TRUE (questions.isEmpty());

    // Another kit: the discard question first, then that kit is loaded.
    overlay().setView (KitView::library);
    clickId ("kit-choice-user_a");
    clickId ("profile-map-learn");
    // Exactly one question is asked, and the fixture answers it with confirmationAnswer 1, so the
    // channel change is discarded and user_a is loaded.
    EXPECT_EQ (questions, juce::StringArray ("Unsaved kit changes"));
    EXPECT_EQ (overlay().getView(), KitView::kitEditor);
    EXPECT_EQ (overlay().loadedProfile.id, "user_a");
    EXPECT_EQ (overlay().rows[0].channelBox.getSelectedId(), 5);
    // Edit loads the kit into the form but leaves user_b active.
    EXPECT_EQ (harness.processor->liveEngine.getActiveDeviceProfileId(), "user_b"); // edit does not activate
}

TEST_F (KitLibrary, NewKitCopiesTheSelectedKitAndNamesItsDefaults)
{
    auto kit = makeTwoNoteKit ("user_c", "Gamma Kit");
    // The snare row is emptied, so the new kit has to fill it with a named default.
    kit.instruments[Kadro::Instrument::SN].notes.clear();
    writeKit (kit);
    open();

    clickId ("kit-choice-user_c");
    clickId ("kit-new");

    auto& o = overlay();
    EXPECT_EQ (o.getView(), KitView::kitEditor);
    EXPECT_TRUE (o.isNewKit);
    EXPECT_EQ (o.kitNameEditor.getText(), "New kit");
    EXPECT_TRUE (o.kitNameEditor.hasKeyboardFocus (false));
    // The emptied snare row gets note 60 and the name Snare, while the kick keeps its name and
    // channel from the copied kit.
    EXPECT_EQ (o.rows[1].noteEditor.getText(), "60");
    EXPECT_EQ (o.rows[1].nameEditor.getText(), "Snare");
    EXPECT_EQ (o.rows[0].nameEditor.getText(), "Kick Drum");
    EXPECT_EQ (o.rows[0].channelBox.getSelectedId(), 5);
    EXPECT_TRUE (o.saveButton.isEnabled());
    EXPECT_EQ (o.saveButton.getTooltip(), "Save new kit");
}

TEST_F (KitLibrary, TheKitMenuOffersDeleteOnlyForUserKits)
{
    struct Case
    {
        const char* id;
        bool deletable;
    };
    // The user kit and the factory kit get the same three items, and only the user kit's Delete,
    // item id 3, is enabled.
    for (const auto& c : { Case { "user_a", true }, Case { "gm_standard", false } })
    {
        overlay().selectLibraryProfile (c.id);
        const auto menu = overlay().buildKitMenu();
        const auto items = readMenu (menu);
        ASSERT_EQ (items.size(), 3u) << c.id;
        EXPECT_EQ (items[0].text, "Load");
        EXPECT_EQ (items[1].text, "Edit");
        EXPECT_EQ (items[2].text, "Delete");
        EXPECT_EQ (items[2].id, 3);
        EXPECT_EQ (items[2].enabled, c.deletable) << c.id;
    }

    // Edit from the menu opens the kit; a late result after that does nothing.
    auto handler = overlay().makeKitMenuHandler ("user_a");
    handler (2);
    EXPECT_EQ (overlay().getView(), KitView::kitEditor);
    EXPECT_EQ (overlay().loadedProfile.id, "user_a");
    // Result 3 is the Delete item's id, yet after Edit the kit stays loaded and no question is
    // asked.
    handler (3);
    EXPECT_EQ (overlay().loadedProfile.id, "user_a");
    EXPECT_TRUE (questions.isEmpty());
}
} // namespace
