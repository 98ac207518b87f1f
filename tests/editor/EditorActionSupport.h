#pragma once

#include "editor/EditorTestSupport.h"
#include "ui/KadroUi.h"

#include <vector>

namespace KadroTest
{
// What an action does to the undo history: one step that undo takes back
// exactly, no step (the one made before stays the newest), or a history
// started again (nothing to undo or redo).
enum class UndoEffect { oneStep, noStep, emptied };

// A real editor on a project the test gives, with one undo step made before
// the action (a grid click), so that "no step" and "emptied" can be told
// apart.
class EditorActionFixture : public EditorFixture
{
protected:
    void openOn (const SongMode::SectionedProject& start)
    {
        closeEditor();
        processor.telemetry.acknowledgeWelcome();
        loadProject (start);
        openEditor();
        clickCell (0, 3);
        ASSERT_EQ (undoSteps(), 1u);
        before = project();
    }

    size_t undoSteps() { return EditorTestAccess::history (ed()).undoStack.size(); }
    size_t redoSteps() { return EditorTestAccess::history (ed()).redoStack.size(); }

    // Checks the history after the action; a recorded step is undone and the
    // project must be what it was before the action, in every field.
    void expectUndo (UndoEffect effect, const juce::String& what)
    {
        switch (effect)
        {
            case UndoEffect::oneStep:
                ASSERT_EQ (undoSteps(), 2u) << what;
                EditorTestAccess::undo (ed());
                pump (10);
                EXPECT_TRUE (project() == before) << what << ": undo restores the project exactly";
                break;
            case UndoEffect::noStep:
                EXPECT_EQ (undoSteps(), 1u) << what;
                break;
            case UndoEffect::emptied:
                EXPECT_EQ (undoSteps(), 0u) << what;
                EXPECT_EQ (redoSteps(), 0u) << what;
                break;
        }
    }

    std::vector<juce::String> sectionNames()
    {
        std::vector<juce::String> names;
        const auto now = project();
        for (const auto& section : now.sections)
            names.push_back (section.name);
        return names;
    }

    std::vector<juce::String> chainNames (int section)
    {
        std::vector<juce::String> names;
        const auto now = project();
        for (const auto& pattern : now.sections[(size_t) section].sequence)
            names.push_back (pattern.name);
        return names;
    }

    juce::String selectedSectionName()
    {
        const juce::ScopedLock lock (processor.editorStateLock);
        return processor.selectedSectionName;
    }

    // The browser's title while it is open, else empty.
    juce::String openBrowserTitle()
    {
        auto& browser = EditorTestAccess::patternBrowser (ed());
        return browser.isVisible() ? browser.title : juce::String();
    }

    SongMode::SectionedProject before;
};

// Patterns told apart by name and by their kick row.
inline Kadro::PatternData named (const std::string& name, const std::string& kick = "x...x...x...x...")
{
    return makePattern (name, { { Kadro::Instrument::BD, kick } });
}
} // namespace KadroTest
