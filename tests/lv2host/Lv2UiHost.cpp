/*
 * Runs a plug-in's LV2 user interface in tests on a private X server. The file-scope state holds
 * one X server per process, and a window manager when asked for, shared by every Lv2UiHost and
 * ended at exit. open() loads the UI from the plug-in binary into a host window and passes it
 * instance access, the parent window, a resize feature, URID map and, when set, a UI scale option.
 * requestResize() answers with a frame size that is kept, grown or restored according to the mode
 * set before open(); a held mode catches the toolkit's configure and map requests on the host
 * window and replays them later. idle() is the host's event turn, the xdotool helpers send input,
 * and the pixel helpers read the screen back from the root window.
 */
#include "lv2host/Lv2UiHost.h"

#include "support/PrivateXServer.h"

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

// Passed to posix_spawnp so that spawned programs inherit DISPLAY once startXServer has set it.
extern char** environ;

namespace KadroTest
{
namespace
{
// Shared by every host in the process: -1 means not started; a display that is not null means the
// connection is already open.
pid_t xServer = -1;
pid_t windowManager = -1;
std::unique_ptr<WindowManagerStartup> windowManagerStartup;
Display* display = nullptr;

// Sends SIGTERM, then reaps the process so no zombie remains. It also drops the startup watcher,
// so a later call starts afresh.
void endWindowManager()
{
    if (windowManager > 0)
    {
        ::kill (windowManager, SIGTERM);
        ::waitpid (windowManager, nullptr, 0);
        windowManager = -1;
    }
    windowManagerStartup.reset();
}

// Runs in this order: the window manager, then this process's connection, then the server it was
// connected to.
void endXServer()
{
    endWindowManager();

    if (display != nullptr)
        XCloseDisplay (display);
    display = nullptr;

    if (xServer > 0)
    {
        ::kill (xServer, SIGTERM);
        ::waitpid (xServer, nullptr, 0);
        xServer = -1;
    }
}

// A test process has no window manager to answer for: X errors from the
// plug-in's toolkit asking for window-manager state are ignored.
int ignoreXError (Display*, XErrorEvent*) { return 0; }

// On success it records the server's pid and points DISPLAY at it, so that XOpenDisplay(nullptr)
// and every spawned tool reach this server. The error message tells a server that would not start
// apart from one that found no display number.
bool startXServer (std::string& error)
{
    const auto server = startPrivateXServer (privateScreenWidth, privateScreenHeight);
    if (server.pid <= 0)
    {
        error = isXvfbInstalled() ? "Xvfb found no free display number" : "Xvfb could not be started: install the Debian package xvfb";
        return false;
    }

    xServer = server.pid;
    ::setenv ("DISPLAY", server.displayName.c_str(), 1);
    // Cleanup is left to process exit, because the server is shared across tests.
    std::atexit (endXServer);
    return true;
}

// Casts the stored descriptor back to its LV2 type. Every use goes through this helper.
LV2UI_Descriptor const* asDescriptor (const void* d) { return static_cast<const LV2UI_Descriptor*> (d); }

// Serves as the UI's write function, so every port value or event the UI sends is dropped.
void writeNothing (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}

// Starts a program with its output thrown away; -1 when it cannot start.
pid_t spawnQuietly (std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    return spawned == 0 ? pid : -1;
}

// True only for a normal exit with status 0. A signal or a nonzero code counts as failure.
bool exitedWell (int status) { return WIFEXITED (status) && WEXITSTATUS (status) == 0; }

// Blocks until xdotool exits, with no idle turns in between. act() is the variant that keeps the
// UI turning meanwhile.
bool runXdotool (const std::vector<std::string>& arguments)
{
    std::vector<std::string> args { "xdotool" };
    args.insert (args.end(), arguments.begin(), arguments.end());
    const auto pid = spawnQuietly (args);
    if (pid < 0)
        return false;

    int status = 0;
    ::waitpid (pid, &status, 0);
    return exitedWell (status);
}

} // namespace

// Idempotent. The server is started only once, but opening the connection is retried if an earlier
// attempt failed. The error handler is set before the connection so that no X error can abort the
// test process.
bool usePrivateXServer (std::string& error)
{
    if (display != nullptr)
        return true;

    if (xServer < 0 && ! startXServer (error))
        return false;

    XSetErrorHandler (ignoreXError);
    display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        error = "the private X server does not answer";
        return false;
    }
    return true;
}

