/*
 * Checks the help content that makeHelpDialogConfig builds, and the dialog built from it. The
 * first test compares the name, version, guide address, assistant text, empty credits, the seven
 * section titles in order, and both table sections against literal copies, then checks which
 * sections carry a paragraph and how many lines each has. The second test builds a HelpComponent
 * and fills it as the editor would. It then compares its layout with the dialog's own layout and
 * checks that text wraps inside each block. Last, it saves snapshots at the top, middle and end of
 * the scroll, of the full content, and of a small window.
 */
#include "ui/HelpComponent.h"
#include "support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Rows = std::vector<std::pair<juce::String, juce::String>>;

// Collects titles in section order, so a single comparison against a list reports the whole order
// when one title moves or changes.
juce::StringArray titlesOf (const mirale::HelpDialogConfig& config)
{
    juce::StringArray titles;

    for (const auto& section : config.sections)
        titles.add (section.title);

    return titles;
}
} // namespace

TEST (HelpContent, SectionsRowsAndTextsOfKadrosHelp)
{
    const auto config = makeHelpDialogConfig();

    EXPECT_EQ (config.productName, "Kadro");
    // The config takes JucePlugin_VersionString, so this passes only while the build gives both
    // macros the same value.
    EXPECT_EQ (config.version, KADRO_PROJECT_VERSION);
    EXPECT_EQ (config.guideUrl, "https://mirale.audio/kadro/guide/");
    EXPECT_EQ (config.mcpText, "Connect an AI assistant to edit Kadro. Copy this instance ID so it can find your plugin.");

    // No outside collection is credited: the credits line and link stay hidden.
    EXPECT_TRUE (config.creditsText.isEmpty());
    EXPECT_TRUE (config.creditsLinkText.isEmpty());
    EXPECT_TRUE (config.creditsUrl.isEmpty());

    // The indices used below depend on this order: 1 is the kit table, 4 the export paragraph, 5
    // the shortcut table.
    EXPECT_EQ (titlesOf (config), juce::StringArray ({ "Quick start", "MIDI Kits", "Patterns", "Sections", "Save & export",
                                                        "Shortcuts", "Trivia: five timbres, six rows" }));

    // A literal copy of the dialog's kit rows; any wording change in makeHelpDialogConfig must be
    // repeated here.
    const Rows kits {
        { "Load a kit", "Click the kit name in Outputs, choose a kit, then Load kit." },
        { "Customize", "Choose Edit kit or + New kit. Use the play buttons to hear sounds." },
        { "Add a sound", "Select an instrument, click + Add sound, then play a key or pad, or click the onscreen keyboard." },
        { "Change a sound", "Click its name to rename it, or Record to replace its note." },
        { "Save", "Keep your changes. Included kits are saved as your own copy." },
    };

    // Entry 6 spells the modifier as a plain literal, which the last check ties to helpAltKeyName.
    const Rows shortcuts {
        { "Click", "Normal hit" },
        { "Ctrl + click / Shift + click", "Calm / accent hit" },
        { "Right-click", "Remove hit" },
        { "Ctrl + right-click", "Revert step" },
        { "Left-drag / right-drag", "Paint / erase along a row" },
        { "Scroll / vertical drag", "Add or remove ratchet sub-hits" },
        { "Alt + vertical drag", "Chance: 0-100% in 5% steps; hover to check" },
        { "Cmd/Ctrl + S", "Write project edits" },
        { "Cmd/Ctrl + Shift + S", "Revert project edits" },
        { "Cmd/Ctrl + Z", "Undo" },
        { "Cmd/Ctrl + Shift + Z", "Redo" },
    };

    // ASSERT rather than EXPECT, so indexing sections 1 and 5 below never runs past the end when
    // the count differs.
    ASSERT_EQ (config.sections.size(), 7u);
    EXPECT_EQ (config.sections[1].rows, kits);
    EXPECT_EQ (config.sections[5].rows, shortcuts);

    // The two tables have no paragraph; the five others have a paragraph and no rows.
    for (size_t i = 0; i < config.sections.size(); ++i)
    {
        const auto& section = config.sections[i];
        SCOPED_TRACE (section.title);
        // Only sections 1 and 5 are tables; each of the others must have a body and empty rows.
        const bool isTable = i == 1 || i == 5;
        EXPECT_EQ (section.body.isEmpty(), isTable);
        EXPECT_EQ (section.rows.empty(), ! isTable);
    }

    // fromLines splits on newlines: three "\n" in the quick start body give 4 lines.
    EXPECT_EQ (juce::StringArray::fromLines (config.sections[0].body).size(), 4) << "three steps and a tip";
    // One "\n" each in Patterns and Sections gives 2 lines.
    EXPECT_EQ (juce::StringArray::fromLines (config.sections[2].body).size(), 2);
    EXPECT_EQ (juce::StringArray::fromLines (config.sections[3].body).size(), 2);

    // The export paragraph names the same modifier as the chance gesture.
    EXPECT_TRUE (config.sections[4].body.contains ("\n\n"));
    // The expected sentence is built from helpAltKeyName, so renaming the modifier changes the
    // text and this check together; the sentence must stay last in the export body.
    EXPECT_TRUE (config.sections[4].body.endsWith ("Hold " + juce::String (helpAltKeyName) + " while you export to get sustained notes."));
    // Checks the test's own literal row, so it fails if helpAltKeyName stops being the word
    // written in the copy above.
    EXPECT_TRUE (shortcuts[6].first.startsWith (helpAltKeyName));
}

