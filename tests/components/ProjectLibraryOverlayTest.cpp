#include "components/ProjectLibraryOverlay.h"
#include "support/GuiTestSupport.h"
#include "support/ReentryProbe.h"
#include "support/TestEditor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Entry = ProjectLibraryOverlay::ProjectEntry;

// A folder of project files, each a real file so that the overlay can tell
// whether the open project exists.
struct ProjectFolder
{
    ProjectFolder()
    {
        folder.createDirectory();
    }

    ~ProjectFolder() { folder.deleteRecursively(); }

    std::vector<Entry> makeEntries (const juce::StringArray& names)
    {
        std::vector<Entry> entries;
        for (const auto& name : names)
        {
            auto file = folder.getChildFile (name + ".json");
            file.replaceWithText ("{}");
            entries.push_back ({ file, name, "About " + name });
        }
        return entries;
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("kadro-projects-" + juce::Uuid().toString());
};

juce::StringArray tenNames()
{
    return { "Basement Groove", "Breakbeat Sketch 2", "Breakbeat Sketch 10", "Dub Session", "Festival Set",
             "Late Night Jam", "Rainy Sunday", "Rehearsal 3 (live room with the whole band)", "Techno Tool",
             "Wedding Band Standards" };
}

// The library inside an editor-shaped window, shown as the editor shows it.
struct LibraryInEditor
{
    LibraryInEditor()
    {
        editor.content.addChildComponent (library);
        window = std::make_unique<KadroTest::TestWindow> (editor, 960, 518);
        user = std::make_unique<KadroTest::UserInput> (*window);

        library.onSave = [this] (const juce::String& name, const juce::String& description)
        {
            saved.add (name + "|" + description);
        };
        library.onLoad = [this] (const juce::File& file) { loaded.add (file.getFileName()); };
        library.onDelete = [this] (const juce::File& file) { deleted.add (file.getFileName()); };
        library.onOpenFolder = [this] { ++folderOpened; };
    }

    ~LibraryInEditor()
    {
        user.reset();
        window.reset();
    }

    void show (std::vector<Entry> entries, const juce::File& openProject = {}, bool dirty = false)
    {
        library.setCurrentProject (openProject, dirty);
        library.nameEditor.setText ({}, false);
        library.descriptionEditor.setText ({}, false);
        library.statusLabel.setText ({}, juce::dontSendNotification);
        library.confirmationOpen = false;
        library.pendingConfirmAction = nullptr;
        library.setProjectsKeepingSelection (std::move (entries),
                                             openProject.existsAsFile() ? openProject.getFullPathName() : juce::String());
        library.showOverlay();
        library.nameEditor.grabKeyboardFocus();
    }

    juce::Colour statusColour() const { return library.statusLabel.findColour (juce::Label::textColourId); }

