#pragma once

#include "components/DrumGridComponent.h"
#include "components/InstrumentRowComponent.h"
#include "components/PresetSelectOverlay.h"
#include "components/ProjectLibraryOverlay.h"
#include "components/RowExportButton.h"
#include "components/SectionStripComponent.h"
#include "components/SongJsonOverlay.h"
#include "components/SongRowComponent.h"
#include "editor/PatternUndoRedoHistory.h"
#include "editor/detail/PatternDragGeometry.h"
#include "engine/SavedProjectReference.h"
#include "kit-editor/DeviceProfileOverlay.h"
#include "model/PatternLibrary.h"
#include "pluginkit/export/MidiFileSaveController.h"
#include "pluginkit/services/SupportDialog.h"
#include "pluginkit/ui/EditorScaling.h"
#include "pluginkit/ui/HostKeyHandOn.h"
#include "pluginkit/ui/PopupMenuPlacement.h"
#include "pluginkit/ui/WelcomeDialog.h"
#include "ui/HelpComponent.h"
#include "ui/KeyboardFocusMouseListener.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class KadroAudioProcessor;

// The plug-in's editor window. The processor makes one each time the host
// opens the user interface; the host destroys it when the window closes.
//
// The editor owns every component, overlay and dialog of the window, wires
// their callbacks to its own reactions, and keeps the editor-side state: the
// pattern buffer (the live pattern the grid shows, stored into the selected
// chain slot on every edit, with a baseline of the whole project taken at the
// first edit that Write accepts and Revert restores), the pattern undo
// history and the status line. What must outlive the window (the pending edit
// and its baseline, the selection, the active kit) lives in the processor,
// behind its editorStateLock; the next editor takes it over.
//
// Everything here runs on the message thread. The editor reaches the audio
// thread only through the processor's atomics and the engines' locked calls.
//
// Files, one per flow:
//   PluginEditor.cpp            construction, teardown, the small reactions, processor state access
//   EditorLayout.cpp            resized, layoutChildren, background painting, content wrapper, resize corner
//   EditorButtonLookAndFeel.cpp the window's button, text field and combo box look
//   EditorPatternBuffer.cpp     the pattern buffer: begin edit, view edits, slot loads, Write, Revert
//   EditorDirtyState.cpp        the dirty check against the baseline and the changed-slot marks
//   EditorHistory.cpp           the pattern undo history: capture, commit, undo, redo, apply
//   EditorTick.cpp              the 33 ms tick and the kit button's text
//   EditorControls.cpp          section knobs, Auto-Advance, mutes, export toggle, fill synchronisation
//   EditorControlLooks.cpp      the speed knob's look and the Auto-Advance button's drawing
//   EditorViewSync.cpp          song row and section strip from the engine, section and slot selection,
//                               the views after a project load
//   ConfirmationOverlay.cpp     the in-window confirmation and message box
//   ChainNameOverlay.cpp        the name (and category) prompt
//   EditorProjectChange.cpp     the one order of a project change
//   EditorSectionActions.cpp    the section strip's actions: add, select, move, rename, duplicate, repeat, delete
//   EditorChainActions.cpp      the song row's actions on the active section's chain
//   EditorPatternDrag.cpp       a chain chip dragged onto the section strip: drop target, ghost, the two moves
//   EditorBrowserFlows.cpp      the pattern browser filled and opened for a purpose; choices; recent patterns
//   EditorJsonImport.cpp        the JSON button; pattern, chain and project JSON applied as written
//   EditorUserPatterns.cpp      user patterns: a slot saved as one, deleted or renamed from the browser
//   PatternUndoRedoHistory.cpp  the history's stacks and state comparison (no window needed)
//   EditorProjectFile.cpp       writing and reading one project file, the open project's memory
//   EditorProjectLibrary.cpp    the project library: open, save under a name, delete, open the folder
//   EditorUnsavedPrompt.cpp     the decision before a load and the unsaved-project prompt's actions
//   ProjectDirtyOverlay.cpp     the unsaved-project prompt itself
//   EditorKeys.cpp              keyboard shortcuts, keys while an overlay shows, keys handed on
//                               to the host, hover hints
//   EditorStatusAndDialogs.cpp  MIDI save from the export buttons, help, support and welcome wiring
//   detail/                     pure helpers: pattern comparison, pattern picker indices, control
//                               texts, the window geometry, status line decisions
class KadroAudioProcessorEditor : public juce::AudioProcessorEditor,
                                  public juce::Timer,
                                  public juce::ChangeListener
{
public:
    explicit KadroAudioProcessorEditor (KadroAudioProcessor&);
    ~KadroAudioProcessorEditor() override;

    //==========================================================================
    // Nested parts of the window.

    // The scaled content surface: every component of the window lives in it
    // at logical coordinates (960 x 518). It paints the backgrounds and lays
    // out through the editor once the editor is built.
    class ContentWrapper : public juce::Component
    {
    public:
        ContentWrapper() = default;
        ~ContentWrapper() override = default;

        void paint (juce::Graphics&) override;
        void resized() override;

        KadroAudioProcessorEditor* editor = nullptr;
    };

    // The bottom-right resize corner, in physical pixels; a double-click
    // returns the window to scale 1.0.
    class ScaleResetCorner : public juce::ResizableCornerComponent
    {
    public:
        ScaleResetCorner (juce::Component* componentToResize, juce::ComponentBoundsConstrainer* limits)
            : juce::ResizableCornerComponent (componentToResize, limits) {}

        void mouseDoubleClick (const juce::MouseEvent&) override;

        KadroAudioProcessorEditor* editor = nullptr;
    };

    // The look of the window's buttons, text fields and combo boxes; every
    // child without a look of its own inherits it.
    class EditorButtonLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        EditorButtonLookAndFeel() = default;
        ~EditorButtonLookAndFeel() override = default;

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
        void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
        void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                           int buttonW, int buttonH, juce::ComboBox&) override;
        juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
    };

    // The speed knob: the standard rotary knob with five ticks on its arc,
    // the current step's tick longer and in the thumb colour.
    class SpeedSliderLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        SpeedSliderLookAndFeel() = default;
        ~SpeedSliderLookAndFeel() override = default;

        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    };

    // The Auto-Advance toggle, drawn in the palette with a status dot.
    class AutoAdvanceButton : public juce::TextButton
    {
    public:
        AutoAdvanceButton();
        ~AutoAdvanceButton() override = default;

        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    // The in-window confirmation box and the name prompt, each in a header
    // of its own (editor/ConfirmationOverlay.h, editor/ChainNameOverlay.h).
    class ConfirmationOverlay;
    class ChainNameOverlay;

    // The unsaved-project prompt (editor/ProjectDirtyOverlay.h).
    class ProjectDirtyOverlay;

    //==========================================================================
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // Layout (EditorLayout.cpp).
    void layoutChildren();
    void paintBackgrounds (juce::Graphics&);

    // Pattern buffer (EditorPatternBuffer.cpp).
    void beginProjectEdit();
    void setPatternBufferDirty (bool dirty, bool resetHistory);
    void persistSelectedChainSlotFromView();
    void commitViewEdit();
    void stagePatternBufferToActiveSection();
    void loadChainSlotIntoView (int slot, bool selectSectionParameter, bool keepProjectEdit, bool resetHistory,
                                bool followPlayback);
    void writePatternBufferToChainSlot();
    void revertPatternBufferToChainSlot();
    // Ends the pending edit as written, whichever way it was written (Write,
    // a project file saved, JSON applied, an edit folded into a restored
    // project): the project as it stands becomes the reference, and the
    // selected slot is loaded again as its own baseline, so that the grid
    // marks no step as changed, the fill is off and the playback engine
    // reloads the slot.
    void endPendingEditAsWritten (bool resetHistory);
    void refreshPatternBufferControls();
    void refreshProjectStatusDisplay (bool force);
    void markCurrentProjectClean();
    void recordCleanProjectReference();
    void startOrTakeOverSavedProjectReference();

    // Dirty state (EditorDirtyState.cpp).
    void refreshProjectDirtyStateFromCurrentView();
    std::vector<int> getDirtyChainSlotsForDisplay() const;

    // Undo history (EditorHistory.cpp).
    PatternUndoRedoSnapshot capturePatternHistorySnapshot() const;
    void resetPatternHistory();
    void commitPatternHistoryIfChanged();
    bool applyPatternHistorySnapshot (const PatternUndoRedoSnapshot& snapshot);
    void undoPatternEdit();
    void redoPatternEdit();

    // Tick (EditorTick.cpp).
    void refreshDeviceProfileButton();

    // Controls (EditorControls.cpp).
    void applySectionControlsToParameters (const SongMode::ProjectSection& section);
    void stageActiveSectionControlsFromParameters();
    void refreshFillModeButtonVisuals();
    void refreshMuteButtonVisuals();
    void refreshIndividualExportToggleVisuals();

    // Views from the engine, section and slot selection (EditorViewSync.cpp).
    void syncSongRowFromEngine();
    void updateSectionStripFromEngine();
    void syncUiAfterProjectLoad();
    void selectSection (int sectionIndex);
    void slotClicked (int slot);

    // Shows a status message ("Status: ...") in a colour for 2000 ms.
    void showStatus (const juce::String& text, juce::Colour colour);

    // Help notice (the help button and the help dialog's update notice).
    void refreshUpdateStatus();

    // One change of the project in the order every action follows
    // (EditorProjectChange.cpp): stage a pending view edit, begin the project
    // edit, store the changed copy of the project through the live engine,
    // write the selection into the processor, rebuild the song row and the
    // section strip, load the shown slot, re-check the dirty state, record
    // the undo step. The options name where an action departs from that.
    struct ProjectChange
    {
        // What the views do afterwards: only the strip follows (the song row
        // and the view stay), or slot 0 of the now active section is loaded
        // (the selection written first), keeping or restarting the history.
        enum class Views { strip, slotZero, slotZeroFreshHistory };

        bool stage = true;             // stage a pending view edit first
        bool beginWhenVoid = false;    // begin the project edit before the change is checked
        bool normalise = false;        // the change works on a normalised copy
        bool clearStaged = false;      // section indices move: staged slot buffers no longer fit
        Views views = Views::slotZero;
        bool reloadPlayback = false;   // strip only: the audio thread reloads its slot
        bool record = true;            // record the undo step
    };
    // The edit changes the copy it is given; returning false leaves the
    // project as it was (only the staging and, if asked, the begin ran).
    bool changeProject (const ProjectChange&, const std::function<bool (SongMode::SectionedProject&)>& edit);
    // The processor's selection after a section change: slot 0 of the active
    // section, no browser pattern, the playing slot reloaded.
    void tellProcessorSectionChanged();

    // Section strip actions (EditorSectionActions.cpp).
    void renameActiveProjectSection (const juce::String& name);
    void addSection();
    void duplicateSection (int sectionIndex);
    void confirmDeleteSection (int sectionIndex);
    void removeActiveSectionAfterChainEmptied();
    bool replaceSectionWithSinglePatternAndSelect (int sectionIndex, const Kadro::PatternData& pattern, int patternIndex);

    // Chain actions (EditorChainActions.cpp).
    void syncActiveSectionChainFromRow();
    bool replacePatternInChainAndSelect (const Kadro::PatternData& pattern, int patternIndex, int slot);
    bool replaceChainWithSinglePatternAndSelect (const Kadro::PatternData& pattern, int patternIndex);

    // Choosing patterns in the pattern browser (EditorBrowserFlows.cpp). The
    // target says what a choice does: a chain slot (0 or more) is replaced,
    // or one of the purposes below.
    static constexpr int addToChainTarget = -1;    // appended (or fills an empty selected slot)
    static constexpr int wholeChainTarget = -3;    // replaces the active section's chain
    static constexpr int sectionChoiceTarget = -4; // replaces the chain of sectionChoiceIndex
    void showPresetDialog (int target, int selectedIndex, juce::String title);
    void loadPresetByGlobalIndex (int globalIndex, int target);
    int getCurrentPatternPickerIndex() const;

    // JSON applied in the JSON overlay (EditorJsonImport.cpp): the common
    // finish treats the import as written and records one undo step.
    void finishJsonApplyAsWritten();

    // User patterns (EditorUserPatterns.cpp): a chain slot saved under a name
    // and a category, a user pattern deleted or renamed from the browser.
    // Each reads the user patterns file afresh, writes it back whole (never
    // when it is present but unusable), reloads the library and reports in
    // the status line. A save or rename from the name prompt that wrote
    // nothing returns why, for the prompt (empty otherwise).
    juce::String savePatternAsUser (int slot, const juce::String& name, const juce::String& category);
    void confirmDeleteUserPatternFromBrowser (int globalIndex, int target, juce::String title);
    void renameUserPatternFromBrowser (int globalIndex, int target, juce::String title);

    // A chain chip dragged onto the section strip (EditorPatternDrag.cpp):
    // the ghost that shows where the pattern would land, and the two moves.
    class PatternDragGhost : public juce::Component
    {
    public:
        PatternDragGhost() = default;
        ~PatternDragGhost() override;
        void paint (juce::Graphics&) override;

        Kadro::PatternData pattern; // the dragged pattern, kept after hiding
    };

    bool sendPatternToExistingSection (int slot, int targetSection);
    bool sendPatternToNewSection (int slot, int insertIndex);

    //==========================================================================
    // Project files (EditorProjectFile.cpp): the projects folder, writing and
    // reading one project file, and the status both report.
    juce::File getProjectDirectory() const;
    juce::String writeProjectFileNow (const juce::String& name, const juce::String& description, const juce::File& file,
                                      bool allowOverwrite);
    bool loadProjectFile (const juce::File& file);

    // Project library (EditorProjectLibrary.cpp).
    void openProjectLibrary();
    void saveProject (const juce::String& name, const juce::String& description);
    void saveProjectFile (const juce::String& name, const juce::String& description, const juce::File& file,
                          bool fileExists);
    void deleteProject (const juce::File& file);
    void openProjectsFolder();

    // Unsaved-project prompt (EditorUnsavedPrompt.cpp, ProjectDirtyOverlay.cpp).
    void runAfterProjectDirtyDecision (const juce::File& file);

    // Keys and hover hints (EditorKeys.cpp).
    bool keyPressed (const juce::KeyPress&) override;
    void mouseEnter (const juce::MouseEvent&) override;

    // MIDI save and dialogs (EditorStatusAndDialogs.cpp).
    void saveMidiExport (const juce::File& preparedFile, const juce::String& exportLabel);

private:
    friend struct EditorTestAccess;

    //==========================================================================
    // The processor's editor state, read and written under its
    // editorStateLock (the host may save or restore the state meanwhile).
    bool isBufferDirty() const;
    void setBufferDirtyFlag (bool dirty);
    int getSelectedSlot() const;
    void setSelectedSlot (int slot);
    void setSelectedPatternIndex (int index);
    void setSelectedSection (const juce::String& name);
    std::optional<SongMode::SectionedProject> getProcessorBaseline() const;
    void mirrorBaselineToProcessor();
    void forcePlaybackReload();

    // The user changed what the plug-in's saved state holds: the host hears
    // of it at the next tick (KadroAudioProcessor::markStateChanged). The
    // setters above mark a change of the selected slot and pattern, the
    // pending edit and its baseline themselves; the actions that change the
    // song mark it where they store it. setSelectedSection marks nothing:
    // the saved state names the engine's active section, not this copy of
    // its name, and choosing a section marks the change of the active
    // section where it makes it. Nothing is marked while changeNoticesHeld
    // is set.
    void noteUserChange();

    // Stores a field of the processor's editor state under its lock, and
    // marks a user change when the value is a new one.
    template <typename Value>
    void storeEditorState (Value& field, Value value);

    // The millisecond counter (replaceable by tests).
    juce::uint32 nowMs() const;

    // A parameter's current value, or the fallback when the tree lacks it.
    float parameterValue (const char* id, float fallback) const;
    void setParameterNotifyingHost (const char* id, float normalisedValue);

    // The status-line write: bounds, no clicks, arrow cursor, no tooltip,
    // then (unless only keeping it) text and colour.
    void placeStatusLine();
    void writeStatusLine (const juce::String& text, juce::Colour colour);
    void collapseStatusLine();

    // Sets a flag for its scope and restores the earlier value afterwards.
    struct ScopedFlag
    {
        explicit ScopedFlag (bool& flagToSet) : flag (flagToSet), previous (flagToSet) { flag = true; }
        ~ScopedFlag() { flag = previous; }
        ScopedFlag (const ScopedFlag&) = delete;
        ScopedFlag& operator= (const ScopedFlag&) = delete;

        bool& flag;
        const bool previous;
    };

    // Gives the song row a chain: its copy replaced, a drag in progress
    // cancelled, marks of slots that no longer exist cleared, its pass-count
    // buttons rebuilt.
    void giveSongRowChain (std::vector<Kadro::PatternData> chain);

    // Parts of the constructor (PluginEditor.cpp, EditorControls.cpp).
    void buildRows();
    void buildKitEditor();
    void buildKnobs();
    void setUpKnob (juce::Slider&, juce::Label& caption, juce::Label& value, const char* parameterId,
                    const juce::String& captionText, std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>&);
    void buildSongViews();
    void buildDialogs();
    void moveChildrenIntoContent();
    void listenForHover (juce::Component&);

    // Section strip reactions (EditorSectionActions.cpp).
    void wireSectionStripActions();
    void setSectionRepeatCount (int sectionIndex, int repeatCount);
    void moveSection (int fromIndex, int toIndex);
    void promptRenameSection (int sectionIndex);
    void chooseOnePatternForSection (int sectionIndex);
    void deleteSection (int sectionIndex);
    void deleteSectionConfirmed (int sectionIndex);

    // Song row reactions (EditorChainActions.cpp).
    void wireSongRowActions();
    void beforeSongRowChange();
    void afterSongRowChange();
    void addPatternToChain();
    void replaceSlot (int slot);
    void replaceWholeChain();
    void promptRenameSlot (int slot);

    // Browser choices that add to the chain, and the recent list
    // (EditorBrowserFlows.cpp).
    void startNewProjectFromBrowser();
    void addPatternToChainFromBrowser (const Kadro::PatternData& pattern, int globalIndex);
    void recordRecentPattern (int globalIndex);
    std::deque<int> getRecentPatternIndices() const;

    // The JSON button and the overlay's three reactions (EditorJsonImport.cpp).
    void buildJsonImport();
    void openJsonOverlay();
    void applyJsonPattern (const Kadro::PatternData& pattern, const juce::String& sectionName);
    void applyJsonChain (const SongMode::SongChain& chain, const juce::String& sectionName);
    void applyJsonProject (const SongMode::SectionedProject& project);

    // User pattern steps (EditorUserPatterns.cpp).
    void promptSaveSlotAsUserPattern (int slot);
    void wireUserPatternMenu (int target, const juce::String& title);
    void deleteUserPattern (const juce::String& name, const juce::String& category, int target, const juce::String& title);
    juce::String renameUserPattern (const juce::String& oldName, const juce::String& oldCategory, const juce::String& newName,
                                    const juce::String& newCategory, int target, const juce::String& title);
    void showBrowserCategoryNamed (const juce::String& category);
    void clearRecentPatterns();

    // Pattern drag steps (EditorPatternDrag.cpp).
    void buildPatternDrag();
    EditorDetail::SectionDropTarget findSectionDropTarget (juce::Point<int> screenPosition, bool& overStrip) const;
    void showSectionDropTarget (const EditorDetail::SectionDropTarget&);
    void setSongRowDragShownOverStrip (bool shown);
    void endPatternDragFeedback();
    void patternDragMoved (int slot, juce::Point<int> screenPosition);
    bool patternDropped (int slot, juce::Point<int> screenPosition);
    void finishPatternMove (const SongMode::SectionedProject& project, int newSlot, const Kadro::PatternData& moved);

    // Reactions (EditorControls.cpp).
    void knobChanged (juce::Slider&);
    void refreshKnobLabel (juce::Slider&);
    void autoAdvanceClicked();
    void individualExportToggleClicked();
    void kitButtonClicked();

    // Tick steps (EditorTick.cpp).
    void followPlayhead (bool hostPlaying);
    void refreshStatusLine (const juce::String& stripHint, const juce::String& rowHint);
    void refreshPlayingMarkers (bool hostPlaying);
    bool isAnyOverlayVisible() const;

    // Project flows' helpers (EditorProjectFile.cpp, EditorProjectLibrary.cpp,
    // EditorUnsavedPrompt.cpp, EditorStatusAndDialogs.cpp).
    void reportProjectStatus (const juce::String& text, juce::Colour colour, bool isError);
    void refreshProjectLibraryList (const juce::String& selectedPath);
    void wireProjectLibrary();
    void dropProjectLibraryQuestion();
    bool liveProjectDiffersFromClean() const;
    void loadProjectAndCloseLibrary (const juce::File& file);
    void wireExportButton (RowExportButton&);
    void wireDialogs();
    void openHelpDialog();
    void fillHelpUpdateNotice();
    static const juce::String& gridHoverHint();
    juce::String captureSupportSnapshot();

    // The full-window overlays and dialogs that exist, in the order the
    // layout raises them (a later one ends on top).
    std::vector<juce::Component*> getOverlaysInRaisingOrder() const;

    // Keys while overlays show, and keys the window has no use for
    // (EditorKeys.cpp): the visible overlay or dialog in front, which holds
    // the keys (none while the welcome shows: the editor takes every key
    // then); what a key that reached the editor does while one shows; a key
    // handed on to the host's window (true when it went there).
    juce::Component* getOverlayHoldingKeys() const;
    bool overlayKeyPressed (juce::Component& overlay, const juce::KeyPress& key);
    bool handKeyToHost (const juce::KeyPress& key);

    //==========================================================================
    // Members, in construction order.

    // The open project and the clean point the unsaved state compares with:
    // the editor's copy of the processor's saved-project reference, which
    // markCurrentProjectClean writes back.
    juce::File currentProjectFile;
    juce::String currentProjectFileHash;
    juce::String currentProjectName;
    juce::String currentProjectDescription;
    Kadro::ProjectCleanPoint cleanProject;
    PatternUndoRedoHistory patternHistory;
    bool isApplyingPatternHistory = false;
    std::unique_ptr<KeyboardFocusMouseListener> keyboardFocusListener;
    std::unique_ptr<mirale::HostKeyHandOn::UnfocusedKeyRouter> unfocusedKeyRouter;

    KadroAudioProcessor& audioProcessor;

    juce::Label makerLabel;
    juce::Label productLabel;
    juce::OwnedArray<InstrumentRowComponent> rowComponents;
    DrumGridComponent drumGrid;
    mirale::MidiFileSaveController midiSaveController;
    juce::OwnedArray<RowExportButton> rowExportButtons;
    std::unique_ptr<RowExportButton> allRowsExportButton;
    std::unique_ptr<juce::DrawableButton> individualExportToggle;
    std::unique_ptr<juce::TextButton> helpButton;
    std::unique_ptr<HelpComponent> helpDialog;
    std::unique_ptr<mirale::SupportDialog> supportDialog;
    std::unique_ptr<mirale::WelcomeDialog> welcomeDialog;
    std::unique_ptr<PresetSelectOverlay> presetSelectOverlay;
    bool showIndividualExports = false;
    std::unique_ptr<juce::Drawable> exportToggleShowIcon;
    std::unique_ptr<juce::Drawable> exportToggleHideIcon;
    juce::OwnedArray<juce::DrawableButton> muteButtons;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::ButtonAttachment> muteAttachments;
    std::unique_ptr<juce::Drawable> unmutedIcon;
    std::unique_ptr<juce::Drawable> mutedIcon;
    std::array<int, Kadro::numInstruments> muteButtonImageStates {};
    juce::TextButton deviceProfileButton;
    std::unique_ptr<DeviceProfileOverlay> deviceProfileOverlay;
    juce::Label statusLabel;
    juce::String hoverHintText;
    juce::uint32 statusExpiryMs = 0;
    juce::Rectangle<int> controlsPanelBounds;
    juce::Rectangle<int> gridPanelBounds;
    juce::Rectangle<int> knobPanelBounds;
    juce::Rectangle<int> outputsPanelBounds;
    juce::Rectangle<int> footerBounds;
    juce::Rectangle<int> statusBounds;
    bool projectDiffersFromClean = false;
    juce::uint32 lastProjectDirtyCheckMs = 0;

    juce::Slider humanizeSlider;
    juce::Label humanizeLabel;
    juce::Label humanizeValueLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> humanizeAttachment;
    juce::Slider driftSlider;
    juce::Label driftLabel;
    juce::Label driftValueLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> driftAttachment;
    SpeedSliderLookAndFeel speedSliderLookAndFeel;
    EditorButtonLookAndFeel editorButtonLookAndFeel;
    juce::Slider speedSlider;
    juce::Label speedLabel;
    juce::Label speedValueLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> speedAttachment;
    juce::Slider chaosSlider;
    juce::Label chaosLabel;
    juce::Label chaosValueLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> chaosAttachment;

    juce::Viewport songRowViewport;
    std::unique_ptr<SongRowComponent> songRow;
    std::unique_ptr<juce::TextButton> projectsButton;
    std::unique_ptr<juce::TextButton> jsonButton;
    std::unique_ptr<juce::TextButton> writeButton;
    std::unique_ptr<juce::TextButton> revertButton;
    std::unique_ptr<SongJsonOverlay> songJsonOverlay;
    std::unique_ptr<ProjectLibraryOverlay> projectLibraryOverlay;
    juce::Label sectionsLabel;
    AutoAdvanceButton autoAdvanceButton;
    std::unique_ptr<SectionStripComponent> sectionStrip;
    std::unique_ptr<PatternDragGhost> patternDragGhost;
    juce::Label patternsLabel;
    std::unique_ptr<ChainNameOverlay> chainNameOverlay;
    std::unique_ptr<ConfirmationOverlay> confirmationOverlay;
    int sectionChoiceIndex = -1;
    std::optional<PatternUndoRedoSnapshot> addedSectionSnapshot;
    bool isLoadingChainSlot = false;
    // Set while the editor is built, while its tick runs (following playback,
    // taking over a restored or applied project, a fill switched by its
    // parameter) and while a knob follows its parameter: those changes are
    // no user's edit of the state, or reach the host as parameters.
    bool changeNoticesHeld = true;
    int lastFollowedSection = -1;
    int lastFollowedSlot = -1;
    juce::uint64 cachedProjectLoadGeneration = 0;
    juce::uint64 cachedKitGeneration = 0;
    std::optional<SongMode::SectionedProject> pendingEditBaseline;
    std::map<std::pair<int, int>, Kadro::PatternData> stagedSlotPatterns;
    std::unique_ptr<ProjectDirtyOverlay> projectDirtyOverlay;
    ContentWrapper contentWrapper;
    mirale::PopupMenuPlacement::Host popupMenuHost;
    std::unique_ptr<ScaleResetCorner> scaleResetCorner;
    std::unique_ptr<mirale::EditorScaling> editorScaling;

    // Not in the window: the clock tests may replace, and the weak reference
    // the delayed heartbeat holds.
    std::function<juce::uint32()> millisecondClock;
    // How long a change of the user patterns file waits for the file's lock
    // (tests shorten it).
    int userPatternsLockWaitMs = Kadro::userPatternsLockTimeoutMs;
    juce::Array<juce::Component::SafePointer<juce::Component>> hoverSources;

    JUCE_DECLARE_WEAK_REFERENCEABLE (KadroAudioProcessorEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KadroAudioProcessorEditor)
};
