// Dragging a chain chip out of the song row onto the section strip. Dropped
// on a section's chip, the pattern moves into that section; dropped between
// chips, after the last one or on the add chip, it moves into a new section
// made at that place. While the pointer is over the strip a ghost chip shows
// where the pattern would land and the strip highlights the target. A drop
// anywhere else is left to the row, which reorders its own chain.

#include "editor/PluginEditor.h"

#include "editor/detail/PatternCompare.h"
#include "editor/detail/PatternDragGeometry.h"
#include "editor/detail/PatternPicker.h"
#include "engine/PluginProcessor.h"
#include "model/Limits.h"
#include "ui/KadroUi.h"

#include <cmath>

namespace
{
// The two moves' status text: the section the pattern went to.
juce::String patternSentText (const juce::String& sectionName)
{
    // Surrounding spaces are trimmed, and a blank name is shown as "Section 1".
    const auto name = sectionName.trim();
    return "Status: Pattern sent to " + (name.isNotEmpty() ? name : juce::String ("Section 1"));
}
} // namespace

//==============================================================================
KadroAudioProcessorEditor::PatternDragGhost::~PatternDragGhost() = default;

// Draws a rounded chip with an outline, a short bar and the pattern name, all offset by half a
// pixel like the editor's panels.
void KadroAudioProcessorEditor::PatternDragGhost::paint (juce::Graphics& g)
{
    const float w = (float) juce::jmax (0, getWidth() - 1);
    const float h = (float) juce::jmax (0, getHeight() - 1);

    g.setColour (juce::Colour (0xe01a1c20));
    g.fillRoundedRectangle (0.5f, 0.5f, w, h, 6.0f);
    g.setColour (juce::Colour (0x9e8bd5ca));
    g.drawRoundedRectangle (0.5f, 0.5f, w, h, 6.0f, 1.0f);

    // A short bar centred near the bottom edge.
    g.setColour (juce::Colour (0xf28bd5ca));
    // The bar is 24 by 2 pixels, centred horizontally and 4 pixels above the bottom edge.
    g.fillRoundedRectangle (w / 2.0f + 0.5f - 12.0f, h + 0.5f - 4.0f, 24.0f, 2.0f, 1.0f);

    // A pattern with a blank name is labelled "Pattern".
    auto name = Kadro::toJuceString (pattern.name).trim();
    if (name.isEmpty())
        name = "Pattern";

    // Rounds a float size and clamps negatives to zero, so a very small ghost gets an empty text
    // box rather than a negative one.
    const auto size = [] (float value) { return value > 0.0f ? (int) std::lround (value) : 0; };
    g.setColour (juce::Colour (0xff8bd5ca));
    // Ghosts narrower than 64 pixels use the smaller font.
    g.setFont (juce::Font (w < 64.0f ? 10.5f : 13.0f, juce::Font::bold));
    // Kept to one line, and the text may be squeezed horizontally down to 0.45 of its width before
    // it is truncated.
    g.drawFittedText (name, juce::Rectangle<int> (6, 4, size (w - 10.0f), size (h - 6.0f)),
                      juce::Justification::centred, 1, 0.45f);
}

//==============================================================================
void KadroAudioProcessorEditor::buildPatternDrag()
{
    // The ghost never takes the mouse: the row keeps tracking the drag.
    patternDragGhost = std::make_unique<PatternDragGhost>();
    // The ghost is added hidden, as a child of the scaled wrapper, so its bounds are in logical
    // coordinates.
    patternDragGhost->setInterceptsMouseClicks (false, false);
    contentWrapper.addChildComponent (*patternDragGhost);

    // Without a song row the ghost exists but is never shown, since no drag callbacks are
    // connected.
    if (songRow == nullptr)
        return;

    // The row reports each move and the drop, whose return value tells it whether the strip took
    // the drop, and it calls the end callback when the drag stops.
    songRow->onSlotDragMoved = [this] (int slot, juce::Point<int> screenPosition) { patternDragMoved (slot, screenPosition); };
    songRow->onSlotDropped = [this] (int slot, juce::Point<int> screenPosition) { return patternDropped (slot, screenPosition); };
    songRow->onSlotDragEnded = [this] { endPatternDragFeedback(); };
}

// Sets overStrip when the screen point lies inside the strip's screen bounds. An empty target
// comes back whenever the point is off the strip or falls outside its local bounds.
EditorDetail::SectionDropTarget KadroAudioProcessorEditor::findSectionDropTarget (juce::Point<int> screenPosition,
                                                                                  bool& overStrip) const
{
    overStrip = false;
    if (sectionStrip == nullptr || ! sectionStrip->getScreenBounds().contains (screenPosition))
        return {};

    overStrip = true;
    const auto local = sectionStrip->getLocalPoint (nullptr, screenPosition);
    if (! sectionStrip->getLocalBounds().contains (local))
        return {};

    // The target comes from the item under the pointer, the number of sections and the insertion
    // index at that point.
    return EditorDetail::dropTargetForStripItem (sectionStrip->getItemAt (local),
                                                 (int) sectionStrip->project.sections.size(),
                                                 sectionStrip->getInsertionIndexAtPosition (local));
}

