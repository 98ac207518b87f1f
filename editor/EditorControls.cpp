// The control panel: the four section knobs, Auto-Advance, the row mutes,
// the individual-export toggle, and the fill kept in step with the
// "fillMode" parameter. Playback reads only the host parameters; the two
// operations at the top are the only bridge between a section's stored
// controls and what plays.

#include "editor/PluginEditor.h"

#include "editor/detail/ControlText.h"
#include "editor/detail/PatternCompare.h"
#include "engine/PluginProcessor.h"
#include "ui/KadroUi.h"

#include <cmath>

namespace
{
// Inline SVG sources for the icons: only parsed into drawables by makeIcon on first use in the
// visual refresh methods below, one pair for the row mute buttons and one pair for the
// individual-export toggle.
constexpr const char* unmutedIconSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill="#AAB1EA" d="M3 9v6h4l5 5V4L7 9H3zm13.5 3c0-1.77-1.02-3.29-2.5-4.03v8.05c1.48-.73 2.5-2.25 2.5-4.02z"/></svg>)";
constexpr const char* mutedIconSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill="#D5798A" d="M16.5 12c0-1.77-1.02-3.29-2.5-4.03v2.21l2.45 2.45c.03-.2.05-.41.05-.63zm2.5 0c0 .94-.2 1.82-.54 2.64l1.51 1.51C20.63 14.91 21 13.5 21 12c0-4.28-2.99-7.86-7-8.77v2.06c2.89.86 5 3.54 5 6.71zM4.27 3L3 4.27 7.73 9H3v6h4l5 5v-6.73l4.25 4.25c-.67.52-1.42.93-2.25 1.18v2.06c1.38-.31 2.63-.95 3.69-1.81L19.73 21 21 19.73l-9-9L4.27 3zM12 4L9.91 6.09 12 8.18V4z"/></svg>)";
constexpr const char* showExportsIconSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill="#B7BDF8" d="M7.41 14.59 12 10l4.59 4.59L18 13.17l-6-6-6 6z"/></svg>)";
constexpr const char* hideExportsIconSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill="#B7BDF8" d="M5 11h14v2H5z"/></svg>)";

// Returns null when the text does not parse; every caller checks for null before setting images,
// so a bad icon leaves a button's current image in place.
std::unique_ptr<juce::Drawable> makeIcon (const char* svgText)
{
    if (const auto xml = juce::XmlDocument::parse (svgText))
        return juce::Drawable::createFromSVG (*xml);
    return nullptr;
}

// Outline colour given to every rotary knob in setUpKnob.
const juce::Colour knobOutline (0xff363a4f);
} // namespace

//==============================================================================
// Section controls and host parameters.

void KadroAudioProcessorEditor::applySectionControlsToParameters (const SongMode::ProjectSection& section)
{
    // The stored speed is an index clamped to 0..4 before the parameter's own mapping turns it
    // into 0..1, so a section holding speed 7 sets index 4. A missing parameter is skipped.
    if (auto* speed = audioProcessor.parameterState.getParameter ("speed"))
        speed->setValueNotifyingHost (speed->convertTo0to1 ((float) juce::jlimit (0, 4, section.speed)));

    // The three unit controls share one path: each value is clamped to 0..1 (1.3 becomes 1.0),
    // then mapped through its parameter; an id the state does not know is skipped.
    const std::pair<const char*, float> unitControls[] = {
        { "humanize", section.humanize }, { "drift", section.drift }, { "chaos", section.chaos }
    };
    for (const auto& [id, value] : unitControls)
        if (auto* parameter = audioProcessor.parameterState.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (juce::jlimit (0.0f, 1.0f, value)));
}

// The inverse of applySectionControlsToParameters: the current host parameter values are written
// into the active section of a project snapshot, and the whole project is handed back to the
// engine. With no active section nothing is written.
void KadroAudioProcessorEditor::stageActiveSectionControlsFromParameters()
{
    auto& engine = audioProcessor.liveEngine;
    auto project = engine.getSectionedProjectSnapshot();
    const int active = EditorDetail::clampedActiveSection (project);
    if (active < 0)
        return;

    auto& section = project.sections[(size_t) active];
    const float speed = parameterValue ("speed", (float) SongMode::defaultSpeedIndex);
    // The speed parameter arrives as a float and is rounded to the nearest index and clamped, so
    // 2.6 stores 3 and 5.2 stores 4.
    section.speed = juce::jlimit (0, 4, (int) std::lround (speed));
    section.humanize = parameterValue ("humanize", 0.0f);
    section.drift = parameterValue ("drift", 0.0f);
    section.chaos = parameterValue ("chaos", 0.0f);
    engine.setSectionedProject (project);
}

//==============================================================================
// The knobs.

