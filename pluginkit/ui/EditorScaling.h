#pragma once

#include "pluginkit/services/SettingsStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>

namespace mirale
{
// What an editor tells its scaling control about itself.
struct EditorScalingConfig
{
    int baseWidth = 960;            // logical size of the surface
    int baseHeight = 518;
    double minScale = 0.5;
    double maxScale = 2.0;
    double defaultScale = 1.0;      // when nothing valid is stored, and for the reset
    bool freeLogicalSize = false;   // resizing changes the logical size, not the scale
    int minLogicalWidth = 0;        // limits of the logical size in free mode
    int minLogicalHeight = 0;
    int maxLogicalWidth = 0;
    int maxLogicalHeight = 0;
    // What the plug-in's window shows where the editor leaves it room (a
    // host frame of another shape than the editor's); transparent leaves
    // the window's own fill.
    juce::Colour windowFill;
};

struct EditorScalingPolicy
{
    // The scales of the preset menu, in percent; a preset's item id is its
    // percent + presetIdOffset.
    static constexpr std::array<int, 8> presets { 75, 90, 100, 115, 125, 150, 175, 200 };
    static constexpr int presetIdOffset = 1000;
};

// The editor's UI scale. The editor draws its whole surface at a fixed
// logical size and shows it scaled by (editor width / base width); this
// control decides that width. It is the small "UI 100%" button of the
// editor's top bar, whose menu offers preset scales, and behind it the code
// that keeps the editor's size and resize limits in step with the scale,
// follows the editor when the user drags its corner or the host resizes its
// window, and remembers the scale in the "ui" section of the product's
// settings file (written 250 ms after the last change, and when the control
// goes away), so every editor opened later starts at it.
//
// The stored scale changes only by the user: a scale chosen in the menu or
// with the corner (drag or double-click), or a size the host gives the
// window once the user can work in it (dragging the host's frame). A window
// opens at the stored scale. In its first moments, until the user presses
// the mouse or turns the wheel in the editor, makes a choice, or the window
// has the keyboard focus, a size the host gives the plug-in's window is the
// host's leftover (a host that keeps a frame from an earlier, larger window),
// not the user's: it is answered by asking the host for the stored size once
// per size it gives, and the editor keeps the stored scale within it (or
// fits a smaller window until the host grows it), storing nothing.
//
// The editor sits at the top-left corner of the plug-in's window; what the
// window has beyond it shows the window's background. A size the host gives
// the window later (the user dragging the host's frame) is fitted whatever
// its shape: the largest scale within the limits at which the whole editor
// fits the window's width and height. A size the editor gets by itself (its
// resize corner) keeps the editor's aspect ratio by its width.
//
// It knows only the editor component, the constrainer that limits user
// resizing, the settings path and the config. The editor calls, in order:
// the constructor, activate (which gives the editor its first size; before
// it nothing changes anything), then handleEditorResized first thing in every
// resized. Message thread only.
class EditorScaling : public juce::TextButton,
                      private juce::Timer,
                      private juce::ComponentListener
{
public:
    EditorScaling (juce::Component& editorToScale,
                   juce::ComponentBoundsConstrainer& editorConstrainer,
                   juce::String settingsPath,
                   EditorScalingConfig config);
    ~EditorScaling() override;

    // Makes the control live: fixes the aspect ratio, applies the stored
    // scale (which sizes the editor), starts the window's first moments and
    // the settings timer. A stored scale that is missing or invalid is
    // replaced in the file by the one the window opens at.
    void activate();

    // Sets the scale and stores it. Requests that are not finite, not
    // positive or above the maximum give the default scale; the rest are
    // clamped to the limits.
    void applyScale (double requestedScale);

    // A scale the user chose (a preset of the menu, the reset corner): set
    // as applyScale does, and kept against a host that does not follow it.
    // Such a host answers the editor's new size, right after the choice, by
    // giving the plug-in's window (the editor's parent) a size of its own:
    // one that does not shrink its window, or one that puts its size back.
    // When the chosen size fits in the host's, the scale and the editor's
    // size stay as chosen and the plug-in's window takes the editor's size
    // again (once per choice); a host window too small for the choice is
    // followed as usual, so the editor never ends up cut off. Sizes the host
    // gives later (after hostAnswerWaitMs) rescale as usual.
    void chooseScale (double requestedScale);

    // How long after a choice a size given by the host counts as its answer.
    static constexpr juce::uint32 hostAnswerWaitMs = 3000;

    // The millisecond counter for the host's answer and for how long a change
    // has rested (tests may replace it).
    std::function<juce::uint32()> millisecondClock;

    // The editor calls this first in its resized: follows a size that the
    // user or the host gave the editor.
    void handleEditorResized();

    // Back to the default scale (the reset corner's double-click), as a
    // choice of the user.
    void resetToDefault();

    // Draw only the text, no button face.
    void setTextOnly (bool shouldBeTextOnly);

    // True in the window's first moments (see above).
    bool isOpening() const noexcept { return opening; }

    double getScale() const noexcept { return scale; }
    int getLogicalWidth() const noexcept { return logicalWidth; }
    int getLogicalHeight() const noexcept { return logicalHeight; }
    bool isMenuOpen() const noexcept { return menuOpen; }

    // The preset menu as it would open now, and what choosing an item from it
    // does (0: dismissed).
    juce::PopupMenu createMenu() const;
    void handleMenuResult (int itemId);

    // Opens the preset menu below or above the button, inside the editor.
    void showMenu();

    // Writes a pending change to the settings file.
    void flushSettings();

    // The button's text for a scale ("UI 115%").
    static juce::String textForScale (double scale);

    // How long a change must rest before it is written, and the timer period.
    static constexpr int settleMs = 250;

    void mouseDown (const juce::MouseEvent&) override;
    void focusGained (FocusChangeType) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    // The preset menu's look: the editor's popup colours and font.
    struct MenuLookAndFeel : public juce::LookAndFeel_V4
    {
        juce::Font getPopupMenuFont() override { return font; }

        juce::Font font { 14.0f };
    };

    // Ends the window's first moments at the user's first press or wheel
    // turn anywhere in the editor.
    struct GestureWatch : public juce::MouseListener
    {
        explicit GestureWatch (EditorScaling& o) : owner (o) {}
        void mouseDown (const juce::MouseEvent&) override                                { owner.opening = false; }
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { owner.opening = false; }

        EditorScaling& owner;
    };

    // What the next flush writes.
    struct PendingWrite
    {
        double scale = 1.0;
        int logicalWidth = 0, logicalHeight = 0;
    };

    void timerCallback() override;
    void updateLimits();

    // The plug-in's window is watched for its resizes, so that a resize of
    // the editor can tell the window's new size (the host's) from one the
    // editor took inside a window that kept its size.
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void watchWindow();
    bool isWindowResizing() const;

    // The largest scale within the limits at which the editor's whole-pixel
    // size fits in the given one (the smallest scale when none does).
    double scaleToFit (juce::Point<int> available) const;

    // Sets the scale and sizes the editor, storing nothing.
    void resizeToScale (double requestedScale);
    // The scale as it is now goes to the settings file at the next flush.
    void storeLater();
    double validatedScale (double requestedScale) const;

    // In the first moments: the editor sits in a host's window that gave it
    // a size (the window does not have the keyboard focus). Ends the first
    // moments when the window has the focus.
    bool isEarlyHostSize();
    void answerEarlyHostSize();
    void askHostForOpeningSize();

    // The size of the plug-in's window: the editor's parent (the host's
    // wrapper around it).
    juce::Point<int> windowSize() const;
    juce::uint32 nowMs() const;
    bool isHostAnswerToChoice() const;
    void fitWindowToEditor();

    // The last scale the user chose, while the host's answer to it may
    // still come.
    struct UserChoice
    {
        double scale = 1.0;
        juce::Point<int> editorSize;    // the chosen size
        juce::Point<int> windowSize;    // the plug-in's window right after the choice
        juce::uint32 madeMs = 0;
        bool windowFitted = false;      // the plug-in's window was fitted to the editor once
    };

    MenuLookAndFeel menuLookAndFeel;
    bool menuOpen = false;
    bool textOnly = false;
    bool focusRing = false;
    juce::Component& editor;
    juce::ComponentBoundsConstrainer& constrainer;
    SettingsStore settings;
    EditorScalingConfig config;
    int logicalWidth = 0;
    int logicalHeight = 0;
    double scale = 1.0;
    double storedScale = 0.0;              // as read from the file (NaN when there is none)
    double openingScale = 1.0;             // the scale the window opened at
    bool ready = false;
    bool applying = false;
    bool opening = false;
    std::optional<juce::Point<int>> answeredHostSize;   // the last early host size asked about
    std::optional<PendingWrite> pendingWrite;
    juce::uint32 lastChangeMs = 0;
    std::optional<UserChoice> userChoice;
    // Fills the plug-in's window behind the editor with the config's
    // windowFill; takes no mouse or keys.
    struct Backdrop : public juce::Component
    {
        Backdrop() { setInterceptsMouseClicks (false, false); }
        void paint (juce::Graphics& g) override { g.fillAll (fill); }

        juce::Colour fill;
    };

    GestureWatch gestureWatch { *this };
    Backdrop backdrop;
    juce::Component::SafePointer<juce::Component> watchedWindow;
    juce::Point<int> watchedWindowSize;    // the window's size when its last resize was over

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorScaling)
};
} // namespace mirale
