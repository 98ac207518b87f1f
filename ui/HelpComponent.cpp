/*
 * Builds the plugin's help content as a HelpDialogConfig and hands it to the HelpDialog base
 * class, which lays out and draws it. makeHelpDialogConfig fills in the name, version and guide
 * address, then seven sections in a fixed order, then the assistant text and empty credits. Each
 * section is brace-built as title, paragraph, rows: five have a paragraph and empty rows, and the
 * two tables (kits and shortcuts) have an empty paragraph. The export paragraph and the chance
 * shortcut both take the modifier name from helpAltKeyName, so they always name the same key.
 * HelpComponent's constructor passes a freshly built config to the base, and resized only forwards
 * to it.
 */
#include "ui/HelpComponent.h"

#include "pluginkit/ui/MakerLinks.h"

mirale::HelpDialogConfig makeHelpDialogConfig()
{
    // Wrapping the name in a juce::String lets it join string literals with +, which two plain
    // char pointers could not do.
    const juce::String alt (helpAltKeyName);

    mirale::HelpDialogConfig config;
    config.productName = "Kadro";
    config.version = JucePlugin_VersionString;
    // The guide address comes from the shared link helper given only the page path.
    config.guideUrl = mirale::MakerLinks::page ("/kadro/guide/");

    // The "\n" separators split the body into three steps and a tip; the test counts these four
    // lines.
    config.sections.push_back ({ "Quick start",
                                 "1. Route Kadro's MIDI output to your drum instrument.\n"
                                 "2. In Outputs, choose the MIDI kit that matches that instrument.\n"
                                 "3. Click + in Patterns, pick a preset, then press Play in your DAW.\n"
                                 "Tip: set Speed to 1/16 and turn Auto-Advance off to loop one section.",
                                 {} });

    // The empty {} in the paragraph slot makes this section a two-column table of label and text.
    config.sections.push_back ({ "MIDI Kits", {}, {
        { "Load a kit", "Click the kit name in Outputs, choose a kit, then Load kit." },
        { "Customize", "Choose Edit kit or + New kit. Use the play buttons to hear sounds." },
        { "Add a sound", "Select an instrument, click + Add sound, then play a key or pad, or click the onscreen keyboard." },
        { "Change a sound", "Click its name to rename it, or Record to replace its note." },
        { "Save", "Keep your changes. Included kits are saved as your own copy." },
    } });

    config.sections.push_back ({ "Patterns",
                                 "A section plays its patterns from left to right. Drag a pattern to move it; "
                                 "click the selected pattern again to replace it.\n"
                                 "Set pattern A to play 3 times and add pattern B after it: you hear A A A B. "
                                 "Speed changes how fast the notes run, not how long a pattern is.",
                                 {} });

    config.sections.push_back ({ "Sections",
                                 "Click + to add a section; right-click one to rename or duplicate it.\n"
                                 "With Auto-Advance on, Kadro follows your DAW through every section and then loops. "
                                 "With it off, the section you select plays next, once the current one ends.",
                                 {} });

    // The blank line ("\n\n") splits the text into two paragraphs. The sentence with the modifier
    // must stay last, because the test checks the body's ending.
    config.sections.push_back ({ "Save & export",
                                 "Write keeps your edits and Revert throws them away. "
                                 "Projects > Save stores the whole arrangement.\n"
                                 "\n"
                                 "Drag an export icon from Outputs into your DAW to export the selected section with its repeats; "
                                 "right-click the icon for Copy / Save to Disk. "
                                 "Exports hold muted rows and every stored hit, without Speed, Humanize, Drift, Chaos or Chance: "
                                 "to keep exactly what you hear, record Kadro's MIDI output live. "
                                 "Hold " + alt + " while you export to get sustained notes.",
                                 {} });

    // Entry 6, the chance gesture, is built from the same modifier name as the export sentence.
    config.sections.push_back ({ "Shortcuts", {}, {
        { "Click", "Normal hit" },
        { "Ctrl + click / Shift + click", "Calm / accent hit" },
        { "Right-click", "Remove hit" },
        { "Ctrl + right-click", "Revert step" },
        { "Left-drag / right-drag", "Paint / erase along a row" },
        { "Scroll / vertical drag", "Add or remove ratchet sub-hits" },
        { alt + " + vertical drag", "Chance: 0-100% in 5% steps; hover to check" },
        { "Cmd/Ctrl + S", "Write project edits" },
        { "Cmd/Ctrl + Shift + S", "Revert project edits" },
        { "Cmd/Ctrl + Z", "Undo" },
        { "Cmd/Ctrl + Shift + Z", "Redo" },
    } });

    config.sections.push_back ({ "Trivia: five timbres, six rows",
                                 "I found five drum sounds enough to carry a groove: kick, snare, two free drums and the hi-hat. "
                                 "The hi-hat speaks in two voices, closed and open, so I gave each its own row. "
                                 "Five timbres, six rows.",
                                 {} });

    config.mcpText = "Connect an AI assistant to edit Kadro. Copy this instance ID so it can find your plugin.";

    // The factory patterns are Kadro's own and credit no outside collection,
    // so the credits line and its link stay hidden.
    config.creditsText = {};
    config.creditsLinkText = {};
    config.creditsUrl = {};
    return config;
}

// Each HelpComponent gets its own config, built anew by makeHelpDialogConfig.
HelpComponent::HelpComponent()
    : mirale::HelpDialog (makeHelpDialogConfig())
{
}

void HelpComponent::resized()
{
    // No layout of its own: the base class places the viewport, close button and content.
    mirale::HelpDialog::resized();
}