    KadroTest::TestEditor editor;
    ProjectLibraryOverlay library;
    std::unique_ptr<KadroTest::TestWindow> window;
    std::unique_ptr<KadroTest::UserInput> user;
    ProjectFolder projects;
    juce::StringArray saved, loaded, deleted;
    int folderOpened = 0;
};

// The library as shown over the editor: over the whole content, its
// controls where its layout puts them (the question's in place of Save, Load
// and Delete), one list button per project in order, and its flat fills (the
// scrim outside the dialog, the header band, the dialog's body).
void expectLibraryShown (LibraryInEditor& f, const juce::StringArray& names)
{
    auto& library = f.library;
    ASSERT_TRUE (library.isVisible());
    EXPECT_EQ (library.getBounds(), f.editor.content.getLocalBounds());

    const auto l = ProjectLibraryOverlay::getLayout (library.getWidth(), library.getHeight(), library.confirmationOpen);
    const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> placed {
        { &library.closeButton, l.closeButton },   { &library.openFolderLink, l.openFolderLink },
        { &library.nameEditor, l.nameEditor },     { &library.descriptionEditor, l.descriptionEditor },
        { &library.statusLabel, l.statusLabel },   { &library.saveButton, l.saveButton },
        { &library.loadButton, l.loadButton },     { &library.deleteButton, l.deleteButton },
        { &library.confirmButton, l.confirmButton }, { &library.cancelButton, l.cancelButton },
        { &library.confirmationLabel, l.confirmationLabel },
    };
    for (const auto& [control, bounds] : placed)
    {
        EXPECT_EQ (control->getBounds(), bounds) << control->getName();
        EXPECT_EQ (control->isVisible(), ! bounds.isEmpty()) << control->getName() << " " << bounds.toString();
    }

    EXPECT_EQ (library.projectViewport.isVisible(), ! names.isEmpty());
    EXPECT_EQ (library.emptyLabel.isVisible(), names.isEmpty());
    EXPECT_EQ (library.projectViewport.getBounds(), l.projectViewport);
    ASSERT_EQ (library.projectButtons.size(), names.size());
    for (int i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ (library.projectButtons[i]->getButtonText(), names[i]);
        EXPECT_EQ (library.projectButtons[i]->getBounds(), ProjectLibraryOverlay::getProjectButtonBounds (i, l.projectViewport.getWidth()));
    }

    const auto image = KadroTest::render (library);
    const auto at = [&image] (int x, int y) { return image.getPixelAt (x, y); };
    EXPECT_TRUE (KadroTest::closeTo (at (4, 4), juce::Colour (0xd8070911))) << at (4, 4).toString();
    EXPECT_TRUE (KadroTest::closeTo (at (l.dialog.getX() + 10, l.dialog.getY() + 40), juce::Colour (0xff181926)))
        << at (l.dialog.getX() + 10, l.dialog.getY() + 40).toString();
    EXPECT_TRUE (KadroTest::closeTo (at (l.dialog.getX() + 10, l.dialog.getBottom() - 10), juce::Colour (0xff11111b)))
        << at (l.dialog.getX() + 10, l.dialog.getBottom() - 10).toString();
}
} // namespace

TEST (ProjectLibraryOverlay, LayoutAtTheEditorSizeAndWhenSmall)
{
    const auto l = ProjectLibraryOverlay::getLayout (960, 518, false);
    EXPECT_EQ (l.dialog, juce::Rectangle<int> (130, 40, 700, 438));
    EXPECT_EQ (l.closeButton, juce::Rectangle<int> (741, 56, 64, 23));
    EXPECT_EQ (l.deleteButton, juce::Rectangle<int> (665, 56, 68, 23));
    EXPECT_EQ (l.loadButton, juce::Rectangle<int> (597, 56, 60, 23));
    EXPECT_EQ (l.saveButton, juce::Rectangle<int> (529, 56, 60, 23));
    EXPECT_EQ (l.projectViewport, juce::Rectangle<int> (152, 137, 220, 323));
    EXPECT_EQ (l.openFolderLink, juce::Rectangle<int> (246, 113, 126, 24));
    EXPECT_EQ (l.openFolderLink.getRight(), l.projectViewport.getRight());
    EXPECT_EQ (l.nameLabel, juce::Rectangle<int> (392, 117, 416, 18));
    EXPECT_EQ (l.nameEditor, juce::Rectangle<int> (392, 139, 416, 32));
    EXPECT_EQ (l.descriptionLabel, juce::Rectangle<int> (392, 181, 416, 18));
    EXPECT_EQ (l.descriptionEditor, juce::Rectangle<int> (392, 203, 416, 227));
    EXPECT_EQ (l.statusLabel, juce::Rectangle<int> (392, 438, 416, 22));
    EXPECT_TRUE (l.confirmationLabel.isEmpty());
    EXPECT_TRUE (l.confirmButton.isEmpty());
    EXPECT_TRUE (l.cancelButton.isEmpty());

    const auto q = ProjectLibraryOverlay::getLayout (960, 518, true);
    EXPECT_EQ (q.descriptionEditor, juce::Rectangle<int> (392, 203, 416, 139));
    EXPECT_EQ (q.confirmationLabel, juce::Rectangle<int> (392, 354, 416, 30));
    EXPECT_EQ (q.cancelButton, juce::Rectangle<int> (392, 395, 203, 30));
    EXPECT_EQ (q.confirmButton, juce::Rectangle<int> (605, 395, 203, 30));
    EXPECT_TRUE (q.saveButton.isEmpty());
    EXPECT_TRUE (q.loadButton.isEmpty());
    EXPECT_TRUE (q.deleteButton.isEmpty());

    // Smaller than 400 x 380: a 320 x 300 dialog centred, partly outside.
    const auto s = ProjectLibraryOverlay::getLayout (300, 200, false);
    EXPECT_EQ (s.dialog, juce::Rectangle<int> (-10, -50, 320, 300));
    EXPECT_EQ (s.saveButton.getWidth(), 54);

    EXPECT_EQ (ProjectLibraryOverlay::getProjectButtonBounds (2, 220), juce::Rectangle<int> (0, 68, 202, 28));
    EXPECT_EQ (ProjectLibraryOverlay::getMarkerBounds (2, 220), juce::Rectangle<int> (184, 70, 16, 16));
}

