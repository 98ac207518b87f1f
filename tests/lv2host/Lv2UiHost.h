#pragma once

// The user-interface half of the LV2 test host: it shows the plug-in's window
// the way an LV2 host embeds it (lv2ui_descriptor from the plug-in binary,
// instance access to the instance the Lv2TestHost runs, an X11 parent window,
// the idle interface called in a loop), on a private X server of this test
// process. Clicks go in through xdotool (real pointer events on that server)
// and pixels come back with XGetImage. Like the rest of the host it uses
// nothing of JUCE.

#include "lv2host/Lv2TestHost.h"

#include <lv2/ui/ui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace KadroTest
{
// A private Xvfb for this test process, started on first use (DISPLAY then
// names it). Returns false with a reason when no X server can be started.
// Its screen holds a host's window at 2560 x 1400 with a window manager's
// frame around it.
bool usePrivateXServer (std::string& error);
constexpr int privateScreenWidth = 2800, privateScreenHeight = 1600;

// A window manager (openbox) on the private X server, as musicians run their
// hosts: it frames the host's window and moves the keyboard focus on clicks.
// Started on first use, and returns once it frames every window mapped from
// then on; false with a reason when it cannot run.
bool usePrivateWindowManager (std::string& error);

class Lv2UiHost
{
public:
    explicit Lv2UiHost (Lv2TestHost& host);
    ~Lv2UiHost();

    Lv2UiHost (const Lv2UiHost&) = delete;
    Lv2UiHost& operator= (const Lv2UiHost&) = delete;

    // Opens the plug-in's window in a new parent window at the screen's
    // top-left corner. False (see error()) when the UI cannot be made.
    bool open();

    // Closes the UI (the plug-in deletes its editor) and the parent window.
    void close();

    bool isOpen() const noexcept { return uiHandle != nullptr; }
    const std::string& error() const noexcept { return lastError; }

    // Calls the UI's idle function every few milliseconds for that long, as
    // a host's UI loop does.
    void idle (int milliseconds);

    // Idles until the condition holds; false after a minute, a bound for a
    // hang that a slow machine never reaches.
    bool idleUntil (const std::function<bool()>& condition);

    // The window's size as the plug-in asked for it.
    int width() const noexcept { return uiWidth; }
    int height() const noexcept { return uiHeight; }

    // The plug-in's own window's size on the X server, and the host's frame
    // (the size of the window the host holds it in).
    std::pair<int, int> pluginWindowSize() const;
    std::pair<int, int> frameSize() const noexcept { return { frameWidth, frameHeight }; }

    // The host's UI scale (LV2's ui:scaleFactor), passed in the options of
    // the next open(), as a host with a "GUI scaling" preference (Ardour at
    // 150 % or 200 %) passes it; 0 passes none, as jalv and Qtractor do.
    // Sizes and points of this host are its own pixels either way.
    void setScaleFactor (float factor) noexcept { scaleFactor = factor; }
    float getScaleFactor() const noexcept { return scaleFactor; }

    // How the host's window (the parent of the plug-in's window) answers the
    // plug-in's size requests. By default it takes every size asked for. A
    // window that keeps its largest frame, as Ardour keeps a plug-in window's
    // frame, grows for a larger request but never shrinks, keeps its size
    // when the plug-in's window closes and opens again, and after every
    // request gives the plug-in's own window the frame's size, on the next
    // idle turn (as a toolkit's size allocation follows a request), and
    // holds it there until the next request.
    //
    // A host whose toolkit answers only a change of its frame (Ardour's and
    // Qtractor's, as seen) gives the plug-in's window the frame when the
    // window opens and whenever the frame grows, and otherwise leaves the
    // plug-in's window at whatever size it took.
    void keepLargestFrame (bool answersEveryRequest = true)
    {
        keepsFrame = true;
        answersEvery = answersEveryRequest;
    }

    // When a host that reopens a session restores its window's frame: before
    // it makes the plug-in's window, after that but before its window shows,
    // or right after its window shows.
    enum class FrameRestored
    {
        beforeTheUiExists,
        beforeTheWindowShows,
        rightAfterTheWindowShows
    };

    // The next open() restores the host's frame at that size at that moment,
    // and the host never gives the plug-in's window its frame (as Ardour does
    // when it reopens a session): the frame grows for a larger request and
    // never shrinks. The host's window shows at 300 x 200 when the frame is
    // restored later.
    void restoreFrame (int width, int height, FrameRestored when);

    // When sizes the plug-in's toolkit asked for its window while its UI was
    // made reach the X server, in a host that restores its frame and sizes
    // the plug-in's window with it (as Ardour does when it reopens a
    // session): at once, right after the host's restore, before the plug-in
    // looks at anything; once the UI is made (the plug-in saw the restored
    // frame while it made it, when it sized its window after the host's
    // answer); or after a first turn of the host's loop, in which the
    // plug-in heard of the restore.
    enum class ToolkitSizeLands
    {
        withTheRestore,
        rightAfterTheUiIsMade,
        afterAFirstTurn
    };

    // The next open() makes the host's window 1 x 1 and, when the plug-in
    // first asks for a size, sizes that window and the plug-in's together to
    // the restored size, which the frame then keeps (it grows for a larger
    // request, and the host gives the plug-in's window no frame of its own
    // later). Until the moment given, the host's window holds back the
    // toolkit's requests to size and show its window, as a window manager
    // can, and then lets them through in order: the plug-in's window shows
    // once its sizes have landed.
    void restoreFrameWithWindow (int width, int height, ToolkitSizeLands when);

    // The plug-in's window's size at each turn of the host's loop in open(),
    // from the first one after the frame was restored (or the window showed)
    // on; for a frame restored before the UI exists, first the size right
    // after the plug-in made its window.
    const std::vector<std::pair<int, int>>& windowSizesWhileOpening() const noexcept { return sizesWhileOpening; }

    // The user drags the host's window to a size: the plug-in's window is
    // given it on the next idle turn.
    void dragFrameTo (int width, int height);

    // How often, since the window opened, the plug-in asked for a size and
    // the host gave the plug-in's window its frame.
    int requestCount() const noexcept { return requests; }
    int framesGiven() const noexcept { return givenFrames; }

    // A left (or right) click at a point of the plug-in's window, sent as
    // pointer events through xdotool; idles afterwards. Points are in the
    // plug-in's window wherever a window manager put its frame.
    bool click (int x, int y, bool rightButton = false);

    // One xdotool command line run while the host goes on idling, as a user
    // who clicks and types without waiting for the window; true when xdotool
    // ran it all. Points in it are the screen's: see screenPoint.
    bool act (const std::vector<std::string>& xdotoolArguments);

    // Where a point of the plug-in's window is on the screen.
    std::pair<int, int> screenPoint (int x, int y) const;

    // A left-button drag from one point of the window to another, and keys
    // typed (xdotool key names, e.g. "ctrl+z", "Escape"), each as pointer or
    // key events through xdotool; idles afterwards.
    bool drag (int fromX, int fromY, int toX, int toY);
    bool keys (const std::vector<std::string>& names);

    // The keysyms of the key presses that reached the host's window (the
    // parent of the plug-in's window) since it opened: typed while it had
    // the focus, or sent to it by the plug-in.
    const std::vector<unsigned long>& keysAtTheHostWindow() const noexcept { return hostKeys; }

    // The colour (0xRRGGBB) of a pixel of the window as shown.
    uint32_t pixel (int x, int y);

    // The colours (0xRRGGBB) of an area of the window, row by row.
    std::vector<uint32_t> capture (int x, int y, int w, int h);

    // The brightest value of one channel (0 red, 1 green, 2 blue) in an area.
    int brightest (int x, int y, int w, int h, int channel);

private:
    Lv2TestHost& host;
    void* library = nullptr;
    const void* descriptor = nullptr;
    void* uiHandle = nullptr;
    void* widget = nullptr;
    const void* idleInterface = nullptr;
    unsigned long parentWindow = 0;
    int uiWidth = 0, uiHeight = 0;
    bool keepsFrame = false, answersEvery = true, frameToGive = false;
    bool restoresFrame = false;
    bool replaysToolkitSizes = false;
    ToolkitSizeLands toolkitSizesLand = ToolkitSizeLands::withTheRestore;

    // The toolkit's requests to size its window, held back while
    // holdingToolkitSizes.
    struct HeldSize
    {
        unsigned long window, mask;
        int x, y, width, height;
    };
    std::vector<HeldSize> heldSizes;
    std::vector<unsigned long> heldShows;   // the toolkit's requests to show its window
    bool holdingToolkitSizes = false;
    FrameRestored restoreMoment = FrameRestored::beforeTheUiExists;
    std::pair<int, int> restoredFrame;
    std::vector<std::pair<int, int>> sizesWhileOpening;
    int frameWidth = 960, frameHeight = 518;
    int requests = 0, givenFrames = 0;
    std::vector<unsigned long> hostKeys;
    std::string lastError;
    LV2UI_Resize resizeData {};
    float scaleFactor = 0.0f;

    static int requestResize (void* handle, int width, int height);

    // The plug-in's window has that size on the X server.
    bool widgetHasSize (int width, int height) const;

    // Shows the host's window; false when a window manager never shows it.
    bool showParent();

    // Reads the host's X events: key presses at its window, and while it
    // holds back the toolkit's requests, those requests (kept).
    void takeHostEvents();

    // Holds back the toolkit's requests to size its window from now on;
    // false when the host's window cannot.
    bool holdToolkitSizes();

    // Holds back nothing more; what is held stays held.
    void stopHoldingToolkitSizes();

    // Lets the held sizes through, in order, and holds back nothing more.
    void letToolkitSizesLand();

    // The host sizes its frame and the plug-in's window together to the
    // restored size, both done on the X server on return.
    void restoreFrameAndWindow();

    // Gives the host's window the frame's size, done on the X server when
    // this returns.
    void sizeParentToFrame();
};
} // namespace KadroTest
