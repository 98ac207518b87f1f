// The kit editor's frame: building every widget, switching between the
// library and the kit editor view, the status line, keys, mouse hover and
// teardown. The operations behind the controls live in the flow files named
// in the header.

#include "kit-editor/DeviceProfileOverlay.h"

#include "ui/KadroUi.h"

namespace
{
// The frame's palette. setupButton and setupLabel apply the face and text colours to every button
// and caption, and later calls override single colours for Save, Delete and Load.
const juce::Colour buttonFace { 0xff24273a };
const juce::Colour buttonFaceOn { 0xff343a50 };
const juce::Colour buttonFaceHover { 0xff30364a };
const juce::Colour primaryText { 0xffcad3f5 };
const juce::Colour quietText { 0xffa5adcb };
const juce::Colour accent { 0xff8bd5ca };
const juce::Colour danger { 0xffed8796 };
const juce::Colour panelOutline { 0xff5b6078 };
const juce::Colour fieldFill { 0xff181926 };
const juce::Colour fieldOutline { 0xff494d64 };
const juce::Colour focusRing { 0xc78bd5ca };
const juce::Colour keyLabelText { 0xff11111b };

// The narrowest horizontal squeeze allowed for labels whose text may not fit. It is passed to
// setMinimumHorizontalScale, so long text is compressed to 70 % width before JUCE truncates it.
constexpr float labelMinimumScale = 0.7f;

// True only when none of Shift, Ctrl or Alt is held. keyPressed uses it so that an Escape with a
// modifier is not taken by the overlay.
bool hasNoEditModifiers (const juce::ModifierKeys& mods)
{
    return ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
}
} // namespace

// The status line colours: showStatus picks errorColour when isError is set and infoColour
// otherwise.
const juce::Colour DeviceProfileOverlay::infoColour { 0xff8bd5ca };
const juce::Colour DeviceProfileOverlay::errorColour { 0xffed8796 };

//==============================================================================
DeviceProfileOverlay::Row::Row() = default;
DeviceProfileOverlay::Row::~Row() = default;

DeviceProfileOverlay::VariantControls::VariantControls() = default;

