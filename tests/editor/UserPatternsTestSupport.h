#pragma once

// The user pattern tests' editor: a real editor against a private HOME, with
// the user patterns file, the name prompt, the confirmation and the pattern
// browser at hand, driven as a user does.

#include "components/MenuTestSupport.h"
#include "editor/EditorActionSupport.h"
#include "model/JsonText.h"
#include "model/PatternLibrary.h"

#include <deque>
#include <functional>
#include <vector>

namespace KadroTest
{
using Keys = std::vector<juce::String>;

inline const juce::KeyPress returnKey (juce::KeyPress::returnKey);

// The editor on a song, with the user patterns file and the overlays at hand.
class UserPatterns : public EditorActionFixture
{
protected:
    using Prompt = KadroAudioProcessorEditor::ChainNameOverlay;
    using Question = KadroAudioProcessorEditor::ConfirmationOverlay;

    static juce::File userFile() { return getUserPatternsFile(); }

    // Writes the user patterns and has the live engine load them, as a
    // plug-in started with this file would. False when the file could not be
    // written: the caller's setup failed.
    [[nodiscard]] bool startWithUserPatterns (const std::vector<Kadro::PatternData>& patterns)
    {
        if (! Kadro::writeUserPatternsFile (userFile(), patterns, {}))
            return false;
        processor.liveEngine.loadAllPatterns();
        return true;
    }

    // Puts exactly this text in the file's place; false when that failed.
    [[nodiscard]] bool writeRaw (const juce::String& text)
    {
        userFile().deleteRecursively();
        return userFile().getParentDirectory().createDirectory().wasOk()
            && userFile().replaceWithText (text, false, false, nullptr);
    }

    juce::MemoryBlock bytesOnDisk()
    {
        juce::MemoryBlock block;
        userFile().loadFileAsData (block);
        return block;
    }

