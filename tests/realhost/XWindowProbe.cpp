/*
 * Wraps one Xlib connection for tests that check what a host shows: it finds windows by title,
 * reads screen pixels, sends close and resize requests and listens for key presses. Each lookup
 * starts from findTopLevel, which scans the root's viewable children and one level below them.
 * Every method gives its empty or false result when the connection failed. listenForKeys fixes
 * keyWindow, and keyPresses and waitForKeyPress then share the connection's event queue.
 */
#include "realhost/XWindowProbe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace KadroRealHost
{
namespace
{
// The display is held as void* so the header needs no Xlib types; this cast turns it back.
Display* asDisplay (void* d) { return static_cast<Display*> (d); }

// Installed as the process-wide handler, so that an X error, such as a window vanishing between a
// tree query and an attribute read, does not end the process as the default handler would.
int ignoreErrors (Display*, XErrorEvent*) { return 0; }

std::string titleOf (Display* display, Window window)
{
    char* name = nullptr;
    std::string title;
    if (XFetchName (display, window, &name) != 0 && name != nullptr)
    {
        title = name;
        XFree (name);
    }
    return title;
}

// Returns the children in the server's stacking order, bottom first; empty when the query fails.
std::vector<Window> childrenOf (Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
    {
        result.assign (children, children + count);
        if (children != nullptr)
            XFree (children);
    }
    return result;
}

bool isViewable (Display* display, Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// A host's top-level window: a child of the root window, or under a window
// manager a child of the frame it put around it.
std::optional<Window> findTopLevel (Display* display, const std::string& title)
{
    // Only two levels are searched: the root's children and, for window-manager frames, their
    // children.
    for (const auto window : childrenOf (display, DefaultRootWindow (display)))
    {
        if (! isViewable (display, window))
            continue;
        if (titleOf (display, window) == title)
            return window;
        for (const auto framed : childrenOf (display, window))
            if (isViewable (display, framed) && titleOf (display, framed) == title)
                return framed;
    }
    return std::nullopt;
}
} // namespace

XWindowProbe::XWindowProbe()
{
    XSetErrorHandler (ignoreErrors);
    display = XOpenDisplay (nullptr);
}

XWindowProbe::~XWindowProbe()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

std::optional<ScreenArea> XWindowProbe::findEmbeddedWindow (const std::string& topLevelTitle)
{
    if (display == nullptr)
        return std::nullopt;

    auto* d = asDisplay (display);
    XSync (d, False);
    const auto topLevel = findTopLevel (d, topLevelTitle);
    if (! topLevel)
        return std::nullopt;

    // Down the largest viewable child at each level, to the innermost window
    // (hosts keep small helper windows beside the embedded one).
    Window window = *topLevel;
    // Each pass moves into the largest viewable child; only a strictly larger area wins, so among
    // equal sizes the lowest in stacking order is kept, and the loop stops at a window without
    // such a child.
    for (bool descended = true; descended;)
    {
        descended = false;
        long largest = 0;
        for (const auto child : childrenOf (d, window))
        {
            XWindowAttributes attributes;
            if (XGetWindowAttributes (d, child, &attributes) == 0 || attributes.map_state != IsViewable)
                continue;
            const long size = (long) attributes.width * (long) attributes.height;
            if (size > largest)
            {
                largest = size;
                window = child;
                descended = true;
            }
        }
    }

    // No viewable child at all means the plug-in's window is not embedded yet.
    if (window == *topLevel)
        return std::nullopt;

    XWindowAttributes attributes;
    if (XGetWindowAttributes (d, window, &attributes) == 0)
        return std::nullopt;

    int x = 0, y = 0;
    Window unused = 0;
    // The attributes' x and y are relative to the parent, so the window's origin is translated to
    // root coordinates.
    XTranslateCoordinates (d, window, DefaultRootWindow (d), 0, 0, &x, &y, &unused);
    return ScreenArea { x, y, attributes.width, attributes.height };
}

std::vector<uint32_t> XWindowProbe::capture (const ScreenArea& area)
{
    std::vector<uint32_t> pixels;
    if (display == nullptr || area.width <= 0 || area.height <= 0)
        return pixels;

    // Only the part on the screen can be read (a host may place its window
    // a pixel or two beyond the screen's edge); the rest stays black.
    auto* d = asDisplay (display);
    const int screenWidth = DisplayWidth (d, DefaultScreen (d)), screenHeight = DisplayHeight (d, DefaultScreen (d));
    const int left = std::max (area.x, 0), top = std::max (area.y, 0);
    // Example: an area at x -2 with width 100 on a 1920-wide screen gives left 0 and right 98, so
    // output columns 0 and 1 stay black.
    const int right = std::min (area.x + area.width, screenWidth), bottom = std::min (area.y + area.height, screenHeight);
    if (right <= left || bottom <= top)
        return pixels;

    // Read from the root window, so the pixels are what the screen shows, including anything lying
    // over the area.
    XImage* image = XGetImage (d, DefaultRootWindow (d), left, top, (unsigned) (right - left), (unsigned) (bottom - top),
                               AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;

    pixels.assign ((size_t) area.width * (size_t) area.height, 0u);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            pixels[(size_t) (y - area.y) * (size_t) area.width + (size_t) (x - area.x)]
                = (uint32_t) XGetPixel (image, x - left, y - top) & 0xffffffu;
    XDestroyImage (image);
    return pixels;
}

bool XWindowProbe::requestClose (const std::string& topLevelTitle)
{
    if (display == nullptr)
        return false;

    auto* d = asDisplay (display);
    const auto topLevel = findTopLevel (d, topLevelTitle);
    if (! topLevel)
        return false;

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = *topLevel;
    event.xclient.message_type = XInternAtom (d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (d, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // Sent with an empty event mask, which delivers it to the client that created the window.
    XSendEvent (d, *topLevel, False, NoEventMask, &event);
    XFlush (d);
    return true;
}

bool XWindowProbe::resizeTopLevel (const std::string& topLevelTitle, int width, int height)
{
    if (display == nullptr)
        return false;

    auto* d = asDisplay (display);
    const auto topLevel = findTopLevel (d, topLevelTitle);
    if (! topLevel)
        return false;

    XResizeWindow (d, *topLevel, (unsigned) width, (unsigned) height);
    XFlush (d);
    return true;
}

bool XWindowProbe::listenForKeys (const std::string& topLevelTitle)
{
    if (display == nullptr)
        return false;

    auto* d = asDisplay (display);
    const auto topLevel = findTopLevel (d, topLevelTitle);
    if (! topLevel)
        return false;

    keyWindow = *topLevel;
    // This selection belongs to this connection only; X keeps event masks per client, so the
    // host's own selection stays as it was.
    XSelectInput (d, *topLevel, KeyPressMask);
    XSync (d, False);
    return true;
}

// Drains every pending event; key presses on keyWindow are appended as unshifted keysyms (index 0)
// and all other events are dropped, while pressed keeps growing across calls.
std::vector<unsigned long> XWindowProbe::keyPresses()
{
    if (display != nullptr && keyWindow != 0)
    {
        auto* d = asDisplay (display);
        XSync (d, False);
        while (XPending (d) > 0)
        {
            XEvent event;
            XNextEvent (d, &event);
            if (event.type == KeyPress && event.xkey.window == keyWindow)
                pressed.push_back (XLookupKeysym (&event.xkey, 0));
        }
    }
    return pressed;
}

bool XWindowProbe::waitForKeyPress (unsigned long keysym, int limitMs)
{
    if (display == nullptr || keyWindow == 0)
        return false;

    auto* d = asDisplay (display);
    // Matching is by keycode, since that is what the event carries; any other event read here is
    // dropped and never reaches pressed.
    const auto keycode = XKeysymToKeycode (d, (KeySym) keysym);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);

    // Polls the queue every 10 ms; a limitMs of zero or less returns false without reading
    // anything.
    while (std::chrono::steady_clock::now() < end)
    {
        while (XPending (d) > 0)
        {
            XEvent event;
            XNextEvent (d, &event);
            if (event.type == KeyPress && event.xkey.window == keyWindow && event.xkey.keycode == keycode)
                return true;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return false;
}
} // namespace KadroRealHost