//==============================================================================
DeviceProfileOverlay::DeviceProfileOverlay (Callbacks hooks)
    : callbacks (std::move (hooks))
{
    // The tooltip window (a child made by its member initialiser) and its look.
    tooltipWindow.setComponentID ("kit-tooltips");
    tooltipLookAndFeel.setColour (juce::TooltipWindow::backgroundColourId, buttonFace);
    tooltipLookAndFeel.setColour (juce::TooltipWindow::textColourId, primaryText);
    tooltipLookAndFeel.setColour (juce::TooltipWindow::outlineColourId, panelOutline);
    tooltipWindow.setLookAndFeel (&tooltipLookAndFeel);

    // When no confirmation hook is supplied, a default one shows a JUCE asynchronous alert and
    // forwards the chosen button index. The null check inside lets callers pass an empty result
    // function.
    if (callbacks.showConfirmation == nullptr)
    {
        callbacks.showConfirmation = [] (const juce::MessageBoxOptions& options, std::function<void (int)> result)
        {
            juce::AlertWindow::showAsync (options, [result = std::move (result)] (int chosen)
            {
                if (result != nullptr)
                    result (chosen);
            });
        };
    }

    // The overlay takes keyboard focus so that keyPressed receives Escape and the undo and redo
    // keys. The audition keyboard refuses focus, which keeps keys routed here.
    setWantsKeyboardFocus (true);

    titleLabel.setText ("MIDI Kits", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (24.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, primaryText);
    addAndMakeVisible (titleLabel);

    // The browser is added hidden; setView at the end of the constructor decides which view's
    // widgets are shown.
    addChildComponent (browser);
    browser.onStartupFavoriteChanged = [this] (const juce::String& id) { saveStartupFavorite (juce::String (id)); };
    browser.onSelectionChanged = [this] (const juce::String& id) { selectLibraryProfile (juce::String (id)); };
    browser.onKitChosen = [this] (const juce::String& id)
    {
        // The kit is selected in the library before it is loaded without editing, so choosing a
        // kit acts like a selection followed by Load. Both calls receive the same copied id.
        const auto kitId = id;
        selectLibraryProfile (kitId);
        chooseKit (kitId, false);
    };
    browser.onKitMenuRequested = [this] (const juce::String& id, juce::Rectangle<int> area)
    {
        showKitContextMenu (juce::String (id), area);
    };
    // Escape inside the browser is routed through the overlay's own keyPressed, so in the library
    // it reaches closeClicked just like an Escape typed on the overlay.
    browser.onEscapePressed = [this] { keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); };

    // Toolbar.
    setupButton (newKitButton, "+ New kit", "kit-new");
    newKitButton.setTooltip ("Create a kit with your own MIDI notes");
    setupButton (loadKitButton, "Load kit", "profile-open-kit");
    loadKitButton.setColour (juce::TextButton::textColourOffId, accent);
    loadKitButton.setColour (juce::TextButton::textColourOnId, accent);
    setupButton (editKitButton, "Edit kit", "profile-map-learn");
    editKitButton.setTooltip ("Edit the selected kit's names, MIDI notes, and channels");
    setupButton (saveButton, "Save", "profile-save-draft");
    // Undo and redo carry no text. Their titles give them accessible names, and their icon shapes
    // come from the member initialisers.
    setupButton (undoButton, {}, "profile-undo");
    undoButton.setTitle ("Undo");
    undoButton.setTooltip ("Undo kit edit (Ctrl+Z / Cmd+Z)");
    setupButton (redoButton, {}, "profile-redo");
    redoButton.setTitle ("Redo");
    redoButton.setTooltip ("Redo kit edit (Ctrl+Shift+Z / Cmd+Shift+Z)");

    newKitButton.onClick = [this] { createKit(); };
    // Load and Edit act only while isLibrarySelectionCurrent holds. They differ only in the edit
    // flag passed to chooseKit.
    loadKitButton.onClick = [this]
    {
        if (isLibrarySelectionCurrent())
            chooseKit (juce::String (librarySelection->id), false);
    };
    editKitButton.onClick = [this]
    {
        if (isLibrarySelectionCurrent())
            chooseKit (juce::String (librarySelection->id), true);
    };
    // Save asks for a new kit when the form holds a fresh kit or a factory kit, so a factory kit
    // is saved as a copy rather than in place, as the Save tooltip says.
    saveButton.onClick = [this] { save (isNewKit || loadedProfile.isFactory); };
    // Undo steps the draft history back by one and redo steps it forward by one.
    undoButton.onClick = [this] { moveHistory (-1); };
    redoButton.onClick = [this] { moveHistory (+1); };

    // Captions.
    setupLabel (recordProgressLabel, {});
    recordProgressLabel.setComponentID ("profile-record-progress");
    setupLabel (channelLabel, "Channel (all sounds)");
    channelLabel.setFont (juce::Font (12.0f));
    setupLabel (addPromptLabel, {});
    addPromptLabel.setFont (juce::Font (12.0f));
    addPromptLabel.setComponentID ("profile-add-prompt");
    addPromptLabel.setMinimumHorizontalScale (labelMinimumScale);
    setupLabel (instrumentsLabel, "INSTRUMENTS");
    setupLabel (variantsLabel, "VARIANTS");
    variantsLabel.setFont (juce::Font (12.0f, juce::Font::bold));

    // The sound list with the add-sound row under its cards.
    setupButton (addSoundRow, "+ Add sound", "profile-variant-add");
    addSoundRow.setTitle ("Add sound");
    addSoundRow.onClick = [this] { addSoundClicked(); };
    // Adding the row to soundListContent moves it out of the overlay, where setupButton had placed
    // it, so it scrolls with the sound cards.
    soundListContent.addAndMakeVisible (addSoundRow);
    // The recursive listener lets the overlay see mouse moves over every card and chip inside the
    // list, which is what updateHoveredChip works from.
    soundListContent.addMouseListener (this, true);
    soundList.setComponentID ("profile-variants");
    // false: the viewport does not own soundListContent, which is a member and is destroyed with
    // the overlay.
    soundList.setViewedComponent (&soundListContent, false);
    soundList.setScrollBarsShown (true, false);
    soundList.setScrollBarThickness (8);
    soundList.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, panelOutline);
    soundList.getVerticalScrollBar().setColour (juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (soundList);

    // The audition keyboard and its octave buttons.
    setupButton (octaveDownButton, "<", "profile-audition-octave-down");
    octaveDownButton.setTooltip ("Show the previous MIDI octave");
    setupButton (octaveUpButton, ">", "profile-audition-octave-up");
    octaveUpButton.setTooltip ("Show the next MIDI octave");
    // The octave buttons move the visible range by twelve semitones; for example, from 36 the down
    // button asks for 24 and the up button for 48. setAuditionRange decides which values are
    // accepted.
    octaveDownButton.onClick = [this] { setAuditionRange (auditionLowestNote - 12); };
    octaveUpButton.onClick = [this] { setAuditionRange (auditionLowestNote + 12); };

    auditionKeyboard.setComponentID ("profile-audition-keyboard");
    auditionKeyboard.setWantsKeyboardFocus (false);
    auditionKeyboard.setScrollButtonsVisible (false);
    auditionKeyboard.setColour (juce::MidiKeyboardComponent::whiteNoteColourId, primaryText);
    auditionKeyboard.setColour (juce::MidiKeyboardComponent::blackNoteColourId, buttonFace);
    auditionKeyboard.setColour (juce::MidiKeyboardComponent::keySeparatorLineColourId, fieldOutline);
    auditionKeyboard.setColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, juce::Colour (0x338bd5ca));
    auditionKeyboard.setColour (juce::MidiKeyboardComponent::keyDownOverlayColourId, juce::Colour (0x668bd5ca));
    auditionKeyboard.setColour (juce::MidiKeyboardComponent::textLabelColourId, keyLabelText);
    // The keyboard only reports presses, hovers and releases. Sound goes through the callbacks,
    // and the release hook is optional.
    auditionKeyboard.onNotePressed = [this] (int note) { auditionKeyPressed (note); };
    auditionKeyboard.onNoteHovered = [this] (int note) { keyboardNoteHovered (note); };
    auditionKeyboard.onNoteReleased = [this]
    {
        if (auto release = callbacks.releaseAuditionKey)
            release();
    };
    addAndMakeVisible (auditionKeyboard);
    // The starting range matches the auditionLowestNote default of 36.
    setAuditionRange (36);

    // The kit name.
    KadroUiColours::applyTextEditorColours (kitNameEditor);
    kitNameEditor.setComponentID ("profile-name");
    kitNameEditor.setTitle ("Kit name");
    kitNameEditor.setTooltip ("Rename this kit, then click Save");
    kitNameEditor.setFont (juce::Font (18.0f, juce::Font::bold));
    kitNameEditor.setColour (juce::CaretComponent::caretColourId, primaryText);
    // Keys typed into the kit name pass through the overlay's keyPressed first, so Escape and undo
    // or redo still work while the field has focus.
    kitNameEditor.onKeyPress = [this] (const juce::KeyPress& key) { return keyPressed (key); };
    kitNameEditor.onTextChange = [this]
    {
        // typingEdit stays true only while this updateGuide runs, which lets the draft recorder
        // tell a typed change from other edits. ScopedValueSetter restores the old value on every
        // exit.
        const juce::ScopedValueSetter<bool> typing (typingEdit, true);
        updateGuide();
    };
    // Losing focus clears lastDraftFromTyping, which marks the end of a typing run for the draft
    // history.
    kitNameEditor.onFocusLost = [this] { lastDraftFromTyping = false; };
    addAndMakeVisible (kitNameEditor);

    for (int r = 0; r < numRows; ++r)
        buildRow (r);

    // Save and Delete get their own face, hover and text colours after setupButton, overriding its
    // defaults.
    saveButton.setColour (juce::TextButton::buttonColourId, buttonFace);
    saveButton.setColour (juce::TextButton::buttonOnColourId, buttonFaceHover);
    saveButton.setColour (juce::TextButton::textColourOffId, accent);
    saveButton.setColour (juce::TextButton::textColourOnId, accent);
    setupButton (deleteButton, "Delete", "profile-delete");
    deleteButton.setColour (juce::TextButton::buttonColourId, buttonFace);
    deleteButton.setColour (juce::TextButton::buttonOnColourId, buttonFaceHover);
    deleteButton.setColour (juce::TextButton::textColourOffId, danger);
    deleteButton.setColour (juce::TextButton::textColourOnId, danger);
    setupButton (closeButton, "Close", "profile-close");
    saveButton.setTooltip ("Save the kit name, instrument names, MIDI notes and channels; included kits create your own copy");
    closeButton.onClick = [this] { closeClicked(); };
    deleteButton.onClick = [this] { deleteSelectedProfile(); };

    setupLabel (recordInstructionsLabel, {});
    recordInstructionsLabel.setFont (juce::Font (13.0f));
    recordInstructionsLabel.setMinimumHorizontalScale (labelMinimumScale);
    recordInstructionsLabel.setComponentID ("profile-record-instructions");
    setupLabel (statusLabel, {});
    statusLabel.setFont (juce::Font (12.0f));
    statusLabel.setMinimumHorizontalScale (labelMinimumScale);
    statusLabel.setComponentID ("profile-status");

    // Applying the view last sets every widget's visibility and runs updateGuide only once all
    // widgets exist.
    setView (View::kitEditor);
}

