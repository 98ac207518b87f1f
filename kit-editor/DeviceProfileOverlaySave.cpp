// Save, delete, the unsaved-changes question and Close. Only Close is in
// place so far; the questions and the stores behind Save and Delete come
// with the save flow.

#include "kit-editor/DeviceProfileOverlay.h"

void DeviceProfileOverlay::save (bool)
{
}

void DeviceProfileOverlay::deleteSelectedProfile()
{
}

void DeviceProfileOverlay::confirmDiscard (std::function<void()> action)
{
    // Without a form state there are no unsaved edits to ask about.
    if (action != nullptr)
        action();
}

void DeviceProfileOverlay::closeClicked()
{
    cancelRecording (true);

    if (view == View::library)
    {
        setVisible (false);
        return;
    }

    juce::Component::SafePointer<DeviceProfileOverlay> self (this);
    const auto loadedId = loadedProfile.id;
    confirmDiscard ([self, loadedId]
    {
        if (self == nullptr)
            return;

        self->openLibrary();
        self->selectLibraryProfile (loadedId);
    });
}