// Starts the window manager at most once. It then polls up to 60 s for the startup watcher to
// report that the manager has taken the screen.
bool usePrivateWindowManager (std::string& error)
{
    if (! usePrivateXServer (error))
        return false;

    if (windowManager > 0)
        return true;

    windowManagerStartup = std::make_unique<WindowManagerStartup>();
    const auto command = windowManagerStartup->command();
    // An empty command leaves windowManager at -1 and reports the same failure as a spawn that did
    // not start.
    windowManager = command.empty() ? -1 : spawnQuietly (command);
    if (windowManager < 0)
    {
        error = "openbox could not be started: install the Debian package openbox";
        return false;
    }

    // Until it has set itself up: up to a minute for a machine under load;
    // it takes the screen at once otherwise.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! windowManagerStartup->hasStarted())
    {
        int status = 0;
        // waitpid with WNOHANG returns the pid only once the process has ended and been reaped, so
        // the pid is simply cleared and no kill is sent.
        if (::waitpid (windowManager, &status, WNOHANG) == windowManager)
        {
            windowManager = -1;
            error = "openbox ended before it took the screen";
            return false;
        }
        if (std::chrono::steady_clock::now() > end)
        {
            endWindowManager();
            error = "openbox did not take the screen";
            return false;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return true;
}

Lv2UiHost::Lv2UiHost (Lv2TestHost& hostToUse) : host (hostToUse) {}

// The UI is cleaned up before dlclose, because its cleanup function lives in the library.
Lv2UiHost::~Lv2UiHost()
{
    close();
    if (library != nullptr)
        ::dlclose (library);
}

// This is the LV2 resize callback, and the handle is the host itself. With keepsFrame the frame
// only grows. For example, a 300x200 frame and a request for 400x150 give 400x200, and because the
// frame grew a frame is owed to the widget. A restoring host never owes one, while answersEvery
// and a first request always do. Without keepsFrame the frame is simply the requested size.
int Lv2UiHost::requestResize (void* handle, int width, int height)
{
    auto* self = static_cast<Lv2UiHost*> (handle);
    self->uiWidth = width;
    self->uiHeight = height;
    ++self->requests;

    if (self->keepsFrame)
    {
        const auto grown = std::make_pair (std::max (self->frameWidth, width), std::max (self->frameHeight, height));
        self->frameToGive = ! self->restoresFrame
                            && (self->answersEvery || self->requests == 1 || grown != std::make_pair (self->frameWidth, self->frameHeight));
        std::tie (self->frameWidth, self->frameHeight) = grown;
    }
    else
    {
        self->frameWidth = width;
        self->frameHeight = height;
    }

    if (display != nullptr && self->parentWindow != 0)
    {
        // In the replaying mode the first request is when the saved frame is applied, and the
        // toolkit's held sizes land with it or later.
        if (self->replaysToolkitSizes && self->requests == 1)
            self->restoreFrameAndWindow();
        else
            self->sizeParentToFrame();
    }
    return 0;
}

// The collected events fill heldSizes and heldShows with what the toolkit asked during
// instantiation. The frame is then raised to at least the saved size, and the parent and the
// plug-in's window are both set to it.
void Lv2UiHost::restoreFrameAndWindow()
{
    // The toolkit's requests so far, its first size for its window among
    // them, are the host's to hold or let through now.
    takeHostEvents();
    frameWidth = std::max (frameWidth, restoredFrame.first);
    frameHeight = std::max (frameHeight, restoredFrame.second);
    sizeParentToFrame();
    if (widget != nullptr)
        XResizeWindow (display, (Window) widget, (unsigned) frameWidth, (unsigned) frameHeight);
    XSync (display, False);

    if (toolkitSizesLand == ToolkitSizeLands::withTheRestore)
        letToolkitSizesLand();
}

// XSync makes the server handle every request sent so far and queue the resulting events before
// the queue is drained. ConfigureRequest and MapRequest only arrive while substructure redirect is
// held. Any event type not listed here is dropped.
void Lv2UiHost::takeHostEvents()
{
    if (display == nullptr)
        return;

    XSync (display, False);
    while (XPending (display) > 0)
    {
        XEvent event;
        XNextEvent (display, &event);
        if (event.type == KeyPress && event.xkey.window == (Window) parentWindow)
            hostKeys.push_back (XLookupKeysym (&event.xkey, 0));
        else if (event.type == ConfigureRequest)
            heldSizes.push_back ({ event.xconfigurerequest.window, event.xconfigurerequest.value_mask,
                                   event.xconfigurerequest.x, event.xconfigurerequest.y,
                                   event.xconfigurerequest.width, event.xconfigurerequest.height });
        else if (event.type == MapRequest)
            heldShows.push_back (event.xmaprequest.window);
    }
}

// Selecting SubstructureRedirectMask fails when another client holds it, and ignoreXError swallows
// that error. Reading the event mask back is therefore the only way to learn whether the selection
// took.
bool Lv2UiHost::holdToolkitSizes()
{
    // Only one client may hold back what is asked of a window's children;
    // a window manager that took this window's would keep it.
    XSelectInput (display, (Window) parentWindow, StructureNotifyMask | KeyPressMask | SubstructureRedirectMask);
    XSync (display, False);
    XWindowAttributes attributes {};
    holdingToolkitSizes = XGetWindowAttributes (display, (Window) parentWindow, &attributes) != 0
                       && (attributes.your_event_mask & SubstructureRedirectMask) != 0;
    heldSizes.clear();
    heldShows.clear();
    return holdingToolkitSizes;
}

// Events are drained before the redirect is dropped, so requests sent during the hold still land
// in heldSizes and heldShows.
void Lv2UiHost::stopHoldingToolkitSizes()
{
    if (! holdingToolkitSizes)
        return;

    takeHostEvents();
    XSelectInput (display, (Window) parentWindow, StructureNotifyMask | KeyPressMask);
    XSync (display, False);
    holdingToolkitSizes = false;
}

// Replays each held request in arrival order, then maps the held windows. The mask is cut to
// position and size because XWindowChanges is only filled for those four fields.
void Lv2UiHost::letToolkitSizesLand()
{
    stopHoldingToolkitSizes();

    for (const auto& held : heldSizes)
    {
        XWindowChanges changes {};
        changes.x = held.x;
        changes.y = held.y;
        changes.width = held.width;
        changes.height = held.height;
        XConfigureWindow (display, (Window) held.window, (unsigned) (held.mask & (CWX | CWY | CWWidth | CWHeight)), &changes);
    }
    for (const auto window : heldShows)
        XMapWindow (display, (Window) window);
    heldSizes.clear();
    heldShows.clear();
    XSync (display, False);
}

void Lv2UiHost::sizeParentToFrame()
{
    // Done before this returns, as a toolkit's own window has its new size
    // before the toolkit sizes what it holds: whoever asks the X server
    // next finds it.
    XResizeWindow (display, (Window) parentWindow, (unsigned) frameWidth, (unsigned) frameHeight);
    XSync (display, False);

    // A window manager sizes the windows it manages itself, a moment later.
    // Once it has, one more round trip: the server tells every client of a
    // change before it reads the next request, so the plug-in has been told.
    if (windowManager > 0)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        Window root = 0;
        int x = 0, y = 0;
        unsigned w = 0, h = 0, border = 0, depth = 0;
        // Polls every 2 ms, for at most 60 s, until the manager has given the parent the frame's
        // size or the geometry cannot be read.
        while (XGetGeometry (display, (Window) parentWindow, &root, &x, &y, &w, &h, &border, &depth) != 0
               && std::make_pair ((int) w, (int) h) != std::make_pair (frameWidth, frameHeight)
               && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        XSync (display, False);
    }
}

// Keeps the frame so that requests only grow it, and sets restoresFrame so that requestResize
// never owes a frame to the widget. open() applies the size at the given moment.
void Lv2UiHost::restoreFrame (int width, int height, FrameRestored when)
{
    keepsFrame = true;
    answersEvery = false;
    restoresFrame = true;
    restoreMoment = when;
    restoredFrame = { width, height };
}

// The host window shows before the UI exists, but at 1x1. The saved size and the toolkit's held
// sizes are applied at the UI's first resize request.
void Lv2UiHost::restoreFrameWithWindow (int width, int height, ToolkitSizeLands when)
{
    keepsFrame = true;
    answersEvery = false;
    restoresFrame = true;
    restoreMoment = FrameRestored::beforeTheUiExists;
    replaysToolkitSizes = true;
    toolkitSizesLand = when;
    restoredFrame = { width, height };
}

// Acts like a user resizing the host window. The parent is sized at once, and the plug-in's window
// follows at the next idle turn.
void Lv2UiHost::dragFrameTo (int width, int height)
{
    frameWidth = width;
    frameHeight = height;
    frameToGive = true;

    if (display != nullptr && parentWindow != 0)
        sizeParentToFrame();
}

bool Lv2UiHost::open()
{
    close();

    if (! usePrivateXServer (lastError))
        return false;

    if (library == nullptr)
    {
        // Loaded once and kept across open() and close() until the destructor. Only UI descriptor
        // 0 is used.
        library = ::dlopen (KADRO_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
        {
            lastError = "cannot load the plug-in binary";
            return false;
        }
        using DescriptorFunction = const LV2UI_Descriptor* (*) (uint32_t);
        const auto function = reinterpret_cast<DescriptorFunction> (::dlsym (library, "lv2ui_descriptor"));
        descriptor = function != nullptr ? function (0) : nullptr;
        if (descriptor == nullptr)
        {
            lastError = "the plug-in has no user interface";
            return false;
        }
    }

    if (replaysToolkitSizes)
    {
        // Restored when the plug-in first asks for a size.
        frameWidth = frameHeight = 1;
    }
    else if (restoresFrame)
    {
        const bool restoredNow = restoreMoment == FrameRestored::beforeTheUiExists;
        // A 300x200 placeholder stands in until the restore, unless the restore happens before the
        // UI exists.
        frameWidth = restoredNow ? restoredFrame.first : 300;
        frameHeight = restoredNow ? restoredFrame.second : 200;
    }
    else if (! keepsFrame)
    {
        // Without keepsFrame every open starts at this size. With keepsFrame and no restore, the
        // frame from the previous open carries over.
        frameWidth = 960;
        frameHeight = 518;
    }
    frameToGive = false;
    // The counters and the per-turn size record start fresh for each open.
    requests = givenFrames = 0;
    sizesWhileOpening.clear();
    parentWindow = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, (unsigned) frameWidth,
                                        (unsigned) frameHeight, 0, 0, 0);
    XStoreName (display, (Window) parentWindow, "Kadro test host");
    XSelectInput (display, (Window) parentWindow, StructureNotifyMask | KeyPressMask);
    XSync (display, False);   // made before the plug-in makes its window in it
    hostKeys.clear();

    // A frame restored later shows the host's window after the UI is made.
    const bool showsFirst = ! restoresFrame || restoreMoment == FrameRestored::beforeTheUiExists;
    if (showsFirst && ! showParent())
        return false;

    // The hold is taken after the window shows, so the toolkit's requests made during instantiate
    // are caught.
    if (replaysToolkitSizes && ! holdToolkitSizes())
    {
        lastError = "the host's window cannot hold back the plug-in's sizes";
        close();
        return false;
    }

    // A lambda without captures converts to the plain function pointer LV2 expects. resizeData is
    // a member, so it stays valid after open() returns.
    resizeData = { this, [] (LV2UI_Feature_Handle handle, int w, int h) { return requestResize (handle, w, h); } };
    const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, host.instanceHandle() };
    const LV2_Feature parent { LV2_UI__parent, reinterpret_cast<void*> (parentWindow) };
    const LV2_Feature resizeFeature { LV2_UI__resize, &resizeData };

    // The host's UI scale, when it has one, among the options.
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, host.map (LV2_UI__scaleFactor), sizeof (float), host.map (LV2_ATOM__Float), &scaleFactor },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    // When there is no scale, the null entry ends the list before the terminator, which leaves out
    // only the options feature.
    const LV2_Feature* features[] = { &instanceAccess, &parent, &resizeFeature, host.uridMapFeature(),
                                      scaleFactor > 0.0f ? &optionsFeature : nullptr, nullptr };

    const auto* d = asDescriptor (descriptor);
    // The UI writes its own window's id into widget.
    uiHandle = d->instantiate (d, host.instantiatedUri().c_str(), KADRO_LV2_BUNDLE_DIR, writeNothing, this,
                               reinterpret_cast<LV2UI_Widget*> (&widget), features);
    if (uiHandle == nullptr)
    {
        lastError = "the plug-in refused to make its user interface";
        close();
        return false;
    }

    idleInterface = d->extension_data != nullptr ? d->extension_data (LV2_UI__idleInterface) : nullptr;

    if (replaysToolkitSizes)
    {
        // The toolkit's sizes from while the UI was made land now, or after
        // a first turn, in which what it asks goes through at once, ahead of
        // them.
        if (toolkitSizesLand == ToolkitSizeLands::afterAFirstTurn && holdingToolkitSizes)
        {
            stopHoldingToolkitSizes();
            idle (0);
        }
        // When the first turn already ended the hold, stopHoldingToolkitSizes returns at once, and
        // only the replay runs here.
        letToolkitSizesLand();
    }
    else if (restoresFrame)
    {
        const auto restore = [this]
        {
            frameWidth = std::max (frameWidth, restoredFrame.first);
            frameHeight = std::max (frameHeight, restoredFrame.second);
            sizeParentToFrame();
        };

        if (restoreMoment == FrameRestored::beforeTheUiExists)
            sizesWhileOpening.push_back (pluginWindowSize());
        if (restoreMoment == FrameRestored::beforeTheWindowShows)
            restore();
        if (! showsFirst && ! showParent())
            return false;
        if (restoreMoment == FrameRestored::rightAfterTheWindowShows)
            restore();
    }

    // Turn by turn, as a host draws its window after each turn.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (300);
    // A do-while ensures at least one turn. Each turn takes at least 5 ms, so the 300 ms window
    // records about 60 sizes.
    do
    {
        idle (0);
        sizesWhileOpening.push_back (pluginWindowSize());
    } while (std::chrono::steady_clock::now() < end);
    return true;
}