void KadroAudioProcessorEditor::showSectionDropTarget (const EditorDetail::SectionDropTarget& target)
{
    if (sectionStrip == nullptr)
        return;

    // The target the strip shows now is compared first, so an unchanged target does not cause a
    // repaint.
    const EditorDetail::SectionDropTarget shown { sectionStrip->dropMode, sectionStrip->dropTargetSection,
                                                  sectionStrip->dropInsertionIndex };
    if (shown == target)
        return;

    sectionStrip->dropMode = target.kind;
    sectionStrip->dropTargetSection = target.targetSection;
    sectionStrip->dropInsertionIndex = target.insertIndex;
    sectionStrip->repaint();
}

void KadroAudioProcessorEditor::setSongRowDragShownOverStrip (bool shown)
{
    // The flag tells the row to draw the dragged chip as shown over the strip; the repaint is
    // skipped when the flag is unchanged.
    if (songRow == nullptr || songRow->dragShownElsewhere == shown)
        return;

    songRow->dragShownElsewhere = shown;
    songRow->repaint();
}

// Clears the strip's highlight and the row's flag and hides the ghost; calling it again changes
// nothing.
void KadroAudioProcessorEditor::endPatternDragFeedback()
{
    showSectionDropTarget ({});
    setSongRowDragShownOverStrip (false);
    if (patternDragGhost != nullptr && patternDragGhost->isVisible())
        patternDragGhost->setVisible (false);
}

void KadroAudioProcessorEditor::patternDragMoved (int slot, juce::Point<int> screenPosition)
{
    if (songRow == nullptr || sectionStrip == nullptr)
        return;

    bool overStrip = false;
    const auto target = findSectionDropTarget (screenPosition, overStrip);

    // A slot outside the chain or a pointer off the strip removes all feedback, leaving the drag
    // to the row.
    if (slot < 0 || slot >= (int) songRow->chain.size() || ! overStrip)
    {
        endPatternDragFeedback();
        return;
    }

    setSongRowDragShownOverStrip (true);

    if (patternDragGhost != nullptr)
    {
        // The placement gathers the target, the strip's layout and bounds, the pointer's x in
        // content coordinates and the panel and content bounds for computeDragGhostBounds.
        EditorDetail::DragGhostPlacement placement;
        placement.target = target;
        placement.stripLayout = sectionStrip->getLayout();
        placement.stripBounds = sectionStrip->getBounds();
        placement.pointerX = contentWrapper.getLocalPoint (nullptr, screenPosition).x;
        placement.panelBounds = controlsPanelBounds;
        placement.contentBounds = contentWrapper.getLocalBounds();

        // The ghost keeps its own copy of the dragged chain entry to draw its name.
        patternDragGhost->pattern = songRow->chain[(size_t) slot];
        patternDragGhost->setBounds (EditorDetail::computeDragGhostBounds (placement));
        patternDragGhost->setVisible (true);
        patternDragGhost->toFront (false);
        patternDragGhost->repaint();
    }

    showSectionDropTarget (target);
}

bool KadroAudioProcessorEditor::patternDropped (int slot, juce::Point<int> screenPosition)
{
    if (sectionStrip == nullptr)
        return false;

    bool overStrip = false;
    const auto target = findSectionDropTarget (screenPosition, overStrip);
    // Feedback is cleared before any move, so the strip and row are back to normal whichever way
    // the drop ends.
    endPatternDragFeedback();

    // A drop on a section chip and a drop that makes a new section are always reported as taken,
    // even when the move is refused.
    if (target.kind == EditorDetail::SectionDropTarget::intoSection)
        return sendPatternToExistingSection (slot, target.targetSection);
    if (target.kind == EditorDetail::SectionDropTarget::intoNewSection)
        return sendPatternToNewSection (slot, target.insertIndex);

    // Over the strip but on nothing that takes a pattern: the drop is taken
    // and nothing happens; elsewhere the row reorders its chips.
    return overStrip;
}

