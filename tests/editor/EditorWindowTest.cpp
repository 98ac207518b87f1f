// The window as a whole: its size from the stored scale, the resize corner,
// the layout inside a real editor, the overlays' order and the small
// reactions the constructor wires (kit button, support form, hover hints).

#include "components/MenuTestSupport.h"
#include "editor/EditorTestSupport.h"
#include "pluginkit/services/SettingsStore.h"
#include "support/PluginWindow.h"
#include "ui/KadroUi.h"

#include <vector>

namespace
{
using namespace KadroTest;

class EditorWindow : public EditorFixture
{
protected:
    void storeScale (double scale)
    {
        mirale::SettingsStore ("MIRALE/Kadro").setProperty ("ui", "scale", scale);
    }
};

TEST_F (EditorWindow, StoredScaleSizesTheWindowAndTheCornerResetsIt)
{
    const std::tuple<double, int, int> cases[] = { { 1.5, 1440, 777 }, { 3.0, 960, 518 }, { 0.3, 480, 259 } };
    for (const auto& [stored, width, height] : cases)
    {
        storeScale (stored);
        openEditor();
        EXPECT_EQ (ed().getWidth(), width) << stored;
        EXPECT_EQ (ed().getHeight(), height) << stored;
        closeEditor();
    }

    storeScale (1.5);
    openEditor();
    juce::Component* corner = nullptr;
    for (auto* child : ed().getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            corner = child;
    ASSERT_NE (corner, nullptr);
    EXPECT_EQ (corner->getBounds(), juce::Rectangle<int> (1440 - 18, 777 - 18, 18, 18));

    user->doubleClick (*corner, { 9, 9 });
    pump (50);
    EXPECT_EQ (ed().getWidth(), 960);
    EXPECT_EQ (ed().getHeight(), 518);
}

// A host's frame of any shape shows the whole editor at its top-left corner:
// the controls at its right (Write, Revert, the mute buttons) and at its
// bottom (the knobs, the status line, the scale control) lie inside the
// frame, and beyond the editor the window shows the editor's background, not
// the toolkit's black. Some frames are rendered for people to look at.
TEST_F (EditorWindow, AHostFrameOfAnyShapeShowsTheWholeEditor)
{
    storeScale (1.0);
    editor = std::make_unique<KadroAudioProcessorEditor> (processor);
    window = std::make_unique<TestWindow> (*editor, 960, 518);
    user = std::make_unique<UserInput> (*window);
    pump (20);

    struct Case
    {
        int width, height;
        juce::Rectangle<int> editorBounds;
        const char* snapshot;
    };

    const Case cases[] = {
        { 960, 718, { 0, 0, 960, 518 }, "editor-frame-960x718" },
        { 960, 638, { 0, 0, 960, 518 }, nullptr },
        { 1200, 700, { 0, 0, 1200, 648 }, nullptr },
        { 1000, 800, { 0, 0, 1000, 540 }, nullptr },
        { 1400, 600, { 0, 0, 1112, 600 }, "editor-frame-1400x600" },
        { 700, 400, { 0, 0, 700, 378 }, "editor-frame-700x400" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        window->setSize (c.width, c.height);
        EXPECT_EQ (ed().getBounds(), c.editorBounds) << ed().getBounds().toString();

        auto& frame = window->getWindowComponent();
        std::vector<juce::Component*> edgeControls { &EditorTestAccess::writeButton (ed()), &EditorTestAccess::revertButton (ed()),
                                                     &EditorTestAccess::statusLabel (ed()), &EditorTestAccess::scaling (ed()) };
        for (int row = 0; row < 6; ++row)
            edgeControls.push_back (&EditorTestAccess::muteButton (ed(), row));
        for (const auto* knob : { "humanize", "drift", "speed", "chaos" })
            edgeControls.push_back (&EditorTestAccess::knob (ed(), knob));

        for (auto* control : edgeControls)
            EXPECT_TRUE (frame.getLocalBounds().contains (boundsIn (*control, frame)))
                << control->getName() << " at " << boundsIn (*control, frame).toString();

        // The editor's own fill at its right and bottom edges, and the same
        // background beyond them where the frame is larger.
        const auto image = render (frame);
        const auto right = c.editorBounds.getRight(), bottom = c.editorBounds.getBottom();
        EXPECT_TRUE (closeTo (image.getPixelAt (right - 1, bottom / 2), KadroUi::bgMain));
        EXPECT_TRUE (closeTo (image.getPixelAt (right / 2, bottom - 1), KadroUi::bgMain));
        if (right < c.width)
            EXPECT_TRUE (closeTo (image.getPixelAt ((right + c.width) / 2, bottom / 2), KadroUi::bgMain));
        if (bottom < c.height)
            EXPECT_TRUE (closeTo (image.getPixelAt (right / 2, (bottom + c.height) / 2), KadroUi::bgMain));

        if (c.snapshot != nullptr)
            saveSnapshot (frame, c.snapshot);
    }

    // The scale the last frame gave is stored (the file keeps 16 digits).
    EditorTestAccess::scaling (ed()).flushSettings();
    EXPECT_NEAR ((double) mirale::SettingsStore ("MIRALE/Kadro").getProperty ("ui", "scale"), 700 / 960.0, 1e-12);

    // A smaller scale chosen from the menu in a frame the host keeps: the
    // editor at its top-left corner, the editor's background beyond it.
    window->setSize (1200, 700);
    ASSERT_EQ (ed().getBounds(), juce::Rectangle<int> (0, 0, 1200, 648));
    auto& scaling = EditorTestAccess::scaling (ed());
    ASSERT_TRUE (KadroTest::chooseMenuRow (*user, EditorTestAccess::popupHost (ed()),
                                           [&] { user->click (scaling, scaling.getLocalBounds().getCentre()); }, 0));
    pump (50);
    EXPECT_EQ (ed().getBounds(), juce::Rectangle<int> (0, 0, 720, 388));
    auto& frame = window->getWindowComponent();
    EXPECT_EQ (frame.getLocalBounds(), juce::Rectangle<int> (0, 0, 1200, 700));
    const auto image = render (frame);
    EXPECT_TRUE (closeTo (image.getPixelAt (960, 300), KadroUi::bgMain));
    EXPECT_TRUE (closeTo (image.getPixelAt (360, 550), KadroUi::bgMain));
    saveSnapshot (frame, "editor-frame-choice-75");
}

// A frame the host restored with its session (its own X window, sized
// before the editor's window is made in it): the plug-in's window covers it
// from the start, the editor at the stored scale at its top-left corner and
// the editor's background beyond it. Rendered for people to look at.
TEST_F (EditorWindow, AFrameTheHostRestoredIsCoveredFromTheStart)
{
    storeScale (1.0);
    editor = std::make_unique<KadroAudioProcessorEditor> (processor);
    const juce::Point<int> restored { 1300, 760 };
    {
        PluginWindow frame (*editor, PluginWindow::Host::restores, 1.0f, restored);
        EXPECT_EQ (frame.size(), restored);
        ASSERT_TRUE (frame.settle());
        EXPECT_EQ (frame.size(), restored);
        EXPECT_EQ (ed().getBounds(), juce::Rectangle<int> (0, 0, 960, 518));

        const auto image = render (frame);
        EXPECT_TRUE (closeTo (image.getPixelAt (1130, 259), KadroUi::bgMain));
        EXPECT_TRUE (closeTo (image.getPixelAt (480, 640), KadroUi::bgMain));
        saveSnapshot (frame, "editor-frame-restored");
    }
    editor.reset();
}

TEST_F (EditorWindow, ShowsNothingOfTheToolkit)
{
    // The toolkit's "Made with" banner would be a child of the editor from
    // its construction on, shown for its first seconds.
    const auto banners = [this]
    {
        int count = 0;
        for (auto* child : ed().getChildren())
            count += dynamic_cast<juce::JUCESplashScreen*> (child) != nullptr && child->isVisible() ? 1 : 0;
        return count;
    };

    editor = std::make_unique<KadroAudioProcessorEditor> (processor);
    EXPECT_EQ (banners(), 0);
    window = std::make_unique<TestWindow> (*editor, editor->getWidth(), editor->getHeight());
    pump (100);
    EXPECT_EQ (banners(), 0);
}

TEST_F (EditorWindow, TheLayoutAtScaleOneAndHalf)
{
    openEditor();
    EXPECT_EQ (EditorTestAccess::grid (ed()).getBounds(), juce::Rectangle<int> (181, 138, 733, 254));
    EXPECT_EQ (EditorTestAccess::row (ed(), 1).getBounds(), juce::Rectangle<int> (16, 180, 160, 43));
    EXPECT_EQ (EditorTestAccess::kitButton (ed()).getBounds(), juce::Rectangle<int> (660, 432, 240, 26));
    EXPECT_EQ (EditorTestAccess::scaling (ed()).getBounds(), juce::Rectangle<int> (860, 474, 78, 24));
    EXPECT_EQ (EditorTestAccess::content (ed()).getBounds(), juce::Rectangle<int> (0, 0, 960, 518));

    // The panels are painted: the controls panel's fill over the window's.
    const auto image = render (ed());
    EXPECT_TRUE (closeTo (image.getPixelAt (4, 4), KadroUi::bgMain));
    EXPECT_TRUE (closeTo (image.getPixelAt (13, 300), blend (KadroUi::bgMain, juce::Colour (0x8524273a))));

    EditorTestAccess::scaling (ed()).applyScale (0.5);
    pump (20);
    EXPECT_EQ (EditorTestAccess::grid (ed()).getHeight(), 236);
    EXPECT_EQ (EditorTestAccess::kitButton (ed()).getY(), 482 - 68);
}

TEST_F (EditorWindow, OverlaysCoverTheContentInTheirOrder)
{
    openEditor();
    auto& help = EditorTestAccess::help (ed());
    auto& kit = EditorTestAccess::kitEditor (ed());

    // The kit button opens the kit library over everything, search focused.
    user->click (EditorTestAccess::kitButton (ed()), { 100, 13 });
    pump (50);
    ASSERT_TRUE (kit.isVisible());
    EXPECT_EQ (kit.getBounds(), juce::Rectangle<int> (0, 0, 960, 518));
    auto* search = kit.findChildWithID ("kit-search");
    for (auto* child : kit.getChildren())
        if (search == nullptr)
            search = child->findChildWithID ("kit-search");
    ASSERT_NE (search, nullptr);
    EXPECT_TRUE (search->hasKeyboardFocus (true));

    // A second press does nothing while the kit overlay is shown.
    EditorTestAccess::kitButton (ed()).triggerClick();
    pump (20);
    EXPECT_TRUE (kit.isVisible());

    // Two overlays at once: the later in the raising order ends on top.
    help.setVisible (true);
    ed().layoutChildren();
    const auto& content = EditorTestAccess::content (ed());
    EXPECT_GT (content.getIndexOfChildComponent (&kit), content.getIndexOfChildComponent (&help));
    EXPECT_EQ (help.getBounds(), juce::Rectangle<int> (0, 0, 960, 518));

    // Every overlay clears the hints on the next tick.
    EditorTestAccess::hoverHint (ed()) = "hint";
    tick();
    EXPECT_EQ (EditorTestAccess::hoverHint (ed()), "");
}

TEST_F (EditorWindow, ClosingTheSupportFormReturnsToHelpAndLeavingAControlClearsItsHint)
{
    openEditor();
    auto& help = EditorTestAccess::help (ed());

    help.closeButton.triggerClick();
    pump (20);
    EXPECT_FALSE (help.isVisible());

    // The support form was opened from help; closing it shows help again.
    juce::Component* support = nullptr;
    for (auto* child : EditorTestAccess::content (ed()).getChildren())
        if (dynamic_cast<mirale::SupportDialog*> (child) != nullptr)
            support = child;
    ASSERT_NE (support, nullptr);
    support->setVisible (true);
    dynamic_cast<mirale::SupportDialog*> (support)->dismiss();
    EXPECT_TRUE (help.isVisible());

    // Entering and leaving a control the editor listens to.
    help.setVisible (false);
    auto& write = EditorTestAccess::writeButton (ed());
    user->moveTo (write, { 10, 10 });
    EditorTestAccess::hoverHint (ed()) = "Write the edited section";
    user->moveTo (EditorTestAccess::grid (ed()), { 5, 5 });
    user->leaveWindow();
    pump (20);
    EXPECT_EQ (EditorTestAccess::hoverHint (ed()), "");
}
} // namespace
