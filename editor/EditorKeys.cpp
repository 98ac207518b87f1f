// The window's keyboard shortcuts, the keys while an overlay or dialog
// shows, the keys handed on to the host, and the one-line hints the status
// line shows for the control under the mouse.

#include "editor/PluginEditor.h"

#include "editor/detail/StatusLine.h"
#include "engine/PluginProcessor.h"
#include "ui/KadroUi.h"

namespace
{
// The letter of a key, ignoring case.
bool isLetter (const juce::KeyPress& key, char upperCase)
{
    return (key.getKeyCode() & ~0x20) == upperCase;
}

constexpr std::array<const char*, Kadro::numInstruments> muteHintLabels { "Kick", "Snare", "Drum 1", "Drum 2",
                                                                          "Closed Hat", "Open Hat" };
} // namespace

const juce::String& KadroAudioProcessorEditor::gridHoverHint()
{
    static const juce::String hint = juce::String ("Alt")
                                   + juce::String::fromUTF8 ("-drag Chance (5%) | Click Normal \xc2\xb7 Ctrl Calm \xc2\xb7 "
                                                             "Shift Accent \xc2\xb7 Right-click Remove \xc2\xb7 "
                                                             "Ctrl Right-click Revert \xc2\xb7 Scroll Ratchet");
    return hint;
}

bool KadroAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // The welcome takes every key.
    if (welcomeDialog != nullptr && welcomeDialog->isVisible())
        return true;

    // An overlay or dialog in front (the kit editor among them) holds the
    // keys: the editor's shortcuts never act behind it.
    if (auto* overlay = getOverlayHoldingKeys())
        return overlayKeyPressed (*overlay, key);

    const auto mods = key.getModifiers();

    // Space clicks the focused kit button; elsewhere it goes to the host.
    if (key.getKeyCode() == juce::KeyPress::spaceKey)
    {
        if (deviceProfileButton.hasKeyboardFocus (false) && deviceProfileButton.isEnabled()
            && ! deviceProfileButton.isCurrentlyBlockedByAnotherModalComponent())
        {
            deviceProfileButton.triggerClick();
            return true;
        }

        giveAwayKeyboardFocus();
        return handKeyToHost (key);
    }

    if (! mods.isCtrlDown() || mods.isAltDown())
        return handKeyToHost (key);

    // Write and Revert, only while an edit is pending; Ctrl+S is taken
    // either way so the host does not save its session by surprise.
    if (isLetter (key, 'S'))
    {
        if (! isBufferDirty())
            return true;

        if (mods.isShiftDown())
            revertPatternBufferToChainSlot();
        else
            writePatternBufferToChainSlot();
        return true;
    }

    // Ctrl+Z undoes the last pattern edit, Ctrl+Shift+Z redoes it.
    if (isLetter (key, 'Z'))
    {
        if (mods.isShiftDown())
            redoPatternEdit();
        else
            undoPatternEdit();
        return true;
    }

    return handKeyToHost (key);
}

juce::Component* KadroAudioProcessorEditor::getOverlayHoldingKeys() const
{
    if (welcomeDialog != nullptr && welcomeDialog->isVisible())
        return nullptr;

    // The one in front: the last in the content's stacking order.
    juce::Component* inFront = nullptr;
    for (auto* overlay : getOverlaysInRaisingOrder())
        if (overlay->isVisible()
            && (inFront == nullptr
                || contentWrapper.getIndexOfChildComponent (overlay) > contentWrapper.getIndexOfChildComponent (inFront)))
            inFront = overlay;

    return inFront;
}

