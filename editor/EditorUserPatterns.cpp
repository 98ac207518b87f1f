// The user's own patterns: saving a chain slot's pattern under a name and a
// category, and deleting or renaming a user pattern from the pattern browser.
//
// Every change reads the user patterns file afresh, changes the list, writes
// the whole file back (all under the file's lock, which instances in other
// processes take for their changes too) and reloads the live engine's
// library; patterns are
// found by their key (name and category, trimmed, ignoring case), never by a
// library index kept across a change. A file that is present but cannot be
// used (unreadable, not JSON, not a list, no regular file, over the size
// limit) is never written: the change fails and the file stays byte for byte
// as it was. Entries of a usable file that the reader skipped, and every
// entry the change leaves alone, are written back unchanged as they were read
// (keys the reader does not know included), between the same neighbours.
// A save or rename asked for in the name prompt that writes nothing shows the
// prompt again with the texts as typed and why, and a delete that writes
// nothing says why in the browser, besides the status line. When another
// process keeps the file's lock, the first change waits its limit and the
// next ones try the lock once until it is had again (see
// Kadro::changeUserPatternsFile), so the window is held up once, not on every
// try.

#include "editor/PluginEditor.h"

#include "editor/ChainNameOverlay.h"
#include "editor/ConfirmationOverlay.h"
#include "editor/detail/PatternPicker.h"
#include "editor/detail/UserPatternList.h"
#include "engine/PluginProcessor.h"
#include "model/PatternLibrary.h"
#include "ui/KadroUi.h"

namespace
{
const juce::String userCategory { "User" };

// The status of a change that failed: the failure's text, and why when the
// file was kept by another instance for the whole wait.
juce::String failureStatus (const juce::String& failure, Kadro::UserPatternsChange outcome)
{
    const auto status = "Status: " + failure;
    return outcome == Kadro::UserPatternsChange::busy ? status + " - the user patterns file is in use elsewhere" : status;
}

// Why a change was not written, for the name prompt's error row or the
// browser's notice: what did not happen, then why. Short enough for that one
// row.
juce::String notWrittenReason (const juce::String& notDone, Kadro::UserPatternsChange outcome)
{
    switch (outcome)
    {
        case Kadro::UserPatternsChange::busy:      return notDone + ": the user patterns file is in use elsewhere.";
        case Kadro::UserPatternsChange::unusable:  return notDone + ": the user patterns file cannot be read.";
        case Kadro::UserPatternsChange::unchanged: return notDone + ": the pattern is no longer in the file.";
        case Kadro::UserPatternsChange::done:
        case Kadro::UserPatternsChange::failed:    break;
    }
    return notDone + ": the user patterns file could not be written.";
}

// The first library index holding a user pattern with this key, or -1.
int findUserPattern (const PatternEngine& engine, const juce::String& name, const juce::String& category)
{
    for (const int index : engine.userPatternIndices)
        if (juce::isPositiveAndBelow (index, (int) engine.patternLibrary.size())
            && userPatternKeyMatches (engine.patternLibrary[(size_t) index], name, category))
            return index;
    return -1;
}

// The key of the user pattern at a library index, trimmed; nothing when the
// index holds no user pattern or either text is blank.
std::optional<std::pair<juce::String, juce::String>> userPatternKeyAt (const PatternEngine& engine, int globalIndex)
{
    if (! juce::isPositiveAndBelow (globalIndex, (int) engine.patternLibrary.size())
        || engine.userPatternIndices.count (globalIndex) == 0)
        return std::nullopt;

    const auto& pattern = engine.patternLibrary[(size_t) globalIndex];
    auto name = Kadro::toJuceString (pattern.name).trim();
    auto category = Kadro::toJuceString (pattern.section).trim();
    if (name.isEmpty() || category.isEmpty())
        return std::nullopt;
    return std::pair { name, category };
}
} // namespace

//==============================================================================
void KadroAudioProcessorEditor::wireUserPatternMenu (int target, const juce::String& title)
{
    if (presetSelectOverlay == nullptr)
        return;

    presetSelectOverlay->onDeleteUserPattern = [this, target, title] (int globalIndex)
    { confirmDeleteUserPatternFromBrowser (globalIndex, target, title); };
    presetSelectOverlay->onRenameUserPattern = [this, target, title] (int globalIndex)
    { renameUserPatternFromBrowser (globalIndex, target, title); };
}