// Returns false after closing the UI when a window manager has not made the window viewable within
// 60 s.
bool Lv2UiHost::showParent()
{
    XMapWindow (display, (Window) parentWindow);
    XSync (display, False);

    // A window manager maps the window once it has framed it.
    if (windowManager > 0)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        XWindowAttributes attributes {};
        while (XGetWindowAttributes (display, (Window) parentWindow, &attributes) != 0
               && attributes.map_state != IsViewable && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        if (attributes.map_state != IsViewable)
        {
            lastError = "the window manager never showed the host's window";
            close();
            return false;
        }
    }
    return true;
}

// The library, the display and the shared servers stay up, so open() can be called again.
void Lv2UiHost::close()
{
    if (uiHandle != nullptr)
    {
        asDescriptor (descriptor)->cleanup (uiHandle);
        uiHandle = nullptr;
        widget = nullptr;
        idleInterface = nullptr;
    }

    if (parentWindow != 0 && display != nullptr)
    {
        XDestroyWindow (display, (Window) parentWindow);
        XSync (display, False);
    }
    parentWindow = 0;
}

// A do-while, so idle(0) runs exactly one turn. Each turn drains events, gives the frame if one is
// owed, calls the UI's idle function and sleeps 5 ms.
void Lv2UiHost::idle (int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    do
    {
        takeHostEvents();

        // The frame's size for the plug-in's window, as a toolkit's size
        // allocation gives it after a request.
        if (frameToGive && display != nullptr && widget != nullptr)
        {
            frameToGive = false;
            ++givenFrames;
            XResizeWindow (display, (Window) widget, (unsigned) frameWidth, (unsigned) frameHeight);
            XFlush (display);
        }

        // The toolkit holds the plug-in's window at the frame it gave: a
        // resize the plug-in sent before its request but that reached the X
        // server after the frame is put back, as a size allocation is
        // applied again. A new request is answered above instead.
        else if (keepsFrame && answersEvery && givenFrames > 0 && display != nullptr && widget != nullptr
                 && ! widgetHasSize (frameWidth, frameHeight))
        {
            XResizeWindow (display, (Window) widget, (unsigned) frameWidth, (unsigned) frameHeight);
            XFlush (display);
        }

        // The idle function's return value is ignored, so a UI asking to close keeps being turned.
        if (uiHandle != nullptr && idleInterface != nullptr)
            static_cast<const LV2UI_Idle_Interface*> (idleInterface)->idle (uiHandle);

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    } while (std::chrono::steady_clock::now() < end);
}

