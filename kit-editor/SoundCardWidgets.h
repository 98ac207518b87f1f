#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The small widgets of the kit editor: a sound card's background, its
// clickable name, the note chip, the square icon buttons, the add-sound row
// under the cards, a row's select button and the name field that hands the
// undo keys to the kit editor. The kit editor knows them as nested names
// (DeviceProfileOverlay::SoundCard and so on). What they show (texts,
// tooltips, colours, states) is set by their owners; each flag's owner
// repaints the widget after changing it. Message thread only.
namespace KitEditorWidgets
{
// Fill of the kit editor's cards and panels, and the plain outline grey.
inline const juce::Colour cardFill { 0xff181926 };
inline const juce::Colour cardOutline { 0xff494d64 };
// Outline of the control that holds the keyboard focus.
inline const juce::Colour focusRing { 0xc78bd5ca };

// r of every widget: the local bounds moved in by half a pixel.
juce::Rectangle<float> insetBounds (const juce::Component& component);

// The background of one sound card, in the row colour (the colour
// juce::Label::textColourId set on it) while its note is the hovered note.
class SoundCard : public juce::Component
{
public:
    SoundCard() = default;
    ~SoundCard() override;

    void paint (juce::Graphics&) override;

    bool highlighted = false;
};

// A sound's name: a label that acts as a button (click, Return, F2 or the
// accessibility press) and is underlined while hovered or focused.
class SoundNameLabel : public juce::Label
{
public:
    SoundNameLabel() = default;
    ~SoundNameLabel() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    std::function<void()> onClick;
    bool hovered = false;

private:
    void press();
};

// A rounded chip with a MIDI note number, tinted in its text colour:
// outlined when its sound is the row's default (selected), filled in full
// colour with dark text while its note is the hovered note (highlighted).
class NoteChip : public juce::Label
{
public:
    NoteChip() = default;
    ~NoteChip() override;

    void paint (juce::Graphics&) override;

    bool selected = false;
    bool highlighted = false;
};

// A square button that draws one of six icons instead of its text.
class IconButton : public juce::TextButton
{
public:
    enum class Shape
    {
        undo = 0,
        redo = 1,
        star = 2,
        play = 3,
        record = 4,
        trash = 5
    };

    explicit IconButton (Shape iconShape = Shape::undo) : shape (iconShape) {}
    ~IconButton() override;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    Shape shape;
};

// "+ Add sound" under the sound cards, with a hint line below its text; the
// row colour is its juce::TextButton::textColourOffId.
class AddSoundRow : public juce::TextButton
{
public:
    AddSoundRow() = default;
    ~AddSoundRow() override;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // The hint under the text: what clicking does now.
    static juce::String hintFor (const juce::String& buttonText);
};

// A drum row's select button: the row name on its first 18 pixels, the
// row's note chips and note count below (children the owner adds).
class SoundSelectButton : public juce::TextButton
{
public:
    SoundSelectButton() = default;
    ~SoundSelectButton() override;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

// A text field whose Ctrl+Z and Ctrl+Shift+Z go to onKeyPress (the kit
// editor's undo and redo) instead of the field's own undo.
class DraftNameEditor : public juce::TextEditor
{
public:
    DraftNameEditor() = default;
    ~DraftNameEditor() override;

    bool keyPressed (const juce::KeyPress&) override;

    std::function<bool (const juce::KeyPress&)> onKeyPress;
};
} // namespace KitEditorWidgets