void KadroAudioProcessorEditor::buildKnobs()
{
    setUpKnob (humanizeSlider, humanizeLabel, humanizeValueLabel, "humanize", "HUMANIZE", humanizeAttachment);
    setUpKnob (driftSlider, driftLabel, driftValueLabel, "drift", "DRIFT", driftAttachment);
    setUpKnob (speedSlider, speedLabel, speedValueLabel, "speed", "SPEED", speedAttachment);
    setUpKnob (chaosSlider, chaosLabel, chaosValueLabel, "chaos", "CHAOS", chaosAttachment);
}

void KadroAudioProcessorEditor::setUpKnob (juce::Slider& slider, juce::Label& caption, juce::Label& value,
                                           const char* parameterId, const juce::String& captionText,
                                           std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>& attachment)
{
    addAndMakeVisible (slider);
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, knobOutline);
    // Only the speed knob gets its own look and feel; the other three keep the default.
    if (&slider == &speedSlider)
        slider.setLookAndFeel (&speedSliderLookAndFeel);

    // Without a matching parameter the knob gets no attachment and moves freely, but knobChanged
    // still runs for it.
    if (audioProcessor.parameterState.getParameter (parameterId) != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (audioProcessor.parameterState,
                                                                                             parameterId, slider);

    // Assigned after the attachment, so its first setting runs no reaction.
    slider.onValueChange = [this, &slider] { knobChanged (slider); };
    listenForHover (slider);

    caption.setText (captionText, juce::dontSendNotification);
    caption.setColour (juce::Label::textColourId, KadroUi::textSecondary);
    caption.setFont (juce::Font (11.0f, juce::Font::plain));
    caption.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (caption);

    value.setFont (juce::Font (11.0f, juce::Font::bold));
    value.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (value);

    // Fills the value label from the slider's starting value, which the attachment has already
    // set.
    refreshKnobLabel (slider);
}

// Each knob has its own wording and accent. Humanize and speed keep fixed accents, while drift and
// chaos take a colour that follows the value. A slider that is none of the four changes nothing.
void KadroAudioProcessorEditor::refreshKnobLabel (juce::Slider& slider)
{
    const auto v = (float) slider.getValue();

    if (&slider == &humanizeSlider)
    {
        humanizeValueLabel.setText (EditorDetail::humanizeWord (v), juce::dontSendNotification);
        KadroUi::applySliderAccent (humanizeSlider, humanizeValueLabel, KadroUi::accentMain);
    }
    else if (&slider == &speedSlider)
    {
        speedValueLabel.setText (EditorDetail::speedLabel (v), juce::dontSendNotification);
        KadroUi::applySliderAccent (speedSlider, speedValueLabel, KadroUi::accentLavender);
    }
    else if (&slider == &driftSlider)
    {
        driftValueLabel.setText (EditorDetail::percentText (v), juce::dontSendNotification);
        KadroUi::applySliderAccent (driftSlider, driftValueLabel, EditorDetail::driftColour (v));
    }
    else if (&slider == &chaosSlider)
    {
        chaosValueLabel.setText (EditorDetail::percentText (v), juce::dontSendNotification);
        KadroUi::applySliderAccent (chaosSlider, chaosValueLabel, EditorDetail::chaosColour (v));
    }
}

void KadroAudioProcessorEditor::knobChanged (juce::Slider& slider)
{
    // The label is refreshed before the early return, so it follows the knob even when the edit
    // below is skipped.
    refreshKnobLabel (slider);

    // A knob moved by a slot load, or before the editor is built, only
    // updates its label.
    if (isLoadingChainSlot || writeButton == nullptr)
        return;

    // The knob's parameter reaches the host as a parameter: the pending edit
    // it starts is no change to tell the host of besides.
    const ScopedFlag parameterChange (changeNoticesHeld);

    // The order matters. The pending edit starts first, so a baseline exists. The knobs are then
    // staged into the active section, and only then is the project compared with that baseline.
    // History records the result last.
    beginProjectEdit();
    stageActiveSectionControlsFromParameters();
    refreshProjectDirtyStateFromCurrentView();
    commitPatternHistoryIfChanged();
}

//==============================================================================
// Auto-Advance.

