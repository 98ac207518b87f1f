// The unsaved-project prompt: its children, reactions, keys, layout and
// painting. The decision to open it and the actions it runs are the editor's
// (EditorUnsavedPrompt.cpp).

#include "editor/ProjectDirtyOverlay.h"

#include "editor/detail/PromptLook.h"
#include "ui/KadroUi.h"

namespace
{
// Height of the title band. getLayout uses it for the header and title rectangles and paint passes
// it to the panel painter, so the two agree.
constexpr int headerHeight = 55;

// True only when none of Shift, Ctrl, Alt or Command is held, so for example Shift+Return or
// Cmd+Escape leave keyPressed unhandled.
bool isPlain (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown() && ! mods.isCommandDown();
}

// The second setMultiLine argument turns on word wrap together with multi-line. So the description
// wraps and takes Return as a newline, while the single-line name field centres its text and
// leaves Return to onReturnKey. The left indent is always 10 and only the top indent varies.
void setUpField (juce::TextEditor& field, bool multiLine, int topIndent)
{
    field.setMultiLine (multiLine, multiLine);
    field.setReturnKeyStartsNewLine (multiLine);
    field.setJustification (multiLine ? juce::Justification::topLeft : juce::Justification::centredLeft);
    field.setIndents (10, topIndent);
    field.setFont (juce::Font (15.0f, juce::Font::plain));
    field.setColour (juce::TextEditor::backgroundColourId, KadroUi::bgMain);
    field.setColour (juce::TextEditor::textColourId, KadroUi::textPrimary);
    field.setColour (juce::TextEditor::outlineColourId, KadroUi::borderSoft);
    field.setColour (juce::TextEditor::focusedOutlineColourId, KadroUi::accentMain);
}

// Labels ignore the mouse, so clicks on them land on the overlay, which takes every click.
void setUpLabel (juce::Label& label, const juce::String& text, juce::Colour colour, float height)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, colour);
    label.setFont (juce::Font (height, juce::Font::bold));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setInterceptsMouseClicks (false, false);
}
} // namespace

using Overlay = KadroAudioProcessorEditor::ProjectDirtyOverlay;

Overlay::ProjectDirtyOverlay()
{
    // Intercepting clicks for itself and its children keeps the editor beneath from receiving any
    // while the prompt shows.
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);

    // The message and error start empty. Errors come from the name check or from the text an
    // action returns.
    setUpLabel (messageLabel, {}, KadroUi::textPrimary, 14.0f);
    setUpLabel (nameLabel, "Name", KadroUi::textSecondary, 12.0f);
    setUpLabel (descriptionLabel, "Description", KadroUi::textSecondary, 12.0f);
    setUpLabel (errorLabel, {}, KadroUi::accentDanger, 12.0f);

    setUpField (nameEditor, false, 5);
    setUpField (descriptionEditor, true, 6);

    setupButton (saveAndLoadButton, "Save & Load", KadroUi::buttonPrimaryBg, KadroUi::buttonPrimaryText);
    saveAndLoadButton.setColour (juce::TextButton::buttonOnColourId, KadroUi::buttonPrimaryHover);
    setupButton (saveAsButton, "Save As...", KadroUi::bgPanel, KadroUi::textPrimary);
    setupButton (saveCopyAndLoadButton, "Save Copy & Load", KadroUi::buttonPrimaryBg, KadroUi::buttonPrimaryText);
    saveCopyAndLoadButton.setColour (juce::TextButton::buttonOnColourId, KadroUi::buttonPrimaryHover);
    setupButton (discardAndLoadButton, "Discard & Load", KadroUi::accentDanger, KadroUi::buttonDangerText);
    setupButton (cancelButton, "Cancel", KadroUi::bgPanel, KadroUi::textPrimary);

    // addChildComponent adds each child hidden; resized decides which children show in each mode.
    for (auto* child : std::initializer_list<juce::Component*> { &messageLabel, &nameLabel, &nameEditor, &descriptionLabel,
                                                                 &descriptionEditor, &errorLabel, &saveAndLoadButton,
                                                                 &saveAsButton, &saveCopyAndLoadButton,
                                                                 &discardAndLoadButton, &cancelButton })
        addChildComponent (child);

    // Return submits only from the name field. The description is multi-line, so Return there
    // inserts a newline. Escape in either field closes the prompt like Cancel.
    nameEditor.onReturnKey = [this] { submitSaveAsForm(); };
    nameEditor.onEscapeKey = [this] { dismiss(); };
    nameEditor.onTextChange = [this]
    {
        // In the form, any edit clears a shown error so a stale failure does not stay next to
        // changed input.
        if (mode == 1)
            errorLabel.setText ({}, juce::dontSendNotification);
    };
    descriptionEditor.onEscapeKey = [this] { dismiss(); };
    descriptionEditor.onTextChange = [this]
    {
        if (mode == 1)
            errorLabel.setText ({}, juce::dontSendNotification);
    };

    saveAndLoadButton.onClick = [this] { saveAndLoad(); };
    saveAsButton.onClick = [this] { enterSaveAsForm(); };
    // Shares submitSaveAsForm with Return in the name field and in keyPressed, so all three
    // validate the same way.
    saveCopyAndLoadButton.onClick = [this] { submitSaveAsForm(); };
    discardAndLoadButton.onClick = [this] { discardAndLoad(); };
    cancelButton.onClick = [this] { dismiss(); };

    setVisible (false);
}

