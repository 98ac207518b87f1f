// Choosing patterns: the pattern browser filled with the live engine's
// library sorted into categories plus the recently chosen patterns, opened
// for one purpose (a chain slot, the end of the chain, the whole chain or one
// section's chain), and the choice carried out for that purpose.

#include "editor/PluginEditor.h"

#include "editor/detail/EditorGeometry.h"
#include "editor/detail/PatternCompare.h"
#include "editor/detail/PatternPicker.h"
#include "engine/PluginProcessor.h"
#include "model/Limits.h"
#include "ui/KadroUi.h"

#include <algorithm>
#include <set>

namespace
{
constexpr const char* userCategory = "User";
constexpr const char* basicCategory = "Basic Patterns";
constexpr size_t maxRecentPatterns = 10;

bool categoryMatches (const std::string& text, const juce::String& category)
{
    return Kadro::toJuceString (text).trim().equalsIgnoreCase (category);
}
} // namespace

void KadroAudioProcessorEditor::showPresetDialog (int target, int selectedIndex, juce::String title)
{
    if (presetSelectOverlay == nullptr)
        return;

    // Nothing beneath the browser stays marked as hovered.
    if (songRow != nullptr && songRow->hoveredSlot != SongRowComponent::noHover)
    {
        songRow->hoveredSlot = SongRowComponent::noHover;
        songRow->repaint();
    }
    if (sectionStrip != nullptr && sectionStrip->hoveredItem != SectionStripComponent::noItem)
    {
        sectionStrip->hoveredItem = SectionStripComponent::noItem;
        sectionStrip->repaint();
    }

    auto& browser = *presetSelectOverlay;
    browser.onPatternChosen = [this, target] (int globalIndex)
    {
        if (songRow != nullptr && songRow->hoveredSlot != SongRowComponent::noHover)
        {
            songRow->hoveredSlot = SongRowComponent::noHover;
            songRow->repaint();
        }
        loadPresetByGlobalIndex (globalIndex, target);
    };

    wireUserPatternMenu (target, title); // "Rename" and "Delete" of a user pattern
    browser.setBounds (0, 0, EditorDetail::logicalWidth, EditorDetail::logicalHeight);

    const auto& engine = audioProcessor.liveEngine;
    const auto& library = engine.patternLibrary;
    const auto isUser = [&engine] (int index) { return engine.userPatternIndices.count (index) > 0; };
    const auto entry = [&library, &isUser] (int index, const juce::String& category)
    {
        return PresetSelectOverlay::PatternEntry { index, Kadro::toJuceString (library[(size_t) index].name), category,
                                                   isUser (index) };
    };

    // The recently chosen patterns that still exist, newest first.
    std::vector<PresetSelectOverlay::PatternEntry> recent;
    {
        std::set<int> taken;
        for (const int index : getRecentPatternIndices())
            if (index >= 0 && index < (int) library.size() && taken.insert (index).second)
                recent.push_back (entry (index, Kadro::toJuceString (library[(size_t) index].section)));
    }

    if (selectedIndex != EditorDetail::initEmptyPickerIndex && selectedIndex < 0)
        selectedIndex = getCurrentPatternPickerIndex();

    // Categories in byte order: the library's categories and every tag (a
    // tag that is no category makes one), "User" kept for last.
    std::set<std::string> names { basicCategory };
    for (const auto& name : engine.getSections())
        if (name != userCategory)
            names.insert (name);
    for (const auto& pattern : library)
        for (const auto& tag : pattern.tags)
            if (tag != userCategory)
                names.insert (tag);

    std::vector<PresetSelectOverlay::Section> sections;
    for (const auto& name : names)
    {
        const auto category = Kadro::toJuceString (name);
        PresetSelectOverlay::Section section { category, {} };
        if (name == basicCategory)
            section.entries.push_back ({ EditorDetail::initEmptyPickerIndex, "Init / Empty", basicCategory, false });

        for (size_t i = 0; i < library.size(); ++i)
        {
            const auto& pattern = library[i];
            const bool listed = categoryMatches (pattern.section, category)
                             || std::any_of (pattern.tags.begin(), pattern.tags.end(),
                                             [&category] (const std::string& tag) { return categoryMatches (tag, category); });
            if (listed)
                section.entries.push_back (entry ((int) i, category));
        }

        if (! section.entries.empty())
            sections.push_back (std::move (section));
    }

    // Every user pattern once more under "User".
    if (! engine.userPatternIndices.empty())
    {
        PresetSelectOverlay::Section user { userCategory, {} };
        for (size_t i = 0; i < library.size(); ++i)
            if (isUser ((int) i))
                user.entries.push_back ({ (int) i, Kadro::toJuceString (library[i].name), userCategory, true });
        if (! user.entries.empty())
            sections.push_back (std::move (user));
    }

    browser.open (std::move (sections), std::move (recent), selectedIndex, title);

    // Opened by a press (the "+" chips), the browser would lose its search
    // box's focus to the editor's own press handling, which runs after the
    // pressed component's: the focus goes back to the search box once the
    // press has been handled.
    juce::Component::SafePointer<PresetSelectOverlay> opened (&browser);
    juce::MessageManager::callAsync ([opened]
    {
        if (opened != nullptr && opened->isShowing())
            opened->searchBox.grabKeyboardFocus();
    });
}