KadroAudioProcessorEditor::AutoAdvanceButton::AutoAdvanceButton()
    : juce::TextButton ("Auto-Advance")
{
    // Clicking flips the toggle state before onClick runs, so autoAdvanceClicked reads the new
    // state.
    setClickingTogglesState (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// One click is passed on three ways: the project's playback mode, the processor's
// autoAdvanceRequest flag, and the host-visible section parameter.
void KadroAudioProcessorEditor::autoAdvanceClicked()
{
    const bool on = autoAdvanceButton.getToggleState();
    auto& engine = audioProcessor.liveEngine;

    auto project = engine.getSectionedProjectSnapshot();
    project.playbackMode = on ? SongMode::advanceSectionsMode : SongMode::loopSectionMode;
    engine.setSectionedProject (project);

    audioProcessor.autoAdvanceRequest.store (on ? 1 : 0);
    noteUserChange();

    if (auto* parameter = audioProcessor.sectionParameter)
    {
        // On, the target is one past the last section index, for example 3 with three sections.
        // Off, it is the section now playing, or 0 when the playing index is negative.
        const int target = on ? (int) project.sections.size() : juce::jmax (0, audioProcessor.playingSectionIndex.load());
        const int steps = parameter->getNumSteps();
        // The step index is spread over 0..1. With 5 steps, target 3 gives 3/4 = 0.75 and target 9
        // clamps to 4, giving 1.0. A parameter with fewer than 2 steps gets 0.
        const float value = steps < 2 ? 0.0f : (float) juce::jlimit (0, steps - 1, target) / (float) (steps - 1);
        // The begin/end gesture pair wraps the single set, so the host sees one discrete change.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (value);
        parameter->endChangeGesture();
    }

    showStatus (on ? "Status: Following the DAW playhead through Sections" : "Status: This section will repeat",
                KadroUi::accentMain);
}

//==============================================================================
// Mutes and the individual-export toggle.

void KadroAudioProcessorEditor::refreshMuteButtonVisuals()
{
    // Icons are built lazily. One that failed to parse stays null and is tried again on the next
    // call.
    if (unmutedIcon == nullptr)
        unmutedIcon = makeIcon (unmutedIconSvg);
    if (mutedIcon == nullptr)
        mutedIcon = makeIcon (mutedIconSvg);

    // The loop is bounded by both the button count and the instrument count, so it indexes
    // muteParameterIds and muteButtonImageStates only within range.
    const int count = juce::jmin (muteButtons.size(), Kadro::numInstruments);
    for (int r = 0; r < count; ++r)
    {
        const bool muted = parameterValue (KadroAudioProcessor::muteParameterIds[(size_t) r], 0.0f) > 0.5f;
        // A cached 1 means unmuted and 2 means muted. A button is re-imaged only when that number
        // changes, and any other cached value forces the first setting.
        const int wanted = muted ? 2 : 1;
        if (wanted == muteButtonImageStates[(size_t) r])
            continue;

        muteButtonImageStates[(size_t) r] = wanted;
        if (auto* icon = (muted ? mutedIcon : unmutedIcon).get())
            muteButtons[r]->setImages (icon);
    }
}

void KadroAudioProcessorEditor::refreshIndividualExportToggleVisuals()
{
    // The toggle may not exist yet; the call is then a no-op.
    if (individualExportToggle == nullptr)
        return;

    if (exportToggleShowIcon == nullptr)
        exportToggleShowIcon = makeIcon (showExportsIconSvg);
    if (exportToggleHideIcon == nullptr)
        exportToggleHideIcon = makeIcon (hideExportsIconSvg);

    // The icon and tooltip show the action a click would take: while exports are shown, the hide
    // icon.
    auto* icon = (showIndividualExports ? exportToggleHideIcon : exportToggleShowIcon).get();
    if (icon != nullptr)
        individualExportToggle->setImages (icon);
    individualExportToggle->setTooltip (showIndividualExports ? "Hide individual voice exports"
                                                              : "Show individual voice exports");
}

void KadroAudioProcessorEditor::individualExportToggleClicked()
{
    showIndividualExports = ! showIndividualExports;
    refreshIndividualExportToggleVisuals();
    // The hover hint is refreshed from the new tooltip, so it names the action now offered rather
    // than the one just taken.
    hoverHintText = individualExportToggle->getTooltip();
    // Layout runs again because the flag has just flipped.
    layoutChildren();
}

//==============================================================================
// The fill follows the "fillMode" parameter.

void KadroAudioProcessorEditor::refreshFillModeButtonVisuals()
{
    auto& engine = audioProcessor.liveEngine;
    // The parameter counts as on above 0.5.
    const bool wanted = parameterValue ("fillMode", 0.0f) > 0.5f;

    bool active = false;
    {
        // The engine's fill flag is shared state, so it is read only under the engine lock.
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        active = engine.fillModeEnabled;
    }

    // When the engine already matches the parameter, nothing is committed or repainted.
    if (wanted == active)
        return;

    if (wanted && ! engine.setFillModeEnabled (true))
    {
        // A pattern without rows cannot take a fill: the parameter snaps
        // back and the view, unchanged, is not stored again.
        setParameterNotifyingHost ("fillMode", 0.0f);
        drumGrid.repaint();
        return;
    }

    // Turning the fill off is not checked for success; only turning it on can be refused.
    if (! wanted)
        engine.setFillModeEnabled (false);

    // Only an actual change of fill state reaches commitViewEdit.
    commitViewEdit();
    drumGrid.repaint();
}
