// Note learn: a new sound, or a new note for a sound, taken from the next
// note played on a controller (through the host) or on the audition
// keyboard. Only ending a recording is in place so far; starting and
// completing one come with the sound cards' recording flow.

#include "kit-editor/DeviceProfileOverlay.h"

void DeviceProfileOverlay::addSoundClicked()
{
    // Starting a recording comes with the recording flow; a click only
    // cancels one that runs.
    if (isRecording())
        cancelRecording (true);
}

void DeviceProfileOverlay::completeLearnedNote (int)
{
    // Applying a learned note comes with the recording flow.
}

void DeviceProfileOverlay::cancelRecording (bool showMessage)
{
    if (! isRecording())
    {
        recordingRow = -1;
        recordingSound = -1;
        learnToken = 0;
        updateGuide();
        return;
    }

    if (learnToken != 0)
        if (auto cancel = callbacks.cancelNoteLearn)
            cancel (learnToken);

    const bool wasAdding = recordingSound < 0;
    recordingRow = -1;
    recordingSound = -1;
    learnToken = 0;

    if (showMessage)
    {
        statusLabel.setText (wasAdding ? "Adding a sound cancelled. Your sounds are unchanged."
                                       : "Note change cancelled. This sound is unchanged.",
                             juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, infoColour);
        statusLabel.setVisible (true);
    }

    updateGuide();
}
