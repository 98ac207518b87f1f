#include "components/RowExportButton.h"
#include "engine/ProcessorHarness.h"
#include "pluginkit/export/ExportTestSupport.h"
#include "pluginkit/export/FileClipboard.h"
#include "pluginkit/export/MidiFileReadBack.h"
#include "pluginkit/export/MidiFileSaveController.h"
#include "components/MenuTestSupport.h"
#include "support/GuiTestSupport.h"
#include "support/ScopedEnvironment.h"
#include "support/TestBuilders.h"
#include "support/TestEditor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using Kadro::Instrument;
using mirale::FileClipboard;
using mirale::MidiFileSaveController;

namespace
{
const juce::String tooltip = "Drag to export | Right-click: copy or save | Alt-drag exports held notes";
const juce::String dragStarted = "Status: Pattern MIDI drag started";

// Where the first kick of the test pattern ends: after one step, or held
// until the next kick a beat later.
const int stepNoteEnd = MidiFileBuilder::ticksPerStep - 1;
const int heldNoteEnd = 4 * MidiFileBuilder::ticksPerStep;

// Every file written below the export folders.
juce::Array<juce::File> exportedFiles (const juce::File& tmp)
{
    return tmp.getChildFile (FileClipboard::exportFolderName).findChildFiles (juce::File::findFiles, true, "*.mid");
}

// The file a drag entry (a file URI) names.
juce::File draggedFile (const juce::String& entry)
{
    return juce::URL (entry).getLocalFile();
}

// The tick at which the first note of the file ends.
int firstNoteEnd (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto walked = KadroTest::walkMidiBytes (bytes);
    for (const auto& e : walked.events)
        if ((e.status & 0xF0) == 0x80)
            return e.tick;
    return -1;
}

// The export buttons of a processor whose active section is one pattern
// (kick every beat), in an editor-shaped window, with the native drag
// replaced by a recorder and export folders in a private TMPDIR.
class RowExportButtons : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KadroTest::resetClipboardService();
        environment.set ("TMPDIR", tmp.get().getFullPathName().toStdString());

        const auto beat = KadroTest::makePattern ("Beat", { { Instrument::BD, "x---x---x---x---" },
                                                            { Instrument::SN, "----x-------x---" } });
        processor.liveEngine.setSectionedProject (KadroTest::makeProject ({ KadroTest::makeSection ("Verse", { beat }) }));

        kick = makeButton (0);
        all = makeButton (-2);
        editor.content.addAndMakeVisible (*kick);
        editor.content.addAndMakeVisible (*all);
        kick->setBounds (918, 147, 22, 24);
        all->setBounds (910, 432, 28, 26);
    }

    void TearDown() override { KadroTest::resetClipboardService(); }

    std::unique_ptr<RowExportButton> makeButton (int row)
    {
        auto button = std::make_unique<RowExportButton> (
            processor, row, [this] (const juce::String& text) { hints.push_back (text); },
            [this] (const juce::StringArray& files, bool, juce::Component*, std::function<void()>)
            {
                dragged.push_back (files);
                return performerSucceeds;
            });
        button->onStatus = [this] (const juce::String& text, bool failed)
        {
            statuses.push_back (text);
            failures.push_back (failed);
        };
        button->onSaveToDisk = [this] (const juce::File& file, const juce::String& label) { saves.push_back ({ file, label }); };
        return button;
    }

    KadroTest::ProcessorHarness harness;
    KadroAudioProcessor& processor = *harness.processor;
    KadroTest::ScopedTempFolder tmp;
    KadroTest::ScopedEnvironment environment;
    KadroTest::TestEditor editor;
    std::unique_ptr<RowExportButton> kick, all;

    bool performerSucceeds = true;
    std::vector<juce::StringArray> dragged;
    std::vector<juce::String> statuses, hints;
    std::vector<bool> failures; // the failed flag of each status
    std::vector<std::pair<juce::File, juce::String>> saves;
};

} // namespace