void DeviceProfileOverlay::buildRow (int r)
{
    // r must lie in 0..numRows-1, because rows is indexed without a check.
    auto& row = rows[(size_t) r];
    // The one-based row number used in the channel box title; for example, r = 0 gives "Row 1 MIDI
    // channel".
    const auto n = juce::String (r + 1);

    row.nameEditor.setComponentID ("sound-name-" + juce::String (r));
    row.noteEditor.setComponentID ("midi-note-" + juce::String (r));
    // Only digits are accepted, at most three of them.
    row.noteEditor.setInputRestrictions (3, "0123456789");
    // The name and note fields are added hidden and are never shown; they hold the row's default
    // sound for the form state.
    addChildComponent (row.nameEditor);
    addChildComponent (row.noteEditor);

    auto& box = row.channelBox;
    box.setColour (juce::ComboBox::backgroundColourId, fieldFill);
    box.setColour (juce::ComboBox::textColourId, primaryText);
    box.setColour (juce::ComboBox::outlineColourId, fieldOutline);
    box.setColour (juce::ComboBox::buttonColourId, buttonFace);
    box.setColour (juce::ComboBox::arrowColourId, accent);
    box.setColour (juce::ComboBox::focusedOutlineColourId, focusRing);
    // Item ids equal channel numbers 1 to 16, so the selected id is the MIDI channel itself, and 0
    // means no selection.
    for (int channel = 1; channel <= 16; ++channel)
        box.addItem (juce::String (channel), channel);
    addAndMakeVisible (box);
    box.setComponentID ("midi-channel-" + juce::String (r));
    box.setTitle ("Row " + n + " MIDI channel");
    box.onChange = [this, r] { rowFieldsChanged (r); };

    setupButton (row.selectButton, {}, "sound-select-" + juce::String (r));
    // This non-recursive listener sends the select button's own mouse events to the overlay;
    // mouseExit checks for them to clear a chip hover.
    row.selectButton.addMouseListener (this, false);
    row.selectButton.onClick = [this, r] { selectRow (r); };

    setupLabel (row.noteCountLabel, {});
    row.noteCountLabel.setFont (juce::Font (11.0f, juce::Font::plain));
    row.noteCountLabel.setComponentID ("sound-note-count-" + juce::String (r));
    // The count and overflow labels ignore clicks, so a press anywhere on the card reaches the
    // select button.
    row.noteCountLabel.setInterceptsMouseClicks (false, false);
    row.noteCountLabel.setMinimumHorizontalScale (labelMinimumScale);
    // Adding the label to the select button moves it out of the overlay, where setupLabel had
    // placed it.
    row.selectButton.addAndMakeVisible (row.noteCountLabel);

    setupLabel (row.overflowChip, {});
    row.overflowChip.setColour (juce::Label::textColourId, instrumentColour (r));
    row.overflowChip.setFont (juce::Font (10.5f, juce::Font::plain));
    row.overflowChip.setComponentID ("sound-note-overflow-" + juce::String (r));
    row.overflowChip.setInterceptsMouseClicks (false, false);
    row.overflowChip.setMinimumHorizontalScale (labelMinimumScale);
    // The overflow chip stays hidden until the chip layout finds notes that do not fit.
    row.selectButton.addChildComponent (row.overflowChip);
    row.overflowChip.setVisible (false);

    setupButton (row.auditionButton, juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb6")), "sound-audition-" + juce::String (r));
    row.auditionButton.onClick = [this, r] { auditionRow (r); };

    // For rows 2 and 3 (the drum rows), a typed name is stored into the draft at once, without
    // error messages. A change in any row refreshes the guide.
    row.nameEditor.onTextChange = [this, r]
    {
        if (r == 2 || r == 3)
            storeRowFields (r, false);
        updateGuide();
    };
    row.noteEditor.onTextChange = [this, r] { noteFieldChanged (r); };
}

DeviceProfileOverlay::~DeviceProfileOverlay()
{
    // Teardown first releases the held key and ends any recording, without a message, then clears
    // the previews and cancels auditions, so nothing keeps sounding after the overlay is gone.
    releaseHeldAuditionKey();
    cancelRecording (false);
    clearRowPreviews();
    if (auto cancel = callbacks.cancelAuditions)
        cancel();

    // The mouse listeners registered in the constructor are removed before the child widgets are
    // destroyed.
    soundListContent.removeMouseListener (this);
    for (auto& row : rows)
        row.selectButton.removeMouseListener (this);

    // tooltipLookAndFeel is declared after tooltipWindow, so it is destroyed first. Detaching it
    // here keeps the window from pointing at a destroyed look and feel.
    tooltipWindow.setLookAndFeel (nullptr);
}

//==============================================================================
void DeviceProfileOverlay::setupButton (juce::Button& button, const juce::String& text, const juce::String& componentId)
{
    // Every button passes through here, so each one starts as a visible child of the overlay with
    // the shared face and a pointing cursor.
    button.setButtonText (text);
    button.setComponentID (componentId);
    button.setColour (juce::TextButton::buttonColourId, buttonFace);
    button.setColour (juce::TextButton::buttonOnColourId, buttonFaceOn);
    button.setColour (juce::TextButton::textColourOffId, primaryText);
    button.setColour (juce::TextButton::textColourOnId, primaryText);
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (button);
}

void DeviceProfileOverlay::setupLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (13.0f, juce::Font::plain));
    // A zero border lets the layout rectangles match the label's text edges exactly.
    label.setBorderSize (juce::BorderSize<int> (0));
    label.setColour (juce::Label::textColourId, quietText);
    addAndMakeVisible (label);
}