// The condition is checked before each 10 ms idle. The call gives up and returns false after 60 s.
bool Lv2UiHost::idleUntil (const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        idle (10);
    }
    return true;
}

// Returns {0, 0} when there is no display or UI window, or its geometry cannot be read.
std::pair<int, int> Lv2UiHost::pluginWindowSize() const
{
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (display == nullptr || widget == nullptr
        || XGetGeometry (display, (Window) widget, &root, &x, &y, &w, &h, &border, &depth) == 0)
        return { 0, 0 };
    return { (int) w, (int) h };
}

bool Lv2UiHost::widgetHasSize (int width, int height) const
{
    return pluginWindowSize() == std::make_pair (width, height);
}

// Converts a point in the host window to root coordinates. Without a window it returns the point
// unchanged.
std::pair<int, int> Lv2UiHost::screenPoint (int x, int y) const
{
    if (display == nullptr || parentWindow == 0)
        return { x, y };

    int screenX = x, screenY = y;
    Window child = 0;
    XTranslateCoordinates (display, (Window) parentWindow, DefaultRootWindow (display), x, y, &screenX, &screenY, &child);
    return { screenX, screenY };
}

// Keeps the host and the UI turning in 5 ms steps while xdotool runs, where runXdotool would just
// block.
bool Lv2UiHost::act (const std::vector<std::string>& xdotoolArguments)
{
    std::vector<std::string> args { "xdotool" };
    args.insert (args.end(), xdotoolArguments.begin(), xdotoolArguments.end());
    const auto pid = spawnQuietly (args);
    if (pid < 0)
        return false;

    int status = 0;
    while (::waitpid (pid, &status, WNOHANG) == 0)
        idle (5);
    return exitedWell (status);
}

