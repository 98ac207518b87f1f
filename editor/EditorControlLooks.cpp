// The drawing of the two controls with a look of their own: the speed knob's
// step ticks and the Auto-Advance button.

#include "editor/PluginEditor.h"

#include "editor/detail/ControlText.h"
#include "ui/KadroUi.h"

#include <cmath>

// The standard knob is drawn first, and the step ticks are drawn over it.
void KadroAudioProcessorEditor::SpeedSliderLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                                          float sliderPosProportional, float rotaryStartAngle,
                                                                          float rotaryEndAngle, juce::Slider& slider)
{
    juce::LookAndFeel_V4::drawRotarySlider (g, x, y, width, height, sliderPosProportional, rotaryStartAngle, rotaryEndAngle, slider);

    // The same geometry as the standard knob's arc.
    const juce::Rectangle<float> bounds ((float) x + 10.0f, (float) y + 10.0f, juce::jmax (0.0f, (float) width - 20.0f),
                                         juce::jmax (0.0f, (float) height - 20.0f));
    const float radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) / 2.0f;
    // The stroke width is capped at 8 pixels, and at half the radius on small knobs. arcRadius is
    // the centre line of the arc's stroke. r0 starts each tick 0.72 stroke widths beyond that
    // line, so just outside the track.
    const float lineW = juce::jmin (8.0f, radius * 0.5f);
    const float arcRadius = radius - lineW * 0.5f;
    const auto centre = bounds.getCentre();

    // The tick whose index equals the step is highlighted. A step outside 0 to 4 highlights no
    // tick.
    const int step = EditorDetail::speedStepForValue ((float) slider.getValue());
    const auto tickColour = slider.findColour (juce::Slider::rotarySliderOutlineColourId).brighter (0.55f).withAlpha ((juce::uint8) 0xb8);
    const auto selectedColour = slider.findColour (juce::Slider::thumbColourId);
    const float r0 = arcRadius + 0.72f * lineW;

    // Five ticks at 0, 1/4, 1/2, 3/4 and the whole of the sweep, so the last one lands exactly on
    // rotaryEndAngle.
    for (int j = 0; j < 5; ++j)
    {
        const float angle = rotaryStartAngle + (float) j * 0.25f * (rotaryEndAngle - rotaryStartAngle);
        // The rotary angles are measured clockwise from twelve o'clock. Subtracting half pi turns
        // them into screen directions, so an angle of 0 gives (0, -1), straight up.
        const juce::Point<float> direction (std::cos (angle - juce::MathConstants<float>::halfPi),
                                            std::sin (angle - juce::MathConstants<float>::halfPi));
        const bool selected = j == step;
        // The highlighted tick is both longer (6.5 against 4.5) and thicker (2 against 1.25).
        const float length = selected ? 6.5f : 4.5f;
        g.setColour (selected ? selectedColour : tickColour);
        g.drawLine (juce::Line<float> (centre + direction * r0, centre + direction * (r0 + length)), selected ? 2.0f : 1.25f);
    }
}

void KadroAudioProcessorEditor::AutoAdvanceButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                                                bool shouldDrawButtonAsDown)
{
    const bool on = getToggleState();
    const auto local = getLocalBounds().toFloat();
    // The same half-pixel inset as the other controls, floored at zero size.
    const juce::Rectangle<float> r (local.getX() + 0.5f, local.getY() + 0.5f, juce::jmax (0.0f, local.getWidth() - 1.0f),
                                    juce::jmax (0.0f, local.getHeight() - 1.0f));
    const float enabledAlpha = isEnabled() ? 1.0f : 0.48f;

    juce::Colour body;
    // When on, the body is a panel and border blend, darkened a little while pressed. When off,
    // pressing takes precedence over hover, and otherwise the body is a faint accent tint of the
    // panel.
    if (on)
    {
        body = KadroUi::bgPanel.interpolatedWith (KadroUi::borderSoft, 0.28f);
        if (shouldDrawButtonAsDown)
            body = body.darker (0.08f);
    }
    else if (shouldDrawButtonAsDown)
        body = KadroUi::bgControl.brighter (0.06f);
    else if (shouldDrawButtonAsHighlighted)
        body = KadroUi::bgControl.interpolatedWith (KadroUi::accentMain, 0.1f);
    else
        body = KadroUi::bgPanel.interpolatedWith (KadroUi::accentMain, 0.06f);

    g.setColour (body.withMultipliedAlpha (enabledAlpha));
    g.fillRoundedRectangle (r, 6.0f);

    // An 8-pixel dot at a fixed x of 10, centred vertically. It is filled in the accent colour
    // when on and drawn as a hollow ring when off.
    const juce::Rectangle<float> dot (10.0f, r.getY() + r.getHeight() / 2.0f - 4.0f, 8.0f, 8.0f);
    if (on)
    {
        g.setColour (KadroUi::accentMain.withAlpha (0.74f));
        g.drawRoundedRectangle (r, 6.0f, 1.1f);
        g.setColour (KadroUi::accentMain);
        g.fillEllipse (dot);
    }
    else
    {
        g.setColour (KadroUi::borderSoft.withAlpha (0.7f));
        g.drawRoundedRectangle (r, 6.0f, 1.0f);
        g.setColour (KadroUi::textSecondary.withAlpha (0.6f));
        g.drawEllipse (dot, 1.0f);
    }

    const auto textColour = on ? KadroUi::accentMain.interpolatedWith (KadroUi::textPrimary, 0.52f)
                               : KadroUi::textSecondary.interpolatedWith (KadroUi::accentMain, 0.4f);
    g.setColour (textColour.withMultipliedAlpha (isEnabled() ? 1.0f : 0.45f));
    // The font height is 58% of the button's height, capped at 14.
    g.setFont (juce::Font (juce::jmin (0.58f * (float) getHeight(), 14.0f), juce::Font::bold));

    const auto bounds = getLocalBounds();
    // The text area keeps 8 pixels at each side, then gives up to 14 more on the left for the dot.
    // A button 120 wide centres its text in x 22 to 112, which is 90 wide.
    const int avail = juce::jmax (0, bounds.getWidth() - 16);
    const int indent = juce::jmin (14, avail);
    g.drawFittedText (getButtonText(), bounds.getX() + 8 + indent, bounds.getY(), avail - indent, bounds.getHeight(),
                      juce::Justification::centred, 1);
}
