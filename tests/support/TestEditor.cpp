#include "support/TestEditor.h"

#include "ui/KadroUi.h"

namespace KadroTest
{
TestEditor::TestEditor()
    : juce::AudioProcessorEditor (nullProcessor)
{
    setWantsKeyboardFocus (true);
    focusListener = std::make_unique<KeyboardFocusMouseListener> (this);
    // With `true`, the listener also hears presses on every nested child, not only on the editor
    // itself.
    addMouseListener (focusListener.get(), true);

    lookAndFeel.setColour (juce::PopupMenu::backgroundColourId, KadroUi::bgMain);
    lookAndFeel.setColour (juce::PopupMenu::textColourId, KadroUi::textPrimary);
    lookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff215b63));
    lookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xfff4f7ff));
    setLookAndFeel (&lookAndFeel);

    // The host takes no clicks itself but lets its children take them, so empty parts of it don't
    // block the components under test.
    host.setInterceptsMouseClicks (false, true);
    host.setAlwaysOnTop (true);
    addAndMakeVisible (content);
    content.addAndMakeVisible (host);

    // This first setSize runs resized while `scaling` is still null, which lays out only the
    // content.
    setSize (logicalWidth, logicalHeight);
}

TestEditor::~TestEditor()
{
    // The look-and-feel is detached before the `lookAndFeel` member is destroyed.
    removeMouseListener (focusListener.get());
    setLookAndFeel (nullptr);
    destroyScaling();
}

void TestEditor::enableScaling (const juce::String& settingsPath, std::function<juce::uint32()> clock)
{
    mirale::EditorScalingConfig config;
    config.baseWidth = logicalWidth;
    config.baseHeight = logicalHeight;
    config.minScale = 0.5;
    config.maxScale = 2.0;
    config.defaultScale = 1.0;
    config.windowFill = KadroUi::bgMain;

    scaling = std::make_unique<mirale::EditorScaling> (*this, settingsPath, config);
    auto* editorConstrainer = &scaling->getConstrainer();
    // The editor now points into `scaling`, which is why destroyScaling detaches this constrainer
    // before resetting `scaling`.
    setConstrainer (editorConstrainer);
    scaling->millisecondClock = std::move (clock);

    for (const auto id : { juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId })
        scaling->setColour (id, KadroUi::bgPanel);

    for (const auto id : { juce::TextButton::textColourOffId, juce::TextButton::textColourOnId })
        scaling->setColour (id, KadroUi::textPrimary);

    content.addAndMakeVisible (*scaling);
    resetCorner = std::make_unique<ScaleResetCorner> (*this, editorConstrainer);
    addAndMakeVisible (*resetCorner);
    // No built-in corner resizer is used, because ScaleResetCorner takes that place.
    setResizable (true, false);
    scaling->activate();

    // The plug-in editor has no size before activate, so activate always
    // lays it out; this one had a size already.
    resized();
}

void TestEditor::destroyScaling()
{
    // The corner holds the same constrainer pointer, so it goes first, then the editor's link,
    // then the owner.
    resetCorner.reset();
    setConstrainer (nullptr);
    scaling.reset();
}

void TestEditor::setUiScale (double scale)
{
    // For example, scale 1.5 gives 1440 x 777.
    setSize (juce::roundToInt (logicalWidth * scale), juce::roundToInt (logicalHeight * scale));
}

void TestEditor::paint (juce::Graphics& g)
{
    g.fillAll (KadroUi::bgMain);
}

void TestEditor::resized()
{
    if (scaling != nullptr)
        scaling->handleEditorResized();

    // The scale is taken from the width alone. A 1440-wide editor gives 1.5, and the content keeps
    // its 960 x 518 bounds and is magnified by the transform.
    const auto scale = (float) getWidth() / (float) logicalWidth;
    content.setBounds (0, 0, logicalWidth, logicalHeight);
    content.setTransform (juce::AffineTransform::scale (scale));

    if (scaling != nullptr)
    {
        scaling->setTextOnly (true);
        // The scaling control lives inside `content`, so these logical bounds are scaled along
        // with everything else.
        scaling->setBounds (scaleButtonBounds());
    }

    if (resetCorner != nullptr)
    {
        resetCorner->setBounds (getWidth() - resetCornerSize, getHeight() - resetCornerSize, resetCornerSize, resetCornerSize);
        // Passing false raises the corner above the content without taking keyboard focus.
        resetCorner->toFront (false);
    }
}
} // namespace KadroTest
