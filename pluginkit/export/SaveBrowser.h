#pragma once

#include "MidiFileSaveController.h"

#include <cstdint>
#include <functional>

namespace mirale
{
// The content of the plug-in's own save window: a list of the current
// folder's sub-folders and MIDI files (read on a thread of its own), a
// sidebar with New Folder, home, documents and the recent export folders, a
// folder path field ("~" for home, Ctrl+L), Up (also Alt+Up), a file name
// field, Save and Cancel, a status line for errors, and prompts drawn inside
// the window for a new folder and for replacing an existing file.
//
// The browser decides nothing about the save: Save (or Return in the name
// field) hands the current folder's child named by the name field to
// onChosen as typed, Cancel or Escape an empty File. The controller reaches
// back through askToReplace and showFailure. The only change it makes to the
// file system itself is creating a folder on request.
//
// Drawn by the window's ExportTheme, which it inherits: the label with the ID
// "prompt" is the prompt's panel, buttons with the property "primary" are
// primary buttons. Part of the save window (LinuxMidiSaveDialog); message
// thread only.
//
//   SaveBrowser.cpp        construction, navigation, choosing, keys, menu
//   SaveBrowserPrompt.cpp  the replace and new-folder prompts, failures
//   SaveBrowserLayout.cpp  layout and painting
class SaveBrowser : public juce::Component,
                    private juce::FileBrowserListener,
                    private juce::KeyListener
{
public:
    enum class PromptMode : std::int32_t
    {
        none = 0,
        replace = 1,
        newFolder = 2
    };

    SaveBrowser (const juce::File& suggestedFile,
                 MidiFileSaveController::Presentation presentation,
                 std::function<void (juce::File)> onChosen,
                 const juce::Array<juce::File>& recentFolders);
    ~SaveBrowser() override;

    // Shows the folder; false, with an error in the status line, when it is
    // not a folder this process may read and search.
    bool navigate (const juce::File& folder);

    // Opens the replace question; answer is called later at most once, true
    // for Replace, false for Back or Escape.
    void askToReplace (const juce::File& existingFile, std::function<void (bool)> answer);

    // Makes retry the new chosen-file callback, closes any prompt and shows
    // a failed result in the status line (clears it for a cancelled one).
    void showFailure (const MidiFileSaveController::Result& result, std::function<void (juce::File)> retry);

    // Focuses the name field with the name up to its last "." selected.
    void focusFileName();

    // The "Show Hidden Files" menu of the file list, and what choosing one of
    // its items does.
    juce::PopupMenu createListMenu() const;
    void handleListMenuResult (int itemId);
    static constexpr int showHiddenFilesItemId = 1;

    //==========================================================================
    // Where everything goes for a browser of the given size. titleWidth is the
    // width of the title's text in its font; scrollBarThickness that of the
    // sidebar's scroll bar. Prompt children are in the panel's coordinates.
    struct Layout
    {
        juce::Rectangle<int> header, titleLabel, descriptionLabel;
        juce::Rectangle<int> sidebar, cancelButton, saveButton;
        juce::Rectangle<int> pathField, upButton, listFrame, fileList, nameField, statusLabel;
        juce::Rectangle<int> promptPanel, promptHeading, promptMessage, folderNameField, promptAcceptButton, promptBackButton;
    };

    static Layout getLayout (int width, int height, float titleWidth, bool hasStatus, int scrollBarThickness, PromptMode mode);

    // The sidebar's content for cw = 150 - scroll-bar thickness and a number
    // of recent folders: New Folder, the headings and one button per location
    // (home, documents, then the recent folders).
    struct SidebarLayout
    {
        juce::Rectangle<int> newFolderButton, locationsLabel, recentLabel;
        juce::Array<juce::Rectangle<int>> locationButtons;
        int contentHeight = 0;
    };

    static SidebarLayout getSidebarLayout (int contentWidth, int recentCount);

    static constexpr int defaultWidth = 720;
    static constexpr int defaultHeight = 520;
    static constexpr int sidebarWidth = 150;

    //==========================================================================
    const juce::File& getCurrentFolder() const noexcept { return currentFolder; }
    PromptMode getPromptMode() const noexcept           { return promptMode; }
    juce::String getStatusText() const                  { return statusLabel.getText(); }
    juce::Rectangle<int> getListFrame() const noexcept  { return listFrame; }
    bool isShowingHiddenFiles() const                   { return ! directoryList.ignoresHiddenFiles(); }
    bool isListStillLoading() const                     { return directoryList.isStillLoading(); }

    //==========================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void lookAndFeelChanged() override;

private:
    bool keyPressed (const juce::KeyPress&, juce::Component* originatingComponent) override;

    void selectionChanged() override;
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File&) override;
    void browserRootChanged (const juce::File&) override {}

    void addChild (juce::Component& child, const juce::String& id);
    void moveIntoSidebar (juce::Component& child);
    void addLocation (const juce::String& text, const juce::File& folder);

    void setStatus (const juce::String& text);
    void setStatus (const juce::String& text, juce::Colour colour);
    void updateUpButton();
    void openTypedFolder();
    void submit();
    void chooseNothing();
    void showListMenu (juce::Point<int> screenPosition);

    void showPrompt (const juce::String& heading, const juce::String& message, const juce::String& acceptText);
    void closePrompt();
    void setDirectChildrenEnabled (bool enabled);
    void openNewFolderPrompt();
    void acceptPrompt();
    void backFromPrompt();
    juce::String createFolder (const juce::String& name, juce::File& created) const;

    //==========================================================================
    MidiFileSaveController::Presentation presentation;
    juce::TimeSliceThread folderThread { "MIDI export folders" };
    juce::WildcardFileFilter fileFilter { "*.mid;*.midi", "*", "MIDI files" };
    juce::DirectoryContentsList directoryList { &fileFilter, folderThread };
    juce::FileListComponent fileList { directoryList };
    juce::File currentFolder;
    std::function<void (juce::File)> onChosen;
    std::function<void (bool)> pendingReplaceAnswer;
    PromptMode promptMode = PromptMode::none;

    juce::Label titleLabel, descriptionLabel, locationsLabel, recentLabel, statusLabel;
    juce::Rectangle<int> listFrame;
    juce::TextEditor pathField, nameField;
    juce::TextButton upButton, newFolderButton, saveButton, cancelButton;
    juce::Viewport sidebar;
    juce::Component sidebarContent;
    juce::OwnedArray<juce::TextButton> locationButtons;

    juce::Label promptPanel, promptHeading, promptMessage;
    juce::TextEditor folderNameField;
    juce::TextButton promptAcceptButton, promptBackButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaveBrowser)
};
} // namespace mirale
