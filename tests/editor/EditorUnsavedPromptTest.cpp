// The unsaved-project prompt: when it opens, what each of its choices does,
// its keys and geometry, and that a discarded edit never comes back.

#include "editor/EditorProjectTestSupport.h"
#include "support/FileChecks.h"

namespace
{
using namespace KadroTest;
using Prompt = KadroAudioProcessorEditor::ProjectDirtyOverlay;

class UnsavedPrompt : public ProjectFlowFixture
{
protected:
    // Two saved projects: "Other" (as opened) and "Verse Ideas" (changed and
    // written first), the latter open with the description "Sketch".
    void saveTwoProjects()
    {
        saveInLibrary ("Other");
        otherText = projectText();
        clickOn (library().closeButton);
        clickCell (1, 2);
        clickOn (EditorTestAccess::writeButton (ed()));
        saveInLibrary ("Verse Ideas", "Sketch");
        verseText = projectText();
        ASSERT_NE (otherText, verseText);
        clickOn (library().closeButton);
        ASSERT_FALSE (library().isVisible());
    }

    // Requests a load with a pending edit and checks that the prompt opened.
    void loadWithPendingEdit (const juce::String& name, int step = 6)
    {
        clickCell (0, step);
        ASSERT_TRUE (bufferDirty());
        loadFromLibrary (name);
        ASSERT_TRUE (prompt().isVisible());
    }