// Names, tooltip, cursor, the save labels of every row and the drag trace
// description.
TEST_F (RowExportButtons, NamesLabelsAndTooltip)
{
    EXPECT_EQ (kick->getName(), "ExportRow");
    EXPECT_EQ (all->getName(), "ExportAll");
    EXPECT_EQ (kick->getTooltip(), tooltip);
    EXPECT_EQ (all->getTooltip(), tooltip);
    EXPECT_EQ (kick->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));
    EXPECT_EQ (kick->getStyle(), juce::DrawableButton::ImageOnButtonBackground);
    ASSERT_NE (kick->getNormalImage(), nullptr);

    const std::vector<std::pair<int, juce::String>> labels { { 0, "Kick Drum row" }, { 1, "Snare row" }, { 2, "Drum 1 row" },
                                                              { 3, "Drum 2 row" }, { 4, "Closed Hi-Hat row" },
                                                              { 5, "Open Hi-Hat row" }, { -2, "All rows" }, { -1, "All rows" } };
    for (const auto& [row, label] : labels)
    {
        RowExportButton button (processor, row, {});
        EXPECT_EQ (button.getSaveLabel (false), label);
        EXPECT_EQ (button.getSaveLabel (true), label + " / held notes");
    }

    // The trace names the version this build gives the plug-in.
    const juce::String kadro = "Kadro " KADRO_PROJECT_VERSION;
    EXPECT_EQ (kick->getDragDescription (true), kadro + " row=0 held=1");
    EXPECT_EQ (all->getDragDescription (false), kadro + " row=-2 held=0");
}

// Hovering gives the tooltip as the hint, leaving clears it.
TEST_F (RowExportButtons, HoverHint)
{
    KADRO_REQUIRE_DISPLAY();
    KadroTest::TestWindow window (editor, 960, 518);
    KadroTest::UserInput user (window);

    user.moveTo (*kick, { 11, 12 });
    ASSERT_FALSE (hints.empty());
    EXPECT_EQ (hints.back(), tooltip);
    user.moveTo (editor.content, { 500, 300 });
    EXPECT_EQ (hints.back(), "");
}

// One left-button drag gesture writes one file and shows one status line,
// however many drag events it has; Alt at the event that starts the drag
// exports held notes; a click without movement exports nothing.
TEST_F (RowExportButtons, DragWritesOneFilePerGesture)
{
    KADRO_REQUIRE_DISPLAY();
    KadroTest::TestWindow window (editor, 960, 518);
    KadroTest::UserInput user (window);

    user.click (*kick, { 11, 12 });
    EXPECT_TRUE (dragged.empty());
    EXPECT_TRUE (statuses.empty());
    EXPECT_EQ (exportedFiles (tmp.get()).size(), 0);

    user.mouseDown (*kick, { 11, 12 });
    for (int i = 1; i <= 6; ++i)
        user.dragTo (*kick, { 11 - 20 * i, 12 });
    user.mouseUp (*kick, { -109, 12 });

    ASSERT_EQ (dragged.size(), 1u);
    ASSERT_EQ (dragged[0].size(), 1);
    const auto file = draggedFile (dragged[0][0]);
    EXPECT_EQ (dragged[0][0], FileClipboard::fileUri (file));
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.isAChildOf (tmp.get().getChildFile (FileClipboard::exportFolderName).getChildFile ("Kadro")));
    EXPECT_EQ (file.getFileName(), "Verse - Kick Drum.mid");
    EXPECT_EQ (exportedFiles (tmp.get()).size(), 1);
    EXPECT_EQ (statuses, std::vector<juce::String> { dragStarted });
    EXPECT_EQ (failures, std::vector<bool> { false });
    EXPECT_EQ (firstNoteEnd (file), stepNoteEnd);

    // Alt pressed after the press, before the first drag event: held notes.
    user.mouseDown (*all, { 14, 13 });
    user.hold (juce::ModifierKeys::altModifier);
    user.dragTo (*all, { -10, 13 });
    user.releaseKeys();
    user.dragTo (*all, { -30, 13 });
    user.mouseUp (*all, { -30, 13 });
    ASSERT_EQ (dragged.size(), 2u);
    EXPECT_EQ (draggedFile (dragged[1][0]).getFileName(), "Verse.mid");
    EXPECT_EQ (firstNoteEnd (draggedFile (dragged[1][0])), heldNoteEnd);
    EXPECT_EQ (statuses.size(), 2u);
    EXPECT_EQ (exportedFiles (tmp.get()).size(), 2);
}

