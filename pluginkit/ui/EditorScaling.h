#pragma once

#include "pluginkit/services/SettingsStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace mirale
{
namespace X11
{
class HostFrameWatch;
}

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
// places the editor in the plug-in's window when the host gives that window
// a size, follows the editor's resize corner, and remembers the scale in the
// "ui" section of the product's settings file (written 250 ms after the last
// change, and when the control goes away), so every editor opened later
// starts at it.
//
// Sizes and scales here are the editor's own. A host with a UI scale of its
// own (LV2's ui:scaleFactor: Ardour's "GUI and Font scaling" at 150 % or
// 200 %) has the plug-in wrapper draw the editor scaled by it, as a
// transform on the editor: the host's window is then measured in the
// editor's units (its pixels divided by the host's scale), so the editor
// drawn at both scales fits the window, and the stored scale is the
// editor's own, which the same window at the same host setting gives again.
//
// The stored scale changes only by the user: a scale chosen in the menu or
// with the corner (drag or double-click), or a size the host gives the
// window once the window has opened (the user dragging the host's frame). A
// window opens at the stored scale. In its first moments (until the host
// has given the window no size for openingQuietMs, or the user presses the
// mouse or turns the wheel in the editor, makes a choice, or the window has
// the keyboard focus) a size the host gives is the host's own (a frame it
// restored or kept from an earlier window, a tiling window manager's tile),
// not the user's: the editor keeps the stored scale when the window holds
// it and fits a smaller window, storing nothing either way. In a host's X
// window the quiet is counted from when the window is first on the screen:
// however long a host takes to make and show its window (a session with
// many plug-ins on a busy machine), that is none of the user's doing.
//
// The editor sits at the top-left corner of the plug-in's window; whatever
// the window has beyond it shows the config's windowFill. A size the host
// gives the window later is fitted whatever its shape: the largest scale
// within the limits at which the whole editor fits the window's width and
// height (a window smaller than the smallest scale shows the editor's
// top-left part). The editor's resize corner keeps the aspect ratio by its
// width.
//
// The plug-in's window is embedded in a host's X window, the host's frame,
// and ends equal to it, so that the host's own colour never shows beside
// the editor. The frame is watched on the X server (see X11HostFrame.h), and
// the window is looked at again whenever either changes, in whatever order
// the host and the plug-in's toolkit size them:
//  - when the host changed its frame, or put the window into another one,
//    the window takes the frame's size;
//  - otherwise (the window took a size: the editor's own as it opens or
//    after a choice, one the host gave it, or one the toolkit sent late) it
//    grows wherever the frame is larger. A smaller choice thus leaves the
//    frame covered when the host keeps it, and a larger one waits for the
//    host to grow its frame.
//
// It knows only the editor component, the settings path and the config. It
// owns the editor's bounds constrainer, which the editor attaches (and gives
// its resize corner): the plug-in wrappers size the editor for their window
// through it, which is where the editor is placed in the window. The editor
// calls, in order: the constructor, activate (which gives the editor its
// first size; before it nothing changes anything), then handleEditorResized
// first thing in every resized. Message thread only.
class EditorScaling : public juce::TextButton,
                      private juce::Timer,
                      private juce::ComponentListener
{
public:
    EditorScaling (juce::Component& editorToScale,
                   juce::String settingsPath,
                   EditorScalingConfig config);
    ~EditorScaling() override;

    // The editor's bounds constrainer: the limits and the aspect ratio of the
    // resize corner, and the placement of the editor in its window. The
    // editor attaches it for as long as this control lives.
    juce::ComponentBoundsConstrainer& getConstrainer() noexcept { return constrainer; }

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
    // giving the plug-in's window a size of its own (one that does not
    // shrink its window, or one that puts its size back). When the chosen
    // size fits in the host's, the scale and the editor's size stay as
    // chosen; a host window too small for the choice is followed as usual,
    // so the editor never ends up cut off. Sizes the host gives later (after
    // hostAnswerWaitMs) rescale as usual.
    void chooseScale (double requestedScale);

    // How long after a choice a size given by the host counts as its answer.
    static constexpr juce::uint32 hostAnswerWaitMs = 3000;

    // How long the host must have given the window no size for the window's
    // first moments to end by themselves.
    static constexpr juce::uint32 openingQuietMs = 500;

    // The millisecond counter for the host's answer, the first moments and
    // how long a change has rested (tests may replace it).
    std::function<juce::uint32()> millisecondClock;

    // The editor calls this first in its resized: follows a size that the
    // user (the corner) or the host gave the editor.
    void handleEditorResized();

    // Back to the default scale (the reset corner's double-click), as a
    // choice of the user.
    void resetToDefault();

    // Draw only the text, no button face.
    void setTextOnly (bool shouldBeTextOnly);

    // True in the window's first moments (see above).
    bool isOpening() const noexcept;

    double getScale() const noexcept { return scale; }
    int getLogicalWidth() const noexcept { return logicalWidth; }
    int getLogicalHeight() const noexcept { return logicalHeight; }
    bool isMenuOpen() const noexcept { return menuOpen; }

    // The host's UI scale: the plug-in wrapper's transform on the editor
    // (1 without one).
    double getHostScale() const noexcept;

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

    // The editor's constrainer. Between resizeStart and resizeEnd a resizer
    // (the editor's corner) is dragging: the editor takes the bounds the
    // limits and the aspect ratio give. Otherwise a size for the editor in
    // its window comes from the window, which the plug-in wrappers size the
    // editor for, and the scaling control places the editor (also when its
    // bounds stay as they are, as at the largest scale).
    struct Constrainer : public juce::ComponentBoundsConstrainer
    {
        explicit Constrainer (EditorScaling& o) : owner (o) {}
        void resizeStart() override { owner.cornerDragging = true; }
        void resizeEnd() override   { owner.cornerDragging = false; }
        void applyBoundsToComponent (juce::Component&, juce::Rectangle<int> bounds) override;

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

    // The plug-in's window is watched for its resizes: after each, the host's
    // frame is covered again.
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void watchWindow();
    bool isWindowResizing() const;

    // Watches the host's X window around the plug-in's window, once the
    // plug-in's window is on the desktop (a new one when it changed), and
    // covers it.
    void watchHostFrame();

    // Sizes the plug-in's window for the host's frame as the X server has
    // both now, by the rules above.
    void coverHostFrame();
    bool isEditorResizingItself() const noexcept { return applying || editorSizing; }

    // A size the window gave the editor: placed for the first moments, a
    // host's answer to a choice, or the user's frame (fitted and stored).
    void handleWindowSize();

    // A size of the user's, in the editor's units: the scale (or in free
    // mode the logical size) it gives, stored when it changed. The whole
    // editor fits it, or only its width counts (the corner).
    void followUserSize (juce::Point<int> size, bool fitWholeEditor);

    // The largest scale within the limits at which the editor's whole-pixel
    // size fits in the given one (the smallest scale when none does).
    double scaleToFit (juce::Point<int> available) const;

    // Sets the scale and sizes the editor, storing nothing.
    void resizeToScale (double requestedScale);
    // The scale as it is now goes to the settings file at the next flush.
    void storeLater();
    double validatedScale (double requestedScale) const;

    // In the first moments: the editor sits in a host's window that gave it
    // a size. Ends the first moments when the window has the focus or the
    // host has been quiet for openingQuietMs since the window was first on
    // the screen; a size given in them restarts that wait.
    bool isEarlyHostSize();

    // The size of the plug-in's window (the editor's parent, the host's
    // wrapper around it) in the editor's units.
    juce::Point<int> windowSize() const;
    juce::uint32 nowMs() const;
    bool isHostAnswerToChoice (juce::Point<int> available) const;

    // The last scale the user chose, while the host's answer to it may
    // still come.
    struct UserChoice
    {
        double scale = 1.0;
        juce::Point<int> editorSize;    // the chosen size
        juce::uint32 madeMs = 0;
    };

    MenuLookAndFeel menuLookAndFeel;
    bool menuOpen = false;
    bool textOnly = false;
    bool focusRing = false;
    juce::Component& editor;
    Constrainer constrainer { *this };
    SettingsStore settings;
    EditorScalingConfig config;
    int logicalWidth = 0;
    int logicalHeight = 0;
    double scale = 1.0;
    double storedScale = 0.0;              // as read from the file (NaN when there is none)
    double openingScale = 1.0;             // the scale the window opened at
    bool ready = false;
    bool applying = false;
    bool editorSizing = false;             // the editor takes bounds of its own (the corner)
    bool cornerDragging = false;
    bool opening = false;
    juce::uint32 openingQuietSinceMs = 0;  // the start, or the last size the host gave in the first moments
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
    juce::Point<int> watchedWindowSize;    // in its pixels, when its last resize was over
    std::unique_ptr<X11::HostFrameWatch> hostFrameWatch;   // the host's X window, when it has one
    void* watchedNativeWindow = nullptr;   // the plug-in's X window that watch is for
    bool coveringFrame = false;            // the window is being sized for the frame
    bool seenOnScreen = false;             // the watched X window has been on the screen

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorScaling)
};
} // namespace mirale
