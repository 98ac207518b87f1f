// The kit editor's small widgets: the sound list geometry, the flat fills
// and alpha rules of their painting, and the name label's and name field's
// mouse and key behaviour.

#include "kit-editor/SoundCardWidgets.h"
#include "kit-editor/SoundListLayout.h"
#include "support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace KitEditorWidgets;
using juce::Rectangle;
using KadroTest::closeTo;

// The button face colour, also the background the icon tests compare against. rowColour is the
// colour given to the row's text.
const juce::Colour face { 0xff24273a };
const juce::Colour rowColour { 0xfffab387 };

// Faint fills lose precision when the image is read back unpremultiplied:
// compare what was stored.
bool samePremultiplied (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    // getPixelARGB holds the premultiplied channels. Each channel is copied into a colour as is,
    // so faint fills are compared without the rounding that unpremultiplying adds.
    const auto pa = a.getPixelARGB(), pb = b.getPixelARGB();
    return closeTo (juce::Colour ((juce::uint8) pa.getRed(), (juce::uint8) pa.getGreen(), (juce::uint8) pa.getBlue(), (juce::uint8) pa.getAlpha()),
                    juce::Colour ((juce::uint8) pb.getRed(), (juce::uint8) pb.getGreen(), (juce::uint8) pb.getBlue(), (juce::uint8) pb.getAlpha()),
                    tolerance);
}

// Renders the whole component again on every call, so each pixel read sees the widget's current
// state.
juce::Colour pixel (juce::Component& c, int x, int y)
{
    return KadroTest::render (c).getPixelAt (x, y);
}

// The strongest alpha, or red, painted inside an area: text coverage peaks
// somewhere in it, so the peak is the text colour as faded.
int maxChannel (const juce::Image& image, Rectangle<int> area, bool red)
{
    // Scans every pixel of the area and keeps the highest value of the chosen channel. It returns
    // 0 for an empty area.
    int best = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            best = juce::jmax (best, (int) (red ? c.getRed() : c.getAlpha()));
        }
    return best;
}

int maxAlpha (const juce::Image& image, Rectangle<int> area) { return maxChannel (image, area, false); }
int maxRed (const juce::Image& image, Rectangle<int> area) { return maxChannel (image, area, true); }

//==============================================================================
TEST (SoundListLayout, AListThreeHundredWideMatchesTheStatedPositions)
{
    // W = 290: the content of a 300-px list.
    const auto layout = SoundListLayout::compute (300, 3);

    // The content width is the list width less 10: 300 - 10 = 290. Three cards every 40 px plus a
    // 48-px add row give 168 px of height.
    EXPECT_EQ (layout.content, Rectangle<int> (0, 0, 290, 3 * 40 + 48));
    // The add row starts right after the last card's 40-px slot: 3 * 40 = 120.
    EXPECT_EQ (layout.addSoundRow, Rectangle<int> (0, 120, 290, 48));
    ASSERT_EQ (layout.cards.size(), 3u);

    const auto& first = layout.cards[0];
    EXPECT_EQ (first.card, Rectangle<int> (0, 0, 290, 36));
    // The remove button ends 6 px inside the card (290 - 6 = 284). Each 28-px button steps 32 px
    // to the left: 256, 224, 192, 160.
    EXPECT_EQ (first.removeButton, Rectangle<int> (256, 6, 28, 24));
    EXPECT_EQ (first.recordButton, Rectangle<int> (224, 6, 28, 24));
    EXPECT_EQ (first.auditionButton, Rectangle<int> (192, 6, 28, 24));
    EXPECT_EQ (first.selectButton, Rectangle<int> (160, 6, 28, 24));
    // The chip sits 6 px from the left and is centred in the 36-px card: (36 - 14) / 2 = 11.
    EXPECT_EQ (first.chip, Rectangle<int> (6, 11, 30, 14));
    // The name starts at 42 (6 + 30 + 6) and runs 110 px, ending 8 px before the select button.
    EXPECT_EQ (first.name, Rectangle<int> (42, 6, 110, 24));

    const auto& third = layout.cards[2];
    // The third card starts at 2 * 40 = 80, and every inner offset repeats from there.
    EXPECT_EQ (third.card, Rectangle<int> (0, 80, 290, 36));
    EXPECT_EQ (third.removeButton, Rectangle<int> (256, 86, 28, 24));
    EXPECT_EQ (third.chip, Rectangle<int> (6, 91, 30, 14));
    EXPECT_EQ (third.name, Rectangle<int> (42, 86, 110, 24));
}

