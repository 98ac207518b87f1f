// What the editor's 33 ms timer does for the kit editor. Only cheap hooks
// run here: the active kit id, the host note counters and the learn word.

#include "kit-editor/DeviceProfileOverlay.h"

#include <algorithm>

namespace
{
bool isVisibleWithParents (const juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return true;
}
} // namespace

void DeviceProfileOverlay::runEditorTick()
{
    if (! isVisibleWithParents (*this))
    {
        // A hidden kit editor holds no key, preview or recording. A hide
        // without visibilityChanged (a parent hidden) ends up here too.
        clearHover();
        releaseHeldAuditionKey();
        resetHostNoteFeedback();
        if (isRecording())
            cancelRecording (true);
        clearRowPreviews();
        return;
    }

    const auto activeId = callbacks.getActiveProfileId != nullptr ? callbacks.getActiveProfileId() : juce::String();
    if (activeId != activeProfileId)
    {
        releaseHeldAuditionKey();
        activeProfileId = activeId;

        if (std::any_of (previewActive.begin(), previewActive.end(), [] (bool on) { return on; }))
            clearRowPreviews();

        if (isRecording())
        {
            const bool wasAdding = recordingSound < 0;
            cancelRecording (false);
            showStatus (wasAdding ? "The active kit changed. Click Add sound again when you're ready."
                                  : "The active kit changed. Click Record again when you're ready.",
                        true);
        }
    }

    pollHostNoteFeedback();

    if (isRecording() && learnToken != 0 && callbacks.pollLearnedNote != nullptr)
        if (const auto note = callbacks.pollLearnedNote (learnToken))
            completeLearnedNote (*note);
}