bool KadroAudioProcessorEditor::overlayKeyPressed (juce::Component& overlay, const juce::KeyPress& key)
{
    // A key from a focused component inside the overlay passed the overlay's
    // own handling on its way here; any other key gets it now, as if the
    // overlay had the focus (Escape then closes it as it would).
    if (! overlay.hasKeyboardFocus (true) && overlay.keyPressed (key))
        return true;

    // The kit editor leaves the keys it does not use to the host.
    if (&overlay == deviceProfileOverlay.get())
        return handKeyToHost (key);

    // Write, Revert, undo and redo do nothing behind an overlay, and the
    // host gets none of them either.
    const auto mods = key.getModifiers();
    if (mods.isCtrlDown() && ! mods.isAltDown() && (isLetter (key, 'S') || isLetter (key, 'Z')))
        return true;

    return handKeyToHost (key);
}

bool KadroAudioProcessorEditor::handKeyToHost (const juce::KeyPress& key)
{
    // Tab moves the focus inside the window when no one uses it. A key
    // handed on counts as used (the host has it); one that could not be
    // (no host window above this one) is not.
    if (key.isKeyCode (juce::KeyPress::tabKey))
        return false;

    return mirale::HostKeyHandOn::sendToHostWindow (*this, key);
}

void KadroAudioProcessorEditor::mouseEnter (const juce::MouseEvent& e)
{
    auto* source = e.eventComponent;

    const auto is = [source] (const juce::Component* control) { return control != nullptr && source == control; };

    if (is (helpButton.get()))
        hoverHintText = audioProcessor.updateChecker.isUpdateAvailable() ? "Update available - open Help & Privacy"
                                                                         : "Open Help & Privacy dialog";
    else if (is (projectsButton.get()))
        hoverHintText = "Save, load, or delete local projects";
    else if (is (jsonButton.get()))
        hoverHintText = "Import or export project and pattern JSON";
    else if (is (&patternsLabel))
        hoverHintText = "Patterns form this section's chain: played left to right, including each pattern's repeats";
    else if (is (writeButton.get()))
        hoverHintText = "Write the edited section";
    else if (is (revertButton.get()))
        hoverHintText = "Revert the section changes";
    else if (is (&autoAdvanceButton))
        hoverHintText = "Auto-Advance: Follow the DAW playhead through Sections; the last returns to the first";
    else if (is (individualExportToggle.get()))
        hoverHintText = showIndividualExports ? "Hide individual voice exports" : "Show individual voice exports";
    else if (is (&deviceProfileButton))
        hoverHintText = "Browse MIDI kits, then choose Load kit or Edit kit";
    else if (is (&drumGrid))
        hoverHintText = drumGrid.getTooltip().isNotEmpty() ? drumGrid.getTooltip() : gridHoverHint();
    else if (is (&humanizeSlider))
        hoverHintText = "Humanize: Push/pull notes off grid to create static mechanical swing";
    else if (is (&driftSlider))
        hoverHintText = "Analogue Drift: Brownian modulation of timing and velocity across loop iterations";
    else if (is (&chaosSlider))
        hoverHintText = "Realtime Chaos: probability of dropping hits and rolling calm notes across loop iterations";
    else if (is (&speedSlider))
        hoverHintText = "Section Speed: five clock divisions, from 1/8 (slow) to 1/32 (fast)";
    else
        for (int row = 0; row < muteButtons.size() && row < Kadro::numInstruments; ++row)
            if (is (muteButtons[row]))
            {
                const auto* value = audioProcessor.parameterState.getRawParameterValue (
                    KadroAudioProcessor::muteParameterIds[(size_t) row]);
                const bool muted = value != nullptr && value->load() > 0.5f;
                hoverHintText = juce::String (muteHintLabels[(size_t) row]) + (muted ? " [MUTED]" : " - click to mute");
                break;
            }

    // A status message keeps the line for its whole time: the hint of a
    // control the pointer comes to rest on (the one under a prompt that has
    // just closed, say) waits for the tick, so that an outcome is never
    // replaced before it can be read.
    if (hoverHintText.isNotEmpty() && ! EditorDetail::isStatusMessagePending (nowMs(), statusExpiryMs))
        writeStatusLine (hoverHintText, KadroUi::textSecondary);
}