// The other outcomes of a drag: a native drag that does not start, and a
// file that cannot be written.
TEST_F (RowExportButtons, DragFailureTexts)
{
    KADRO_REQUIRE_DISPLAY();
    KadroTest::TestWindow window (editor, 960, 518);
    KadroTest::UserInput user (window);

    performerSucceeds = false;
    user.drag (*kick, { 11, 12 }, { -60, 12 }, 5);
    EXPECT_EQ (statuses, std::vector<juce::String> { "Status: Could not start Pattern MIDI drag. Try again or use Save to Disk." });
    EXPECT_EQ (failures, std::vector<bool> { true });

    // No export folder can be made: TMPDIR is a file and so is ~/.cache.
    const auto notAFolder = tmp.get().getChildFile ("plain-file");
    notAFolder.replaceWithText ("x");
    environment.set ("TMPDIR", notAFolder.getFullPathName().toStdString());
    const auto cache = harness.home.getHome().getChildFile (".cache"); // fontconfig may have made it a folder
    cache.deleteRecursively();
    ASSERT_TRUE (cache.replaceWithText ("x"));
    ASSERT_EQ (FileClipboard::createExportDirectory ("Kadro"), juce::File());

    performerSucceeds = true;
    statuses.clear();
    failures.clear();
    user.drag (*kick, { 11, 12 }, { -60, 12 }, 5);
    EXPECT_EQ (statuses, std::vector<juce::String> { "Status: Could not create a readable Pattern MIDI file." });

    kick->makeMenuResultHandler (false) (RowExportButton::copyItem);
    kick->makeMenuResultHandler (false) (RowExportButton::saveToDiskItem);
    EXPECT_EQ (statuses.size(), 3u);
    EXPECT_EQ (statuses[1], "Status: Could not create MIDI file.");
    EXPECT_EQ (statuses[2], "Status: Could not create MIDI file.");
    EXPECT_EQ (failures, (std::vector<bool> { true, true, true }));
    EXPECT_TRUE (saves.empty());
}

// A right click opens the menu and nothing else: the button does not go down
// and no drag starts; dismissing the menu writes nothing; "Copy" puts the file
// on the X clipboard and reports it.
TEST_F (RowExportButtons, RightClickMenuCopiesToTheClipboard)
{
    KADRO_REQUIRE_DISPLAY();
    KadroTest::TestWindow window (editor, 960, 518);
    KadroTest::UserInput user (window);

    const auto items = [] (juce::PopupMenu menu)
    {
        std::vector<std::pair<int, juce::String>> result;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            EXPECT_TRUE (it.getItem().isEnabled);
            EXPECT_FALSE (it.getItem().isTicked);
            result.push_back ({ it.getItem().itemID, it.getItem().text });
        }
        return result;
    };
    const std::vector<std::pair<int, juce::String>> expected { { 1, "Copy" }, { 2, "Save to Disk" } };
    EXPECT_EQ (items (kick->buildExportMenu()), expected);

    for (const bool alt : { false, true })
    {
        SCOPED_TRACE (alt);
        if (alt)
            user.hold (juce::ModifierKeys::altModifier);
        user.mouseDown (*kick, { 11, 12 }, true);
        EXPECT_FALSE (kick->isDown());
        auto* menu = KadroTest::findOpenMenu (editor.host);
        ASSERT_NE (menu, nullptr); // opened by the press
        EXPECT_EQ (KadroTest::menuRows (*menu).size(), 2);
        user.dragTo (*kick, { -50, 12 });
        user.mouseUp (*kick, { -50, 12 });
        user.releaseKeys();
        EXPECT_TRUE (dragged.empty());

        // Dismissed by a click beside it once it takes clicks: nothing
        // written, nothing said.
        ASSERT_NE (KadroTest::waitForMenuTakingClicks (editor.host), nullptr);
        user.click (editor.content, { 300, 60 });
        ASSERT_TRUE (KadroTest::waitUntilMenusClosed (editor.host));
        EXPECT_EQ (exportedFiles (tmp.get()).size(), 0);
        EXPECT_TRUE (statuses.empty());
    }

    if (! KadroTest::hasProgram ("xclip"))
        GTEST_SKIP() << "needs xclip (scripts/test-packages.txt installs it)";

    user.click (*kick, { 11, 12 }, true);
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return KadroTest::findOpenMenu (editor.host) == nullptr; }));
    KadroTest::saveSnapshot (editor, "row-export-menu");
    user.click (editor.content, { 300, 60 });

    ASSERT_TRUE (KadroTest::chooseMenuRow (user, editor.host, [&] { user.click (*kick, { 11, 12 }, true); }, 0));
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return statuses.empty(); }));
    EXPECT_EQ (statuses, std::vector<juce::String> { "Status: Pattern MIDI file copied to clipboard." });
    EXPECT_EQ (failures, std::vector<bool> { false });

    const auto files = exportedFiles (tmp.get());
    ASSERT_EQ (files.size(), 1);
    const auto pasted = KadroTest::runProgram ({ "xclip", "-selection", "clipboard", "-o", "-t", "text/uri-list" });
    EXPECT_EQ (pasted.exitCode, 0);
    EXPECT_EQ (pasted.output, (FileClipboard::fileUri (files[0]) + "\r\n").toStdString());
}

