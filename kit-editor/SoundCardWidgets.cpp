/*
 * Custom painting and input handling for the kit editor's small widgets. Each widget draws itself
 * from its own public flags (highlighted, selected, hovered) and from colour ids its owner sets,
 * so a flag change shows only after the owner repaints. The widgets share insetBounds for crisp
 * one-pixel outlines, the file-local colours, and drawIcon, which renders the icon shapes in a 16
 * x 16 box. The name label and the draft editor hand clicks and undo keys to std::function
 * callbacks, calling a copy so that the callback may rebuild or reassign its owner.
 */
#include "kit-editor/SoundCardWidgets.h"

namespace KitEditorWidgets
{
namespace
{
// Colours used only by this file's painting: the light colour mixed into pressed or hovered icon
// button backgrounds, the dark text of a highlighted chip, the record icon's colour, the hint
// line's grey and the select button's hover tint.
const juce::Colour buttonTextLight { 0xffcad3f5 };
const juce::Colour chipDarkText { 0xff11111b };
const juce::Colour recordRed { 0xfff38ba8 };
const juce::Colour hintGrey { 0xffa5adcb };
const juce::Colour accent { 0xff8bd5ca };

// True only when Shift, Ctrl and Alt are all up, so Return or F2 with one of them pressed is
// passed on to other handlers.
bool hasNoEditModifiers (const juce::ModifierKeys& mods)
{
    return ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
}

// A five-pointed star with its first point straight up.
juce::Path starPath (juce::Point<float> centre, float innerRadius, float outerRadius)
{
    juce::Path star;
    star.addStar (centre, 5, innerRadius, outerRadius, 0.0f);
    return star;
}

// The undo arrow in a 16 x 16 box; mirrored it is the redo arrow.
juce::Path undoArrow (bool mirrored)
{
    // Mirrors about the box's vertical centre line: with mirrored set, x 2 becomes 14 and x 9
    // becomes 7.
    const auto x = [mirrored] (float v) { return mirrored ? 16.0f - v : v; };

    juce::Path path;
    // Two open sub-paths, the chevron tip at (2, 6) and then the shaft, which runs to x 9 and
    // curves back down to (9, 14); they are only ever stroked.
    path.startNewSubPath (x (6.0f), 2.0f);
    path.lineTo (x (2.0f), 6.0f);
    path.lineTo (x (6.0f), 10.0f);
    path.startNewSubPath (x (2.0f), 6.0f);
    path.lineTo (x (9.0f), 6.0f);
    path.cubicTo (x (15.0f), 6.0f, x (15.0f), 14.0f, x (9.0f), 14.0f);
    return path;
}

void drawIcon (juce::Graphics& g, IconButton::Shape shape, bool toggled, juce::Point<float> origin)
{
    // Every shape is built in 0-16 box coordinates and moved by origin; the record shapes add
    // origin to their rectangles directly, because fillRect and fillEllipse take no transform.
    const auto place = juce::AffineTransform::translation (origin);
    // Mitred joins with butt caps for the star outline and the bin; the arrows use their own
    // thicker rounded stroke.
    const juce::PathStrokeType thinMitred (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    switch (shape)
    {
        case IconButton::Shape::undo:
        case IconButton::Shape::redo:
            g.strokePath (undoArrow (shape == IconButton::Shape::redo),
                          juce::PathStrokeType (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded), place);
            break;

        case IconButton::Shape::star:
        {
            // Points lie 7 px from the box centre, so the star spans 1 to 15 on both axes.
            const auto star = starPath ({ 8.0f, 8.0f }, 3.4f, 7.0f);
            if (toggled)
                g.fillPath (star, place);
            else
                g.strokePath (star, thinMitred, place);
            break;
        }

        case IconButton::Shape::play:
        {
            juce::Path triangle;
            triangle.addTriangle (3.0f, 1.0f, 3.0f, 15.0f, 15.0f, 8.0f);
            g.fillPath (triangle, place);
            break;
        }

        case IconButton::Shape::record:
            // Toggled, the record icon is a 10 px square; otherwise it is a 12 px circle, both
            // centred in the box.
            if (toggled)
                g.fillRect (juce::Rectangle<float> (3.0f, 3.0f, 10.0f, 10.0f) + origin);
            else
                g.fillEllipse (juce::Rectangle<float> (2.0f, 2.0f, 12.0f, 12.0f) + origin);
            break;

        case IconButton::Shape::trash:
        {
            // The lid line, the short handle above it, and an open-topped body that narrows
            // towards the bottom.
            juce::Path bin;
            bin.startNewSubPath (3.0f, 5.0f);
            bin.lineTo (13.0f, 5.0f);
            bin.startNewSubPath (6.0f, 3.0f);
            bin.lineTo (10.0f, 3.0f);
            bin.startNewSubPath (4.0f, 7.0f);
            bin.lineTo (5.0f, 14.0f);
            bin.lineTo (11.0f, 14.0f);
            bin.lineTo (12.0f, 7.0f);
            g.strokePath (bin, thinMitred, place);
            break;
        }
    }
}
} // namespace

// Moving in by half a pixel centres a 1 px stroke on whole pixels, and one pixel less in each size
// keeps it inside. For example, 100 x 30 gives (0.5, 0.5, 99, 29), so the right edge lies at 99.5.
// Sizes are clamped at zero for empty components.
juce::Rectangle<float> insetBounds (const juce::Component& component)
{
    return { 0.5f, 0.5f, (float) juce::jmax (0, component.getWidth() - 1), (float) juce::jmax (0, component.getHeight() - 1) };
}

//==============================================================================
SoundCard::~SoundCard() = default;

void SoundCard::paint (juce::Graphics& g)
{
    // The row colour comes from the card's Label::textColourId; highlighting mixes 16% of it into
    // the fill and uses it for the outline.
    const auto c = findColour (juce::Label::textColourId);
    const auto r = insetBounds (*this);

    g.setColour (highlighted ? cardFill.interpolatedWith (c, 0.16f) : cardFill);
    g.fillRoundedRectangle (r, 5.0f);

    g.setColour (highlighted ? c : cardOutline);
    g.drawRoundedRectangle (r, 5.0f, 1.0f);
}

//==============================================================================
SoundNameLabel::~SoundNameLabel() = default;

void SoundNameLabel::mouseEnter (const juce::MouseEvent&)
{
    // hovered only drives the underline painted in paint.
    hovered = true;
    repaint();
}

void SoundNameLabel::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

// Presses only for a plain click that is released inside the label, without a drag or a popup-menu
// click.
void SoundNameLabel::mouseUp (const juce::MouseEvent& e)
{
    // The label's own click handling (editing) is not used.
    if (isEnabled() && ! e.mouseWasDraggedSinceMouseDown() && ! e.mods.isPopupMenu()
        && getLocalBounds().contains (e.getPosition()))
        press();
}

void SoundNameLabel::visibilityChanged()
{
    // Clearing hovered on hide keeps a label that is shown again from coming back underlined
    // before the mouse re-enters.
    if (! isVisible())
        hovered = false;
}

void SoundNameLabel::paint (juce::Graphics& g)
{
    getLookAndFeel().drawLabel (g, *this);

    if (isEnabled() && (hovered || hasKeyboardFocus (false)) && getWidth() > 0)
    {
        g.setColour (findColour (juce::Label::textColourId));
        g.fillRect (0, getHeight() - 2, getWidth(), 1);
    }
}

bool SoundNameLabel::keyPressed (const juce::KeyPress& key)
{
    const bool opens = key.isKeyCode (juce::KeyPress::returnKey) || key.isKeyCode (juce::KeyPress::F2Key);
    // Without an onClick the key returns false, so Return and F2 go on to the parent.
    if (isEnabled() && opens && hasNoEditModifiers (key.getModifiers()) && onClick != nullptr)
    {
        press();
        return true;
    }
    return false;
}

std::unique_ptr<juce::AccessibilityHandler> SoundNameLabel::createAccessibilityHandler()
{
    // The action checks a SafePointer, so it does nothing once the label has been deleted.
    juce::Component::SafePointer<SoundNameLabel> self (this);
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::button,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [self]
        {
            if (self != nullptr && self->isEnabled())
                self->press();
        }));
}