// Which controls show and work: with no projects, with projects and no
// selection, with a selection, with a question open and after it is cancelled.
TEST (ProjectLibraryOverlay, ControlsFollowTheListSelectionAndQuestion)
{
    KADRO_REQUIRE_DISPLAY();

    struct Expected
    {
        bool listShown, emptyShown;
        bool saveShown, saveEnabled, loadShown, loadEnabled, deleteShown, deleteEnabled;
        bool fieldsEnabled, questionShown;
    };

    struct Case
    {
        const char* name;
        int entries;  // how many projects
        int select;   // list button clicked, -1 none
        bool ask;     // Delete clicked afterwards
        bool cancel;  // the question cancelled afterwards
        Expected expected;
    };

    const std::vector<Case> cases {
        { "no projects", 0, -1, false, false, { false, true, true, true, true, false, true, false, true, false } },
        { "projects, none selected", 3, -1, false, false, { true, false, true, true, true, false, true, false, true, false } },
        { "a selection", 3, 1, false, false, { true, false, true, true, true, true, true, true, true, false } },
        { "question open", 3, 1, true, false, { true, false, false, false, false, true, false, true, false, true } },
        { "question cancelled", 3, 1, true, true, { true, false, true, true, true, true, true, true, true, false } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LibraryInEditor f;
        auto entries = f.projects.makeEntries ({ "One", "Two", "Three" });
        entries.resize ((size_t) c.entries);
        f.show (entries);

        if (c.select >= 0)
            f.user->click (*f.library.projectButtons[c.select], { 40, 14 });
        if (c.ask)
            f.user->click (f.library.deleteButton, { 30, 10 });
        if (c.cancel)
            f.user->click (f.library.cancelButton, { 30, 14 });

        const auto& e = c.expected;
        EXPECT_EQ (f.library.projectViewport.isVisible(), e.listShown);
        EXPECT_EQ (f.library.emptyLabel.isVisible(), e.emptyShown);
        EXPECT_EQ (f.library.saveButton.isVisible(), e.saveShown);
        EXPECT_EQ (f.library.saveButton.isEnabled(), e.saveEnabled);
        EXPECT_EQ (f.library.loadButton.isVisible(), e.loadShown);
        EXPECT_EQ (f.library.loadButton.isEnabled(), e.loadEnabled);
        EXPECT_EQ (f.library.deleteButton.isVisible(), e.deleteShown);
        EXPECT_EQ (f.library.deleteButton.isEnabled(), e.deleteEnabled);
        EXPECT_EQ (f.library.nameEditor.isEnabled(), e.fieldsEnabled);
        EXPECT_EQ (f.library.descriptionEditor.isEnabled(), e.fieldsEnabled);
        EXPECT_EQ (f.library.confirmationLabel.isVisible(), e.questionShown);
        EXPECT_EQ (f.library.confirmButton.isVisible(), e.questionShown);
        EXPECT_EQ (f.library.cancelButton.isVisible(), e.questionShown);
        EXPECT_TRUE (f.library.closeButton.isVisible() && f.library.closeButton.isEnabled());
        EXPECT_TRUE (f.library.openFolderLink.isVisible() && f.library.openFolderLink.isEnabled());
        EXPECT_EQ (f.library.descriptionEditor.getHeight(), e.questionShown ? 139 : 227);

        if (c.select >= 0)
        {
            EXPECT_EQ (f.library.nameEditor.getText(), "Two");
            EXPECT_EQ (f.library.descriptionEditor.getText(), "About Two");
        }
        if (c.ask && ! c.cancel)
        {
            EXPECT_EQ (f.library.confirmationLabel.getText(), "Delete \"Two\" from the local project library?");
            EXPECT_EQ (f.library.confirmButton.getButtonText(), "Delete");
            EXPECT_EQ (f.library.confirmButton.findColour (juce::TextButton::textColourOffId), juce::Colour (0xffed8796));
        }
        if (c.entries == 0)
        {
            EXPECT_EQ (f.library.emptyLabel.getText(), "No saved projects");
        }
        EXPECT_TRUE (f.deleted.isEmpty());
    }
}

// With a question open Return confirms and Escape cancels; Escape with no
// question closes; keys with Shift, Ctrl or Alt are left alone.
TEST (ProjectLibraryOverlay, ReturnConfirmsEscapeCancelsThenCloses)
{
    KADRO_REQUIRE_DISPLAY();

    LibraryInEditor f;
    f.show (f.projects.makeEntries ({ "One", "Two", "Three" }));
    f.user->click (*f.library.projectButtons[2], { 40, 14 });

    f.user->click (f.library.deleteButton, { 30, 10 });
    ASSERT_TRUE (f.library.confirmationOpen);
    ASSERT_TRUE (f.library.hasKeyboardFocus (false));
    EXPECT_FALSE (f.user->press (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (f.user->press (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0)));
    EXPECT_TRUE (f.library.confirmationOpen);
    EXPECT_TRUE (f.user->press (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (f.library.confirmationOpen);
    EXPECT_EQ (f.deleted, juce::StringArray ({ "Three.json" }));
    EXPECT_TRUE (f.library.isVisible());
    EXPECT_TRUE (f.library.saveButton.isVisible());

    f.user->click (f.library.deleteButton, { 30, 10 });
    ASSERT_TRUE (f.library.confirmationOpen);
    EXPECT_TRUE (f.user->press (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (f.library.confirmationOpen);
    EXPECT_TRUE (f.library.isVisible());
    EXPECT_FALSE (f.library.pendingConfirmAction);

    f.library.grabKeyboardFocus();
    EXPECT_FALSE (f.user->press (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (f.user->press (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (f.library.isVisible());
    EXPECT_EQ (f.deleted.size(), 1);

    // Escape in either field closes too.
    for (auto* field : std::initializer_list<juce::TextEditor*> { &f.library.nameEditor, &f.library.descriptionEditor })
    {
        f.library.showOverlay();
        field->grabKeyboardFocus();
        f.user->press (juce::KeyPress (juce::KeyPress::escapeKey));
        KadroTest::pump (30);
        EXPECT_FALSE (f.library.isVisible());
    }
}

// The file to delete is the one selected when the question opened, even
// after the owner refreshed the list in between.
TEST (ProjectLibraryOverlay, ConfirmedDeleteUsesTheCapturedFile)
{
    KADRO_REQUIRE_DISPLAY();

    LibraryInEditor f;
    const auto entries = f.projects.makeEntries ({ "One", "Two", "Three" });
    f.show (entries);
    f.user->click (*f.library.projectButtons[1], { 40, 14 });
    f.user->click (f.library.deleteButton, { 30, 10 });

    // A save elsewhere refreshes the list: other entries, another selection.
    auto refreshed = f.projects.makeEntries ({ "Alpha", "Beta" });
    f.library.setProjectsKeepingSelection (refreshed, refreshed[0].file.getFullPathName());
    ASSERT_TRUE (f.library.confirmationOpen);
    EXPECT_EQ (f.library.selectedIndex, 0);

    f.user->click (f.library.confirmButton, { 30, 14 });
    EXPECT_EQ (f.deleted, juce::StringArray ({ "Two.json" }));

    // The callback as it is when the answer comes, not when asked; none set
    // is skipped.
    f.user->click (f.library.deleteButton, { 30, 10 });
    juce::StringArray late;
    f.library.onDelete = [&] (const juce::File& file) { late.add (file.getFileName()); };
    f.user->click (f.library.confirmButton, { 30, 14 });
    EXPECT_EQ (late, juce::StringArray ({ "Alpha.json" }));

    f.user->click (f.library.deleteButton, { 30, 10 });
    f.library.onDelete = nullptr;
    f.user->click (f.library.confirmButton, { 30, 14 });
    EXPECT_FALSE (f.library.confirmationOpen);

    // A list click drops the question unrun.
    f.library.onDelete = [&] (const juce::File& file) { late.add (file.getFileName()); };
    f.user->click (f.library.deleteButton, { 30, 10 });
    f.user->click (*f.library.projectButtons[1], { 40, 14 });
    EXPECT_FALSE (f.library.confirmationOpen);
    EXPECT_FALSE (f.library.pendingConfirmAction);
    EXPECT_EQ (late.size(), 1);
}

// Save takes the trimmed texts; a blank name is refused with "Name cannot be
// empty."; Load and Delete without a selection say "Choose a project first.";
// a list click overwrites what was typed.
TEST (ProjectLibraryOverlay, SaveLoadAndTheirErrors)
{
    KADRO_REQUIRE_DISPLAY();

    LibraryInEditor f;
    f.show (f.projects.makeEntries ({ "One", "Two" }));

    f.library.nameEditor.setText ("   ", false);
    f.user->click (f.library.saveButton, { 30, 10 });
    EXPECT_TRUE (f.saved.isEmpty());
    EXPECT_EQ (f.library.statusLabel.getText(), "Name cannot be empty.");
    EXPECT_EQ (f.statusColour(), juce::Colour (0xffed8796));

    f.library.nameEditor.setText ("  Night Drive ", false);
    f.library.descriptionEditor.setText ("\n  Slow and dark.\n", false);
    f.user->click (f.library.saveButton, { 30, 10 });
    EXPECT_EQ (f.saved, juce::StringArray ({ "Night Drive|Slow and dark." }));

    // Return in the name field saves; in the description it starts a line.
    f.library.descriptionEditor.grabKeyboardFocus();
    f.library.descriptionEditor.moveCaretToEnd();
    f.user->press (juce::KeyPress (juce::KeyPress::returnKey));
    KadroTest::pump (30);
    EXPECT_EQ (f.saved.size(), 1);
    EXPECT_TRUE (f.library.descriptionEditor.getText().endsWith ("\n\n"));
    f.library.nameEditor.grabKeyboardFocus();
    f.user->press (juce::KeyPress (juce::KeyPress::returnKey));
    KadroTest::pump (30);
    EXPECT_EQ (f.saved.size(), 2);

    // The buttons are disabled without a selection; their handlers refuse too.
    f.library.statusLabel.setText ({}, juce::dontSendNotification);
    f.library.handleLoad();
    EXPECT_EQ (f.library.statusLabel.getText(), "Choose a project first.");
    f.library.statusLabel.setText ({}, juce::dontSendNotification);
    f.library.handleDelete();
    EXPECT_EQ (f.library.statusLabel.getText(), "Choose a project first.");
    EXPECT_FALSE (f.library.confirmationOpen);
    EXPECT_TRUE (f.loaded.isEmpty());

    f.library.nameEditor.setText ("Typed", false);
    f.user->click (*f.library.projectButtons[1], { 40, 14 });
    EXPECT_EQ (f.library.nameEditor.getText(), "Two");
    f.user->click (f.library.loadButton, { 30, 10 });
    EXPECT_EQ (f.loaded, juce::StringArray ({ "Two.json" }));

    // With a question open Save, Load and Delete do nothing even if reached.
    f.library.openConfirmation ("Overwrite existing project \"Two\"?", "Overwrite", [] {}, false);
    f.library.handleSave();
    f.library.handleLoad();
    f.library.handleDelete();
    EXPECT_EQ (f.saved.size(), 2);
    EXPECT_EQ (f.loaded.size(), 1);
    EXPECT_EQ (f.library.confirmationLabel.getText(), "Overwrite existing project \"Two\"?");
    EXPECT_EQ (f.library.confirmButton.findColour (juce::TextButton::textColourOffId), juce::Colour (0xffcad3f5));

    // The folder link.
    f.library.handleCancel();
    f.user->click (f.library.openFolderLink, { 60, 12 });
    EXPECT_EQ (f.folderOpened, 1);
}

// A description of 1,000,000 characters without a space (a project file
// from elsewhere): shown whole when its project is selected, at opening as
// the open project and by a click, and saved back as it is.
TEST (ProjectLibraryOverlay, ALongDescriptionIsShownWholeAndSavedAsItIs)
{
    KADRO_REQUIRE_DISPLAY();

    LibraryInEditor f;
    auto entries = f.projects.makeEntries ({ "Long", "Short" });
    const auto description = juce::String::repeatedString ("0123456789", 100000);
    entries[0].description = description;

    f.show (entries, entries[0].file);
    EXPECT_EQ (f.library.descriptionEditor.getText(), description);
    EXPECT_GT (f.library.descriptionEditor.getTotalNumChars(), description.length());

    f.user->click (*f.library.projectButtons[1], { 40, 14 });
    EXPECT_EQ (f.library.descriptionEditor.getText(), "About Short");
    f.user->click (*f.library.projectButtons[0], { 40, 14 });
    EXPECT_EQ (f.library.descriptionEditor.getText(), description);
    KadroTest::saveSnapshot (f.editor, "project-library-long-description");

    f.user->click (f.library.saveButton, { 30, 10 });
    EXPECT_EQ (f.saved, juce::StringArray ({ "Long|" + description }));
}

// The open project: selected and filled in at showing when its file exists,
// tinted even when another entry is selected, marked while it has unsaved
// changes; a project whose file is gone is none.
TEST (ProjectLibraryOverlay, CurrentProjectTintAndMarker)
{
    KADRO_REQUIRE_DISPLAY();

    LibraryInEditor f;
    const auto entries = f.projects.makeEntries ({ "One", "Two", "Three" });
    f.show (entries, entries[1].file, true);

    EXPECT_EQ (f.library.selectedIndex, 1);
    EXPECT_EQ (f.library.nameEditor.getText(), "Two");
    EXPECT_EQ (f.library.descriptionEditor.getText(), "About Two");
    EXPECT_TRUE (f.library.nameEditor.hasKeyboardFocus (false));

    const juce::Colour accent (0xff8bd5ca);
    auto fill = [&] (int j) { return f.library.projectButtons[j]->findColour (juce::TextButton::buttonColourId); };
    EXPECT_EQ (fill (1), accent.withAlpha ((juce::uint8) 0x4c));
    EXPECT_EQ (fill (0), juce::Colour (0xff24273a));
    EXPECT_TRUE (f.library.unsavedMarkers[1]->isVisible());
    EXPECT_FALSE (f.library.unsavedMarkers[0]->isVisible());

    f.user->click (*f.library.projectButtons[2], { 40, 14 });
    EXPECT_EQ (fill (1), accent.withAlpha ((juce::uint8) 0x33));
    EXPECT_EQ (fill (2), juce::Colour (0xff343a50));
    EXPECT_EQ (f.library.projectButtons[2]->findColour (juce::TextButton::textColourOffId), juce::Colour (0xfff4f7ff));

    f.library.setCurrentProject (entries[1].file, false);
    EXPECT_FALSE (f.library.unsavedMarkers[1]->isVisible());
    EXPECT_FALSE (f.library.currentProjectDirty);

    entries[1].file.deleteFile();
    f.library.setCurrentProject (entries[1].file, true);
    EXPECT_EQ (f.library.currentProjectPath, juce::String());
    EXPECT_FALSE (f.library.currentProjectDirty);
    EXPECT_EQ (fill (1), juce::Colour (0xff24273a));

    // Showing again with that project gone: nothing selected, empty fields.
    f.show (entries, entries[1].file, true);
    EXPECT_EQ (f.library.selectedIndex, -1);
    EXPECT_EQ (f.library.nameEditor.getText(), juce::String());
    EXPECT_FALSE (f.library.loadButton.isEnabled());
}

// A project's name is drawn clear of the unsaved marker laid over the right
// end of its button, and as far from the left end so it stays centred. With
// long names (squeezed onto one line, or wrapped onto two), the button's own
// picture is bare fill from the name's area to the button's right edge.
TEST (ProjectLibraryOverlay, LongNamesEndBeforeTheUnsavedMarker)
{
    for (const int viewportWidth : { 220, 160 })
        for (const int index : { 0, 3 })
        {
            SCOPED_TRACE (juce::String (viewportWidth) + " " + juce::String (index));
            const auto button = ProjectLibraryOverlay::getProjectButtonBounds (index, viewportWidth);
            const auto marker = ProjectLibraryOverlay::getMarkerBounds (index, viewportWidth);
            const auto name = ProjectLibraryOverlay::getProjectNameBounds (index, viewportWidth);

            EXPECT_LE (name.getRight(), marker.getX());
            EXPECT_FALSE (name.intersects (marker));
            EXPECT_TRUE (button.contains (name));
            EXPECT_EQ (name.getCentre(), button.getCentre());
            EXPECT_GE (name.getHeight(), 16);
            EXPECT_GE (name.getWidth(), button.getWidth() / 2);
        }

    KADRO_REQUIRE_DISPLAY();
    LibraryInEditor f;
    const auto entries = f.projects.makeEntries ({ "Saturday Wedding Band Standards",
                                                   "Rehearsal 3 (live room with the whole band and the horns)", "Dub" });
    f.show (entries, entries[0].file, true);
    ASSERT_TRUE (f.library.unsavedMarkers[0]->isVisible());
    EXPECT_EQ (f.library.unsavedMarkers[0]->getBounds(), ProjectLibraryOverlay::getMarkerBounds (0, 220));

    for (int j = 0; j < 3; ++j)
    {
        auto& button = *f.library.projectButtons[j];
        ASSERT_EQ (button.getBounds(), ProjectLibraryOverlay::getProjectButtonBounds (j, 220));
        const auto name = ProjectLibraryOverlay::getProjectNameBounds (j, 220) - button.getPosition();
        const auto image = KadroTest::render (button);
        const auto fill = image.getPixelAt (name.getX() / 2, button.getHeight() / 2);

        for (int y = 4; y < button.getHeight() - 4; ++y)
            for (int x = name.getRight(); x < button.getWidth() - 4; ++x)
                ASSERT_TRUE (KadroTest::closeTo (image.getPixelAt (x, y), fill, 3))
                    << "button " << j << " at " << x << ", " << y << ": " << image.getPixelAt (x, y).toString();
    }
}

// Callbacks that ask a new question, refresh the list or hide the library
// from inside run to their end on a copy; a confirmed action may ask again.
TEST (ProjectLibraryOverlay, CallbacksMayRebuildTheLibrary)
{
    KADRO_REQUIRE_DISPLAY();
    namespace Probe = KadroTest::ReentryProbe;
    Probe::reset();

    LibraryInEditor f;
    const auto entries = f.projects.makeEntries ({ "One", "Two" });
    f.show (entries);
    f.user->click (*f.library.projectButtons[0], { 40, 14 });

    // Save over an existing project: the owner asks, then saves and asks
    // again from the confirmed action.
    f.library.onSave = [&, sentinel = Probe::Sentinel()] (const juce::String& name, const juce::String&)
    {
        const auto entry = Probe::enterCall (sentinel);
        auto& library = f.library;
        library.onSave = [] (const juce::String&, const juce::String&) {};
        library.openConfirmation ("Overwrite existing project \"" + name + "\"?", "Overwrite",
                                  [&library] { library.openConfirmation ("Really?", "Yes", [] {}, true); }, false);
        Probe::finishCall (entry);
    };
    f.user->click (f.library.saveButton, { 30, 10 });
    EXPECT_EQ (f.library.confirmationLabel.getText(), "Overwrite existing project \"One\"?");
    f.user->click (f.library.confirmButton, { 30, 14 });
    EXPECT_TRUE (f.library.confirmationOpen);
    EXPECT_EQ (f.library.confirmationLabel.getText(), "Really?");
    f.library.handleCancel();

    // Delete: the owner refreshes the list and rebinds its callback.
    f.library.onDelete = [&, sentinel = Probe::Sentinel()] (const juce::File& file)
    {
        const auto entry = Probe::enterCall (sentinel);
        auto& library = f.library;
        auto& folder = f.projects;
        library.onDelete = [] (const juce::File&) {};
        file.deleteFile();
        library.setProjectsKeepingSelection (folder.makeEntries ({ "Two" }), {});
        library.statusLabel.setText ("Deleted: One", juce::dontSendNotification);
        Probe::finishCall (entry);
    };
    f.user->click (f.library.deleteButton, { 30, 10 });
    f.user->click (f.library.confirmButton, { 30, 14 });
    EXPECT_EQ (f.library.projects.size(), 1u);
    EXPECT_EQ (f.library.statusLabel.getText(), "Deleted: One");

    // Load: the owner hides the library and rebinds.
    f.user->click (*f.library.projectButtons[0], { 40, 14 });
    f.library.onLoad = [&, sentinel = Probe::Sentinel()] (const juce::File&)
    {
        const auto entry = Probe::enterCall (sentinel);
        auto& library = f.library;
        library.onLoad = [] (const juce::File&) {};
        library.closeOverlay();
        Probe::finishCall (entry);
    };
    f.user->click (f.library.loadButton, { 30, 10 });
    EXPECT_FALSE (f.library.isVisible());

    // The folder link.
    f.library.showOverlay();
    f.library.onOpenFolder = [&, sentinel = Probe::Sentinel()]
    {
        const auto entry = Probe::enterCall (sentinel);
        auto& library = f.library;
        library.onOpenFolder = [] {};
        library.statusLabel.setText ("Could not open project folder.", juce::dontSendNotification);
        Probe::finishCall (entry);
    };
    f.user->click (f.library.openFolderLink, { 60, 12 });

    EXPECT_EQ (Probe::calls(), 4);
    EXPECT_EQ (Probe::survived(), 4);
}

// Ten saved projects with the open one selected and unsaved (once with a
// long name), a question, and the empty library, at 100 and 200 percent:
// each shown with its controls in place, its list, its selection, marker,
// texts and flat fills.
TEST (ProjectLibraryOverlay, SnapshotsWithTenProjects)
{
    KADRO_REQUIRE_DISPLAY();

    LibraryInEditor f;
    auto entries = f.projects.makeEntries (tenNames());
    entries[5].description = "Recorded after the show: slow half-time groove, brushes on the snare, "
                             "the ride carries the second verse.";
    f.show (entries, entries[5].file, true);
    f.library.statusLabel.setText ("Saved: Late Night Jam", juce::dontSendNotification);
    expectLibraryShown (f, tenNames());
    EXPECT_EQ (f.library.selectedIndex, 5);
    EXPECT_EQ (f.library.nameEditor.getText(), "Late Night Jam");
    EXPECT_EQ (f.library.descriptionEditor.getText(), entries[5].description);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (f.library.unsavedMarkers[i]->isVisible(), i == 5) << i;
    KadroTest::saveSnapshot (f.editor, "project-library");

    // The open, unsaved project with a name as long as the button.
    auto longNames = tenNames();
    longNames.set (5, "Late Night Jam at the Harbour Club");
    const auto longEntries = f.projects.makeEntries (longNames);
    f.show (longEntries, longEntries[5].file, true);
    expectLibraryShown (f, longNames);
    EXPECT_EQ (f.library.nameEditor.getText(), "Late Night Jam at the Harbour Club");
    EXPECT_EQ (f.library.unsavedMarkers[5]->getBounds(), ProjectLibraryOverlay::getMarkerBounds (5, 220));
    KadroTest::saveSnapshot (f.editor, "project-library-long-name");

    f.show (entries, entries[5].file, true);
    f.user->click (*f.library.projectButtons[2], { 40, 14 });
    f.user->click (f.library.deleteButton, { 30, 10 });
    ASSERT_TRUE (f.library.confirmationOpen);
    expectLibraryShown (f, tenNames());
    EXPECT_EQ (f.library.confirmationLabel.getText(), "Delete \"Breakbeat Sketch 10\" from the local project library?");
    KadroTest::saveSnapshot (f.editor, "project-library-question");

    f.library.handleCancel();
    f.show ({});
    f.library.statusLabel.setText ("Name cannot be empty.", juce::dontSendNotification);
    f.library.statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xffed8796));
    expectLibraryShown (f, {});
    EXPECT_EQ (f.library.emptyLabel.getText(), "No saved projects");
    KadroTest::saveSnapshot (f.editor, "project-library-empty");
}