// A copy that fails still reports, with the failure text.
TEST_F (RowExportButtons, FailedCopiesReportTheirError)
{
    kick->copyMidiFileToClipboard (tmp.get().getChildFile ("missing.mid"));
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return statuses.empty(); }));
    EXPECT_EQ (statuses.back(), "Status: Could not copy Pattern MIDI file. The MIDI file is missing or empty. Use Save to Disk.");

    // No display server at all.
    environment.unset ("DISPLAY").unset ("WAYLAND_DISPLAY");
    kick->makeMenuResultHandler (false) (RowExportButton::copyItem);
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return statuses.size() < 2; }));
    EXPECT_EQ (statuses.back(), "Status: Could not copy Pattern MIDI file. Cannot connect to the X11 clipboard (DISPLAY). Use Save to Disk.");
    EXPECT_EQ (failures, (std::vector<bool> { true, true }));

    // A result that arrives after the button is gone is dropped.
    kick->copyMidiFileToClipboard (tmp.get().getChildFile ("missing.mid"));
    kick.reset();
    KadroTest::pump (200);
    EXPECT_EQ (statuses.size(), 2u);
}

// "Save to Disk" hands the written file and the export label to the owner,
// whose save controller gets them as the editor passes them; the menu result
// after the button was deleted, or of a dismissed menu, does nothing.
TEST_F (RowExportButtons, SaveToDiskReachesTheSaveController)
{
    for (const auto& [button, held, label] : { std::tuple<RowExportButton*, bool, juce::String> { kick.get(), false, "Kick Drum row" },
                                               { kick.get(), true, "Kick Drum row / held notes" },
                                               { all.get(), false, "All rows" } })
    {
        SCOPED_TRACE (label);
        const auto count = saves.size();
        button->makeMenuResultHandler (held) (RowExportButton::saveToDiskItem);
        ASSERT_EQ (saves.size(), count + 1);
        EXPECT_TRUE (saves.back().first.existsAsFile());
        EXPECT_EQ (saves.back().second, label);
        EXPECT_EQ (firstNoteEnd (saves.back().first), held ? heldNoteEnd : stepNoteEnd);
    }

    // The owner's save flow: the data of the prepared file, "Kadro-" and its
    // name as the suggestion, the label "Pattern", the title "Kadro / " and
    // the export label.
    juce::Component parent;
    MidiFileSaveController::Presentation shown;
    juce::File suggested;
    const auto target = tmp.get().getChildFile ("Chosen.mid");
    MidiFileSaveController::Backend backend;
    backend.browseWithPresentation = [&] (juce::Component&, const juce::File& file, const MidiFileSaveController::Presentation& p,
                                          std::function<void (juce::File)> onChosen)
    {
        suggested = file;
        shown = p;
        onChosen (target);
    };
    backend.initialDirectory = [&] { return tmp.get(); };
    backend.confirmReplace = [] (juce::Component&, const juce::File&, std::function<void (bool)> answer) { answer (true); };
    backend.close = [] {};
    MidiFileSaveController controller (backend);
    std::vector<juce::String> outcome;

    kick->onSaveToDisk = [&] (const juce::File& prepared, const juce::String& exportLabel)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (prepared.loadFileAsData (data));
        MidiFileSaveController::Presentation presentation;
        presentation.title = "Kadro / " + exportLabel;
        controller.save (parent, std::move (data), "Kadro-" + prepared.getFileName(), "Pattern", presentation,
                         [&] (MidiFileSaveController::Result r) { outcome.push_back ("Status: " + r.message ("Pattern")); });
    };
    kick->makeMenuResultHandler (false) (RowExportButton::saveToDiskItem);
    KadroTest::pumpWhile ([&] { return outcome.empty(); });

    EXPECT_EQ (shown.title, "Kadro / Kick Drum row");
    EXPECT_EQ (suggested.getFileName(), "Kadro-Verse - Kick Drum.mid");
    ASSERT_EQ (outcome.size(), 1u);
    EXPECT_EQ (outcome[0], "Status: Pattern MIDI saved to " + target.getFullPathName());
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_EQ (firstNoteEnd (target), stepNoteEnd);

    // Dismissed menus and deleted buttons.
    const auto before = exportedFiles (tmp.get()).size();
    kick->makeMenuResultHandler (false) (0);
    const auto handler = all->makeMenuResultHandler (false);
    all.reset();
    handler (RowExportButton::saveToDiskItem);
    handler (RowExportButton::copyItem);
    EXPECT_EQ (exportedFiles (tmp.get()).size(), before);
    EXPECT_EQ (saves.size(), 3u);
}