void KadroAudioProcessorEditor::promptSaveSlotAsUserPattern (int slot)
{
    if (songRow == nullptr || chainNameOverlay == nullptr || ! juce::isPositiveAndBelow (slot, (int) songRow->chain.size()))
        return;

    auto name = Kadro::toJuceString (songRow->chain[(size_t) slot].name).trim();
    if (name.isEmpty())
        name = "User Pattern";
    const auto choices = EditorDetail::buildPatternCategoryChoices (audioProcessor.liveEngine.getSections(), userCategory);

    // A save that wrote nothing shows the prompt again with what was typed.
    chainNameOverlay->onSubmitWithCategory = [this, slot] (const juce::String& newName, const juce::String& category)
    {
        if (const auto notSaved = savePatternAsUser (slot, newName, category); notSaved.isNotEmpty())
            chainNameOverlay->reopenWithError (notSaved);
    };
    chainNameOverlay->openWithCategory ("Save Pattern", "Save", name, userCategory, choices);
}

juce::String KadroAudioProcessorEditor::savePatternAsUser (int slot, const juce::String& name, const juce::String& category)
{
    const auto n = name.trim();
    const auto c = category.trim();
    if (n.isEmpty())
    {
        showStatus ("Status: User pattern name required", KadroUi::accentWarning);
        return "Name cannot be empty.";
    }
    if (c.isEmpty())
    {
        showStatus ("Status: User pattern category required", KadroUi::accentWarning);
        return "Category cannot be empty.";
    }

    // The slot holds what the grid shows.
    stagePatternBufferToActiveSection();

    auto& engine = audioProcessor.liveEngine;
    const auto chain = engine.getSongChainSnapshot();
    if (! juce::isPositiveAndBelow (slot, (int) chain.sequence.size()))
        return {};

    // Everything of the slot's pattern but its name and category.
    auto saved = chain.sequence[(size_t) slot];
    saved.name = n.toStdString();
    saved.section = c.toStdString();

    const auto failed = [this] (Kadro::UserPatternsChange outcome)
    { showStatus (failureStatus ("Could not save user pattern", outcome), KadroUi::accentWarning); };

    // Replaced in its place or added at the end: no library index moves, so
    // the recent list stays. The wait for the file's lock (another
    // instance's change) blocks the window for at most its limit.
    const auto outcome = Kadro::changeUserPatternsFile ([&saved] (Kadro::UserPatternsFile& file)
    {
        EditorDetail::saveIntoUserPatterns (file, saved);
        return true;
    }, userPatternsLockWaitMs);
    if (outcome != Kadro::UserPatternsChange::done)
    {
        failed (outcome);
        return notWrittenReason ("Not saved", outcome);
    }

    // Written: the pattern is in the file even when the library does not
    // show it, so nothing typed is lost.
    engine.loadAllPatterns();
    if (findUserPattern (engine, n, c) < 0)
        failed (outcome);
    else
        showStatus ("Status: User pattern saved - " + n, KadroUi::accentMain);
    return {};
}

//==============================================================================
void KadroAudioProcessorEditor::confirmDeleteUserPatternFromBrowser (int globalIndex, int target, juce::String title)
{
    const auto key = userPatternKeyAt (audioProcessor.liveEngine, globalIndex);
    if (! key)
        return;

    // The action keeps the key, not the index: the library may change
    // before the user answers.
    const auto [n, s] = *key;
    auto deletion = [this, n = n, s = s, target, title] { deleteUserPattern (n, s, target, title); };

    if (confirmationOverlay == nullptr)
        return deletion();

    confirmationOverlay->open ("Delete User Pattern", "Delete \"" + n + "\" from saved patterns?", "Delete",
                               std::move (deletion));
}