TEST (SoundListLayout, WidthsGiveWayFromTheRightWhenTheListIsNarrow)
{
    struct Case
    {
        int listWidth;
        int removeWidth, recordWidth, auditionWidth, selectWidth, nameWidth;
    };
    // The cases show the order in which parts give way: first the name, then select, audition and
    // record, with remove last. The chip keeps its 30 px throughout.
    const Case cases[] = {
        { 190, 28, 28, 28, 28, 0 },   // W = 180: the name has no room left
        { 130, 28, 28, 28, 12, 0 },   // M = 108: the star shrinks
        { 60, 28, 6, 0, 0, 0 },       // M = 38
        { 10, 0, 0, 0, 0, 0 },        // no room at all
    };

    for (const auto& c : cases)
    {
        const auto card = SoundListLayout::compute (c.listWidth, 1).cards.at (0);
        EXPECT_EQ (card.removeButton.getWidth(), c.removeWidth) << c.listWidth;
        EXPECT_EQ (card.recordButton.getWidth(), c.recordWidth) << c.listWidth;
        EXPECT_EQ (card.auditionButton.getWidth(), c.auditionWidth) << c.listWidth;
        EXPECT_EQ (card.selectButton.getWidth(), c.selectWidth) << c.listWidth;
        EXPECT_EQ (card.name.getWidth(), c.nameWidth) << c.listWidth;
        EXPECT_EQ (card.chip.getWidth(), 30) << c.listWidth;
        // The remove button's right edge is the content width less 6, with the width clamped at 0.
        // For a 10-px list that is 0 - 6 = -6.
        EXPECT_EQ (card.removeButton.getRight(), juce::jmax (0, c.listWidth - 10) - 6) << c.listWidth;
    }

    // No sounds: only the add-sound row, at the top.
    const auto empty = SoundListLayout::compute (418, 0);
    EXPECT_TRUE (empty.cards.empty());
    // With no cards, the add row fills the top of a 418 - 10 = 408 px content area.
    EXPECT_EQ (empty.addSoundRow, Rectangle<int> (0, 0, 408, 48));
    EXPECT_EQ (empty.content.getHeight(), 48);
}

// Tests that paint widgets without a window. The test process's own display
// comes up first, before a component can connect to another one.
struct DisplayFirst
{
    // Declared as the first member of each fixture, so the display is brought up before any widget
    // member is constructed.
    DisplayFirst() { KadroTest::hasDisplay(); }
};

struct SoundCardWidgets : public ::testing::Test
{
    DisplayFirst displayFirst;
};

//==============================================================================
struct IconProbe
{
    IconButton button;

    // A 28 x 24 button with separate off and on face and icon colours, so each state can be told
    // apart by pixel.
    explicit IconProbe (IconButton::Shape shape) : button (shape)
    {
        button.setSize (28, 24);
        button.setColour (juce::TextButton::buttonColourId, face);
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff343a50));
        button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffcad3f5));
        button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff8bd5ca));
    }

    // Icon box origin (6, 4) in a 28 x 24 button.
    juce::Colour atIcon (float x, float y) { return pixel (button, 6 + (int) x, 4 + (int) y); }
    // Point (3, 12) lies left of the icon box, where only the face colour is painted.
    juce::Colour background() { return pixel (button, 3, 12); }
};

TEST_F (SoundCardWidgets, IconButtonDisabledFadesTheBackgroundToFortyFiveAndTheIconToThirtyFivePercent)
{
    IconProbe probe (IconButton::Shape::play);
    const juce::Colour icon (0xffcad3f5);

    EXPECT_TRUE (closeTo (probe.background(), face));
    EXPECT_TRUE (closeTo (probe.atIcon (6, 8), icon));

    probe.button.setEnabled (false);
    // When disabled, the face keeps 45 % of its alpha, and the icon is drawn at 35 % over that
    // faded face.
    const auto fadedFace = face.withMultipliedAlpha (0.45f);
    EXPECT_TRUE (closeTo (probe.background(), fadedFace, 3)) << probe.background().toDisplayString (true);
    EXPECT_TRUE (closeTo (probe.atIcon (6, 8), fadedFace.overlaidWith (icon.withMultipliedAlpha (0.35f)), 3))
        << probe.atIcon (6, 8).toDisplayString (true);
}

