// The sounds of the selected row: row selection, the row widgets' change
// handlers and the sound cards. Only row selection is in place so far; the
// cards and their actions come with the sound variants flow.

#include "kit-editor/DeviceProfileOverlay.h"

int DeviceProfileOverlay::selectedRowSoundCount() const
{
    const auto found = draftProfile.instruments.find (static_cast<Kadro::Instrument> (selectedRow));
    return found != draftProfile.instruments.end() ? (int) found->second.notes.size() : 0;
}

void DeviceProfileOverlay::selectRow (int row)
{
    if (! juce::isPositiveAndBelow (row, numRows))
        return;

    selectedRow = row;
    rebuildVariantControls();
    updateGuide();
}

void DeviceProfileOverlay::rowFieldsChanged (int)
{
}

void DeviceProfileOverlay::rebuildVariantControls()
{
}

void DeviceProfileOverlay::updateVariantControls()
{
}

void DeviceProfileOverlay::finishVariantEditor (bool)
{
    editingVariant = -1;
}