Overlay::~ProjectDirtyOverlay() = default;

void Overlay::setupButton (juce::TextButton& button, const juce::String& text, juce::Colour background,
                           juce::Colour textColour)
{
    EditorDetail::setUpPromptButton (button, text, background, textColour);
}

//==============================================================================
void Overlay::releaseActions()
{
    // Clearing the std::function actions drops whatever they captured. Each closing path below
    // calls this after hiding, so an action from one opening cannot run in a later one.
    onSaveCurrent = nullptr;
    onSaveAs = nullptr;
    onContinue = nullptr;
}

void Overlay::dismiss()
{
    setVisible (false);
    releaseActions();
}

void Overlay::saveAndLoad()
{
    // With no action set the click does nothing and the prompt stays open.
    if (! onSaveCurrent)
        return;

    // The action may run the load, which may change what this prompt holds;
    // it is called from a copy.
    const auto save = onSaveCurrent;
    const auto result = save();
    // A non-empty result is the failure sentence. It is shown and the prompt stays open with its
    // actions kept, so the user can retry or pick another choice.
    if (result.isNotEmpty())
    {
        errorLabel.setText (result, juce::dontSendNotification);
        return;
    }

    setVisible (false);
    releaseActions();
}

void Overlay::enterSaveAsForm()
{
    // Changing mode changes what resized shows and what getLayout returns. resized is called
    // directly because the component's size did not change.
    mode = 1;
    title = "Save Project As";
    messageLabel.setText ({}, juce::dontSendNotification);
    // Each entry refills both fields from the suggestions, discarding earlier typing. Passing
    // false sends no change notification.
    nameEditor.setText (suggestedName, false);
    descriptionEditor.setText (suggestedDescription, false);
    errorLabel.setText ({}, juce::dontSendNotification);
    resized();
    // Focus is grabbed after resized has made the editor visible. Selecting all lets the first
    // keystroke replace the suggested name.
    nameEditor.grabKeyboardFocus();
    nameEditor.selectAll();
    // paint draws the title, so the new title needs a repaint.
    repaint();
}

void Overlay::submitSaveAsForm()
{
    // Trimming makes a name of only spaces count as empty, e.g. "   " becomes "" and shows
    // "Project name required.". This check runs before the action check, so it shows even without
    // an action.
    const auto name = nameEditor.getText().trim();
    if (name.isEmpty())
    {
        errorLabel.setText ("Project name required.", juce::dontSendNotification);
        return;
    }

    if (! onSaveAs)
        return;

    const auto saveAs = onSaveAs;
    // Trimmed name and description go to the action; a failure keeps the form and its text as
    // typed.
    const auto result = saveAs (name, descriptionEditor.getText().trim());
    if (result.isNotEmpty())
    {
        errorLabel.setText (result, juce::dontSendNotification);
        return;
    }

    setVisible (false);
    releaseActions();
}

void Overlay::discardAndLoad()
{
    // The load is moved out before releaseActions clears the members. The prompt is hidden and
    // cleared before load runs, so anything load sets on the prompt, such as new actions, is not
    // wiped afterwards.
    auto load = std::move (onContinue);
    setVisible (false);
    releaseActions();

    if (load)
        load();
}

bool Overlay::keyPressed (const juce::KeyPress& key)
{
    // Escape closes in both modes, while Return is taken only in the form. A plain Return in the
    // choice mode returns false and passes on.
    if (key.isKeyCode (juce::KeyPress::escapeKey) && isPlain (key))
    {
        dismiss();
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::returnKey) && isPlain (key) && mode == 1)
    {
        submitSaveAsForm();
        return true;
    }

    return false;
}

