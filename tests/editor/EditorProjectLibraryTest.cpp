// The project library in the editor, end to end in a private HOME: saving
// under a name with the overwrite question, loading, deleting, the names a
// project may have, changes made outside the plug-in, and files that are not
// projects.

#include "editor/EditorProjectTestSupport.h"
#include "support/FakeOpener.h"
#include "support/FileChecks.h"

namespace
{
using namespace KadroTest;
namespace PF = Kadro::ProjectFile;

class ProjectLibraryFlows : public ProjectFlowFixture
{
};

TEST_F (ProjectLibraryFlows, SaveOverwriteLoadAndDelete)
{
    // Opening shows an empty list and empty fields, the name field focused.
    openLibrary();
    EXPECT_TRUE (library().projects.empty());
    EXPECT_EQ (library().nameEditor.getText(), "");
    EXPECT_TRUE (library().nameEditor.hasKeyboardFocus (false));
    EXPECT_FALSE (projectsFolder().exists()); // nothing made before a save

    // A new project.
    saveInLibrary ("Song 10", "First take");
    const auto song10 = projectsFolder().getChildFile ("Song 10.json");
    ASSERT_TRUE (song10.existsAsFile());
    EXPECT_EQ (statusText(), "Status: Project saved - Song 10");
    EXPECT_EQ (statusColour(), KadroUi::accentMain);
    EXPECT_EQ (libraryStatus(), "Saved: Song 10");
    EXPECT_EQ (libraryStatusColour(), libraryAccent);
    EXPECT_EQ (EditorTestAccess::currentProjectFile (ed()), song10);
    ASSERT_EQ (library().selectedIndex, 0);
    EXPECT_EQ (library().projects[0].description, "First take");
    const auto id = documentOf (song10)["projectId"].toString();
    EXPECT_TRUE (PF::isValidProjectId (id));
    EXPECT_EQ (id, id.toLowerCase());
    EXPECT_EQ (storedProjectText (song10), projectText());

    // The same name in other letters asks first, writes only on Overwrite,
    // into the same file, keeping its identifier.
    const auto before = bytesOf (song10);
    saveInLibrary ("SONG 10", "Second take");
    ASSERT_TRUE (library().confirmationOpen);
    EXPECT_EQ (library().confirmationLabel.getText(), "Overwrite existing project \"SONG 10\"?");
    EXPECT_EQ (library().confirmButton.getButtonText(), "Overwrite");
    EXPECT_EQ (bytesOf (song10), before);
    clickOn (library().confirmButton);
    EXPECT_EQ (statusText(), "Status: Project overwritten - SONG 10");
    EXPECT_EQ (libraryStatus(), "Overwritten: SONG 10");
    EXPECT_EQ (documentOf (song10)["projectId"].toString(), id);
    EXPECT_EQ (documentOf (song10)["name"].toString(), "SONG 10");
    EXPECT_EQ (PF::getSortedProjectFiles (projectsFolder()).size(), 1u);

    // Cancelling the question writes nothing.
    saveInLibrary ("Song 10");
    ASSERT_TRUE (library().confirmationOpen);
    clickOn (library().cancelButton);
    EXPECT_EQ (documentOf (song10)["name"].toString(), "SONG 10");
    saveInLibrary ("Song 10");
    clickOn (library().confirmButton);

    // A second project, changed first so that the two differ; the list is in
    // natural order whatever the letter case.
    clickOn (library().closeButton);
    clickCell (0, 1);
    clickOn (EditorTestAccess::writeButton (ed()));
    const auto song2Project = projectText();
    saveInLibrary ("song 2");
    saveInLibrary ("Song 1");
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Song 1", "song 2", "Song 10" }));
    EXPECT_EQ (library().selectedIndex, 0);

    // Loading with nothing unsaved loads at once and closes the library.
    loadFromLibrary ("Song 10");
    EXPECT_FALSE (prompt().isVisible());
    EXPECT_FALSE (library().isVisible());
    EXPECT_EQ (statusText(), "Status: Project loaded - Song 10");
    EXPECT_EQ (statusColour(), KadroUi::accentMain);
    EXPECT_EQ (projectText(), storedProjectText (song10));
    EXPECT_NE (projectText(), song2Project);
    EXPECT_EQ (EditorTestAccess::currentProjectFile (ed()), song10);

    // Reopened, the library selects the open project and shows its fields.
    openLibrary();
    EXPECT_EQ (library().selectedIndex, 2);
    EXPECT_EQ (library().nameEditor.getText(), "Song 10");
    EXPECT_EQ (libraryStatus(), "");

    loadFromLibrary ("song 2");
    EXPECT_EQ (statusText(), "Status: Project loaded - song 2");
    EXPECT_EQ (projectText(), song2Project);

    // Deleting another project.
    deleteFromLibrary ("Song 10");
    EXPECT_FALSE (song10.exists());
    EXPECT_EQ (statusText(), "Status: Project deleted - Song 10");
    EXPECT_EQ (statusColour(), KadroUi::accentMain);
    EXPECT_EQ (libraryStatus(), "Deleted: Song 10");
    EXPECT_EQ (libraryStatusColour(), libraryAccent);
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Song 1", "song 2" }));
    EXPECT_EQ (library().selectedIndex, -1);
    EXPECT_EQ (EditorTestAccess::currentProjectFile (ed()), projectsFolder().getChildFile ("song 2.json"));

    // Deleting the open project closes it; the next save of that name makes
    // a new file without any outside-change check.
    deleteFromLibrary ("song 2");
    EXPECT_EQ (EditorTestAccess::currentProjectFile (ed()), juce::File());
    EXPECT_EQ (EditorTestAccess::currentProjectName (ed()), "");
    saveInLibrary ("song 2");
    EXPECT_EQ (statusText(), "Status: Project saved - song 2");
}

// A name becomes a file directly in the projects folder or is refused with
// "Project name required": no name writes anywhere else.
TEST_F (ProjectLibraryFlows, NamesStayInsideTheProjectsFolder)
{
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "Take 1.5", "Take 1.json" }, { "?", "" },         { "???", "" },        { "..", "" },
        { ".", "" },                   { "~", "~.json" },   { "~root", "~root.json" }, { "a/../../b", "a....json" },
    };

    for (const auto& [name, fileName] : cases)
    {
        SCOPED_TRACE (name);
        saveInLibrary (name);
        if (fileName.isEmpty())
        {
            EXPECT_EQ (statusText(), "Status: Project name required");
            EXPECT_EQ (statusColour(), KadroUi::accentWarning);
            EXPECT_EQ (libraryStatus(), "Project name required");
            EXPECT_EQ (libraryStatusColour(), libraryDanger);
            continue;
        }
        EXPECT_EQ (statusText(), "Status: Project saved - " + name);
        // Joined as a plain name: getChildFile would read "~" as the home folder.
        EXPECT_TRUE (juce::File (projectsFolder().getFullPathName() + "/" + fileName).existsAsFile());
    }

    // No project file anywhere else (the assistant bridge's and the
    // settings' own files aside).
    juce::StringArray outside;
    const auto bridge = ScopedTempHome::configFolder().getChildFile ("MIRALE").getChildFile ("MCP");
    for (const auto& file : harness.home.getHome().findChildFiles (juce::File::findFiles, true, "*.json"))
        if (file.getParentDirectory() != projectsFolder() && file.getFileName() != "settings.json" && ! file.isAChildOf (bridge))
            outside.add (file.getFullPathName());
    EXPECT_TRUE (outside.isEmpty()) << outside.joinIntoString ("\n");
    EXPECT_EQ (PF::getSortedProjectFiles (projectsFolder()).size(), 4u);

    // 'Take 1.5' again, now that 'Take 1.json' holds it: the question comes
    // first; so for a name whose project lives in a differently named file.
    saveInLibrary ("Take 1.5");
    EXPECT_TRUE (library().confirmationOpen);
    clickOn (library().cancelButton);
    saveInLibrary ("take 1.5");
    EXPECT_TRUE (library().confirmationOpen);
    clickOn (library().confirmButton);
    EXPECT_EQ (documentOf (projectsFolder().getChildFile ("Take 1.json"))["name"].toString(), "take 1.5");
}