void KadroAudioProcessorEditor::loadPresetByGlobalIndex (int globalIndex, int target)
{
    const ScopedFlag loading (isLoadingChainSlot);
    auto& engine = audioProcessor.liveEngine;
    const bool isInitEmpty = globalIndex == EditorDetail::initEmptyPickerIndex;
    const bool isLibraryPattern = globalIndex >= 0 && globalIndex < (int) engine.patternLibrary.size();

    if (! isInitEmpty && ! isLibraryPattern)
        return;

    const auto pattern = isInitEmpty ? EditorDetail::makeEmptyChainPattern() : engine.patternLibrary[(size_t) globalIndex];
    const int patternIndex = isInitEmpty ? EditorDetail::noPickerIndex : globalIndex;

    if (target == sectionChoiceTarget)
    {
        // Adding a section and choosing its pattern make one undo step: the
        // entry the addition recorded is the state this choice replaces.
        const auto added = addedSectionSnapshot;
        const bool ok = replaceSectionWithSinglePatternAndSelect (sectionChoiceIndex, pattern, patternIndex);
        auto& undo = patternHistory.undoStack;
        if ((ok || isInitEmpty) && added.has_value() && ! undo.empty()
            && PatternUndoRedoHistory::snapshotsMatch (undo.back(), *added))
            undo.pop_back();
        addedSectionSnapshot.reset();
        sectionChoiceIndex = -1;
        if (ok && isLibraryPattern)
            recordRecentPattern (globalIndex);
        return;
    }

    if (target == wholeChainTarget)
    {
        const bool ok = replaceChainWithSinglePatternAndSelect (pattern, patternIndex);
        addedSectionSnapshot.reset();
        if (ok && isLibraryPattern)
            recordRecentPattern (globalIndex);
        return;
    }

    if (target >= 0)
    {
        const bool ok = replacePatternInChainAndSelect (pattern, patternIndex, target);
        addedSectionSnapshot.reset();
        if (ok && isLibraryPattern)
            recordRecentPattern (globalIndex);
        return;
    }

    // Any other target adds to the chain; "Init / Empty" starts a new project.
    if (isInitEmpty)
        startNewProjectFromBrowser();
    else
        addPatternToChainFromBrowser (pattern, globalIndex);
}

