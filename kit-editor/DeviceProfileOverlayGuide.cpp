// The guide refresh: the one place that derives what the kit editor shows
// from its state. So far it keeps the frame's visibility rules (which row
// widgets and captions each view shows) and lays the overlay out again; the
// texts, tooltips, enabled states and note chips come with the guide flow.

#include "kit-editor/DeviceProfileOverlay.h"

void DeviceProfileOverlay::updateGuide()
{
    if (updatingGuide)
        return;

    const juce::ScopedValueSetter<bool> guard (updatingGuide, true);

    rememberDraft();

    const bool editorView = view == View::kitEditor;

    addPromptLabel.setVisible (editorView && isRecording());
    recordInstructionsLabel.setVisible (false);
    saveButton.setVisible (editorView);

    for (int r = 0; r < numRows; ++r)
    {
        auto& row = rows[(size_t) r];
        row.nameEditor.setVisible (false);
        row.noteEditor.setVisible (false);
        row.channelBox.setVisible (editorView && r == selectedRow);
        row.channelBox.setEnabled (! isRecording());
        row.selectButton.setVisible (editorView);
        row.auditionButton.setVisible (editorView);
    }

    updateVariantControls();
    resized();
    refreshHoverFeedback();
    repaint();
}