juce::Colour DeviceProfileOverlay::instrumentColour (int row)
{
    // One colour per row. Rows 2 and 3 share an entry, matching the two drum rows.
    static const std::array<juce::Colour, numRows> colours {
        juce::Colour (0xfffab387), juce::Colour (0xff89b4fa), juce::Colour (0xffcba6f7),
        juce::Colour (0xffcba6f7), juce::Colour (0xff94e2d5), juce::Colour (0xfff9e2af),
    };
    // Out-of-range rows are clamped; for example, -1 gives row 0's colour and 9 gives the last
    // row's.
    return colours[(size_t) juce::jlimit (0, numRows - 1, row)];
}

juce::String DeviceProfileOverlay::instrumentRowName (int row) const
{
    // The drum rows are named before any range check: row 2 gives "Drum 1" and row 3 gives "Drum
    // 2", whatever their name fields hold.
    if (row == 2 || row == 3)
        return "Drum " + juce::String (row - 1);

    // Any other out-of-range row gives an empty string.
    if (! juce::isPositiveAndBelow (row, numRows))
        return {};

    const auto typed = rows[(size_t) row].nameEditor.getText().trim();
    if (typed.isNotEmpty())
        return typed;

    // An empty name field falls back to the instrument's display name. The row index is cast to
    // Instrument, so rows follow the instrument order.
    return juce::String (Kadro::InstrumentNames.at (static_cast<Kadro::Instrument> (row)));
}

