#pragma once

#include "kit-editor/DeviceProfileBrowser.h"
#include "kit-editor/DeviceProfileOverlayCallbacks.h"
#include "kit-editor/SoundCardWidgets.h"
#include "model/DeviceProfile.h"
#include "model/Instruments.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The kit editor: one full-window overlay that the editor builds once, keeps
// as a hidden child and opens over its whole content area (960 x 518). It
// dims the editor and draws a centred panel, 800 px wide, with one of two
// views: the kit library (the kit list with New, Load, Edit and Delete) and
// the kit editor (kit name, six instrument rows, the sounds of the selected
// row, an audition keyboard, undo and redo, Save).
//
// It reaches the editor, the processor and the audio thread only through its
// Callbacks record and onProfilesChanged; the editor's 33 ms timer runs its
// periodic duties through runEditorTick.
//
// Files, one per flow:
//   DeviceProfileOverlay.cpp           construction, teardown, views, status line, keys, mouse
//   DeviceProfileOverlayLayout.cpp     geometry (pure), painting, laying out
//   DeviceProfileOverlayTick.cpp       the editor timer's duties
//   DeviceProfileOverlayLibrary.cpp    opening the library, kit selection, kit choice, new kits,
//                                      the start-up favourite, the tooltip window
//   DeviceProfileOverlayDrafts.cpp     loading a kit into the form, the form state, kit-edit undo
//   DeviceProfileOverlayGuide.cpp      the guide refresh that derives what the form shows
//   DeviceProfileOverlaySave.cpp       save, delete, the discard question, Close
//   DeviceProfileOverlayVariants.cpp   a row's sounds on cards, row selection, row fields
//   DeviceProfileOverlayKeyboard.cpp   the audition keyboard, its range, row auditions
//   DeviceProfileOverlayRecording.cpp  note learn: adding a sound or a note by playing it
//   DeviceProfileOverlayHostNotes.cpp  host note lights and the hover links between keys, chips and cards
// Message thread only.
class DeviceProfileOverlay : public juce::Component
{
public:
    using Callbacks = DeviceProfileOverlayCallbacks;

    using SoundCard = KitEditorWidgets::SoundCard;
    using SoundNameLabel = KitEditorWidgets::SoundNameLabel;
    using NoteChip = KitEditorWidgets::NoteChip;
    using IconButton = KitEditorWidgets::IconButton;
    using AddSoundRow = KitEditorWidgets::AddSoundRow;
    using SoundSelectButton = KitEditorWidgets::SoundSelectButton;
    using DraftNameEditor = KitEditorWidgets::DraftNameEditor;

    enum class View
    {
        kitEditor = 0,
        library = 1
    };

    static constexpr int numRows = Kadro::numInstruments;
    static constexpr int panelWidth = 800;
    static constexpr int kitEditorPanelHeight = 506;
    static constexpr int libraryPanelHeight = 420;

