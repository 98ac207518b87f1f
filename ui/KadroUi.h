#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's one dark palette. The editor window, its overlays, buttons,
// labels, sliders and popup menus take their colours from these names; each
// name says the colour's role, so several names share a value. The drum grid,
// the project library, the help, welcome and support dialogs and the save
// window keep colours of their own.
namespace KadroUi
{
// Surfaces
inline const juce::Colour bgMain { 0xff181926 };        // editor and overlay fill, popup menu background
inline const juce::Colour bgPanel { 0xff24273a };       // panels, text button faces
inline const juce::Colour bgControl { 0xff30364a };     // text buttons when on
inline const juce::Colour borderSoft { 0xff494d64 };    // outlines of panels, overlays, fields, combo boxes

// Text
inline const juce::Colour textPrimary { 0xffcad3f5 };   // button texts, titles, fields, popup menu text
inline const juce::Colour textSecondary { 0xffa5adcb }; // captions, value labels, neutral status texts

// Accents
inline const juce::Colour accentMain { 0xff8bd5ca };     // success, focused outlines, "humanize"
inline const juce::Colour accentLavender { 0xffb7bdf8 }; // "speed", low end of the "chaos" ramp
inline const juce::Colour accentWarning { 0xfff5a97f };  // warnings and failures in the status line
inline const juce::Colour accentDanger { 0xffed8796 };   // destructive buttons and warnings

// The update button while an update is offered
inline const juce::Colour bgUpdate { 0xfff5bde6 };
inline const juce::Colour bgUpdateHover { 0xfff0c6c6 };
inline const juce::Colour textUpdate { 0xff181926 };

// Primary, active, destructive and unavailable buttons
inline const juce::Colour buttonPrimaryBg { 0xff24273a };
inline const juce::Colour buttonPrimaryHover { 0xff30364a };
inline const juce::Colour buttonPrimaryText { 0xff8bd5ca };
inline const juce::Colour buttonActiveBg { 0xff8bd5ca };
inline const juce::Colour buttonActiveText { 0xff181926 };
inline const juce::Colour buttonDangerText { 0xff181926 };
inline const juce::Colour buttonDisabledBg { 0xff1e2030 };
inline const juce::Colour buttonDisabledText { 0xff8087a2 };

// Colours a rotary slider and its value label with one accent: the slider's
// fill and thumb and the label's text take the accent; the slider's outline
// is one dark grey whatever the accent.
void applySliderAccent (juce::Slider& slider, juce::Label& valueLabel, juce::Colour accent);
} // namespace KadroUi

namespace KadroUiColours
{
// The one look of every text field in the overlays and the kit editor: dark
// field, primary text, a grey outline that turns to the accent while the
// field has the focus, and an accent tint behind selected text. Callers apply
// it to each field when they create it.
void applyTextEditorColours (juce::TextEditor& editor);

// A multi-line field's scroll bars belong to the viewport inside it, which
// the colours above do not reach: gives their thumbs the given colour
// instead of the toolkit's own blue.
void applyTextEditorScrollBarColours (juce::TextEditor& editor, juce::Colour thumb);
} // namespace KadroUiColours
