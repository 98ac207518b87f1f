// Host note lights on the audition keyboard and the hover links between the
// keyboard, the row chips and the sound cards. These come with the host
// note feedback flow; the frame calls them where they belong.

#include "kit-editor/DeviceProfileOverlay.h"

void DeviceProfileOverlay::resetHostNoteFeedback()
{
}

void DeviceProfileOverlay::pollHostNoteFeedback()
{
}

void DeviceProfileOverlay::refreshHoverFeedback()
{
}

void DeviceProfileOverlay::updateHoveredChip (const juce::MouseEvent&)
{
}