TEST_F (SoundCardWidgets, IconButtonRecordStaysRedAndBecomesASquareWhileOn)
{
    IconProbe probe (IconButton::Shape::record);
    const juce::Colour red (0xfff38ba8);
    const juce::Colour onFace (0xff343a50);

    // The pixel at (3, 3) lies in the square and only touches the circle.
    EXPECT_TRUE (closeTo (probe.atIcon (8, 8), red));
    // Off, the record icon is a circle, so the corner point (3, 3) is not red.
    EXPECT_FALSE (closeTo (probe.atIcon (3, 3), red, 40));

    // On, the icon turns into a square that covers (3, 3). It stays red, and the face switches to
    // the on colour.
    probe.button.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (closeTo (probe.atIcon (8, 8), red));
    EXPECT_TRUE (closeTo (probe.atIcon (3, 3), red));
    EXPECT_TRUE (closeTo (probe.background(), onFace));

    probe.button.setEnabled (false);
    EXPECT_TRUE (closeTo (probe.atIcon (8, 8), onFace.withMultipliedAlpha (0.45f).overlaidWith (red.withMultipliedAlpha (0.35f)), 5))
        << probe.atIcon (8, 8).toDisplayString (true);
}

TEST_F (SoundCardWidgets, NoteChipFillsByStateAndAHighlightedChipIsSolidWithDarkText)
{
    NoteChip chip;
    chip.setSize (30, 14);
    chip.setColour (juce::Label::textColourId, rowColour);

    struct Case
    {
        bool selected, highlighted;
        float fillAlpha;
    };
    // Fill alpha by state: 0.07 plain, 0.18 selected, and solid whenever highlighted, whatever the
    // selection.
    for (const auto& c : { Case { false, false, 0.07f }, Case { true, false, 0.18f }, Case { false, true, 1.0f },
                           Case { true, true, 1.0f } })
    {
        chip.selected = c.selected;
        chip.highlighted = c.highlighted;
        // The 0.07 fill is too faint to compare after unpremultiplying, so the premultiplied
        // values are compared.
        EXPECT_TRUE (samePremultiplied (pixel (chip, 3, 7), rowColour.withAlpha (c.fillAlpha)))
            << c.selected << c.highlighted << " " << pixel (chip, 3, 7).toDisplayString (true);
    }

    // The text colour: dark on a highlighted chip, the row colour otherwise.
    chip.setText ("88", juce::dontSendNotification);
    chip.setFont (juce::Font (14.0f, juce::Font::bold));
    chip.highlighted = true;
    const auto image = KadroTest::render (chip);
    bool darkText = false;
    // Looks for any dark text pixel in the middle of the chip. Text is anti-aliased, so a single
    // matching pixel is enough.
    for (int x = 8; x < 22; ++x)
        for (int y = 2; y < 12; ++y)
            darkText = darkText || closeTo (image.getPixelAt (x, y), juce::Colour (0xff11111b), 6);
    EXPECT_TRUE (darkText);
}

TEST_F (SoundCardWidgets, SoundCardHighlightTintsTheFillAndOutlinesInTheRowColour)
{
    SoundCard card;
    card.setSize (200, 36);
    card.setColour (juce::Label::textColourId, rowColour);

    EXPECT_TRUE (closeTo (pixel (card, 100, 18), juce::Colour (0xff181926)));
    // The outline covers half a pixel on the top row, so it blends with the fill, hence the wide
    // tolerance.
    EXPECT_TRUE (closeTo (pixel (card, 100, 0), juce::Colour (0xff494d64), 40)); // half-pixel outline

    card.highlighted = true;
    // Highlighting mixes 16 % of the row colour into the card fill.
    EXPECT_TRUE (closeTo (pixel (card, 100, 18), juce::Colour (0xff181926).interpolatedWith (rowColour, 0.16f)));
}

