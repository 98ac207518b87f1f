// The project library in the editor, end to end in a private HOME: saving
// under a name with the overwrite question, loading, deleting, the names a
// project may have, changes made outside the plug-in, and files that are not
// projects.

#include "editor/EditorProjectTestSupport.h"
#include "pluginkit/services/SafeFileReader.h"
#include "support/FakeOpener.h"
#include "support/FileChecks.h"
#include "support/HangGuard.h"
#include "support/HostileFiles.h"

#include <map>
#include <mutex>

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

// What may stand under a project file's name instead of a project: a FIFO,
// links to endless devices, a file over the size limit. Opening the library
// neither blocks nor floods the window: each is listed by its file name
// without a description. Loading one is refused with its status, saving over
// one is refused after the overwrite question, and each stays exactly as it
// was. Deleting one removes just the name.
TEST_F (ProjectLibraryFlows, HostileFilesNeverHangFloodOrGetWrittenOver)
{
    saveInLibrary ("Keep");
    ASSERT_EQ (statusText(), "Status: Project saved - Keep");
    clickOn (library().closeButton);
    ASSERT_FALSE (library().isVisible());

    const std::vector<std::pair<juce::String, HostileFile>> hostile {
        { "Pipe", HostileFile::fifo },
        { "Zero", HostileFile::devZeroLink },
        { "Random", HostileFile::devUrandomLink },
        { "Huge", HostileFile::oversized },
    };
    std::map<juce::String, std::string> standing;
    for (const auto& [name, kind] : hostile)
    {
        const auto file = projectsFolder().getChildFile (name + ".json");
        ASSERT_TRUE (makeHostileFile (file, kind, PF::maxFileBytes + 1)) << name;
        standing[name] = whatStandsAt (file);
    }

    const auto live = projectText();
    const auto memoryBefore = residentKilobytes();
    {
        const ScopedHangWatch watch ("opening the library");
        openLibrary();
    }
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Huge", "Keep", "Pipe", "Random", "Zero" }));
    for (const auto& entry : library().projects)
        if (entry.name != "Keep")
            EXPECT_EQ (entry.description, "") << entry.name;

    for (const auto& [name, kind] : hostile)
    {
        SCOPED_TRACE (describe (kind));
        const auto file = projectsFolder().getChildFile (name + ".json");
        const ScopedHangWatch watch (describe (kind));

        loadFromLibrary (name);
        EXPECT_EQ (statusText(), "Status: Could not read project file");
        EXPECT_EQ (libraryStatus(), "Could not read project file");
        EXPECT_TRUE (library().isVisible());
        EXPECT_EQ (projectText(), live);

        saveInLibrary (name);
        ASSERT_TRUE (library().confirmationOpen) << "the name is taken";
        clickOn (library().confirmButton);
        EXPECT_EQ (statusText(), "Status: Could not save project");
        EXPECT_EQ (statusColour(), KadroUi::accentWarning);
        EXPECT_EQ (libraryStatus(), "Could not save project");
        EXPECT_EQ (libraryStatusColour(), libraryDanger);
        EXPECT_EQ (EditorTestAccess::currentProjectFile (ed()).getFileName(), "Keep.json");
        EXPECT_EQ (whatStandsAt (file), standing[name]);
    }
    EXPECT_LT (residentKilobytes() - memoryBefore, 256 * 1024) << "nothing was read without bound";
    EXPECT_EQ (namesIn (projectsFolder()), juce::StringArray ({ "Huge.json", "Keep.json", "Pipe.json", "Random.json", "Zero.json" }))
        << "no file left beside them";

    {
        const ScopedHangWatch watch ("deleting a FIFO");
        deleteFromLibrary ("Pipe");
    }
    EXPECT_EQ (statusText(), "Status: Project deleted - Pipe");
    EXPECT_EQ (whatStandsAt (projectsFolder().getChildFile ("Pipe.json")), "missing");
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Huge", "Keep", "Random", "Zero" }));
}

// The library reads each project file once per listing: once when it opens,
// once for the list after a delete (and the deleted file once for its name),
// and on a save once to find the file a name belongs to and once for the
// list afterwards.
TEST_F (ProjectLibraryFlows, EachFileIsReadOncePerListing)
{
    static std::mutex readsMutex;
    static std::map<juce::String, int> reads;
    const auto countOf = [] (const juce::String& name)
    {
        const std::lock_guard<std::mutex> lock (readsMutex);
        return reads[projectsFolder().getChildFile (name + ".json").getFullPathName()];
    };
    const auto startCounting = []
    {
        const std::lock_guard<std::mutex> lock (readsMutex);
        reads.clear();
    };

    projectsFolder().createDirectory();
    const auto portable = makePortableProjectJson (project());
    for (const char* name : { "A", "B", "C" })
        ASSERT_TRUE (projectsFolder().getChildFile (juce::String (name) + ".json")
                         .replaceWithText (PF::toFileText (PF::createProjectEnvelope (PF::newProjectId(), name, "About " + juce::String (name), portable))));

    mirale::SafeFileReader::setReadObserver ([] (const juce::String& path)
    {
        const std::lock_guard<std::mutex> lock (readsMutex);
        ++reads[path];
    });
    struct StopObserving
    {
        ~StopObserving() { mirale::SafeFileReader::setReadObserver (nullptr); }
    } stopObserving;

    startCounting();
    openLibrary();
    EXPECT_EQ (listedNames(), juce::StringArray ({ "A", "B", "C" }));
    EXPECT_EQ (library().projects[1].description, "About B");
    for (const char* name : { "A", "B", "C" })
        EXPECT_EQ (countOf (name), 1) << "opening, " << name;

    startCounting();
    deleteFromLibrary ("B");
    ASSERT_EQ (statusText(), "Status: Project deleted - B");
    for (const char* name : { "A", "B", "C" })
        EXPECT_EQ (countOf (name), 1) << "delete, " << name;

    startCounting();
    saveInLibrary ("New");
    ASSERT_EQ (statusText(), "Status: Project saved - New");
    for (const char* name : { "A", "C" })
        EXPECT_EQ (countOf (name), 2) << "save, " << name;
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