    // The on-screen keyboard of the kit editor view. It shows a state that
    // nothing else feeds; sound comes only through the overlay's hooks.
    class AuditionKeyboard : public juce::MidiKeyboardComponent,
                             public juce::TooltipClient
    {
    public:
        explicit AuditionKeyboard (juce::MidiKeyboardState& state);
        ~AuditionKeyboard() override;

        // Forgets the held key, draws every key up and tells onNoteReleased.
        void releaseHeldNote();

        void mouseMove (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void focusLost (FocusChangeType) override;
        void drawWhiteNote (int note, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                            juce::Colour lineColour, juce::Colour textColour) override;
        void drawBlackNote (int note, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                            juce::Colour noteFillColour) override;
        bool mouseDownOnKey (int note, const juce::MouseEvent&) override;
        bool mouseDraggedToKey (int note, const juce::MouseEvent&) override;
        juce::String getWhiteNoteText (int note) override;
        juce::String getTooltip() override;

        // The foot mark of a mapped key: one segment per row using the note,
        // taller and outlined for the selected row's note.
        void drawMappingMark (int note, juce::Graphics&, juce::Rectangle<float> area);

        // The key under a point of the keyboard, -1 for none.
        int noteAt (juce::Point<float> position);

        std::function<void (int note)> onNotePressed;
        std::function<void (int note)> onNoteHovered; // -1: no key under the pointer
        std::function<void()> onNoteReleased;
        std::array<std::uint8_t, 128> mappedRows {}; // per note: bit r when row r shows it
        std::array<bool, 128> hostLitNotes {};
        std::array<juce::String, numRows> rowNames;
        int defaultNote = -1;
        int highlightedNote = -1;
        int heldNote = -1;

    private:
        void hover (int note);
        void drawMarks (int note, juce::Graphics&, juce::Rectangle<float> area, float stripeAlpha, juce::Colour numberColour);
    };

    // The widgets of one drum row. The name and note fields hold the row's
    // default sound and are never shown; the select button shows the row
    // name with its note chips and note count.
    struct Row
    {
        Row();
        ~Row();

        juce::Label noteCountLabel;
        NoteChip overflowChip;
        std::array<std::unique_ptr<NoteChip>, 128> noteChips; // one slot per note, made on first need
        std::vector<int> chipNotes;
        int currentNote = -1;
        juce::TextEditor nameEditor;
        juce::TextEditor noteEditor;
        juce::ComboBox channelBox;
        SoundSelectButton selectButton;
        juce::TextButton auditionButton;

        JUCE_DECLARE_NON_COPYABLE (Row)
    };

    // The controls of one sound card, for the sound with the same index in
    // the selected row. Made on demand and kept; unused ones are hidden.
    struct VariantControls
    {
        VariantControls();

        SoundCard card;
        SoundNameLabel identityLabel;
        NoteChip midiChip;
        IconButton selectButton { IconButton::Shape::star };
        IconButton auditionButton { IconButton::Shape::play };
        IconButton recordButton { IconButton::Shape::record };
        IconButton removeButton { IconButton::Shape::trash };
        DraftNameEditor nameEditor;

        JUCE_DECLARE_NON_COPYABLE (VariantControls)
    };

    // One kit-edit undo step: the whole form as it was.
    struct DraftState
    {
        DeviceProfiles::DeviceProfile profile;
        juce::String kitName;
        juce::String formState;
        std::array<juce::String, numRows> nameTexts;
        std::array<juce::String, numRows> noteTexts;
        std::array<int, numRows> channelIds {};
        std::array<bool, numRows> previewActive {};
        std::array<int, numRows> previewNote {};
        std::array<int, numRows> previewChannel {};
    };

    // The overlay's own tooltip window; it shows the tips of Undo, Redo and
    // Save only (the editor's tooltip window shows all others).
    class KitTooltipWindow : public juce::TooltipWindow
    {
    public:
        explicit KitTooltipWindow (DeviceProfileOverlay& owner);
        ~KitTooltipWindow() override;

        juce::String getTipFor (juce::Component&) override;

    private:
        DeviceProfileOverlay& overlay;
    };

    explicit DeviceProfileOverlay (Callbacks hooks);
    ~DeviceProfileOverlay() override;

    //==========================================================================
    // Frame (DeviceProfileOverlay.cpp)

    void setView (View newView);
    View getView() const noexcept { return view; }

    // Shows a status text (error or information colour); hidden when empty.
    void showStatus (const juce::String& text, bool isError);

    // The shared styling of the overlay's buttons and labels.
    void setupButton (juce::Button& button, const juce::String& text, const juce::String& componentId);
    void setupLabel (juce::Label& label, const juce::String& text);

    // The kit editor's row colours; the two drum rows share one.
    static juce::Colour instrumentColour (int row);

    // "Drum 1" / "Drum 2" for the drum rows, else the row's name field
    // (trimmed) or its instrument's display name.
    juce::String instrumentRowName (int row) const;

    static const juce::Colour infoColour;
    static const juce::Colour errorColour;

    //==========================================================================
    // Geometry, pure (DeviceProfileOverlayLayout.cpp)

    struct FrameLayout
    {
        View view = View::kitEditor;
        juce::Rectangle<int> panel;
        juce::Rectangle<int> closeButton, saveButton, undoButton, redoButton, titleLabel;
        juce::Rectangle<int> deleteButton, loadKitButton, editKitButton, newKitButton;
        juce::Rectangle<int> nameFrame, kitNameEditor, statusLabel, browser;
        juce::Rectangle<int> octaveUpButton, octaveDownButton, auditionKeyboard;
        juce::Rectangle<int> instrumentsPanel, soundsPanel;
        juce::Rectangle<int> promptArea; // the record instructions and the add prompt
        juce::Rectangle<int> recordProgressLabel, channelBox, channelLabel, variantsLabel, soundList, instrumentsLabel;
        std::array<juce::Rectangle<int>, numRows> rowCards, rowSelectButtons, rowAuditionButtons;
    };

    // The frame for the overlay's local bounds, a view, and whether the
    // status line and the add prompt are visible.
    static FrameLayout getFrameLayout (juce::Rectangle<int> bounds, View view, bool statusVisible, bool promptVisible);

    // The note chips inside a row's select button of the given width.
    struct RowChipLayout
    {
        juce::Rectangle<int> noteCountLabel;
        std::vector<int> shownNotes;
        std::vector<juce::Rectangle<int>> chipBounds; // one per shown note
        std::vector<int> hiddenNotes;
        juce::Rectangle<int> overflowChip;            // only when notes are hidden
    };
    static RowChipLayout getRowChipLayout (int buttonWidth, const std::vector<int>& chipNotes, int currentNote);

    static constexpr float auditionKeyWidth = 732.0f / 21.0f; // three octaves of white keys

    //==========================================================================
    // The editor timer's duties (DeviceProfileOverlayTick.cpp)

    // Hidden: ends held keys, previews and a recording. Shown: follows the
    // active kit, lights host notes and polls a running note learn.
    void runEditorTick();

    //==========================================================================
    // Library (DeviceProfileOverlayLibrary.cpp)

    void openLibrary();
    void rebuildProfileList();
    void selectLibraryProfile (juce::String kitId);
    void showKitContextMenu (juce::String kitId, juce::Rectangle<int> screenArea);
    void chooseKit (const juce::String& kitId, bool edit);
    void createKit();
    void saveStartupFavorite (const juce::String& kitId);

    // The kit menu (Load, Edit, Delete) and what its result does; a result
    // that arrives after the overlay closed or left the library does nothing.
    juce::PopupMenu buildKitMenu();
    std::function<void (int)> makeKitMenuHandler (const juce::String& kitId);

    // Writes the start-up kit id (empty: none) as the whole file, 0600, in
    // the private (0700) kit folder; false when anything refuses.
    static bool writeStartupFavoriteFile (const juce::String& kitId);

    // The library selection is a listed kit that the list shows selected.
    bool isLibrarySelectionCurrent() const;

    //==========================================================================
    // Drafts and kit-edit undo (DeviceProfileOverlayDrafts.cpp)

    static constexpr size_t maxDrafts = 128;

    juce::String formState() const;
    DraftState captureDraft() const;
    bool isDirty() const;
    void loadProfile (const DeviceProfiles::DeviceProfile& kit);
    bool storeRowFields (int row, bool showErrors);
    void refreshRowFields (int row);
    void syncDrumCandidates (int row, int previousNote, bool nameChanged, int index);
    void rememberDraft();
    void moveHistory (int direction);

    //==========================================================================
    // Guide (DeviceProfileOverlayGuide.cpp)

    // Derives what the form shows from the state, records a kit-edit draft
    // first, and lays the overlay out again. A nested call does nothing.
    void updateGuide();

    //==========================================================================
    // Save, delete, discard and Close (DeviceProfileOverlaySave.cpp)

    void save (bool createNew);
    void persistProfile (DeviceProfiles::DeviceProfile kit, bool createNew, const juce::String& expectedRevision);
    void deleteSelectedProfile();
    void confirmDiscard (std::function<void()> action);
    void closeClicked();

    //==========================================================================
    // Sounds of a row (DeviceProfileOverlayVariants.cpp)

    void selectRow (int row);
    void rowFieldsChanged (int row); // the channel box
    void noteFieldChanged (int row);
    void rebuildVariantControls();
    void updateVariantControls();
    void makeVariantDefault (int index);
    void auditionVariant (int index);
    void recordVariant (int index);
    void removeVariant (int index);
    void openVariantEditor (int index);
    void renameVariant (int index);
    void closeVariantEditor (int index);
    void variantEditorLostFocus (int index);
    void finishVariantEditor (int index, bool focusLabel);
    void revealVariant (int index);
    void revealSelectedVariant();
    void updateRowPreview (int row);
    void previewSelectedVariant (bool auditionWhenStopped);

    // The selected row's mapping in the draft kit (made when missing).
    DeviceProfiles::DeviceProfile::InstrumentMapping& selectedMapping();

    // The number of sounds of the selected row in the draft kit.
    int selectedRowSoundCount() const;

    //==========================================================================
    // Audition keyboard (DeviceProfileOverlayKeyboard.cpp)

    void setAuditionRange (int lowestNote);
    void auditionRow (int row);
    void auditionKeyPressed (int note);
    void releaseHeldAuditionKey();

    //==========================================================================
    // Note learn (DeviceProfileOverlayRecording.cpp)

    void addSoundClicked();
    void completeLearnedNote (int note);
    void cancelRecording (bool showMessage);
    bool isRecording() const noexcept { return recordingRow >= 0; }

    //==========================================================================
    // Host notes and hover (DeviceProfileOverlayHostNotes.cpp)

    void resetHostNoteFeedback();
    void pollHostNoteFeedback();
    void refreshHoverFeedback();
    void updateHoveredChip (const juce::MouseEvent& e);
    void updateHostNoteDescription (const std::array<bool, 128>& lit);
    void setHover (int note, int chipRow, int sound);

    // The frame's part of the hover state (DeviceProfileOverlay.cpp): the
    // key under the pointer, and clearing every hover value.
    void keyboardNoteHovered (int note);
    void clearHover();

    //==========================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    // A plain Escape is always taken: it closes the library, and in the kit
    // editor ends a recording or an open sound name. In the kit editor
    // Ctrl+Z and Ctrl+Shift+Z undo and redo kit edits. Nothing else is taken.
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    //==========================================================================
    std::function<void()> onProfilesChanged;
    Callbacks callbacks;

    std::vector<DeviceProfiles::DeviceProfile> profiles;
    DeviceProfiles::DeviceProfile loadedProfile;
    DeviceProfiles::DeviceProfile draftProfile;
    std::optional<DeviceProfiles::DeviceProfile> librarySelection;
    juce::String loadedRevision;
    juce::String activeProfileId;
    juce::String savedFormState;

    View view = View::kitEditor;
    DeviceProfileBrowser browser;
    juce::Label titleLabel;
    juce::Label channelLabel;
    juce::Label recordInstructionsLabel;
    juce::Label statusLabel;
    juce::Label recordProgressLabel;
    juce::Label addPromptLabel;
    juce::Label instrumentsLabel;
    DraftNameEditor kitNameEditor;
    juce::Label variantsLabel;
    AddSoundRow addSoundRow;
    juce::Component soundListContent;
    juce::Viewport soundList;
    IconButton undoButton { IconButton::Shape::undo };
    IconButton redoButton { IconButton::Shape::redo };
    std::vector<std::unique_ptr<VariantControls>> variantControls;
    int editingVariant = -1;
    int recordingSound = -1;
    std::array<bool, numRows> previewActive {};
    std::array<int, numRows> previewNote {};
    std::array<int, numRows> previewChannel {};
    juce::MidiKeyboardState keyboardState;
    AuditionKeyboard auditionKeyboard { keyboardState };
    std::array<Row, numRows> rows;
    juce::TextButton newKitButton, deleteButton, closeButton, loadKitButton, editKitButton, saveButton,
        octaveDownButton, octaveUpButton;
    juce::Rectangle<int> nameFrameBounds, soundsPanelBounds, instrumentsPanelBounds;
    std::array<juce::Rectangle<int>, numRows> rowCardBounds;
    int selectedRow = 0;
    int recordingRow = -1;
    int hoverNote = -1;
    int hoverChipRow = -1;
    int hoverSound = -1;
    int auditionLowestNote = 36;
    std::uint64_t learnToken = 0;
    bool isNewKit = false;
    std::vector<DraftState> drafts;
    std::uint64_t draftIndex = 0;
    bool suppressDrafts = false;
    bool typingEdit = false;
    bool lastDraftFromTyping = false;
    bool updatingGuide = false;
    juce::String keyboardDescription;
    std::array<int, 128> hostNoteCounts {};
    std::array<double, 128> hostNoteLitUntil {};
    std::uint32_t hostNoteSequence = 0;
    // The monotonic clock of the host note lights in ms (tests set their own).
    std::function<double()> hostNoteClock;
    KitTooltipWindow tooltipWindow { *this };
    juce::LookAndFeel_V4 tooltipLookAndFeel;

private:
    // The steps of updateGuide (DeviceProfileOverlayGuide.cpp), all reading
    // one picture of the form's state.
    struct GuideState
    {
        bool editorView = false;
        bool recording = false;
        bool dirty = false;
        int selected = 0; // the selected row, within the rows
        bool selectedShared = false;
    };
    void updateToolbarGuide (const GuideState& state);
    void updateCaptions (const GuideState& state);
    void updateRowControls (int row, const GuideState& state);
    void collectRowNotes (int row);
    void updateRowNoteChips (int row);
    void describeRow (int row, const GuideState& state);
    void mapRowOnKeyboard (int row, const GuideState& state);
    void describeKeyboard();

    void buildRow (int row);
    void layoutRowChips (Row& row);
    void layoutSoundList();
    void applyFrameLayout (const FrameLayout& layout);
    void clearRowPreviews();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceProfileOverlay)
};
