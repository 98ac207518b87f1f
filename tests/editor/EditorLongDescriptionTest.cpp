// A project file whose description is one word of 1,000,000 characters (as
// another program may write it): the editor's project library shows it when
// it opens with that project selected, the unsaved-project prompt offers it
// for the copy, and both write it back as it was.

#include "editor/EditorProjectTestSupport.h"

namespace
{
using namespace KadroTest;

class EditorLongDescription : public ProjectFlowFixture
{
protected:
    // Gives the saved project file this description, keeping the rest.
    static void setStoredDescription (const juce::File& file, const juce::String& description)
    {
        const auto document = documentOf (file);
        const auto envelope = Kadro::ProjectFile::createProjectEnvelope (document.getProperty ("projectId", {}).toString(),
                                                                         document.getProperty ("name", {}).toString(),
                                                                         description, document.getProperty ("project", {}));
        ASSERT_TRUE (file.replaceWithText (Kadro::ProjectFile::toFileText (envelope)));
    }

    const juce::String description = juce::String::repeatedString ("0123456789", 100000);
};
} // namespace

TEST_F (EditorLongDescription, IsShownAndSavedBackAsItIs)
{
    saveInLibrary ("Other");
    saveInLibrary ("Long", "short for now");
    clickOn (library().closeButton);
    const auto longFile = projectsFolder().getChildFile ("Long.json");
    setStoredDescription (longFile, description);

    // Loaded, it is the open project: selected when the library opens, its
    // description filled in.
    loadFromLibrary ("Long");
    ASSERT_FALSE (library().isVisible());
    openLibrary();
    EXPECT_EQ (library().nameEditor.getText(), "Long");
    EXPECT_EQ (library().descriptionEditor.getText(), description);

    clickOn (library().saveButton);
    ASSERT_TRUE (library().confirmationOpen);
    clickOn (library().confirmButton);
    EXPECT_EQ (Kadro::ProjectFile::getProjectDescription (longFile), description);
    clickOn (library().closeButton);

    // The prompt for a pending edit offers the description for the copy.
    clickCell (0, 6);
    ASSERT_TRUE (bufferDirty());
    loadFromLibrary ("Other");
    ASSERT_TRUE (prompt().isVisible());
    clickOn (prompt().saveAsButton);
    EXPECT_EQ (prompt().descriptionEditor.getText(), description);
    clickOn (prompt().saveCopyAndLoadButton);
    EXPECT_EQ (Kadro::ProjectFile::getProjectDescription (projectsFolder().getChildFile ("Long Copy.json")), description);
}
