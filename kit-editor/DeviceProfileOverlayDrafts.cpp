// The kit in the editor form: loading a kit, the form state behind every
// unsaved-changes check, the row fields and kit-edit undo. Only what opening
// the library needs is in place so far (the loaded kit and its revision);
// the form fields, Drum 1 / Drum 2 sharing and the undo list come with the
// drafts flow.

#include "kit-editor/DeviceProfileOverlay.h"

juce::String DeviceProfileOverlay::formState() const
{
    return {};
}

void DeviceProfileOverlay::loadProfile (const DeviceProfiles::DeviceProfile& kit)
{
    editingVariant = -1;
    isNewKit = false;
    clearRowPreviews();

    loadedProfile = kit;
    draftProfile = kit;
    loadedRevision = kit.getRevision();
    activeProfileId = callbacks.getActiveProfileId != nullptr ? callbacks.getActiveProfileId() : juce::String();

    kitNameEditor.setText (kit.name, false);
    deleteButton.setEnabled (! kit.isFactory);
}

bool DeviceProfileOverlay::storeRowFields (int, bool)
{
    return true;
}

void DeviceProfileOverlay::refreshRowFields (int)
{
}

void DeviceProfileOverlay::rememberDraft()
{
}

void DeviceProfileOverlay::moveHistory (int)
{
}