//==============================================================================
Overlay::Layout Overlay::getLayout (int width, int height, int mode, bool hasCurrentProject)
{
    // Every rectangle starts empty, and those not set for the mode stay empty: the message in the
    // form, the form fields in the choice, and saveAndLoad without a project.
    Layout l;
    const bool form = mode == 1;
    // Example for a 960 by 600 prompt: the choice panel is 690 by 220 (880 clamped) and the form
    // panel is 560 by 380. Below a width of 440 the panel keeps its 360 and px goes negative.
    const int pw = form ? juce::jlimit (360, 560, width - 80) : juce::jlimit (360, 690, width - 80);
    const int ph = form ? juce::jlimit (220, 380, height - 80) : 220;
    const int px = (width - pw) / 2;
    const int py = (height - ph) / 2;
    // Content sits 25 in from each side and starts 73 below the panel top, which is 18 below the
    // 55-high header.
    const int cx = px + 25;
    const int cw = pw - 50;
    const int ct = py + 73;

    l.panel = { px, py, pw, ph };
    l.header = { px, py, pw, headerHeight };
    l.title = { px + 25, py, pw - 50, headerHeight };

    if (! form)
    {
        // With the fixed ph of 220, buttons span py+135 to py+167, the error spans py+180 to
        // py+202 and the message is 43 high from py+73.
        const int by = ct + ph - 158;
        l.error = { cx, ct + ph - 113, cw, 22 };
        l.cancel = { cx + cw - 82, by, 82, 32 };
        // The buttons run right to left with 10-pixel gaps. Cancel ends at cx+cw, and Discard ends
        // 10 before Cancel's x (px+pw-107).
        l.discardAndLoad = { cx + pw - 278, by, 136, 32 };
        const int w1 = juce::jmin (pw - 288, 104);
        l.saveAs = { cx + pw - 288 - w1, by, w1, 32 };
        // At pw 690: w1 is 104, avail is 298, rest is 288 and w2 is 118, so Save & Load ends at
        // cx+288, 10 before Save As. At pw 360: w1 is 72 and avail is 0, so w2 is 0 and the button
        // has no width.
        if (hasCurrentProject)
        {
            const int avail = pw - 288 - w1;
            const int rest = avail - juce::jmin (10, avail);
            const int w2 = juce::jmax (0, juce::jmin (rest, 118));
            l.saveAndLoad = { cx + rest - w2, by, w2, 32 };
        }
        l.message = { cx, ct, cw, juce::jmin (ph - 177, 54) };
        return l;
    }

    const int by = ct + ph - 124;
    l.cancel = { cx + cw - 82, by, 82, 32 };
    // Ends at px+pw-117, leaving the same 10-pixel gap before Cancel as in the choice.
    l.saveCopyAndLoad = { cx + pw - 300, by, 158, 32 };
    l.nameLabel = { cx, ct, cw, 18 };
    l.nameEditor = { cx, py + 95, cw, 34 };

    // At ph 380 the column is 169 high and holds 18+4+116+8+22. At ph 220 it is only 9, and
    // removeFromTop gives the description label those 9 and leaves zero heights for the rest.
    juce::Rectangle<int> column (cx, py + 141, cw, ph - 211);
    l.descriptionLabel = column.removeFromTop (18);
    column.removeFromTop (4);
    l.descriptionEditor = column.removeFromTop (116);
    column.removeFromTop (8);
    l.error = column.removeFromTop (22);
    return l;
}

void Overlay::resized()
{
    // Visibility and bounds come from mode and hasCurrentProject on each call, so after either
    // changes resized must run again.
    const bool form = mode == 1;
    const auto l = getLayout (getWidth(), getHeight(), mode, hasCurrentProject);

    messageLabel.setVisible (! form);
    for (auto* child : std::initializer_list<juce::Component*> { &nameLabel, &nameEditor, &descriptionLabel, &descriptionEditor })
        child->setVisible (form);
    saveAndLoadButton.setVisible (! form && hasCurrentProject);
    saveAsButton.setVisible (! form);
    discardAndLoadButton.setVisible (! form);
    saveCopyAndLoadButton.setVisible (form);
    // Cancel and the error line show in both modes.
    cancelButton.setVisible (true);
    errorLabel.setVisible (true);

    messageLabel.setBounds (l.message);
    nameLabel.setBounds (l.nameLabel);
    nameEditor.setBounds (l.nameEditor);
    descriptionLabel.setBounds (l.descriptionLabel);
    descriptionEditor.setBounds (l.descriptionEditor);
    errorLabel.setBounds (l.error);
    saveAndLoadButton.setBounds (l.saveAndLoad);
    saveAsButton.setBounds (l.saveAs);
    saveCopyAndLoadButton.setBounds (l.saveCopyAndLoad);
    discardAndLoadButton.setBounds (l.discardAndLoad);
    cancelButton.setBounds (l.cancel);
}

void Overlay::paint (juce::Graphics& g)
{
    // paint recomputes the same layout as resized, so the panel and title match the placed
    // children.
    const auto l = getLayout (getWidth(), getHeight(), mode, hasCurrentProject);
    EditorDetail::paintPromptPanel (g, getLocalBounds(), l.panel, headerHeight);
    EditorDetail::paintPromptTitle (g, title, l.title, 23.0f);
}