    juce::String otherText, verseText;
    juce::File verseFile = projectsFolder().getChildFile ("Verse Ideas.json");
};

TEST_F (UnsavedPrompt, OpensOnlyWhenWorkWouldBeLost)
{
    saveTwoProjects();

    // Nothing changed since the save: the load runs at once.
    loadFromLibrary ("Other");
    EXPECT_FALSE (prompt().isVisible());
    EXPECT_EQ (projectText(), otherText);

    // A change written into the project but not saved (no pending edit).
    clickCell (2, 3);
    clickOn (EditorTestAccess::writeButton (ed()));
    ASSERT_FALSE (bufferDirty());
    loadFromLibrary ("Verse Ideas");
    ASSERT_TRUE (prompt().isVisible());
    EXPECT_EQ (prompt().title, "Unsaved Project");
    EXPECT_EQ (prompt().messageLabel.getText(), "Save changes to \"Other\" before loading another project?");
    EXPECT_TRUE (prompt().hasKeyboardFocus (true));
    EXPECT_EQ (prompt().getBounds(), juce::Rectangle<int> (0, 0, 960, 518));

    // Escape with Shift leaves it open; plain Escape closes it, loading nothing.
    EXPECT_FALSE (user->press (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier));
    EXPECT_TRUE (prompt().isVisible());
    EXPECT_TRUE (user->press (juce::KeyPress::escapeKey));
    EXPECT_FALSE (prompt().isVisible());
    EXPECT_FALSE (prompt().onContinue);
    EXPECT_TRUE (library().isVisible());
    EXPECT_NE (projectText(), verseText);
}

// The choices' geometry in both modes, with and without an open project.
TEST_F (UnsavedPrompt, LayoutOfBothModes)
{
    using R = juce::Rectangle<int>;
    const auto choice = Prompt::getLayout (960, 518, 0, true);
    EXPECT_EQ (choice.panel, R (135, 149, 690, 220));
    EXPECT_EQ (choice.message, R (160, 222, 640, 43));
    EXPECT_EQ (choice.cancel, R (718, 284, 82, 32));
    EXPECT_EQ (choice.discardAndLoad, R (572, 284, 136, 32));
    EXPECT_EQ (choice.saveAs, R (458, 284, 104, 32));
    EXPECT_EQ (choice.saveAndLoad, R (330, 284, 118, 32));
    EXPECT_EQ (choice.error, R (160, 329, 640, 22));
    EXPECT_TRUE (Prompt::getLayout (960, 518, 0, false).saveAndLoad.isEmpty());

    // The narrowest panel: "Save As..." and "Save & Load" share what is left.
    const auto narrow = Prompt::getLayout (300, 300, 0, true);
    EXPECT_EQ (narrow.panel.getWidth(), 360);
    EXPECT_EQ (narrow.saveAs.getWidth(), 72);
    EXPECT_EQ (narrow.saveAndLoad.getWidth(), 0);

    const auto form = Prompt::getLayout (960, 518, 1, true);
    EXPECT_EQ (form.panel, R (200, 69, 560, 380));
    EXPECT_EQ (form.nameLabel, R (225, 142, 510, 18));
    EXPECT_EQ (form.nameEditor, R (225, 164, 510, 34));
    EXPECT_EQ (form.descriptionLabel, R (225, 210, 510, 18));
    EXPECT_EQ (form.descriptionEditor, R (225, 232, 510, 116));
    EXPECT_EQ (form.error, R (225, 356, 510, 22));
    EXPECT_EQ (form.saveCopyAndLoad, R (485, 398, 158, 32));
    EXPECT_EQ (form.cancel, R (653, 398, 82, 32));

    // A short window squeezes the description column from the bottom.
    const auto low = Prompt::getLayout (960, 300, 1, true);
    EXPECT_EQ (low.panel.getHeight(), 220);
    EXPECT_EQ (low.descriptionLabel.getHeight(), 9);
    EXPECT_EQ (low.descriptionEditor.getHeight(), 0);
}

// "Save As..." saves a copy under a new name (never over another file) and
// then loads; "Save & Load" saves the open project over its file and loads.
TEST_F (UnsavedPrompt, SaveAsAndSaveAndLoad)
{
    saveTwoProjects();
    loadWithPendingEdit ("Other");

    EXPECT_EQ (prompt().messageLabel.getText(), "Save changes to \"Verse Ideas\" before loading another project?");
    for (auto* button : { &prompt().saveAndLoadButton, &prompt().saveAsButton, &prompt().discardAndLoadButton,
                          &prompt().cancelButton })
        EXPECT_TRUE (button->isVisible()) << button->getButtonText();
    EXPECT_FALSE (prompt().saveCopyAndLoadButton.isVisible());
    EXPECT_FALSE (prompt().nameEditor.isVisible());
    EXPECT_EQ (prompt().saveAndLoadButton.getBounds(), Prompt::getLayout (960, 518, 0, true).saveAndLoad);
    saveSnapshot (ed(), "editor-unsaved-project-prompt");

    clickOn (prompt().saveAsButton);
    EXPECT_EQ (prompt().mode, 1);
    EXPECT_EQ (prompt().title, "Save Project As");
    EXPECT_EQ (prompt().nameEditor.getText(), "Verse Ideas Copy");
    EXPECT_EQ (prompt().descriptionEditor.getText(), "Sketch");
    EXPECT_TRUE (prompt().nameEditor.hasKeyboardFocus (false));
    EXPECT_EQ (prompt().nameEditor.getHighlightedRegion(), juce::Range<int> (0, 16));
    EXPECT_FALSE (prompt().saveAsButton.isVisible());
    EXPECT_TRUE (prompt().saveCopyAndLoadButton.isVisible());
    saveSnapshot (ed(), "editor-unsaved-project-save-as");

    // An existing project's name: refused inside the prompt, nothing written.
    const auto otherBytes = bytesOf (projectsFolder().getChildFile ("Other.json"));
    typeInto (prompt().nameEditor, "Other");
    clickOn (prompt().saveCopyAndLoadButton);
    EXPECT_EQ (prompt().errorLabel.getText(), "Project already exists.");
    EXPECT_TRUE (prompt().isVisible());
    EXPECT_EQ (bytesOf (projectsFolder().getChildFile ("Other.json")), otherBytes);

    // Typing clears the error; blanks only and "?" are refused.
    typeInto (prompt().nameEditor, "  ");
    EXPECT_EQ (prompt().errorLabel.getText(), "");
    clickOn (prompt().saveCopyAndLoadButton);
    EXPECT_EQ (prompt().errorLabel.getText(), "Project name required.");
    typeInto (prompt().nameEditor, "?");
    user->press (juce::KeyPress::returnKey);
    pump (20); // the field reports Return asynchronously
    EXPECT_EQ (prompt().errorLabel.getText(), "Project name required.");

    // Return in the name field saves the copy (with the pending edit) and loads.
    const auto edited = projectText();
    typeInto (prompt().nameEditor, "Verse Ideas 2");
    user->press (juce::KeyPress::returnKey);
    pump (20);
    EXPECT_FALSE (prompt().isVisible());
    EXPECT_FALSE (library().isVisible());
    const auto copy = projectsFolder().getChildFile ("Verse Ideas 2.json");
    ASSERT_TRUE (copy.existsAsFile());
    EXPECT_EQ (storedProjectText (copy), edited);
    EXPECT_EQ (documentOf (copy)["description"].toString(), "Sketch");
    EXPECT_EQ (projectText(), otherText);
    EXPECT_EQ (libraryStatus(), "Project loaded - Other"); // the status line shows the hint of what is under the mouse now
    EXPECT_FALSE (bufferDirty());

    // "Save & Load" writes the open project ("Other" now) over its file.
    loadWithPendingEdit ("Verse Ideas", 9);
    const auto otherEdited = projectText();
    clickOn (prompt().saveAndLoadButton);
    EXPECT_FALSE (prompt().isVisible());
    EXPECT_EQ (storedProjectText (projectsFolder().getChildFile ("Other.json")), otherEdited);
    EXPECT_EQ (projectText(), verseText);
    EXPECT_EQ (libraryStatus(), "Project loaded - Verse Ideas");
}

// A failed "Save & Load" keeps the prompt open with the sentence and loads
// nothing; without an open project the prompt offers no "Save & Load".
TEST_F (UnsavedPrompt, FailedSavesAndNoOpenProject)
{
    saveTwoProjects();
    ASSERT_TRUE (verseFile.replaceWithText (verseFile.loadFileAsString() + " "));
    loadWithPendingEdit ("Other");
    const auto edited = projectText();
    clickOn (prompt().saveAndLoadButton);
    EXPECT_TRUE (prompt().isVisible());
    EXPECT_EQ (prompt().errorLabel.getText(), "Project changed outside Kadro. Reload it before saving.");
    EXPECT_EQ (statusText(), "Status: Project changed outside Kadro");
    EXPECT_EQ (projectText(), edited);
    EXPECT_TRUE (bufferDirty());

    // The refused save left the pending edit as it was; the user cancels and
    // deletes the open project.
    clickOn (prompt().cancelButton);
    deleteFromLibrary ("Verse Ideas");
    clickOn (library().closeButton);

    loadWithPendingEdit ("Other", 11);
    EXPECT_EQ (prompt().messageLabel.getText(), "Save this unsaved project before loading another project?");
    EXPECT_FALSE (prompt().saveAndLoadButton.isVisible());
    EXPECT_TRUE (prompt().saveAsButton.isVisible());
    clickOn (prompt().saveAsButton);
    EXPECT_EQ (prompt().nameEditor.getText(), "Untitled Project");
    EXPECT_EQ (prompt().descriptionEditor.getText(), "");
    clickOn (prompt().cancelButton);
    EXPECT_FALSE (prompt().isVisible());
    EXPECT_TRUE (bufferDirty());
}

// After "Discard & Load", a new edit and Revert give back the loaded project,
// not the one the user discarded.
TEST_F (UnsavedPrompt, DiscardAndLoadEndsTheDiscardedEdit)
{
    saveTwoProjects();
    loadWithPendingEdit ("Other");
    ASSERT_TRUE (EditorTestAccess::pendingBaseline (ed()).has_value());

    clickOn (prompt().discardAndLoadButton);
    EXPECT_FALSE (prompt().isVisible());
    EXPECT_FALSE (library().isVisible());
    EXPECT_EQ (projectText(), otherText);
    EXPECT_FALSE (bufferDirty());
    EXPECT_FALSE (EditorTestAccess::pendingBaseline (ed()).has_value());
    EXPECT_EQ (EditorTestAccess::stagedSlotCount (ed()), 0u);
    EXPECT_FALSE (writeEnabled());

    clickCell (3, 5);
    ASSERT_TRUE (bufferDirty());
    clickOn (EditorTestAccess::revertButton (ed()));
    EXPECT_EQ (projectText(), otherText);
    EXPECT_EQ (statusText(), "Status: Project changes reverted");

    // The same holds for a project an assistant applies while the editor is
    // open: the editor's pending edit ends with the processor's.
    clickCell (4, 7);
    ASSERT_TRUE (bufferDirty());
    const auto applied = makePortableProjectJson (makeProject ({ makeSection ("Bridge", { makePattern ("Fill", {
                                                                 { Kadro::Instrument::CH, "x.x.x.x.x.x.x.x." } }) }) }));
    ASSERT_TRUE (processor.applyPortableProject (applied).wasOk());
    tick();
    const auto appliedText = projectText();
    EXPECT_FALSE (EditorTestAccess::pendingBaseline (ed()).has_value());
    clickCell (0, 3);
    clickOn (EditorTestAccess::revertButton (ed()));
    EXPECT_EQ (projectText(), appliedText);
}

// "Discard & Load" of a file that fails to load keeps the unsaved work.
TEST_F (UnsavedPrompt, DiscardOfAFailingLoadKeepsTheWork)
{
    saveTwoProjects();
    ASSERT_TRUE (projectsFolder().getChildFile ("Other.json").replaceWithText ("{}"));
    loadWithPendingEdit ("Other");
    const auto edited = projectText();
    clickOn (prompt().discardAndLoadButton);
    EXPECT_FALSE (prompt().isVisible());
    EXPECT_EQ (statusText(), "Status: Not an MIRALE project");
    EXPECT_TRUE (library().isVisible());
    EXPECT_TRUE (bufferDirty());
    EXPECT_EQ (projectText(), edited);
}
} // namespace
