// The 33 ms tick: the processor does not notify the editor, so the editor
// polls it. One tick, in a fixed order: the host told of the state changes
// since the last tick, the kit editor's duties, project reloads and kit
// changes, the Auto-Advance button, following the playhead, the hover hints
// and the status line, the mute icons and the fill, and the playing markers.

#include "editor/PluginEditor.h"

#include "editor/detail/StatusLine.h"
#include "engine/PluginProcessor.h"
#include "ui/KadroUi.h"

#include <cmath>

void KadroAudioProcessorEditor::timerCallback()
{
    auto& processor = audioProcessor;

    // Everything the user or an assistant changed since the last tick, as
    // one notice. What the tick itself changes below is no one's edit.
    processor.flushStateChange();
    const ScopedFlag tickChanges (changeNoticesHeld);

    // The kit editor: clears itself while hidden, follows the active kit,
    // the host's notes and a running note learn while shown.
    if (deviceProfileOverlay != nullptr)
        deviceProfileOverlay->runEditorTick();

    // A restored state or an applied project. A restored state brings the
    // reference to its own saved project; after any other change the
    // processor still holds the one this window wrote.
    const auto loadGeneration = processor.projectLoadGeneration.load();
    if (loadGeneration != cachedProjectLoadGeneration)
    {
        cachedProjectLoadGeneration = loadGeneration;
        syncUiAfterProjectLoad();
        startOrTakeOverSavedProjectReference();
    }

    // A kit change.
    const auto kitGeneration = processor.kitGeneration.load();
    if (kitGeneration != cachedKitGeneration)
    {
        cachedKitGeneration = kitGeneration;
        refreshDeviceProfileButton();
        for (auto* row : rowComponents)
        {
            row->rebuildNoteSelector();
            row->repaint();
        }
    }

    // The project's status and the Auto-Advance button follow the processor.
    const bool hostPlaying = processor.hostIsPlaying.load();
    refreshProjectStatusDisplay (false);
    autoAdvanceButton.setToggleState (processor.isAutoAdvanceParameterSelected(), juce::dontSendNotification);

    // The grid's playhead and the view follow playback.
    followPlayhead (hostPlaying);

    // Hints, unless an overlay covers the window.
    juce::String stripHint, rowHint;
    if (isAnyOverlayVisible())
    {
        hoverHintText.clear();
        if (sectionStrip != nullptr && sectionStrip->hoveredItem != -1)
        {
            sectionStrip->hoveredItem = -1;
            sectionStrip->repaint();
        }
        if (songRow != nullptr && songRow->hoveredSlot != SongRowComponent::noHover)
        {
            songRow->hoveredSlot = SongRowComponent::noHover;
            songRow->repaint();
        }
    }
    else
    {
        if (sectionStrip != nullptr)
            stripHint = EditorDetail::sectionStripHint (sectionStrip->project, sectionStrip->hoveredItem);
        if (songRow != nullptr)
            rowHint = EditorDetail::songRowHint (songRow->chain, songRow->hoveredSlot);
    }

    refreshStatusLine (stripHint, rowHint);

    // Mute and fill buttons follow their parameters.
    refreshMuteButtonVisuals();
    refreshFillModeButtonVisuals();

    // The playing section and chain slot are marked.
    refreshPlayingMarkers (hostPlaying);
}

void KadroAudioProcessorEditor::followPlayhead (bool hostPlaying)
{
    auto& processor = audioProcessor;
    const int section = processor.playingSectionIndex.load();
    const int slot = processor.playingSlotIndex.load();

    if (! hostPlaying || ! processor.isAutoAdvanceParameterSelected() || section < 0 || slot < 0)
    {
        lastFollowedSection = -1;
        lastFollowedSlot = -1;
        return;
    }

    if (section == lastFollowedSection && slot == lastFollowedSlot)
        return;

    // Recorded first, so a pair that cannot be followed is not tried again.
    lastFollowedSection = section;
    lastFollowedSlot = slot;

    auto& engine = processor.liveEngine;
    {
        const auto project = engine.getSectionedProjectSnapshot();
        if (section >= (int) project.sections.size() || slot >= (int) project.sections[(size_t) section].sequence.size())
            return;
    }

    // The edited view stays in the section being left.
    if (isBufferDirty())
        stagePatternBufferToActiveSection();

    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        engine.sectionedProject.normalize();
        if (section >= (int) engine.sectionedProject.sections.size())
            return;
        engine.sectionedProject.activeSectionIndex = section;
    }

    setSelectedPatternIndex (-1);
    setSelectedSlot (slot);
    setSelectedSection (engine.getProjectSectionName (section));
    const bool dirty = isBufferDirty();

    syncSongRowFromEngine();
    loadChainSlotIntoView (slot, false, dirty, false, true);
    updateSectionStripFromEngine();
    refreshPatternBufferControls();
}