// Edits and deletions made outside the plug-in block the save over the open
// project's file until it is saved elsewhere or loaded again.
TEST_F (ProjectLibraryFlows, OutsideChangesAndDeletionsBlockTheSave)
{
    saveInLibrary ("Song");
    const auto song = projectsFolder().getChildFile ("Song.json");
    const auto edited = bytesOf (song) + " ";
    ASSERT_TRUE (song.replaceWithText (juce::String::fromUTF8 (edited.data(), (int) edited.size())));

    saveInLibrary ("Song");
    clickOn (library().confirmButton);
    EXPECT_EQ (statusText(), "Status: Project changed outside Kadro");
    EXPECT_EQ (statusColour(), KadroUi::accentWarning);
    EXPECT_EQ (libraryStatus(), "Project changed outside Kadro");
    EXPECT_EQ (libraryStatusColour(), libraryDanger);
    EXPECT_EQ (bytesOf (song), edited);

    // Another name saves; that file is then the open one.
    saveInLibrary ("Song Copy");
    EXPECT_EQ (statusText(), "Status: Project saved - Song Copy");
    const auto copy = projectsFolder().getChildFile ("Song Copy.json");
    ASSERT_TRUE (copy.deleteFile());

    saveInLibrary ("Song Copy");
    EXPECT_FALSE (library().confirmationOpen);
    EXPECT_EQ (statusText(), "Status: Project was deleted outside Kadro");
    EXPECT_EQ (libraryStatus(), "Project was deleted outside Kadro");
    EXPECT_FALSE (copy.exists());

    // Loading the edited file again clears the block.
    loadFromLibrary ("Song");
    EXPECT_EQ (statusText(), "Status: Project loaded - Song");
    saveInLibrary ("Song");
    clickOn (library().confirmButton);
    EXPECT_EQ (statusText(), "Status: Project overwritten - Song");
}