// The buttons at rest and hovered, on the editor's surface, at 100 and 200
// percent: the download sign drawn in its colour on each button's face, the
// surface around them untouched, and the hovered button's face lit while the
// other stays as it was.
TEST_F (RowExportButtons, SnapshotsAtRestAndHovered)
{
    KADRO_REQUIRE_DISPLAY();
    KadroTest::TestWindow window (editor, 960, 518);
    KadroTest::UserInput user (window);

    const juce::Colour surfaceFill (0xff181926), iconColour (0xffb7bdf8);
    struct Surface : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff181926)); }
    } surface;
    surface.setSize (90, 40);
    editor.content.addAndMakeVisible (surface);
    surface.setBounds (800, 200, 90, 40);
    RowExportButton row (processor, 0, {}), rows (processor, -2, {});
    surface.addAndMakeVisible (row);
    surface.addAndMakeVisible (rows);
    row.setBounds (8, 8, 22, 24);
    rows.setBounds (50, 7, 28, 26);

    // At 200 %, where the sign's stem and bar are more than two pixels
    // thick, a pixel in the middle of each is the sign's colour. The sign (in
    // the units of its drawing) is fitted centred into the button's image
    // area.
    const auto signPixel = [] (const juce::Image& image, const RowExportButton& button, float unitX, float unitY)
    {
        const auto fit = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                             .getTransformToFit (button.getNormalImage()->getDrawableBounds(), button.getImageBounds());
        const auto at = (juce::Point<float> (unitX, unitY).transformedBy (fit) + button.getPosition().toFloat()) * 2.0f;
        return image.getPixelAt ((int) at.x, (int) at.y);
    };
    // A face pixel left of the sign, clear of the outline, at 100 %.
    const auto face = [] (const juce::Image& image, const juce::Component& button)
    {
        return image.getPixelAt (button.getX() + 3, button.getBounds().getCentreY());
    };

    const auto rest = KadroTest::render (surface);
    const auto restTwice = KadroTest::render (surface, 2.0f);
    for (auto* button : { &row, &rows })
    {
        SCOPED_TRACE (button->getName());
        EXPECT_TRUE (KadroTest::closeTo (signPixel (restTwice, *button, 12.0f, 8.0f), iconColour, 3))
            << signPixel (restTwice, *button, 12.0f, 8.0f).toString();
        EXPECT_TRUE (KadroTest::closeTo (signPixel (restTwice, *button, 12.0f, 19.8f), iconColour, 3))
            << signPixel (restTwice, *button, 12.0f, 19.8f).toString();
        EXPECT_FALSE (KadroTest::closeTo (face (rest, *button), surfaceFill, 3)) << "no face drawn";
    }
    EXPECT_EQ (face (rest, row), face (rest, rows));
    EXPECT_TRUE (KadroTest::closeTo (rest.getPixelAt (40, 20), surfaceFill, 0));
    EXPECT_TRUE (KadroTest::closeTo (rest.getPixelAt (85, 36), surfaceFill, 0));
    KadroTest::saveSnapshot (surface, "row-export-buttons");

    user.moveTo (rows, { 14, 13 });
    KadroTest::pump (30);
    ASSERT_TRUE (rows.isOver());
    const auto hovered = KadroTest::render (surface);
    EXPECT_FALSE (KadroTest::closeTo (face (hovered, rows), face (rest, rows), 3)) << face (hovered, rows).toString();
    EXPECT_EQ (face (hovered, row), face (rest, row));
    EXPECT_TRUE (KadroTest::closeTo (signPixel (KadroTest::render (surface, 2.0f), rows, 12.0f, 8.0f), iconColour, 3));
    KadroTest::saveSnapshot (surface, "row-export-buttons-hover");
}
