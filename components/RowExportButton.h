#pragma once

#include "engine/PluginProcessor.h"
#include "pluginkit/export/FileDragController.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A small download-sign button that turns the active section into a Standard
// MIDI File on demand, for one drum row or for all rows. Dragging it out of
// the window drags a freshly written file to the desktop or the host; a right
// click offers "Copy" (the file on the system clipboard) and "Save to Disk"
// (the file handed to the owner's save flow). With Alt held, each note lasts
// until the row's next hit. Message thread only.
class RowExportButton : public juce::DrawableButton
{
public:
    // row 0-5 exports that row; a negative row exports all rows. The hint
    // function receives the tooltip on mouse enter and an empty text on exit.
    // The drag performer is the toolkit's external file drag unless one is
    // given (tests give their own).
    RowExportButton (KadroAudioProcessor&, int row, std::function<void (const juce::String&)> onHintChanged,
                     mirale::FileDragController::Performer dragPerformer = {});
    ~RowExportButton() override;

    // The label the status texts of drags and copies use.
    static constexpr const char* statusLabel = "Pattern";

    // The menu's item ids.
    enum MenuItem
    {
        copyItem = 1,
        saveToDiskItem = 2
    };

    // Receives "Status: ..." after a drag, a copy or a failed file creation,
    // with failed set for the texts that report a failure (a drag that did
    // not start, a copy that did not reach the clipboard, a file that could
    // not be made).
    std::function<void (const juce::String& text, bool failed)> onStatus;

    // Receives the written file and its export label for "Save to Disk".
    std::function<void (const juce::File&, const juce::String&)> onSaveToDisk;

    int getRow() const noexcept { return row; }

    // The export label of the save: the row's name followed by " row", or
    // "All rows"; with held notes a suffix says so.
    juce::String getSaveLabel (bool held) const;

    // The text a drag of this button passes to the drag trace.
    juce::String getDragDescription (bool held) const;

    // The right-click menu: "Copy" and "Save to Disk".
    juce::PopupMenu buildExportMenu();

    // The menu's result handler for the held flag the menu was opened with.
    // It holds a weak reference to the button and does nothing once the
    // button is gone or for a dismissed menu (0).
    std::function<void (int)> makeMenuResultHandler (bool held);

    void showExportOptionsMenu (bool held);
    void copyMidiFileToClipboard (const juce::File&);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    // A fresh export folder with the MIDI file written into it now; an empty
    // File when either could not be made.
    juce::File writeExportFile (bool held);
    void reportStatus (const juce::String& text, bool failed);

    KadroAudioProcessor& processor;
    int row;
    std::function<void (const juce::String&)> onHintChanged;
    mirale::FileDragController dragController;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RowExportButton)
};