// An empty onClick makes a press do nothing.
void SoundNameLabel::press()
{
    // The click may rebuild the card that owns this label: call a copy.
    if (auto callback = onClick)
        callback();
}

//==============================================================================
NoteChip::~NoteChip() = default;

void NoteChip::paint (juce::Graphics& g)
{
    const auto c = findColour (juce::Label::textColourId);
    const auto r = insetBounds (*this);

    // highlighted outranks selected: the fill alpha is 1.0, then 0.18, then 0.07, while the
    // outline depends on selected alone.
    g.setColour (c.withAlpha (highlighted ? 1.0f : selected ? 0.18f : 0.07f));
    g.fillRoundedRectangle (r, 3.0f);

    g.setColour (c.withAlpha (selected ? 1.0f : 0.35f));
    g.drawRoundedRectangle (r, 3.0f, selected ? 1.0f : 0.6f);

    g.setColour (highlighted ? chipDarkText : c);
    g.setFont (getFont());
    // The text is drawn here rather than by the look-and-feel, centred and without an ellipsis.
    g.drawText (getText(), getLocalBounds(), juce::Justification::centred, false);
}

//==============================================================================
IconButton::~IconButton() = default;

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool on = getToggleState();
    const auto r = insetBounds (*this);

    // Pressed mixes in 16% of the light colour and hovered 8%; pressed wins when both hold.
    auto background = findColour (on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
    if (down)
        background = background.interpolatedWith (buttonTextLight, 0.16f);
    else if (highlighted)
        background = background.interpolatedWith (buttonTextLight, 0.08f);

    g.setColour (background.withMultipliedAlpha (isEnabled() ? 1.0f : 0.45f));
    g.fillRoundedRectangle (r, 4.0f);

    // While the button holds the focus, the 2 px focus ring takes the place of the usual outline.
    if (hasKeyboardFocus (false))
    {
        g.setColour (focusRing);
        g.drawRoundedRectangle (r, 4.0f, 2.0f);
    }
    else
    {
        g.setColour (on ? findColour (juce::TextButton::textColourOnId) : cardOutline);
        g.drawRoundedRectangle (r, 4.0f, 1.0f);
    }

    // The record icon keeps its own colour in both toggle states, dimmed only when the button is
    // disabled.
    auto iconColour = shape == Shape::record ? recordRed
                                             : findColour (on ? juce::TextButton::textColourOnId
                                                              : juce::TextButton::textColourOffId);
    g.setColour (iconColour.withMultipliedAlpha (isEnabled() ? 1.0f : 0.35f));

    // Centres the 16 x 16 icon box: a 28 x 24 button gives origin (6, 4), and (7, 5) while
    // pressed.
    auto origin = juce::Point<float> ((float) (getWidth() - 16) / 2.0f, (float) (getHeight() - 16) / 2.0f);
    if (down)
        origin += juce::Point<float> (1.0f, 1.0f);

    drawIcon (g, shape, on, origin);
}

