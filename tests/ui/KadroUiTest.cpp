#include <gtest/gtest.h>

#include "support/GuiTestSupport.h"
#include "support/TestEditor.h"
#include "ui/KadroUi.h"

namespace
{
// An editor that records the keys that reach it (its shortcuts).
struct ShortcutEditor : public KadroTest::TestEditor
{
    bool keyPressed (const juce::KeyPress& key) override
    {
        keys.add (key);
        return true;
    }

    juce::Array<juce::KeyPress> keys;
};

// Everything a user can press in the editor: a styled text field, a button,
// a slider and an overlay panel without a text field.
struct FocusFixture
{
    FocusFixture()
    {
        KadroUiColours::applyTextEditorColours (field);
        editor.content.addAndMakeVisible (field);
        editor.content.addAndMakeVisible (button);
        editor.content.addAndMakeVisible (slider);
        editor.content.addAndMakeVisible (overlay);
        overlay.addAndMakeVisible (overlayLabel);
        field.addAndMakeVisible (fieldPart);
        fieldPart.setBounds (176, 4, 20, 20);   // a clear button inside a search field, say
        field.setBounds (20, 20, 200, 28);
        button.setBounds (240, 20, 80, 28);
        slider.setBounds (340, 10, 48, 48);
        overlay.setBounds (500, 100, 400, 300);
        overlayLabel.setBounds (20, 20, 200, 30);
        overlayLabel.setText ("Nothing to type here", juce::dontSendNotification);
        button.setButtonText ("Write");
        button.setColour (juce::TextButton::buttonColourId, KadroUi::bgPanel);
        button.setColour (juce::TextButton::textColourOffId, KadroUi::textPrimary);
        KadroUi::applySliderAccent (slider, sliderValue, KadroUi::accentLavender);
        overlayLabel.setColour (juce::Label::textColourId, KadroUi::textSecondary);
    }

    ShortcutEditor editor;
    juce::TextEditor field;
    juce::Component fieldPart;
    juce::TextButton button;
    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    juce::Label sliderValue;
    juce::Component overlay;
    juce::Label overlayLabel;
};
} // namespace

TEST (KadroUi, TextFieldColoursReadBack)
{
    juce::TextEditor field;
    KadroUiColours::applyTextEditorColours (field);

    const std::pair<int, juce::uint32> expected[] = {
        { juce::TextEditor::backgroundColourId, 0xff181926 },
        { juce::TextEditor::textColourId, 0xffcad3f5 },
        { juce::TextEditor::outlineColourId, 0xff5b6078 },
        { juce::TextEditor::focusedOutlineColourId, 0xc78bd5ca },
        { juce::TextEditor::highlightColourId, 0x3d8bd5ca },
        { juce::TextEditor::highlightedTextColourId, 0xfff4f7ff },
    };

    for (const auto& [id, argb] : expected)
    {
        SCOPED_TRACE (juce::String::toHexString (id).toStdString());
        EXPECT_TRUE (field.isColourSpecified (id));
        EXPECT_EQ (field.findColour (id).getARGB(), argb);
    }

    EXPECT_EQ (field.findColour (juce::TextEditor::backgroundColourId), KadroUi::bgMain);
    EXPECT_EQ (field.findColour (juce::TextEditor::textColourId), KadroUi::textPrimary);
}

// The accent colours the fill, the thumb and the value label; the rotary
// outline stays the same dark grey whatever the accent.
TEST (KadroUi, SliderAccentReadsBackAndKeepsTheOutline)
{
    for (const auto accent : { KadroUi::accentMain, KadroUi::accentLavender, KadroUi::accentDanger, juce::Colour (0x80ff0000) })
    {
        SCOPED_TRACE (accent.toString().toStdString());
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        juce::Label label;
        KadroUi::applySliderAccent (slider, label, accent);

        EXPECT_EQ (slider.findColour (juce::Slider::rotarySliderFillColourId), accent);
        EXPECT_EQ (slider.findColour (juce::Slider::thumbColourId), accent);
        EXPECT_EQ (slider.findColour (juce::Slider::rotarySliderOutlineColourId).getARGB(), 0xff363a4fu);
        EXPECT_EQ (label.findColour (juce::Label::textColourId), accent);
    }
}