// Moves the pointer first and waits for xdotool to confirm the move. It clicks only if the move
// succeeded: button 3 for a right click, otherwise button 1.
bool Lv2UiHost::click (int windowX, int windowY, bool rightButton)
{
    const auto [x, y] = screenPoint (windowX, windowY);
    const bool sent = runXdotool ({ "mousemove", "--sync", std::to_string (x), std::to_string (y) });
    idle (60);
    const bool clicked = sent && runXdotool ({ "click", rightButton ? "3" : "1" });
    idle (250);
    return clicked;
}

bool Lv2UiHost::drag (int fromWindowX, int fromWindowY, int toWindowX, int toWindowY)
{
    const auto [fromX, fromY] = screenPoint (fromWindowX, fromWindowY);
    const auto [toX, toY] = screenPoint (toWindowX, toWindowY);
    const bool pressed = runXdotool ({ "mousemove", "--sync", std::to_string (fromX), std::to_string (fromY) })
                      && runXdotool ({ "mousedown", "1" });
    idle (60);

    // In steps, as a hand moves, so that the toolkit sees a drag.
    bool moved = pressed;
    // Uses integer steps of a quarter each. From (0,0) to (100,40) the pointer passes (25,10),
    // (50,20), (75,30) and (100,40).
    for (int step = 1; step <= 4 && moved; ++step)
    {
        moved = runXdotool ({ "mousemove", "--sync", std::to_string (fromX + (toX - fromX) * step / 4),
                              std::to_string (fromY + (toY - fromY) * step / 4) });
        idle (30);
    }

    // The release is sent even when the press or a move failed, so no button stays down.
    const bool released = runXdotool ({ "mouseup", "1" });
    idle (250);
    return moved && released;
}

