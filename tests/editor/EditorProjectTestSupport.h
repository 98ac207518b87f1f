#pragma once

#include "editor/EditorTestSupport.h"
#include "model/JsonText.h"
#include "model/PortableProject.h"
#include "model/ProjectFile.h"
#include "ui/KadroUi.h"

// The editor with its project library and unsaved-project prompt, driven as
// a user drives them, in the harness's private HOME.
namespace KadroTest
{
class ProjectFlowFixture : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        if (IsSkipped())
            return;

        loadProject (makeProject ({ makeSection ("Verse", { makePattern ("Beat", { { Kadro::Instrument::BD, "x...x...x...x..." },
                                                                                   { Kadro::Instrument::SN, "....x.......x..." } }) }) }));
        openEditor();

        const auto validation = processor.validatePortableProject (makePortableProjectJson (project()));
        ASSERT_TRUE (validation.wasOk()) << validation.getErrorMessage();
    }

    ProjectLibraryOverlay& library() { return EditorTestAccess::projectLibrary (ed()); }
    KadroAudioProcessorEditor::ProjectDirtyOverlay& prompt() { return EditorTestAccess::dirtyPrompt (ed()); }
    static juce::File projectsFolder() { return Kadro::ProjectFile::getProjectDirectory(); }

    void clickOn (juce::Component& c)
    {
        user->click (c, c.getLocalBounds().getCentre());
        pump (20);
    }

    void openLibrary()
    {
        clickOn (EditorTestAccess::projectsButton (ed()));
        ASSERT_TRUE (library().isVisible());
    }

    // Replaces a text field's text as a user does.
    void typeInto (juce::TextEditor& field, const juce::String& text)
    {
        clickOn (field);
        user->press ('a', juce::ModifierKeys::ctrlModifier);
        user->press (juce::KeyPress::deleteKey);
        user->type (text);
        pump (10);
    }

    // Types a name (and a description) into the library and clicks Save,
    // opening the library first when it is hidden.
    void saveInLibrary (const juce::String& name, const juce::String& description = {})
    {
        if (! library().isVisible())
            openLibrary();
        typeInto (library().nameEditor, name);
        typeInto (library().descriptionEditor, description);
        clickOn (library().saveButton);
    }

    juce::TextButton* listButton (const juce::String& name)
    {
        for (auto* button : library().projectButtons)
            if (button->getButtonText() == name)
                return button;
        return nullptr;
    }

    juce::StringArray listedNames()
    {
        juce::StringArray names;
        for (const auto& entry : library().projects)
            names.add (entry.name);
        return names;
    }

    // Selects a listed project and clicks Load (the library opened first).
    void loadFromLibrary (const juce::String& name)
    {
        if (! library().isVisible())
            openLibrary();
        auto* button = listButton (name);
        ASSERT_NE (button, nullptr) << name;
        clickOn (*button);
        clickOn (library().loadButton);
    }

    void deleteFromLibrary (const juce::String& name)
    {
        if (! library().isVisible())
            openLibrary();
        auto* button = listButton (name);
        ASSERT_NE (button, nullptr) << name;
        clickOn (*button);
        clickOn (library().deleteButton);
        ASSERT_TRUE (library().confirmationOpen);
        clickOn (library().confirmButton);
    }

    juce::String libraryStatus() { return library().statusLabel.getText(); }
    juce::Colour libraryStatusColour() { return library().statusLabel.findColour (juce::Label::textColourId); }

    // The live project as the portable JSON text it would be saved as.
    juce::String projectText() { return Kadro::JsonText::toSingleLine (makePortableProjectJson (project())); }

    static juce::var documentOf (const juce::File& file)
    {
        juce::var document;
        Kadro::JsonText::parse (file.loadFileAsString(), document);
        return document;
    }

    // The portable project stored in a project file, as text.
    static juce::String storedProjectText (const juce::File& file)
    {
        return Kadro::JsonText::toSingleLine (documentOf (file).getProperty ("project", {}));
    }

    static inline const juce::Colour libraryDanger { 0xffed8796 };
    static inline const juce::Colour libraryAccent { 0xff8bd5ca };
};
} // namespace KadroTest