    // Everything in the patterns file's folder.
    juce::StringArray folderListing()
    {
        juce::StringArray names;
        for (const auto& f : userFile().getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    // The file's entries as "name@category"; an entry that is no object as
    // its JSON text.
    Keys fileKeys()
    {
        juce::var root;
        EXPECT_TRUE (Kadro::JsonText::parse (userFile().loadFileAsString(), root)) << "the file is JSON";
        Keys keys;
        if (auto* entries = root.getArray())
            for (const auto& entry : *entries)
                keys.push_back (entry.isObject() ? entry["name"].toString() + "@" + entry["section"].toString()
                                                 : Kadro::JsonText::toSingleLine (entry));
        return keys;
    }

    // The live engine's user patterns, in library order.
    Keys libraryKeys()
    {
        Keys keys;
        const auto& engine = processor.liveEngine;
        for (const int index : engine.userPatternIndices)
        {
            const auto& p = engine.patternLibrary[(size_t) index];
            keys.push_back (Kadro::toJuceString (p.name) + "@" + Kadro::toJuceString (p.section));
        }
        return keys;
    }

    int libraryIndexOf (const juce::String& name)
    {
        const auto& engine = processor.liveEngine;
        for (const int index : engine.userPatternIndices)
            if (Kadro::toJuceString (engine.patternLibrary[(size_t) index].name) == name)
                return index;
        return -1;
    }

    void setRecent (std::deque<int> indices)
    {
        const juce::ScopedLock lock (processor.editorStateLock);
        processor.recentPatternIndexes = std::move (indices);
    }

    std::deque<int> recent()
    {
        const juce::ScopedLock lock (processor.editorStateLock);
        return processor.recentPatternIndexes;
    }

    Keys categoryChoices()
    {
        Keys items;
        for (int i = 0; i < prompt().categoryBox.getNumItems(); ++i)
            items.push_back (prompt().categoryBox.getItemText (i));
        return items;
    }

    // The editor on a song, with the pointer out of the window so that no
    // hover hint takes the status line.
    void openOn (const SongMode::SectionedProject& start)
    {
        EditorActionFixture::openOn (start);
        user->leaveWindow();
        pump (10);
    }

    SongRowComponent& row() { return EditorTestAccess::songRow (ed()); }
    Prompt& prompt() { return EditorTestAccess::namePrompt (ed()); }
    Question& question() { return EditorTestAccess::confirmation (ed()); }
    PresetSelectOverlay& browser() { return EditorTestAccess::patternBrowser (ed()); }

    // The chip menu's "Save Pattern" as the row's menu reports it.
    void chooseSavePattern (int slot)
    {
        row().makeChipMenuHandler (slot) (SongRowComponent::savePatternId);
        pump (20);
    }

    // Replaces the prompt's name by typing, as a user does over the
    // selected text.
    void typeName (const juce::String& name)
    {
        prompt().nameEditor.grabKeyboardFocus();
        user->press ('a', juce::ModifierKeys::ctrlModifier);
        user->type (name);
    }

    // Opens the browser from the song row's add chip and shows its "User"
    // category.
    void openBrowserOnUserPatterns()
    {
        row().onAddPattern();
        pump (20);
        ASSERT_TRUE (browser().isVisible());
        showBrowserCategory ("User");
    }

    void showBrowserCategory (const juce::String& name)
    {
        for (int i = 0; i < (int) browser().sections.size(); ++i)
            if (browser().sections[(size_t) i].name == name)
            {
                auto& button = *browser().sectionButtons[i];
                browser().categoryViewport.setViewPosition (0, button.getY()); // scrolled to, as a user would
                user->click (button, { 20, 14 });
                pump (20);
                return;
            }
        FAIL() << "no category " << name;
    }

    juce::Button* patternButton (const juce::String& name)
    {
        for (int i = 0; i < (int) browser().visibleEntries.size(); ++i)
            if (browser().visibleEntries[(size_t) i].name == name && i < browser().patternButtons.size())
                return browser().patternButtons[i];
        return nullptr;
    }

    // Right-clicks a user pattern in the browser and picks "Rename" (row 0)
    // or "Delete" (row 1) in its menu.
    void chooseFromUserPatternMenu (const juce::String& name, int menuRow)
    {
        ASSERT_NE (patternButton (name), nullptr) << name;
        const bool chosen = chooseMenuRow (*user, EditorTestAccess::popupHost (ed()), [&]
                                           {
                                               if (auto* button = patternButton (name))
                                                   user->click (*button, { 20, 14 }, true);
                                           },
                                           menuRow);
        ASSERT_TRUE (chosen);
        pump (50);
    }

    void expectStatus (const juce::String& text, juce::Colour colour, const juce::String& what)
    {
        EXPECT_EQ (statusText(), text) << what;
        EXPECT_EQ (statusColour(), colour) << what;
    }

    void closeOverlays()
    {
        prompt().setVisible (false);
        question().dismiss();
        browser().setVisible (false);
        pump (10);
    }
};

inline const auto groove = makePattern ("Groove", { { Kadro::Instrument::BD, "x...x...x...x..." },
                                                   { Kadro::Instrument::CH, "x.x.x.x.x.x.x.x." } })
                               .chances (Kadro::Instrument::CH, std::vector<int> (16, 60))
                               .notes (Kadro::Instrument::BD, { 36, 35 }, 36);
inline const auto unnamed = makePattern ("", { { Kadro::Instrument::SN, "....x.......x..." } }, 3);

inline SongMode::SectionedProject songWithTwoSlots()
{
    return makeProject ({ makeSection ("Verse", { groove, unnamed }) });
}

inline std::vector<Kadro::PatternData> twoUserPatterns()
{
    return { makePattern ("Mine", { { Kadro::Instrument::BD, "x..............." } }).category ("User"),
             makePattern ("Rock Beat", { { Kadro::Instrument::SN, "....x..." } }).category ("Rock") };
}
} // namespace KadroTest