// Once a key fails, the later keys are not sent, but the 60 ms waits still pass.
bool Lv2UiHost::keys (const std::vector<std::string>& names)
{
    bool sent = true;
    for (const auto& name : names)
    {
        sent = sent && runXdotool ({ "key", name });
        idle (60);
    }
    idle (190);
    return sent;
}

// Reads from the root window, so it returns what is on screen at that point, masked to the low 24
// bits. It also returns 0 when there is no window or image.
uint32_t Lv2UiHost::pixel (int windowX, int windowY)
{
    if (display == nullptr || parentWindow == 0)
        return 0;

    const auto [x, y] = screenPoint (windowX, windowY);
    XImage* image = XGetImage (display, DefaultRootWindow (display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0;
    const auto value = (uint32_t) XGetPixel (image, 0, 0) & 0xffffffu;
    XDestroyImage (image);
    return value;
}

// Row-major: the pixel at (i, j) is at index j * w + i. Returns an empty vector when there is no
// window, the area is empty or the read fails.
std::vector<uint32_t> Lv2UiHost::capture (int windowX, int windowY, int w, int h)
{
    std::vector<uint32_t> pixels;
    if (display == nullptr || parentWindow == 0 || w <= 0 || h <= 0)
        return pixels;

    const auto [x, y] = screenPoint (windowX, windowY);
    XImage* image = XGetImage (display, DefaultRootWindow (display), x, y, (unsigned) w, (unsigned) h, AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;

    pixels.reserve ((size_t) (w * h));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            pixels.push_back ((uint32_t) XGetPixel (image, i, j) & 0xffffffu);
    XDestroyImage (image);
    return pixels;
}

int Lv2UiHost::brightest (int windowX, int windowY, int w, int h, int channel)
{
    if (display == nullptr || parentWindow == 0 || w <= 0 || h <= 0)
        return -1;

    const auto [x, y] = screenPoint (windowX, windowY);
    XImage* image = XGetImage (display, DefaultRootWindow (display), x, y, (unsigned) w, (unsigned) h, AllPlanes, ZPixmap);
    if (image == nullptr)
        return -1;

    int best = 0;
    // Channel 0 reads bits 16–23 of each pixel, channel 1 bits 8–15 and channel 2 bits 0–7. The
    // result is -1 when there is nothing to read, and 0 to 255 otherwise.
    const int shift = 16 - 8 * channel;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            best = std::max (best, (int) ((XGetPixel (image, i, j) >> shift) & 0xff));
    XDestroyImage (image);
    return best;
}
} // namespace KadroTest
