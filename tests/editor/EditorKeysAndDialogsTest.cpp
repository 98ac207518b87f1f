// The window's shortcuts and hover hints, "Save to Disk" from the export
// buttons through the save window, the export buttons' status colours, and
// the help, support and welcome dialogs' wiring.

#include "editor/EditorProjectTestSupport.h"
#include "pluginkit/export/MidiExportHistory.h"
#include "pluginkit/export/SaveWindowTestSupport.h"
#include "pluginkit/export/FileClipboard.h"
#include "components/MenuTestSupport.h"
#include "support/ScopedEnvironment.h"

namespace
{
using namespace KadroTest;
namespace PF = Kadro::ProjectFile;

class EditorKeysAndDialogs : public ProjectFlowFixture
{
protected:
    // Gives the editor the keyboard focus as a click beside any text field does.
    void focusEditor()
    {
        clickOn (EditorTestAccess::patternsLabel (ed()));
        ASSERT_TRUE (ed().hasKeyboardFocus (false));
    }

    bool press (int key, juce::ModifierKeys mods = {})
    {
        const bool used = user->press (key, mods);
        pump (20);
        return used;
    }

    static constexpr auto ctrl = juce::ModifierKeys::ctrlModifier;
    static constexpr auto shift = juce::ModifierKeys::shiftModifier;
    static constexpr auto alt = juce::ModifierKeys::altModifier;
};

TEST_F (EditorKeysAndDialogs, WriteRevertUndoAndRedoKeys)
{
    focusEditor();
    const auto original = projectText();

    // Nothing pending: Ctrl+S (with or without Shift) is taken and does
    // nothing; with Alt it is left to the host.
    EXPECT_TRUE (press ('S', ctrl));
    EXPECT_TRUE (press ('s', ctrl | shift));
    EXPECT_FALSE (statusText().startsWith ("Status: "));
    EXPECT_EQ (projectText(), original);
    EXPECT_FALSE (press ('S', ctrl | alt));
    EXPECT_FALSE (press ('S'));
    EXPECT_FALSE (press ('Q', ctrl));

    // Ctrl+s writes the pending edit.
    clickCell (0, 2);
    ASSERT_TRUE (bufferDirty());
    const auto edited = projectText();
    EXPECT_TRUE (press ('s', ctrl));
    EXPECT_FALSE (bufferDirty());
    EXPECT_EQ (statusText(), "Status: Project changes written");
    EXPECT_EQ (projectText(), edited);

    // Ctrl+Shift+S reverts one.
    clickCell (1, 2);
    ASSERT_TRUE (bufferDirty());
    EXPECT_FALSE (press ('S', ctrl | shift | alt));
    EXPECT_TRUE (bufferDirty());
    EXPECT_TRUE (press ('S', ctrl | shift));
    EXPECT_FALSE (bufferDirty());
    EXPECT_EQ (statusText(), "Status: Project changes reverted");
    EXPECT_EQ (projectText(), edited);

    // Ctrl+Z and Ctrl+Shift+Z step through the pattern history.
    clickCell (2, 2);
    const auto twice = projectText();
    EXPECT_TRUE (press ('z', ctrl));
    EXPECT_EQ (projectText(), edited);
    EXPECT_TRUE (press ('Z', ctrl | shift));
    EXPECT_EQ (projectText(), twice);
    EXPECT_FALSE (press ('Z', ctrl | alt));
    EXPECT_EQ (projectText(), twice);
    EXPECT_NE (projectText(), original);
}

TEST_F (EditorKeysAndDialogs, SpaceAndTheKitEditorsKeys)
{
    // Space goes to the host unless the kit button has the focus.
    focusEditor();
    EXPECT_FALSE (user->press (juce::KeyPress::spaceKey));
    EXPECT_FALSE (ed().hasKeyboardFocus (false)); // (the window may hand it back later)

    auto& kitButton = EditorTestAccess::kitButton (ed());
    kitButton.setWantsKeyboardFocus (true);
    kitButton.grabKeyboardFocus();
    EXPECT_TRUE (press (juce::KeyPress::spaceKey));
    ASSERT_TRUE (pumpWhile ([&] { return ! EditorTestAccess::kitEditor (ed()).isVisible(); }));

    // While the kit window shows, keys are its own: its library view takes
    // no Ctrl+S, and the pattern is not touched.
    clickCell (0, 0); // the kit window covers the grid: nothing changes
    EXPECT_FALSE (bufferDirty());
    const auto before = projectText();
    EXPECT_FALSE (user->press ('z', ctrl));
    EXPECT_EQ (projectText(), before);
}

TEST_F (EditorKeysAndDialogs, HoverHintsForEachKindOfControl)
{
    processor.parameterState.getParameter ("muteSN")->setValueNotifyingHost (1.0f);
    pump (20);
    tick();

    const auto speedHint = juce::String ("Section Speed: five clock divisions, from 1/8 (slow) to 1/32 (fast)");
    const std::vector<std::pair<juce::Component*, juce::String>> cases {
        { &EditorTestAccess::helpButton (ed()), "Open Help & Privacy dialog" },
        { &EditorTestAccess::projectsButton (ed()), "Save, load, or delete local projects" },
        { &EditorTestAccess::jsonButton (ed()), "Import or export project and pattern JSON" },
        { &EditorTestAccess::patternsLabel (ed()), "Patterns form this section's chain: played left to right, including each pattern's repeats" },
        { &EditorTestAccess::autoAdvanceButton (ed()), "Auto-Advance: Follow the DAW playhead through Sections; the last returns to the first" },
        { &EditorTestAccess::exportToggle (ed()), "Show individual voice exports" },
        { &EditorTestAccess::kitButton (ed()), "Browse MIDI kits, then choose Load kit or Edit kit" },
        { &EditorTestAccess::knob (ed(), "humanize"), "Humanize: Push/pull notes off grid to create static mechanical swing" },
        { &EditorTestAccess::knob (ed(), "drift"), "Analogue Drift: Brownian modulation of timing and velocity across loop iterations" },
        { &EditorTestAccess::knob (ed(), "chaos"), "Realtime Chaos: probability of dropping hits and rolling calm notes across loop iterations" },
        { &EditorTestAccess::knob (ed(), "speed"), speedHint },
        { &EditorTestAccess::muteButton (ed(), 0), "Kick - click to mute" },
        { &EditorTestAccess::muteButton (ed(), 1), "Snare [MUTED]" },
        { &EditorTestAccess::muteButton (ed(), 5), "Open Hat - click to mute" },
    };

    // The editor's clock stands still unless moved on: a message stays
    // exactly as long as the test says.
    juce::uint32 clock = 100000;
    EditorTestAccess::setClock (ed(), [&clock] { return clock; });
    const auto expectMessageThenHint = [&] (const juce::String& hint)
    {
        EXPECT_EQ (statusText(), "Status: Project saved - X") << "a message is not replaced by a hint";
        EXPECT_EQ (statusColour(), KadroUi::accentMain);
        clock += EditorDetail::statusDurationMs - 1;
        tick();
        EXPECT_EQ (statusText(), "Status: Project saved - X") << "the message stays its whole time";
        clock += 2;
        tick();
        EXPECT_EQ (statusText(), hint) << "then the hint takes the line";
        EXPECT_EQ (statusColour(), KadroUi::textSecondary);
    };

    for (const auto& [control, hint] : cases)
    {
        SCOPED_TRACE (hint);

        // No message showing: the hint takes the line at once.
        user->moveTo (*control, control->getLocalBounds().getCentre());
        EXPECT_EQ (EditorTestAccess::hoverHint (ed()), hint);
        EXPECT_EQ (statusText(), hint);
        EXPECT_EQ (statusColour(), KadroUi::textSecondary);

        // A message showing keeps the line; the hint of the control the
        // pointer comes to waits for the message's end.
        user->leaveWindow();
        EditorTestAccess::showStatus (ed(), "Status: Project saved - X", KadroUi::accentMain);
        user->moveTo (*control, control->getLocalBounds().getCentre());
        pump (10);
        EXPECT_EQ (EditorTestAccess::hoverHint (ed()), hint);
        expectMessageThenHint (hint);
    }

    // The grid: entering it over an empty step shows its general hint on the
    // line at once; over a hit, the hint is the chance the grid gives on every
    // move, and it too waits for a message showing.
    const juce::String gridHint = juce::String::fromUTF8 ("Alt-drag Chance (5%) | Click Normal \xc2\xb7 Ctrl Calm \xc2\xb7 "
                                                          "Shift Accent \xc2\xb7 Right-click Remove \xc2\xb7 Ctrl Right-click "
                                                          "Revert \xc2\xb7 Scroll Ratchet");
    const juce::String chanceHint = "Chance: 100% | Alt-drag: chance (5% steps)";
    auto& grid = EditorTestAccess::grid (ed());
    user->leaveWindow();
    user->moveTo (grid, cell (0, 1));
    EXPECT_EQ (statusText(), gridHint);
    user->moveTo (grid, cell (0, 0));
    pump (10);
    EXPECT_EQ (EditorTestAccess::hoverHint (ed()), chanceHint);

    user->leaveWindow();
    EditorTestAccess::showStatus (ed(), "Status: Project saved - X", KadroUi::accentMain);
    user->moveTo (grid, cell (0, 0));
    pump (10);
    EXPECT_EQ (EditorTestAccess::hoverHint (ed()), chanceHint);
    expectMessageThenHint (chanceHint);

    // Write and Revert while an edit is pending.
    clickCell (0, 1);
    for (const auto& [button, hint] : { std::pair { &EditorTestAccess::writeButton (ed()), "Write the edited section" },
                                        std::pair { &EditorTestAccess::revertButton (ed()), "Revert the section changes" } })
    {
        user->moveTo (*button, button->getLocalBounds().getCentre());
        pump (10);
        EXPECT_EQ (EditorTestAccess::hoverHint (ed()), hint);
    }

    // Leaving a control clears the hint; the line keeps its text until the
    // tick, which shows the pending edit's warning.
    user->leaveWindow();
    EXPECT_EQ (EditorTestAccess::hoverHint (ed()), "");
    EXPECT_EQ (statusText(), "Revert the section changes");
    tick();
    EXPECT_EQ (statusText(), "Status: Project edited - Write or Revert");
}

// "Save to Disk" from the all-rows export button: the save window opens
// titled with the export, writes the file, and the status line names it.
TEST_F (EditorKeysAndDialogs, SaveToDiskWritesTheFileAndReportsIt)
{
    ScopedEnvironment environment;
    const auto temporary = harness.home.getHome().getChildFile ("tmp");
    temporary.createDirectory();
    environment.set ("TMPDIR", temporary.getFullPathName().toStdString());

    const auto exports = harness.home.getHome().getChildFile ("exports");
    exports.createDirectory();
    ASSERT_TRUE ((mirale::MidiExportHistory { mirale::SettingsStore ("Mirale/MidiExport") }).recordSave (exports.getChildFile ("x.mid")));

    auto& button = EditorTestAccess::allRowsExportButton (ed());
    ASSERT_TRUE (chooseMenuRow (*user, EditorTestAccess::popupHost (ed()),
                                [&] { user->click (button, button.getLocalBounds().getCentre(), true); }, 1));
    ASSERT_TRUE (pumpWhile ([] { return findOpenSaveWindow() == nullptr; }));

    auto* window = findOpenSaveWindow();
    auto& browser = *dynamic_cast<mirale::SaveBrowser*> (window->getContentComponent());
    UserInput saveInput (*window);
    pumpWhile ([&] { return browser.isListStillLoading(); });
    EXPECT_EQ (childById<juce::Label> (browser, "description").getText(), "Kadro / All rows");
    EXPECT_EQ (childById<juce::TextEditor> (browser, "filename").getText(), "Kadro-Verse.mid");

    auto& field = childById<juce::TextEditor> (browser, "filename");
    saveInput.click (field, field.getLocalBounds().getCentre());
    saveInput.press ('a', ctrl);
    saveInput.type ("Groove");
    auto& save = childById (browser, "save");
    saveInput.click (save, save.getLocalBounds().getCentre());
    pump (20);

    const auto saved = exports.getChildFile ("Groove.mid");
    ASSERT_TRUE (saved.existsAsFile());
    EXPECT_TRUE (saved.loadFileAsString().startsWith ("MThd"));
    EXPECT_EQ (statusText(), "Status: Pattern MIDI saved to " + saved.getFullPathName());
    EXPECT_EQ (statusColour(), KadroUi::accentMain);
    EXPECT_TRUE (pumpWhile ([] { return countSaveWindows() > 0; })); // the closed window is destroyed later
}

// Failures of preparing and saving MIDI files, and of the export buttons'
// own work, are shown in the danger colour with their texts unchanged.
TEST_F (EditorKeysAndDialogs, MidiFailuresShowInTheDangerColour)
{
    const auto folder = harness.home.getHome().getChildFile ("prepared");
    folder.createDirectory();
    const auto empty = folder.getChildFile ("Empty.mid");
    ASSERT_TRUE (empty.create().wasOk());

    EditorTestAccess::saveMidiExport (ed(), empty, "All rows");
    pump (20);
    EXPECT_EQ (statusText(), "Status: Could not save Pattern MIDI. The prepared MIDI file is empty.");
    EXPECT_EQ (statusColour(), KadroUi::accentDanger);
    EXPECT_EQ (findOpenSaveWindow(), nullptr);

    EditorTestAccess::showStatus (ed(), "Status: x", KadroUi::accentMain);
    EditorTestAccess::saveMidiExport (ed(), folder.getChildFile ("missing.mid"), "All rows");
    EXPECT_EQ (statusText(), "Status: Could not prepare MIDI clip for saving.");
    EXPECT_EQ (statusColour(), KadroUi::accentDanger);

    // No export folder can be made (the temporary folder and the cache are
    // files): "Copy" from the menu reports the failure.
    ScopedEnvironment environment;
    const auto notAFolder = folder.getChildFile ("plain-file");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    environment.set ("TMPDIR", notAFolder.getFullPathName().toStdString());
    const auto cache = harness.home.getHome().getChildFile (".cache");
    cache.deleteRecursively();
    ASSERT_TRUE (cache.replaceWithText ("x"));
    ASSERT_EQ (mirale::FileClipboard::createExportDirectory ("Kadro"), juce::File());

    // What the editor's reaction puts on the status line, read right after
    // it ran (the menu closes over the grid, whose hover hint then replaces
    // the text on the line).
    auto& button = EditorTestAccess::allRowsExportButton (ed());
    juce::String shown;
    juce::Colour shownColour;
    const auto reaction = button.onStatus;
    button.onStatus = [&] (const juce::String& text, bool failed)
    {
        reaction (text, failed);
        shown = statusText();
        shownColour = statusColour();
    };
    ASSERT_TRUE (chooseMenuRow (*user, EditorTestAccess::popupHost (ed()),
                                [&] { user->click (button, button.getLocalBounds().getCentre(), true); }, 0));
    ASSERT_TRUE (pumpWhile ([&] { return shown.isEmpty(); }));
    EXPECT_EQ (shown, "Status: Could not create MIDI file.");
    EXPECT_EQ (shownColour, KadroUi::accentDanger);
}

TEST_F (EditorKeysAndDialogs, HelpDialogSupportAndConsent)
{
    auto& help = EditorTestAccess::help (ed());
    clickOn (EditorTestAccess::helpButton (ed()));
    ASSERT_TRUE (help.isVisible()) << juce::Component::getNumCurrentlyModalComponents() << " "
                                   << (juce::Component::getCurrentlyModalComponent() != nullptr
                                           ? juce::Component::getCurrentlyModalComponent()->getName() + " / "
                                                 + typeid (*juce::Component::getCurrentlyModalComponent()).name()
                                           : juce::String ("none"))
                                   << " focus: " << (juce::Component::getCurrentlyFocusedComponent() ? typeid (*juce::Component::getCurrentlyFocusedComponent()).name() : "none");
    EXPECT_EQ (help.getBounds(), juce::Rectangle<int> (0, 0, 960, 518));
    EXPECT_EQ (help.content.latestVersion, "");
    saveSnapshot (ed(), "editor-help-dialog");

    // The consent toggle stores the choice and shows it as stored.
    auto& toggle = help.content.telemetryToggle;
    if (auto* viewport = toggle.findParentComponentOfClass<juce::Viewport>())
        viewport->setViewPosition (0, juce::jmax (0, toggle.getY() - 40));
    pump (20);
    const bool before = processor.telemetry.isTelemetryEnabled();
    clickOn (toggle);
    EXPECT_EQ (processor.telemetry.isTelemetryEnabled(), ! before);
    EXPECT_EQ (toggle.getToggleState(), ! before);
    clickOn (toggle);
    EXPECT_EQ (processor.telemetry.isTelemetryEnabled(), before);
    EXPECT_EQ (toggle.getToggleState(), before);

    // Contact support swaps the help for the support form; closing the form
    // brings the help back.
    clickOn (help.contactButton);
    auto& support = EditorTestAccess::support (ed());
    EXPECT_FALSE (help.isVisible());
    ASSERT_TRUE (support.isVisible());
    EXPECT_EQ (support.getBounds(), juce::Rectangle<int> (0, 0, 960, 518));
    clickOn (support.getCancelButton());
    EXPECT_FALSE (support.isVisible());
    EXPECT_TRUE (help.isVisible());
}

// The support form's project snapshot: an envelope in the project file's
// form with a fresh identifier, named after the open project.
TEST_F (EditorKeysAndDialogs, SupportSnapshot)
{
    const auto first = EditorTestAccess::supportSnapshot (ed());
    const auto second = EditorTestAccess::supportSnapshot (ed());
    juce::var a, b;
    ASSERT_TRUE (Kadro::JsonText::parse (first, a));
    ASSERT_TRUE (Kadro::JsonText::parse (second, b));
    EXPECT_EQ (PF::checkEnvelope (a), "");
    EXPECT_EQ (a["name"].toString(), "Kadro Support Snapshot");
    EXPECT_NE (a["projectId"].toString(), b["projectId"].toString());
    EXPECT_FALSE (first.containsChar ('\n'));
    EXPECT_EQ (Kadro::JsonText::toSingleLine (a["project"]), projectText());

    saveInLibrary ("Groove Sketch", "For the support team");
    juce::var named;
    ASSERT_TRUE (Kadro::JsonText::parse (EditorTestAccess::supportSnapshot (ed()), named));
    EXPECT_EQ (named["name"].toString(), "Groove Sketch");
    EXPECT_EQ (named["description"].toString(), "For the support team");
}

// The project library over the editor, at 100 and 200 percent: five saved
// projects in natural order with the open one marked unsaved and "Song 2"
// selected, then the same after "Song 10" is deleted. Each time the library
// covers the editor's content, with its dialog where its layout puts it, the
// selection in the fields and the dialog's flat fills.
TEST_F (EditorKeysAndDialogs, SnapshotsOfTheProjectLibrary)
{
    for (const char* name : { "Verse Ideas", "Chorus Loop", "Song 2", "Song 10", "Breakdown with a rather long name" })
        saveInLibrary (name, juce::String ("Notes on ") + name);
    clickOn (library().closeButton);
    clickCell (0, 3);
    openLibrary();
    clickOn (*listButton ("Song 2"));

    const auto expectShown = [this] (const juce::StringArray& names)
    {
        auto& shown = library();
        ASSERT_TRUE (shown.isVisible());
        EXPECT_EQ (shown.getBounds(), EditorTestAccess::content (ed()).getLocalBounds());
        EXPECT_EQ (listedNames(), names);
        const auto layout = ProjectLibraryOverlay::getLayout (shown.getWidth(), shown.getHeight(), false);
        EXPECT_EQ (shown.projectViewport.getBounds(), layout.projectViewport);
        EXPECT_EQ (shown.nameEditor.getBounds(), layout.nameEditor);
        EXPECT_EQ (shown.closeButton.getBounds(), layout.closeButton);

        // The selected project in the fields and its button lit; the open
        // one, unsaved, marked.
        EXPECT_EQ (shown.nameEditor.getText(), "Song 2");
        EXPECT_EQ (shown.descriptionEditor.getText(), "Notes on Song 2");
        const auto open = names.indexOf ("Breakdown with a rather long name");
        for (int i = 0; i < names.size(); ++i)
        {
            EXPECT_EQ (shown.unsavedMarkers[i]->isVisible(), i == open) << names[i];
            EXPECT_EQ (shown.projectButtons[i]->findColour (juce::TextButton::buttonColourId) == juce::Colour (0xff343a50),
                       names[i] == "Song 2")
                << names[i];
        }

        const auto image = render (shown);
        const auto dialog = layout.dialog;
        EXPECT_TRUE (closeTo (image.getPixelAt (4, 4), juce::Colour (0xd8070911)));
        EXPECT_TRUE (closeTo (image.getPixelAt (dialog.getX() + 10, dialog.getY() + 40), juce::Colour (0xff181926)));
        EXPECT_TRUE (closeTo (image.getPixelAt (dialog.getX() + 10, dialog.getBottom() - 10), juce::Colour (0xff11111b)));
    };

    expectShown ({ "Breakdown with a rather long name", "Chorus Loop", "Song 2", "Song 10", "Verse Ideas" });
    saveSnapshot (ed(), "editor-project-library");

    deleteFromLibrary ("Song 10");
    EXPECT_EQ (libraryStatus(), "Deleted: Song 10");
    EXPECT_FALSE (projectsFolder().getChildFile ("Song 10.json").exists());
    clickOn (*listButton ("Song 2"));
    expectShown ({ "Breakdown with a rather long name", "Chorus Loop", "Song 2", "Verse Ideas" });
    saveSnapshot (ed(), "editor-project-library-deleted");
}
} // namespace