//==============================================================================
void DeviceProfileOverlay::setView (View newView)
{
    // Only a real change of view hides the tooltip and clears the hover; setView with the current
    // view just reapplies visibility.
    if (newView != view)
    {
        tooltipWindow.hideTip();
        clearHover();
    }

    // Leaving the kit editor silences it by releasing the held key and clearing the host note
    // lights, the row previews and pending auditions. Entering the editor only resets the host
    // note lights.
    if (view == View::kitEditor && newView == View::library)
    {
        releaseHeldAuditionKey();
        resetHostNoteFeedback();
        clearRowPreviews();
        if (auto cancel = callbacks.cancelAuditions)
            cancel();
    }
    else if (view == View::library && newView == View::kitEditor)
    {
        resetHostNoteFeedback();
    }

    view = newView;
    const bool library = view == View::library;

    // The button reads Close in the library and Cancel in the kit editor.
    closeButton.setButtonText (library ? "Close" : "Cancel");
    closeButton.setTooltip (library ? "Close MIDI Kits" : "Return to MIDI Kits without saving changes");

    for (auto* c : std::initializer_list<juce::Component*> { &browser, &newKitButton, &deleteButton, &loadKitButton,
                                                             &editKitButton })
        c->setVisible (library);

    // statusLabel is in neither list, because showStatus controls it.
    for (auto* c : std::initializer_list<juce::Component*> { &kitNameEditor, &auditionKeyboard, &octaveDownButton,
                                                             &octaveUpButton, &variantsLabel, &addSoundRow, &undoButton,
                                                             &redoButton, &soundList, &recordProgressLabel, &channelLabel,
                                                             &recordInstructionsLabel, &addPromptLabel, &instrumentsLabel })
        c->setVisible (! library);

    // Only the select button, count label and audition button of each row follow the view here.
    for (auto& row : rows)
    {
        row.selectButton.setVisible (! library);
        row.noteCountLabel.setVisible (! library);
        row.auditionButton.setVisible (! library);
    }

    updateGuide();
}

