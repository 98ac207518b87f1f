#include <gtest/gtest.h>

#include "SaveWindowTestSupport.h"
#include "pluginkit/export/ExportTheme.h"

#include <algorithm>

namespace
{
using KadroTest::blend;
using KadroTest::closeTo;

// A panel of controls drawn by the theme in a real window, for pixel probes
// of the theme's flat fills and outlines.
struct ThemePanel : public juce::Component
{
    explicit ThemePanel (mirale::ExportTheme& theme)
    {
        setLookAndFeel (&theme);

        for (auto* b : { &plain, &primary, &disabled })
        {
            b->setButtonText ("HHHH");
            addAndMakeVisible (*b);
        }

        primary.getProperties().set ("primary", true);
        disabled.setEnabled (false);
        prompt.setComponentID ("prompt");
        prompt.setText ("HHHH HHHH", juce::dontSendNotification);
        label.setText ("HHHH HHHH", juce::dontSendNotification);
        addAndMakeVisible (editor);
        addAndMakeVisible (ownColourEditor);
        addAndMakeVisible (prompt);
        addAndMakeVisible (label);
        focusSink.setWantsKeyboardFocus (true);
        addAndMakeVisible (focusSink);
        ownColourEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff402010));
        ownColourEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff00ff00));
    }

    ~ThemePanel() override { setLookAndFeel (nullptr); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void resized() override
    {
        plain.setBounds (10, 10, 100, 32);
        primary.setBounds (120, 10, 100, 32);
        disabled.setBounds (230, 10, 100, 32);
        editor.setBounds (10, 60, 100, 32);
        ownColourEditor.setBounds (120, 60, 100, 32);
        prompt.setBounds (10, 110, 200, 60);
        label.setBounds (230, 110, 200, 60);
        focusSink.setBounds (440, 170, 10, 10);
    }

    juce::TextButton plain, primary, disabled;
    juce::TextEditor editor, ownColourEditor;
    juce::Label prompt, label;
    juce::Component focusSink;   // holds the focus while no probed control should
};

// The pixel at a point of a child, in the panel's rendering.
juce::Colour pixel (const juce::Image& image, juce::Component& child, int x, int y)
{
    return image.getPixelAt (child.getX() + x, child.getY() + y);
}

// The largest difference in any channel between a fill colour and the pixels
// of an area: how strongly something (text) was drawn over the fill.
int strongestDeviation (const juce::Image& image, juce::Rectangle<int> area, juce::Colour fill)
{
    int strongest = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            strongest = std::max ({ strongest, std::abs (c.getRed() - fill.getRed()),
                                    std::abs (c.getGreen() - fill.getGreen()), std::abs (c.getBlue() - fill.getBlue()) });
        }

    return strongest;
}

TEST (ExportTheme, ButtonsFieldsAndThePromptPanelAreDrawnFromThePresentation)
{
    KADRO_REQUIRE_DISPLAY();

    const auto p = KadroTest::editorSavePresentation();
    mirale::ExportTheme theme (p);
    ThemePanel panel (theme);
    KadroTest::TestWindow window (panel, 460, 190);
    panel.focusSink.grabKeyboardFocus();

    auto image = KadroTest::render (panel);
    const auto black = juce::Colours::black;

    // Fills: ordinary buttons raised, primary ones primaryButton; the
    // unfocused outline is 1 pixel (border, accent for primary) centred on
    // the inset edge, so it covers half of the edge pixel.
    EXPECT_TRUE (closeTo (pixel (image, panel.plain, 50, 4), p.raised));
    EXPECT_TRUE (closeTo (pixel (image, panel.primary, 50, 4), p.primaryButton));
    EXPECT_TRUE (closeTo (pixel (image, panel.plain, 1, 16), blend (p.raised, p.border.withAlpha (0.5f)), 6));
    EXPECT_TRUE (closeTo (pixel (image, panel.primary, 1, 16), blend (p.primaryButton, p.accent.withAlpha (0.5f)), 6));
    EXPECT_TRUE (closeTo (pixel (image, panel.plain, 0, 16), blend (black, p.border.withAlpha (0.5f)), 6));

    // A disabled button keeps fill and outline; only its text is fainter,
    // at 45 % of its colour's alpha.
    EXPECT_EQ (pixel (image, panel.disabled, 50, 4), pixel (image, panel.plain, 50, 4));
    EXPECT_EQ (pixel (image, panel.disabled, 1, 16), pixel (image, panel.plain, 1, 16));
    const auto textArea = [] (juce::Component& c) { return c.getBounds().reduced (10, 6); };
    const auto enabledText = strongestDeviation (image, textArea (panel.plain), p.raised);
    const auto disabledText = strongestDeviation (image, textArea (panel.disabled), p.raised);
    ASSERT_GT (enabledText, 100);
    EXPECT_NEAR ((double) disabledText / enabledText, 0.45, 0.05);

    // Text fields: their own colour set on the field wins over the theme's.
    EXPECT_TRUE (closeTo (pixel (image, panel.editor, 50, 28), p.fieldBackground));
    EXPECT_TRUE (closeTo (pixel (image, panel.ownColourEditor, 50, 28), juce::Colour (0xff402010)));
    EXPECT_TRUE (closeTo (pixel (image, panel.ownColourEditor, 0, 16), blend (black, juce::Colour (0x8000ff00)), 6));

    // The "prompt" label is an empty raised panel; the same text in another
    // label is drawn.
    EXPECT_LE (strongestDeviation (image, panel.prompt.getBounds().reduced (3), p.raised), 2);
    EXPECT_GT (strongestDeviation (image, panel.label.getBounds(), black), 100);

    // Keyboard focus: a 2-pixel accent outline that covers both edge pixels.
    panel.plain.grabKeyboardFocus();
    image = KadroTest::render (panel);
    EXPECT_TRUE (closeTo (pixel (image, panel.plain, 0, 16), p.accent));
    EXPECT_TRUE (closeTo (pixel (image, panel.plain, 1, 16), p.accent));

    panel.editor.grabKeyboardFocus();
    image = KadroTest::render (panel);
    EXPECT_TRUE (closeTo (pixel (image, panel.editor, 1, 16), p.accent));
    EXPECT_TRUE (closeTo (pixel (image, panel.plain, 1, 16), blend (p.raised, p.border.withAlpha (0.5f)), 6));

    // Pressed brightens by 0.12 (also while hovered), hovered alone by 0.06.
    panel.plain.setState (juce::Button::buttonDown);
    image = KadroTest::render (panel);
    EXPECT_TRUE (closeTo (pixel (image, panel.plain, 50, 4), p.raised.brighter (0.12f)));
    panel.plain.setState (juce::Button::buttonOver);
    image = KadroTest::render (panel);
    EXPECT_TRUE (closeTo (pixel (image, panel.plain, 50, 4), p.raised.brighter (0.06f)));
}