// The welcome on a first run: every key is taken while it shows, and its
// Continue stores the consent that the help dialog then shows.
TEST (EditorWelcome, TakesKeysAndContinueShowsTheConsent)
{
    KADRO_REQUIRE_DISPLAY();
    ProcessorHarness harness;
    harness.playing = false;
    KadroAudioProcessorEditor editor (*harness.processor);
    TestWindow window (editor, editor.getWidth(), editor.getHeight());
    UserInput user (window);
    pump (50);

    auto& welcome = EditorTestAccess::welcome (editor);
    ASSERT_TRUE (welcome.isVisible());
    EXPECT_TRUE (user.press ('z', juce::ModifierKeys::ctrlModifier));
    EXPECT_TRUE (user.press (juce::KeyPress::spaceKey));

    auto& toggle = welcome.getTelemetryToggle();
    if (! toggle.getToggleState())
        user.click (toggle, toggle.getLocalBounds().getCentre());
    ASSERT_TRUE (toggle.getToggleState());
    auto& cont = welcome.getContinueButton();
    user.click (cont, cont.getLocalBounds().getCentre());
    pump (20);

    EXPECT_FALSE (welcome.isVisible());
    EXPECT_TRUE (harness.processor->telemetry.isTelemetryEnabled());
    EXPECT_TRUE (EditorTestAccess::help (editor).content.telemetryToggle.getToggleState());
}