//==============================================================================
AddSoundRow::~AddSoundRow() = default;

juce::String AddSoundRow::hintFor (const juce::String& buttonText)
{
    // Only the exact text "Cancel" gives the cancel hint; any other text gives the record hint.
    return buttonText == "Cancel" ? "Play a key or MIDI pad. Click to cancel." : "Click to record a MIDI note";
}

void AddSoundRow::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto c = findColour (juce::TextButton::textColourOffId);
    const auto r = insetBounds (*this);

    auto fill = cardFill;
    auto outline = cardOutline;
    // While pressed, the outline takes the row colour only if the pointer is still over the row.
    if (down)
    {
        fill = cardFill.interpolatedWith (c, 0.20f);
        outline = highlighted ? c : cardOutline;
    }
    else if (highlighted)
    {
        fill = cardFill.interpolatedWith (c, 0.12f);
        outline = c;
    }

    g.setColour (fill);
    g.fillRoundedRectangle (r, 5.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (r, 5.0f, 1.0f);

    if (hasKeyboardFocus (false))
    {
        g.setColour (focusRing);
        g.drawRoundedRectangle (r, 4.0f, 1.5f);
    }

    const float alpha = isEnabled() ? 1.0f : 0.4f;
    // The name band is at most 24 px tall and the hint gets the rest: a 48 px row splits into 0-24
    // and 24-48, while a 20 px row leaves the hint a zero-height band.
    const int top = juce::jmin (24, juce::jmax (0, getHeight()));
    const int textWidth = juce::jmax (0, getWidth() - 12);

    g.setColour (c.withMultipliedAlpha (alpha));
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (getButtonText(), juce::Rectangle<int> (6, 0, textWidth, top), juce::Justification::centredLeft, false);

    g.setColour (hintGrey.withMultipliedAlpha (alpha));
    g.setFont (juce::Font (11.0f, juce::Font::plain));
    g.drawText (hintFor (getButtonText()), juce::Rectangle<int> (6, top, textWidth, getHeight() - top),
                juce::Justification::centredLeft, false);
}

//==============================================================================
SoundSelectButton::~SoundSelectButton() = default;

void SoundSelectButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Nothing is filled unless the button is hovered or pressed.
    if (highlighted || down)
    {
        g.setColour (accent.withAlpha (down ? 0.16f : 0.08f));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    }

    if (hasKeyboardFocus (false))
    {
        g.setColour (focusRing);
        // The focus ring sits 1 px inside the bounds.
        g.drawRoundedRectangle (1.0f, 1.0f, (float) juce::jmax (0, getWidth() - 2), (float) juce::jmax (0, getHeight() - 2),
                                4.0f, 1.0f);
    }

    g.setColour (findColour (juce::TextButton::textColourOffId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.48f));
    // A toggled button shows its name in bold; the text is drawn in the top 18 px and is cut with
    // an ellipsis when too long.
    g.setFont (juce::Font (15.0f, getToggleState() ? juce::Font::bold : juce::Font::plain));
    g.drawText (getButtonText(), juce::Rectangle<int> (6, 0, juce::jmax (0, getWidth() - 12), 18),
                juce::Justification::centredLeft, true);
}

//==============================================================================
DraftNameEditor::~DraftNameEditor() = default;

bool DraftNameEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    // Either letter case of the key code counts.
    const bool isZ = code == 'z' || code == 'Z';

    // Shift is not tested, so Ctrl+Z and Ctrl+Shift+Z both go to the handler, and its result
    // decides whether the key is used. A copy is called so the handler may replace onKeyPress.
    if (mods.isCtrlDown() && ! mods.isAltDown() && isZ && onKeyPress != nullptr)
    {
        auto handler = onKeyPress;
        return handler (key);
    }

    return juce::TextEditor::keyPressed (key);
}
} // namespace KitEditorWidgets