bool KadroAudioProcessorEditor::isAnyOverlayVisible() const
{
    for (auto* overlay : getOverlaysInRaisingOrder())
        if (overlay->isVisible())
            return true;
    return false;
}

void KadroAudioProcessorEditor::refreshStatusLine (const juce::String& stripHint, const juce::String& rowHint)
{
    const auto now = nowMs();

    if (EditorDetail::isStatusMessagePending (now, statusExpiryMs))
    {
        placeStatusLine();
        return;
    }

    if (EditorDetail::isOutsideUpdateNoticeShowing (now, audioProcessor.lastOutsideUpdateMs.load()))
        writeStatusLine ("Status: Updated by Mirale MCP", KadroUi::accentMain);
    else if (hoverHintText.isNotEmpty())
        writeStatusLine (hoverHintText, KadroUi::textSecondary);
    else if (stripHint.isNotEmpty())
        writeStatusLine (stripHint, KadroUi::textSecondary);
    else if (rowHint.isNotEmpty())
        writeStatusLine (rowHint, KadroUi::textSecondary);
    else if (isBufferDirty())
        writeStatusLine ("Status: Project edited - Write or Revert", KadroUi::accentWarning);
    else
        collapseStatusLine();
}

void KadroAudioProcessorEditor::placeStatusLine()
{
    statusLabel.setBounds (statusBounds);
    statusLabel.setInterceptsMouseClicks (false, false);
    statusLabel.setMouseCursor (juce::MouseCursor::NormalCursor);
    statusLabel.setTooltip ({});
}

void KadroAudioProcessorEditor::writeStatusLine (const juce::String& text, juce::Colour colour)
{
    placeStatusLine();
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, colour);
}

void KadroAudioProcessorEditor::collapseStatusLine()
{
    statusLabel.setBounds ({});
    statusLabel.setText ({}, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, KadroUi::textSecondary);
    statusLabel.setInterceptsMouseClicks (false, false);
    statusLabel.setMouseCursor (juce::MouseCursor::NormalCursor);
    statusLabel.setTooltip ({});
}

void KadroAudioProcessorEditor::refreshPlayingMarkers (bool hostPlaying)
{
    auto& processor = audioProcessor;
    const int playingSection = processor.playingSectionIndex.load();
    const int playingSlot = processor.playingSlotIndex.load();

    // The song row shows the playing slot only while its own section plays.
    if (songRow != nullptr)
    {
        if (hostPlaying && playingSection == processor.liveEngine.getActiveProjectSectionIndex() && playingSlot >= 0)
        {
            const int slot = playingSlot < (int) songRow->chain.size() ? playingSlot : -1;
            const float progress = juce::jlimit (0.0f, 1.0f, processor.slotProgress.load());
            if (slot != songRow->playingSlot || std::abs (progress - songRow->playingProgress) > 0.0001f)
            {
                songRow->playingSlot = slot;
                songRow->playingProgress = progress;
                songRow->repaint();
            }
        }
        else if (songRow->playingSlot != -1 || std::abs (songRow->playingProgress) > 0.0001f)
        {
            songRow->playingSlot = -1;
            songRow->playingProgress = 0.0f;
            songRow->repaint();
        }
    }

    // The strip shows the playing section.
    if (sectionStrip != nullptr)
    {
        int section = -1;
        float progress = 0.0f;
        if (hostPlaying)
        {
            section = (juce::uint32) playingSection < (juce::uint32) sectionStrip->project.sections.size() ? playingSection : -1;
            progress = juce::jlimit (0.0f, 1.0f, processor.sectionProgress.load());
        }

        if (section != sectionStrip->playingSection || std::abs (progress - sectionStrip->playingProgress) >= 0.002f)
        {
            sectionStrip->playingSection = section;
            sectionStrip->playingProgress = progress;
            sectionStrip->repaint();
        }
    }
}

void KadroAudioProcessorEditor::refreshDeviceProfileButton()
{
    auto& engine = audioProcessor.liveEngine;
    const auto id = engine.getActiveDeviceProfileId();
    const auto kit = engine.getDeviceProfileSnapshot (id);
    deviceProfileButton.setButtonText (kit.has_value() ? kit->name : juce::String ("Choose a MIDI kit"));
}