TEST (HelpContent, HelpPanelStartsHiddenWithKadrosContentAndIsSnapshotted)
{
    KADRO_REQUIRE_DISPLAY();

    HelpComponent help;
    // The dialog is constructed hidden and only shown below.
    EXPECT_FALSE (help.isVisible());
    EXPECT_EQ (help.config.sections.size(), 7u);
    EXPECT_EQ (help.content.telemetryToggle.getButtonText(), "Help improve Kadro");
    EXPECT_TRUE (help.guideButton.isVisible());

    // Filled in as the editor does it, with an update waiting.
    help.content.instanceId = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // dontSendNotification sets the label and toggle without firing their listeners.
    help.content.instanceIdLabel.setText (help.content.instanceId, juce::dontSendNotification);
    help.content.telemetryToggle.setToggleState (true, juce::dontSendNotification);
    help.content.latestVersion = "1.4.0";
    help.content.updateLink.setTarget ("https://mirale.audio/kadro/download/");

    KadroTest::TestWindow window (help, 960, 518);
    // Layout runs once before showing; the setBounds below sets the final 960 by 518 size.
    help.resized();
    help.setVisible (true);
    help.toFront (true);
    help.setBounds (0, 0, 960, 518);

    // The layout is the dialog's own.
    const auto l = mirale::HelpDialog::getLayout (960, 518, true);
    EXPECT_EQ (help.viewport.getBounds(), l.viewport);
    EXPECT_EQ (help.closeButton.getBounds(), l.closeButton);
    EXPECT_EQ (help.content.getWidth(), l.contentWidth);
    // Hidden because the config's credits texts are empty.
    EXPECT_FALSE (help.content.creditsLink.isVisible());

    // Every line of text wraps inside its block, and every block inside the
    // content's side insets.
    for (const auto& block : help.content.blocks)
    {
        // Each block must end at least 20 pixels before the content's right edge.
        EXPECT_LE (block.area.getRight(), (float) help.content.getWidth() - 20.0f) << block.text;

        // Each laid-out line must end within its block's width; the extra half pixel allows for
        // rounding.
        for (int i = 0; i < block.textLayout->getNumLines(); ++i)
            EXPECT_LE (block.textLayout->getLine (i).getLineBoundsX().getEnd(), block.area.getWidth() + 0.5f) << block.text;
    }

    KadroTest::saveSnapshot (help, "help-dialog");

    // The scroll range is the content height minus the viewport height: for content 1200 tall in a
    // 500 viewport, the range is 700 and the middle snapshot sits at 350. It must be positive, or
    // the three snapshots would show the same view.
    const int scrollRange = help.content.getHeight() - help.viewport.getHeight();
    ASSERT_GT (scrollRange, 0);
    help.viewport.setViewPosition (0, scrollRange / 2);
    KadroTest::saveSnapshot (help, "help-dialog-middle");
    help.viewport.setViewPosition (0, scrollRange);
    KadroTest::saveSnapshot (help, "help-dialog-end");

    // The whole content at once, and the dialog in a small window.
    KadroTest::saveSnapshot (help.content, "help-content-full");
    // Shrinks the host window, then scrolls back to the top before the last snapshot.
    window.setSize (480, 320);
    help.viewport.setViewPosition (0, 0);
    KadroTest::saveSnapshot (help, "help-dialog-small");
}