TEST (ExportTheme, FileRowsMenusAndFramesWithoutAWindow)
{
    const auto p = KadroTest::editorSavePresentation();
    mirale::ExportTheme theme (p);
    juce::TimeSliceThread thread ("theme test");
    juce::DirectoryContentsList contents (nullptr, thread);
    juce::FileListComponent display (contents);

    const auto drawRow = [&] (bool selected, bool isFolder, int width)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, width), 28, true);
        juce::Graphics g (image);
        g.fillAll (p.fieldBackground);
        theme.drawFileBrowserRow (g, width, 28, {}, "Groove.mid", nullptr, "1 KB", "today", isFolder, selected, 0, display);
        return image;
    };

    // A selected row is a pill 2 pixels in from the row's edges.
    const auto selected = drawRow (true, false, 200);
    EXPECT_TRUE (closeTo (selected.getPixelAt (100, 4), blend (p.fieldBackground, p.accent.withAlpha (0.22f))));
    EXPECT_TRUE (closeTo (selected.getPixelAt (100, 1), p.fieldBackground));
    EXPECT_TRUE (closeTo (drawRow (false, false, 200).getPixelAt (100, 4), p.fieldBackground));

    // Without an icon image the default folder or document image is drawn
    // in the 18 x 18 box at x 6; folders and documents differ.
    const auto iconBox = juce::Rectangle<int> (6, 5, 18, 18);
    const auto folder = drawRow (false, true, 200);
    const auto document = drawRow (false, false, 200);
    EXPECT_GT (strongestDeviation (folder, iconBox, p.fieldBackground), 40);
    EXPECT_GT (strongestDeviation (document, iconBox, p.fieldBackground), 40);
    EXPECT_EQ (strongestDeviation (folder, { 0, 0, 5, 28 }, p.fieldBackground), 0);

    // A selected row narrower than the pill's margins shows no pill: none of
    // a negative width spills over the row's few pixels.
    for (const int narrow : { 1, 3 })
        EXPECT_EQ (strongestDeviation (drawRow (true, true, narrow), { 0, 0, narrow, 28 }, p.fieldBackground), 0) << narrow;

    // Menus are a raised panel; the resizable frame draws nothing.
    juce::Image menu (juce::Image::ARGB, 120, 60, true);
    {
        juce::Graphics g (menu);
        theme.drawPopupMenuBackground (g, 120, 60);
        theme.drawResizableFrame (g, 120, 60, juce::BorderSize<int> (4));
    }
    EXPECT_EQ (menu.getPixelAt (60, 30), p.raised);

    // A rounded corner: see-through where menus may be, else the list's colour.
    if (juce::Desktop::canUseSemiTransparentWindows())
        EXPECT_EQ (menu.getPixelAt (0, 0).getAlpha(), 0);
    else
        EXPECT_EQ (menu.getPixelAt (0, 0), p.fieldBackground);

    juce::Image frame (juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g (frame);
        theme.drawResizableFrame (g, 40, 40, juce::BorderSize<int> (4));
    }
    EXPECT_EQ (strongestDeviation (frame, frame.getBounds(), juce::Colours::transparentBlack), 0);

    // The inset rectangle never has a negative size.
    EXPECT_EQ (mirale::ExportTheme::insetArea ({ 0, 0, 1, 30 }), juce::Rectangle<float> (1.0f, 1.0f, 0.0f, 28.0f));
    EXPECT_EQ (mirale::ExportTheme::insetArea ({ 5, 5, 10, 0 }), juce::Rectangle<float> (6.0f, 6.0f, 8.0f, 0.0f));

    // The colours it hands to JUCE's own drawing.
    EXPECT_EQ (theme.findColour (juce::TextEditor::highlightColourId), p.accent.withAlpha (0.25f));
    EXPECT_EQ (theme.findColour (juce::PopupMenu::backgroundColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (theme.findColour (juce::DirectoryContentsDisplayComponent::highlightColourId), p.accent.withAlpha (0.22f));
    EXPECT_EQ (theme.findColour (juce::CaretComponent::caretColourId), p.accent);
    EXPECT_EQ (theme.findColour (juce::ScrollBar::thumbColourId), p.border);
}
} // namespace