// Files that are not projects of this plug-in are listed (by their file
// name when they carry no name) and refused on load with their own status;
// the live project stays as it was and the library stays open.
TEST_F (ProjectLibraryFlows, BadFilesAreRefusedWithTheirStatus)
{
    const auto envelope = [] (const juce::String& name, const char* key, const juce::var& value)
    {
        auto e = PF::createProjectEnvelope (PF::newProjectId(), name, "", makePortableProjectJson (
                                                                              makeProject ({ makeSection ("A", { makePattern ("P") }) })));
        e.getDynamicObject()->setProperty (key, value);
        return PF::toFileText (e);
    };

    const std::vector<std::tuple<juce::String, juce::String, juce::String>> cases {
        { "Empty", "", "Could not read project file" },
        { "Text", "not json", "Invalid project file" },
        { "List", "[1, 2]", "Not an MIRALE project" },
        { "Decimal", envelope ("Decimal", "version", 2.0), "Unsupported project version" },
        { "Quoted", envelope ("Quoted", "version", "2"), "Unsupported project version" },
        { "Foreign", envelope ("Foreign", "plugin", "Other"), "Project belongs to another plugin" },
        { "Unnamed", envelope ("Unnamed", "projectId", "x"), "Project ID is missing or invalid" },
        { "NoText", envelope ("NoText", "description", 3), "Project description is invalid" },
        { "ArrayProject", envelope ("ArrayProject", "project", juce::Array<juce::var> { 1 }), "Project data is invalid" },
        { "Routing", envelope ("Routing", "project", juce::JSON::parse (R"({"sections": [], "kit": "x"})")),
          "Project data is invalid" },
    };

    projectsFolder().createDirectory();
    for (const auto& [name, text, message] : cases)
        ASSERT_TRUE (projectsFolder().getChildFile (name + ".json").replaceWithText (text));

    const auto live = projectText();
    openLibrary();
    EXPECT_EQ (library().projects.size(), cases.size());

    for (const auto& [name, text, message] : cases)
    {
        SCOPED_TRACE (name);
        loadFromLibrary (name);
        EXPECT_EQ (statusText(), "Status: " + message);
        EXPECT_EQ (statusColour(), KadroUi::accentWarning);
        EXPECT_EQ (libraryStatus(), message);
        EXPECT_EQ (libraryStatusColour(), libraryDanger);
        EXPECT_TRUE (library().isVisible());
        EXPECT_EQ (projectText(), live);
        EXPECT_EQ (EditorTestAccess::currentProjectFile (ed()), juce::File());
    }
}

// "Open Projects Folder" makes the folder on a first run and hands it to the
// desktop's opener as its one argument.
TEST_F (ProjectLibraryFlows, OpenProjectsFolderCreatesAndOpensIt)
{
    FakeOpener opener;
    openLibrary();
    ASSERT_FALSE (projectsFolder().exists());
    clickOn (library().openFolderLink);
    EXPECT_TRUE (projectsFolder().isDirectory());
    EXPECT_EQ (opener.waitForArguments(), juce::StringArray ("1", projectsFolder().getFullPathName()));
    EXPECT_EQ (libraryStatus(), "");
}
} // namespace