// The styled field draws its grey outline while unfocused and the accent
// outline while it has the focus.
TEST (KadroUi, TextFieldOutlineFollowsTheFocus)
{
    KADRO_REQUIRE_DISPLAY();

    FocusFixture f;
    KadroTest::TestWindow window (f.editor, 960, 518);
    KadroTest::UserInput user (window);

    const juce::Point<int> edge (0, 14);
    const juce::Point<int> inside (100, 3);   // clear of text and outline
    auto image = KadroTest::render (f.field);
    EXPECT_TRUE (KadroTest::closeTo (image.getPixelAt (edge.x, edge.y), juce::Colour (0xff5b6078))) << image.getPixelAt (edge.x, edge.y).toString();
    EXPECT_TRUE (KadroTest::closeTo (image.getPixelAt (inside.x, inside.y), KadroUi::bgMain));

    user.click (f.field, { 100, 14 });
    ASSERT_TRUE (f.field.hasKeyboardFocus (true));
    image = KadroTest::render (f.field);
    const auto focused = KadroTest::blend (KadroUi::bgMain, juce::Colour (0xc78bd5ca));
    EXPECT_TRUE (KadroTest::closeTo (image.getPixelAt (edge.x, edge.y), focused)) << image.getPixelAt (edge.x, edge.y).toString();
    EXPECT_TRUE (KadroTest::closeTo (image.getPixelAt (1, 14), focused));   // two pixels thick

    KadroTest::saveSnapshot (f.editor, "text-field-focused");
}

// A press outside any text field gives the editor the focus (so its
// shortcuts work again); a press inside the field, on whatever part of it,
// leaves the focus in the field.
TEST (KadroUi, PressOutsideATextFieldGivesTheEditorTheFocus)
{
    KADRO_REQUIRE_DISPLAY();

    FocusFixture f;
    KadroTest::TestWindow window (f.editor, 960, 518);
    KadroTest::UserInput user (window);
    const auto focused = [] { return juce::Component::getCurrentlyFocusedComponent(); };

    user.click (f.field, { 100, 14 });
    ASSERT_TRUE (f.field.hasKeyboardFocus (true));
    user.type ("Verse");
    EXPECT_EQ (f.field.getText(), "Verse");

    user.click (f.field, { 5, 5 });
    EXPECT_TRUE (f.field.hasKeyboardFocus (true));
    ASSERT_EQ (f.field.getComponentAt (186, 14), &f.fieldPart);
    user.click (f.fieldPart, { 10, 10 });
    EXPECT_TRUE (f.field.hasKeyboardFocus (true));

    struct Target
    {
        const char* what;
        juce::Component* component;
        juce::Point<int> where;
    };

    const Target outside[] = {
        { "button", &f.button, { 40, 14 } },
        { "rotary slider", &f.slider, { 24, 24 } },
        { "empty background", &f.editor.content, { 600, 40 } },
        { "overlay without a field", &f.overlayLabel, { 50, 15 } },
        { "overlay background", &f.overlay, { 300, 250 } },
    };

    for (const auto& target : outside)
    {
        SCOPED_TRACE (target.what);
        user.click (f.field, { 100, 14 });
        ASSERT_TRUE (f.field.hasKeyboardFocus (true));

        user.click (*target.component, target.where);
        EXPECT_EQ (focused(), &f.editor);

        f.editor.keys.clear();
        user.press ('z', juce::ModifierKeys::commandModifier, 'z');
        ASSERT_EQ (f.editor.keys.size(), 1);
        EXPECT_EQ (f.editor.keys[0].getKeyCode(), 'z');
    }

    // Typing now reaches the editor, not the field.
    user.type ("x");
    EXPECT_EQ (f.field.getText(), "Verse");
}