void DeviceProfileOverlay::showStatus (const juce::String& text, bool isError)
{
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, isError ? errorColour : infoColour);
    // Empty text hides the line, so showStatus with an empty string clears it. updateGuide then
    // lays the overlay out again with the new status visibility.
    statusLabel.setVisible (text.isNotEmpty());
    updateGuide();
}

void DeviceProfileOverlay::clearRowPreviews()
{
    previewActive.fill (false);
    if (auto clear = callbacks.clearRowPreviewNotes)
        clear();
}

void DeviceProfileOverlay::visibilityChanged()
{
    // Only hiding matters here; becoming visible does nothing.
    if (isVisible())
        return;

    // Nothing sounds, previews or waits for a note behind a hidden kit editor.
    clearHover();
    releaseHeldAuditionKey();
    resetHostNoteFeedback();
    // Unlike teardown, hiding ends a recording with its message.
    cancelRecording (true);
    clearRowPreviews();
    if (auto cancel = callbacks.cancelAuditions)
        cancel();
}

//==============================================================================
bool DeviceProfileOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();

    // Escape is always the overlay's, as it is every other overlay's: it
    // closes the library; in the kit editor it ends a recording or an open
    // sound name, and otherwise does nothing (leaving unsaved edits is
    // Cancel's, with its question).
    if (code == juce::KeyPress::escapeKey && hasNoEditModifiers (mods))
    {
        if (view == View::library)
            closeClicked();
        else if (isRecording())
            cancelRecording (true);
        else if (editingVariant >= 0)
            finishVariantEditor (editingVariant, true);
        // Escape is reported as handled even when there was nothing to end, so it never passes out
        // of the overlay.
        return true;
    }

    // In the library every key other than Escape goes on to the parent.
    if (view == View::library)
        return false;

    // isCommandDown means Cmd on macOS and Ctrl elsewhere, and Alt rules the shortcut out. Shift
    // chooses redo: Cmd+Shift+Z gives +1 and Cmd+Z gives -1.
    if ((code == 'z' || code == 'Z') && mods.isCommandDown() && ! mods.isAltDown())
    {
        moveHistory (mods.isShiftDown() ? +1 : -1);
        return true;
    }

    return false;
}