void KadroAudioProcessorEditor::startNewProjectFromBrowser()
{
    // The whole project becomes one "Section 1" holding the empty pattern,
    // as a pending edit that Revert takes back. The history starts again.
    ProjectChange change;
    change.clearStaged = true;
    change.views = ProjectChange::Views::slotZeroFreshHistory;

    changeProject (change, [] (SongMode::SectionedProject& project)
    {
        auto section = SongMode::makeDefaultSection ("Section 1");
        section.sequence = { EditorDetail::makeEmptyChainPattern() };

        SongMode::SectionedProject fresh;
        fresh.sections = { std::move (section) };
        fresh.activeSectionIndex = 0;
        fresh.playbackMode = SongMode::loopSectionMode;
        project = std::move (fresh);
        return true;
    });

    // Nothing of the old song is marked as playing.
    if (songRow != nullptr && (songRow->playingSlot != -1 || songRow->playingProgress != 0.0f))
    {
        songRow->playingSlot = -1;
        songRow->playingProgress = 0.0f;
        songRow->repaint();
    }

    addedSectionSnapshot.reset();
    setPatternBufferDirty (true, true);
}

void KadroAudioProcessorEditor::addPatternToChainFromBrowser (const Kadro::PatternData& pattern, int globalIndex)
{
    // An empty selected slot is filled rather than a slot added; otherwise
    // the pattern goes onto the end of the chain, up to its limit.
    ProjectChange change;
    change.views = ProjectChange::Views::strip;
    change.record = false; // the history starts again from the loaded slot

    int slot = getSelectedSlot();
    bool full = false;
    const bool changed = changeProject (change, [&] (SongMode::SectionedProject& project)
    {
        const int active = EditorDetail::clampedActiveSection (project);
        if (active < 0)
            return false;

        auto& chain = project.sections[(size_t) active].sequence;
        if (slot >= 0 && slot < (int) chain.size() && EditorDetail::isPatternEmpty (chain[(size_t) slot]))
        {
            chain[(size_t) slot] = pattern;
        }
        else if ((int) chain.size() >= Kadro::Limits::maxChainLength)
        {
            full = true;
            return false;
        }
        else
        {
            chain.push_back (pattern);
            slot = (int) chain.size() - 1;
        }

        stagedSlotPatterns[{ active, slot }] = pattern;
        return true;
    });

    if (! changed)
    {
        if (full)
            showStatus ("Status: Section pattern limit reached", KadroUi::accentWarning);
        addedSectionSnapshot.reset();
        return;
    }

    setSelectedSlot (slot);
    syncSongRowFromEngine();
    loadChainSlotIntoView (slot, true, true, true, false);
    setSelectedPatternIndex (globalIndex);
    refreshProjectDirtyStateFromCurrentView();
    addedSectionSnapshot.reset();
    recordRecentPattern (globalIndex);
}

void KadroAudioProcessorEditor::recordRecentPattern (int globalIndex)
{
    {
        const juce::ScopedLock lock (audioProcessor.editorStateLock);
        auto& recent = audioProcessor.recentPatternIndexes;
        recent.erase (std::remove (recent.begin(), recent.end(), globalIndex), recent.end());
        recent.push_front (globalIndex);
        while (recent.size() > maxRecentPatterns)
            recent.pop_back();
    }

    auto& engine = audioProcessor.liveEngine;
    setSelectedSection (engine.getProjectSectionName (engine.getActiveProjectSectionIndex()));
    refreshPatternBufferControls();
}

std::deque<int> KadroAudioProcessorEditor::getRecentPatternIndices() const
{
    const juce::ScopedLock lock (audioProcessor.editorStateLock);
    return audioProcessor.recentPatternIndexes;
}

int KadroAudioProcessorEditor::getCurrentPatternPickerIndex() const
{
    int selected = -1;
    {
        const juce::ScopedLock lock (audioProcessor.editorStateLock);
        selected = audioProcessor.selectedPatternIndex;
    }
    if (selected >= 0)
        return selected;

    const auto& engine = audioProcessor.liveEngine;
    Kadro::PatternData slotPattern;
    if (! engine.getSongChainSlotCopy (getSelectedSlot(), slotPattern))
        return EditorDetail::noPickerIndex;

    return EditorDetail::findPatternPickerIndex (engine.patternLibrary, slotPattern);
}