TEST_F (SoundCardWidgets, SelectButtonAndAddSoundRowDisabledTextFadesToFortyEightAndFortyPercent)
{
    SoundSelectButton select;
    select.setSize (241, 32);
    select.setButtonText ("Kick Drum");
    select.setColour (juce::TextButton::textColourOffId, rowColour);

    const Rectangle<int> selectText (6, 0, 229, 18);
    EXPECT_GT (maxAlpha (KadroTest::render (select), selectText), 230);
    select.setEnabled (false);
    // Disabled text keeps at most 48 % of its alpha: 0.48 * 255 = 122, plus 2 for rounding.
    EXPECT_LE (maxAlpha (KadroTest::render (select), selectText), (int) (0.48f * 255) + 2);

    AddSoundRow add;
    add.setSize (300, 48);
    add.setButtonText ("+ Add sound");
    add.setColour (juce::TextButton::textColourOffId, rowColour);

    // Over the opaque card fill the faded text shows as a weaker red: the
    // text in the row colour, the hint below it in grey, both at 40 %.
    const Rectangle<int> text (6, 3, 288, 18), hint (6, 27, 288, 18);
    // 0x18 is the red channel of the card fill 0xff181926, which the add row's text is drawn over.
    const int fillRed = 0x18;
    // The faded red is the fill's red plus 40 % of the gap, plus 3 of slack. For 0xfa (250) that
    // gives 24 + 90 + 3 = 117, and for 0xa5 (165) it gives 24 + 56 + 3 = 83.
    const auto fadedRed = [fillRed] (int red) { return fillRed + (int) (0.4f * (float) (red - fillRed)) + 3; };

    const auto enabledImage = KadroTest::render (add);
    EXPECT_GT (maxRed (enabledImage, text), 0xfa - 10);
    EXPECT_GT (maxRed (enabledImage, hint), 0xa5 - 10);

    add.setEnabled (false);
    const auto disabledImage = KadroTest::render (add);
    EXPECT_LE (maxRed (disabledImage, text), fadedRed (0xfa));
    EXPECT_LE (maxRed (disabledImage, hint), fadedRed (0xa5));
    // The lower bound shows that the disabled text is still drawn, not removed.
    EXPECT_GT (maxRed (disabledImage, text), fillRed + 20);

    // The hint line depends on the button text: "Cancel" while recording, and the add prompt
    // otherwise.
    EXPECT_EQ (AddSoundRow::hintFor ("Cancel"), "Play a key or MIDI pad. Click to cancel.");
    EXPECT_EQ (AddSoundRow::hintFor ("+ Add sound"), "Click to record a MIDI note");
}

//==============================================================================
struct NameLabelWindow : public ::testing::Test
{
    void SetUp() override
    {
        KADRO_REQUIRE_DISPLAY();
        holder.setSize (300, 100);
        label.setBounds (20, 20, 200, 24);
        label.setText ("Deep Kick", juce::dontSendNotification);
        label.setWantsKeyboardFocus (true);
        // Each accepted activation increments clicks, so every check below counts what the label
        // treated as a click.
        label.onClick = [this] { ++clicks; };
        holder.addAndMakeVisible (label);
        window = std::make_unique<KadroTest::TestWindow> (holder, 300, 100);
        user = std::make_unique<KadroTest::UserInput> (*window);
    }

    // The window is closed in TearDown, which runs before the fixture's members are destroyed.
    void TearDown() override { window.reset(); }

    DisplayFirst displayFirst;
    juce::Component holder;
    SoundNameLabel label;
    int clicks = 0;
    std::unique_ptr<KadroTest::TestWindow> window;
    std::unique_ptr<KadroTest::UserInput> user;
};

TEST_F (NameLabelWindow, OnlyAPlainClickInsideOpensTheName)
{
    user->click (label, { 50, 12 }, true);
    EXPECT_EQ (clicks, 0) << "right click";

    // A press followed by a drag does not count as a click, even when it is released inside the
    // label.
    user->drag (label, { 20, 12 }, { 90, 12 });
    EXPECT_EQ (clicks, 0) << "release after a drag";

    user->mouseDown (label, { 50, 12 });
    // x 250 is past the label's 200-px width, so the press is released outside it.
    user->mouseUp (label, { 250, 12 });
    EXPECT_EQ (clicks, 0) << "release outside";

    label.setEnabled (false);
    user->click (label, { 50, 12 });
    EXPECT_EQ (clicks, 0) << "disabled";

    label.setEnabled (true);
    user->click (label, { 50, 12 });
    EXPECT_EQ (clicks, 1);
}