//==============================================================================
void DeviceProfileOverlay::mouseMove (const juce::MouseEvent& e)
{
    // Moving over the overlay, its row select buttons or the sound list all lead to
    // updateHoveredChip.
    updateHoveredChip (e);
}

void DeviceProfileOverlay::mouseEnter (const juce::MouseEvent& e)
{
    updateHoveredChip (e);
}

void DeviceProfileOverlay::mouseExit (const juce::MouseEvent& e)
{
    // Leaving the select button of the row whose chip is hovered clears all three hover values at
    // once. The range check skips this when hoverChipRow is -1.
    if (juce::isPositiveAndBelow (hoverChipRow, numRows) && e.eventComponent == &rows[(size_t) hoverChipRow].selectButton)
    {
        hoverNote = hoverChipRow = hoverSound = -1;
        refreshHoverFeedback();
    }

    // Leaving any part of the sound list re-evaluates the hover, because the pointer may now be
    // over another card or chip.
    if (e.eventComponent == &soundListContent || soundListContent.isParentOf (e.eventComponent))
        updateHoveredChip (e);
}

void DeviceProfileOverlay::keyboardNoteHovered (int note)
{
    // Leaving the keys keeps a chip or card hover that took over.
    if (note < 0 && (hoverChipRow >= 0 || hoverSound >= 0))
        return;

    // Values outside 0..127 become -1; for example, 128 becomes -1.
    const int hovered = juce::isPositiveAndBelow (note, 128) ? note : -1;
    // The refresh is skipped when nothing changed: the same key, with no chip or card hover.
    if (hovered == hoverNote && hoverChipRow == -1 && hoverSound == -1)
        return;

    hoverNote = hovered;
    hoverChipRow = -1;
    hoverSound = -1;
    refreshHoverFeedback();
}

void DeviceProfileOverlay::clearHover()
{
    // Returning early avoids a redundant hover refresh when nothing is hovered.
    if (hoverNote == -1 && hoverChipRow == -1 && hoverSound == -1)
        return;

    hoverNote = hoverChipRow = hoverSound = -1;
    refreshHoverFeedback();
}