void KadroAudioProcessorEditor::deleteUserPattern (const juce::String& name, const juce::String& category, int target,
                                                   const juce::String& title)
{
    const auto n = name.trim();
    const auto s = category.trim();
    // The browser, still open as it was, says why beside its list.
    const auto failed = [this] (Kadro::UserPatternsChange outcome)
    {
        showStatus (failureStatus ("Could not delete user pattern", outcome), KadroUi::accentWarning);
        if (presetSelectOverlay != nullptr)
            presetSelectOverlay->showNotice (notWrittenReason ("Not deleted", outcome));
    };
    if (n.isEmpty() || s.isEmpty())
        return failed (Kadro::UserPatternsChange::unchanged);

    const auto outcome = Kadro::changeUserPatternsFile ([&n, &s] (Kadro::UserPatternsFile& file)
                                                        { return EditorDetail::removeUserPatterns (file, n, s) > 0; },
                                                        userPatternsLockWaitMs);
    if (outcome != Kadro::UserPatternsChange::done)
        return failed (outcome);

    audioProcessor.liveEngine.loadAllPatterns();
    clearRecentPatterns(); // the indices after the deleted pattern moved

    showPresetDialog (target, getCurrentPatternPickerIndex(), title);
    showBrowserCategoryNamed (s);
    showStatus ("Status: User pattern deleted - " + n, KadroUi::accentMain);
}

//==============================================================================
void KadroAudioProcessorEditor::renameUserPatternFromBrowser (int globalIndex, int target, juce::String title)
{
    if (chainNameOverlay == nullptr)
        return;

    auto& engine = audioProcessor.liveEngine;
    const auto key = userPatternKeyAt (engine, globalIndex);
    if (! key)
        return;

    const auto [n, s] = *key;
    const auto choices = EditorDetail::buildPatternCategoryChoices (engine.getSections(), s);
    // A rename that wrote nothing shows the prompt again with what was typed.
    chainNameOverlay->onSubmitWithCategory = [this, n = n, s = s, target, title] (const juce::String& newName,
                                                                               const juce::String& newCategory)
    {
        if (const auto notRenamed = renameUserPattern (n, s, newName, newCategory, target, title); notRenamed.isNotEmpty())
            chainNameOverlay->reopenWithError (notRenamed);
    };
    chainNameOverlay->openWithCategory ("Rename User Pattern", "Rename", n, s, choices);
}

juce::String KadroAudioProcessorEditor::renameUserPattern (const juce::String& oldName, const juce::String& oldCategory,
                                                           const juce::String& newName, const juce::String& newCategory,
                                                           int target, const juce::String& title)
{
    const auto on = oldName.trim(), os = oldCategory.trim();
    const auto nn = newName.trim(), nc = newCategory.trim();
    const auto failed = [this] (Kadro::UserPatternsChange outcome)
    { showStatus (failureStatus ("Could not rename user pattern", outcome), KadroUi::accentWarning); };
    if (on.isEmpty() || os.isEmpty() || nn.isEmpty() || nc.isEmpty())
    {
        failed (Kadro::UserPatternsChange::unchanged);
        return {}; // the prompt refuses blank texts; the kept key was never blank
    }

    // The renamed pattern keeps its place; a pattern that already had the
    // new key is replaced by it.
    const auto outcome = Kadro::changeUserPatternsFile ([&] (Kadro::UserPatternsFile& file)
                                                        { return EditorDetail::renameUserPattern (file, on, os, nn, nc); },
                                                        userPatternsLockWaitMs);
    if (outcome != Kadro::UserPatternsChange::done)
    {
        failed (outcome);
        return notWrittenReason ("Not renamed", outcome);
    }

    // Written: from here on the file holds the new name.
    auto& engine = audioProcessor.liveEngine;
    engine.loadAllPatterns();
    const int index = findUserPattern (engine, nn, nc);
    if (index < 0)
    {
        failed (outcome);
        return {};
    }

    clearRecentPatterns();
    showPresetDialog (target, index, title);
    showBrowserCategoryNamed (nc);
    showStatus ("Status: User pattern renamed - " + nn, KadroUi::accentMain);
    return {};
}

//==============================================================================
void KadroAudioProcessorEditor::showBrowserCategoryNamed (const juce::String& category)
{
    if (presetSelectOverlay == nullptr)
        return;

    const auto& sections = presetSelectOverlay->sections;
    for (size_t i = 0; i < sections.size(); ++i)
        if (sections[i].name == category)
            return presetSelectOverlay->showCategory ((int) i);
}

void KadroAudioProcessorEditor::clearRecentPatterns()
{
    const juce::ScopedLock lock (audioProcessor.editorStateLock);
    audioProcessor.recentPatternIndexes.clear();
}