TEST_F (NameLabelWindow, ReturnF2AndTheAccessibilityPressOpenTheName)
{
    label.grabKeyboardFocus();
    // Focus arrives asynchronously, so messages are pumped until the label has it.
    ASSERT_TRUE (KadroTest::pumpWhile ([this] { return ! label.hasKeyboardFocus (false); }));

    // Shift+Return is not consumed and does not open the name. Plain Return and F2 each count
    // once.
    EXPECT_FALSE (user->press (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (clicks, 0);
    EXPECT_TRUE (user->press (juce::KeyPress::returnKey));
    EXPECT_TRUE (user->press (juce::KeyPress::F2Key));
    EXPECT_EQ (clicks, 2);

    auto* handler = label.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::button);
    // The accessibility press counts as a click while the label is enabled. Once disabled, it is
    // ignored.
    EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_EQ (clicks, 3);

    label.setEnabled (false);
    handler->getActions().invoke (juce::AccessibilityActionType::press);
    EXPECT_EQ (clicks, 3);
}

TEST_F (NameLabelWindow, HoverUnderlinesAndAHiddenLabelForgetsIt)
{
    // Reads a pixel 2 px above the label's bottom, where the underline is drawn in the text
    // colour.
    const auto underline = [this] { return pixel (label, 100, label.getHeight() - 2); };
    const auto textColour = label.findColour (juce::Label::textColourId);

    // The holder takes focus, so the focus underline cannot hide the checks for the missing hover
    // underline.
    holder.setWantsKeyboardFocus (true);
    holder.grabKeyboardFocus();
    user->moveTo (holder, { 290, 90 });
    EXPECT_FALSE (label.hovered);
    EXPECT_FALSE (closeTo (underline(), textColour));
    user->moveTo (label, { 100, 5 });
    EXPECT_TRUE (label.hovered);
    EXPECT_TRUE (closeTo (underline(), textColour));

    // Hidden under the pointer, which then leaves while the label is hidden
    // (no exit reaches a hidden label): shown again, it is not underlined.
    label.setVisible (false);
    EXPECT_FALSE (label.hovered);
    user->moveTo (holder, { 290, 90 });
    label.setVisible (true);
    EXPECT_FALSE (label.hovered);
    EXPECT_FALSE (closeTo (underline(), textColour));

    // The keyboard focus underlines it too.
    label.grabKeyboardFocus();
    ASSERT_TRUE (KadroTest::pumpWhile ([this] { return ! label.hasKeyboardFocus (false); }));
    EXPECT_TRUE (closeTo (underline(), textColour));
}

//==============================================================================
TEST (DraftNameEditor, UndoKeysGoToTheOwnerExceptWithAlt)
{
    KADRO_REQUIRE_DISPLAY();

    juce::Component holder;
    DraftNameEditor field;
    field.setBounds (10, 10, 200, 28);
    holder.addAndMakeVisible (field);
    KadroTest::TestWindow window (holder, 240, 60);
    KadroTest::UserInput user (window);

    std::vector<juce::KeyPress> handed;
    // Returning true tells the field that the receiver handled the key.
    field.onKeyPress = [&handed] (const juce::KeyPress& key)
    {
        handed.push_back (key);
        return true;
    };

    field.grabKeyboardFocus();
    user.type ("Kit");
    ASSERT_EQ (field.getText(), "Kit");

    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    const auto alt = juce::ModifierKeys::altModifier;

    // Ctrl+Z and Ctrl+Shift+Z both go to the receiver, and the text stays "Kit".
    EXPECT_TRUE (user.press ('z', ctrl));
    EXPECT_TRUE (user.press ('Z', juce::ModifierKeys (ctrl | shift)));
    EXPECT_EQ (handed.size(), 2u);
    EXPECT_EQ (field.getText(), "Kit"); // the field's own undo did not run

    // With Alt held the key is not handed on, so the count stays at 2.
    user.press ('z', juce::ModifierKeys (ctrl | alt));
    EXPECT_EQ (handed.size(), 2u);

    // Without a receiver the field keeps its own undo.
    field.onKeyPress = nullptr;
    // Without a receiver, Ctrl+Z runs the field's own undo and the text changes.
    user.press ('z', ctrl);
    EXPECT_NE (field.getText(), "Kit");
}
} // namespace
