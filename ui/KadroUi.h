#pragma once

#include "ui/KadroPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's one dark palette. The editor window, its overlays, buttons,
// labels, sliders and popup menus take their colours from these names; each
// name says the colour's role, so several names share a value. The drum grid,
// the project library, the help, welcome and support dialogs and the save
// window keep colours of their own.
namespace KadroUi
{
// Surfaces
inline const juce::Colour bgMain { KadroPalette::bgMain };                 // editor and overlay fill, popup menu background
inline const juce::Colour bgPanel { KadroPalette::bgPanel };               // panels, text button faces
inline const juce::Colour bgControl { KadroPalette::bgControl };           // text buttons when on
inline const juce::Colour borderSoft { KadroPalette::borderSoft };         // outlines of panels, overlays, fields, combo boxes

// Text
inline const juce::Colour textPrimary { KadroPalette::textPrimary };       // button texts, titles, fields, popup menu text
inline const juce::Colour textSecondary { KadroPalette::textSecondary };   // captions, value labels, neutral status texts

// Accents
inline const juce::Colour accentMain { KadroPalette::accentMain };         // success, focused outlines, "humanize"
inline const juce::Colour accentLavender { KadroPalette::accentLavender }; // "speed", low end of the "chaos" ramp
inline const juce::Colour accentWarning { KadroPalette::accentWarning };   // warnings and failures in the status line
inline const juce::Colour accentDanger { KadroPalette::accentDanger };     // destructive buttons and warnings

// The update button while an update is offered
inline const juce::Colour bgUpdate { KadroPalette::bgUpdate };
inline const juce::Colour bgUpdateHover { KadroPalette::bgUpdateHover };
inline const juce::Colour textUpdate { KadroPalette::textUpdate };

// Primary, active, destructive and unavailable buttons
inline const juce::Colour buttonPrimaryBg { KadroPalette::buttonPrimaryBg };
inline const juce::Colour buttonPrimaryHover { KadroPalette::buttonPrimaryHover };
inline const juce::Colour buttonPrimaryText { KadroPalette::buttonPrimaryText };
inline const juce::Colour buttonActiveBg { KadroPalette::buttonActiveBg };
inline const juce::Colour buttonActiveText { KadroPalette::buttonActiveText };
inline const juce::Colour buttonDangerText { KadroPalette::buttonDangerText };
inline const juce::Colour buttonDisabledBg { KadroPalette::buttonDisabledBg };
inline const juce::Colour buttonDisabledText { KadroPalette::buttonDisabledText };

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
