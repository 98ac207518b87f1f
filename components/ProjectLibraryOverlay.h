#pragma once

#include "components/LongWordTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The project library: a panel over a dimmed backdrop in which the user saves
// the current project under a name and a description, loads or deletes a
// saved project, or opens the projects folder. The saved projects are listed
// on the left; on the right the "Name" and "Description" fields, a status
// line and, while a question is pending, an inline confirmation that takes
// the place of Save, Load and Delete.
//
// The overlay neither reads nor writes files: its owner gives it the list and
// the open project, does the saving, loading, deleting and folder opening in
// its four callbacks, writes their outcome into the status line and asks
// through openConfirmation before overwriting. Built once, shown and hidden.
// Message thread only.
class ProjectLibraryOverlay : public juce::Component
{
public:
    // One saved project.
    struct ProjectEntry
    {
        juce::File file;
        juce::String name;        // shown on the list button, copied into the name field
        juce::String description; // copied into the description field
    };

    // Palette (ARGB).
    static constexpr juce::uint32 kOverlayBackground = 0xd8070911;
    static constexpr juce::uint32 kDialogBackground = 0xff11111b;
    static constexpr juce::uint32 kDialogHeader = 0xff181926;
    static constexpr juce::uint32 kPanelBackground = 0xff24273a;
    static constexpr juce::uint32 kSelectedBackground = 0xff343a50;
    static constexpr juce::uint32 kBorder = 0xff5b6078;
    static constexpr juce::uint32 kAccent = 0xff8bd5ca;
    static constexpr juce::uint32 kPrimaryButton = 0xff24273a;
    static constexpr juce::uint32 kDangerButton = 0xff24273a;
    static constexpr juce::uint32 kDangerText = 0xffed8796;
    static constexpr juce::uint32 kTextPrimary = 0xffcad3f5;
    static constexpr juce::uint32 kTextSecondary = 0xffa5adcb;
    static constexpr juce::uint32 kTextStrong = 0xfff4f7ff;
    static constexpr juce::uint32 kWarningText = 0xfff5a97f;

    ProjectLibraryOverlay();
    ~ProjectLibraryOverlay() override;

    std::function<void (const juce::String& name, const juce::String& description)> onSave;
    std::function<void (const juce::File&)> onLoad;
    std::function<void (const juce::File&)> onDelete; // already confirmed
    std::function<void()> onOpenFolder;

    juce::String title { "Project Library" };
    juce::Label nameLabel;
    juce::TextEditor nameEditor;
    juce::Label descriptionLabel;
    LongWordTextEditor descriptionEditor; // a stored description may be one long word
    juce::TextButton saveButton;
    juce::Viewport projectViewport;
    juce::Component projectListContent;
    juce::OwnedArray<juce::TextButton> projectButtons;
    juce::OwnedArray<juce::Label> unsavedMarkers; // parallel to projectButtons
    juce::HyperlinkButton openFolderLink;
    juce::Label emptyLabel;
    juce::TextButton loadButton;
    juce::TextButton deleteButton;
    juce::Label confirmationLabel;
    juce::TextButton confirmButton;
    juce::TextButton cancelButton;
    juce::Label statusLabel;
    juce::TextButton closeButton;

    std::vector<ProjectEntry> projects;
    int selectedIndex = -1;
    juce::String currentProjectPath;  // the open project's file, empty when none or gone
    bool currentProjectDirty = false; // the open project has unsaved changes
    bool confirmationOpen = false;
    std::function<void()> pendingConfirmAction;

    // Takes the parent's whole area, shows itself in front with the keyboard
    // focus, lays out and repaints.
    void showOverlay();

    // Replaces the list and selects the entry whose file's full path is
    // selectedPath (none when empty or not found); fills the fields from the
    // selection.
    void setProjectsKeepingSelection (std::vector<ProjectEntry> newProjects, const juce::String& selectedPath);

    // Records the open project and whether it has unsaved changes.
    void setCurrentProject (const juce::File& file, bool hasUnsavedChanges);

    // Asks a question in place of Save, Load and Delete; Confirm runs the
    // action (after the question is gone), Cancel drops it. Shows the overlay
    // when it is hidden.
    void openConfirmation (const juce::String& message, const juce::String& confirmText,
                           std::function<void()> action, bool danger);

    // The buttons' and keys' actions.
    void handleSave();
    void handleLoad();
    void handleDelete();
    void handleConfirm();
    void handleCancel();
    void closeOverlay();
    void selectProject (int index);

    // Where everything goes in an overlay of the given size. Pure.
    struct Layout
    {
        juce::Rectangle<int> dialog, header, title, projectsLabel, divider;
        juce::Rectangle<int> closeButton, deleteButton, loadButton, saveButton;
        juce::Rectangle<int> openFolderLink, projectViewport;
        juce::Rectangle<int> nameLabel, nameEditor, descriptionLabel, descriptionEditor, statusLabel;
        juce::Rectangle<int> confirmationLabel, cancelButton, confirmButton;
    };
    static Layout getLayout (int width, int height, bool questionOpen);

    // A list button and its unsaved-changes marker, for a list viewport of
    // the given width.
    static juce::Rectangle<int> getProjectButtonBounds (int index, int viewportWidth);
    static juce::Rectangle<int> getMarkerBounds (int index, int viewportWidth);
    // Where a list button draws its project's name: clear of the marker at
    // its right end, and as far from its left end, so the name stays centred.
    static juce::Rectangle<int> getProjectNameBounds (int index, int viewportWidth);

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    void setupButton (juce::TextButton& button, const juce::String& text, juce::uint32 colour);
    void rebuildProjectButtons();
    void layoutProjectButtons();
    void updateProjectButtonColours();
    void updateControls();
    void prefillFieldsFromSelection();
    void dropPendingQuestion();
    void setStatus (const juce::String& text, juce::uint32 colour);
    bool hasSelection() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectLibraryOverlay)
};