//==============================================================================
bool KadroAudioProcessorEditor::sendPatternToExistingSection (int slot, int targetSection)
{
    // Pending view edits are stored into the active section first, so the snapshot below includes
    // them.
    stagePatternBufferToActiveSection();

    auto& engine = audioProcessor.liveEngine;
    auto project = engine.getSectionedProjectSnapshot();
    project.normalize();
    const int active = EditorDetail::clampedActiveSection (project);
    const int count = (int) project.sections.size();

    // Out-of-range indices consume the drop without changing the project.
    if (active < 0 || slot < 0 || targetSection < 0 || targetSection >= count
        || slot >= (int) project.sections[(size_t) active].sequence.size())
        return true;

    // Dropping onto the pattern's own section only refreshes the strip.
    if (targetSection == active)
    {
        updateSectionStripFromEngine();
        return true;
    }

    const auto moved = project.sections[(size_t) active].sequence[(size_t) slot];
    auto& targetChain = project.sections[(size_t) targetSection].sequence;
    // A target section holding only the init pattern has it replaced, so the moved pattern lands
    // at slot 0 rather than being appended.
    const bool replaceInit = targetChain.size() == 1 && EditorDetail::isInitPattern (targetChain.front());

    // The chain limit applies only when appending, since a replacement keeps the length at one.
    if (! replaceInit && (int) targetChain.size() >= Kadro::Limits::maxChainLength)
    {
        showStatus ("Status: Target section pattern limit reached", KadroUi::accentWarning);
        return true;
    }

    beginProjectEdit();
    // Staged slot patterns are cleared because removing a slot shifts the indices they are keyed
    // by.
    stagedSlotPatterns.clear();

    int newSlot = 0;
    if (replaceInit)
        targetChain.front() = moved;
    else
    {
        targetChain.push_back (moved);
        newSlot = (int) targetChain.size() - 1;
    }

    auto& sourceChain = project.sections[(size_t) active].sequence;
    sourceChain.erase (sourceChain.begin() + slot);

    // A source section left empty is removed when other sections remain, and a later target moves
    // down by one: active 0 with target 2 becomes target 1.
    if (sourceChain.empty() && project.sections.size() > 1)
    {
        project.sections.erase (project.sections.begin() + active);
        if (active < targetSection)
            --targetSection;
    }

    // The target section becomes the active one, clamped to the last section.
    project.activeSectionIndex = juce::jmin (targetSection, (int) project.sections.size() - 1);
    // Recorded as the new slot's reference pattern, which the load in finishPatternMove uses
    // because it keeps the project edit.
    stagedSlotPatterns[{ project.activeSectionIndex, newSlot }] = moved;

    finishPatternMove (project, newSlot, moved);
    return true;
}

bool KadroAudioProcessorEditor::sendPatternToNewSection (int slot, int insertIndex)
{
    stagePatternBufferToActiveSection();

    auto& engine = audioProcessor.liveEngine;
    auto project = engine.getSectionedProjectSnapshot();
    project.normalize();
    const int active = EditorDetail::clampedActiveSection (project);

    if (active < 0 || slot < 0 || slot >= (int) project.sections[(size_t) active].sequence.size())
        return true;

    const auto moved = project.sections[(size_t) active].sequence[(size_t) slot];
    // The insertion index is clamped to the section count, and a negative one becomes 0.
    int position = insertIndex >= 0 ? juce::jmin (insertIndex, (int) project.sections.size()) : 0;

    // The new section plays like the one the pattern came from.
    const auto& source = project.sections[(size_t) active];
    // Copies the source's speed, humanize, drift and chaos, plays once and holds only the moved
    // pattern.
    SongMode::ProjectSection added;
    added.speed = source.speed;
    added.humanize = source.humanize;
    added.drift = source.drift;
    added.chaos = source.chaos;
    added.repeatCount = 1;
    added.sequence = { moved };

    beginProjectEdit();
    stagedSlotPatterns.clear();

    auto& sourceChain = project.sections[(size_t) active].sequence;
    sourceChain.erase (sourceChain.begin() + slot);
    if (sourceChain.empty())
    {
        // Also the only section: the new one takes its place.
        project.sections.erase (project.sections.begin() + active);
        // A removed section before the insertion point moves the point left: active 1 with
        // position 3 gives position 2.
        if (active < position)
            --position;
    }

    // The name uses the count after any removal: two remaining sections give "Section 3".
    added.name = "Section " + juce::String ((int) project.sections.size() + 1);
    // Clamped again because the removal may have shortened the list.
    position = juce::jmin (position, (int) project.sections.size());
    project.sections.insert (project.sections.begin() + position, std::move (added));
    project.activeSectionIndex = position;
    stagedSlotPatterns[{ position, 0 }] = moved;

    finishPatternMove (project, 0, moved);
    return true;
}

// Hands the new project to the engine and selects the moved slot, then reloads playback and the
// row. It loads the slot while keeping the edit and the staged reference, points the picker at the
// moved pattern, and refreshes the strip, dirty state and history before reporting the move.
void KadroAudioProcessorEditor::finishPatternMove (const SongMode::SectionedProject& project, int newSlot,
                                                   const Kadro::PatternData& moved)
{
    auto& engine = audioProcessor.liveEngine;
    engine.setSectionedProject (project);
    noteUserChange();
    setSelectedSlot (newSlot);
    setSelectedSection (engine.getProjectSectionName (engine.getActiveProjectSectionIndex()));
    forcePlaybackReload();

    syncSongRowFromEngine();
    // Points the Section parameter at the new section, keeps the project edit, keeps the history
    // and behaves as a user choice rather than playback following.
    loadChainSlotIntoView (newSlot, true, true, false, false);
    setSelectedPatternIndex (EditorDetail::findPatternPickerIndex (engine.patternLibrary, moved));
    updateSectionStripFromEngine();
    refreshProjectDirtyStateFromCurrentView();
    commitPatternHistoryIfChanged();

    // The status names the section that is active after the move.
    showStatus (patternSentText (engine.getProjectSectionName (engine.getActiveProjectSectionIndex())), KadroUi::accentMain);
}
