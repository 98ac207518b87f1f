#pragma once

#include "MidiExportHistory.h"
#include "MidiFileSaveController.h"

namespace mirale
{
// A Backend that shows the plug-in's own save window instead of a system file
// dialog: a resizable, modal, always-on-top dialog window named "Export MIDI"
// with the save browser inside, drawn by the export theme from the save's
// Presentation, and marked for the X11 window manager as a dialog transient
// for the host's top-level window. The replace question and failures are
// shown inside the browser, so a failed write never ends the save: the window
// stays open until the user saves elsewhere or closes it. Saved folders go
// into the history, which also gives the start folder and the recent folders.
//
// Hooks: confirmReplace, close, browseWithPresentation, presentFailure,
// initialDirectory and recordSave (browse stays empty). One window at most is
// open per backend; close hides it at once and destroys it on the next turn
// of the message loop, so it may be called from inside the window's own
// click handlers. Message thread only.
MidiFileSaveController::Backend createLinuxMidiSaveBackend (MidiExportHistory history);

// The save window's size limits and position on the display that holds the
// plug-in window: 12 pixels in from the display's user area, at most its
// size less 24, at least 560 x 440 (less on a smaller display). Without a
// display the limits are 560 x 440 to 1280 x 800 from position 0, 0.
struct SaveWindowPlacement
{
    int left = 0, top = 0;
    int minWidth = 560, minHeight = 440;
    int maxWidth = 1280, maxHeight = 800;

    static SaveWindowPlacement forUserArea (const juce::Rectangle<int>* displayUserArea);

    // The window's bounds with its size capped at the maxima and its
    // position moved onto the display.
    juce::Rectangle<int> clamp (juce::Rectangle<int> bounds) const;
};
} // namespace mirale
