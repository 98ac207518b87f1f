#pragma once

namespace mirale
{
// Marks a window for the X11 window manager as a dialog (its
// "_NET_WM_WINDOW_TYPE" becomes "_NET_WM_WINDOW_TYPE_DIALOG") that belongs
// to the host's top-level window (WM_TRANSIENT_FOR): the top-level window
// that holds the plug-in's own native window (X11::findTopLevelWindow; the
// plug-in's window itself when nothing embeds it). Uses a connection of its
// own, closed before it returns. Does nothing without an X connection;
// failed changes are ignored.
//
// It also writes the window's size hints whole (position, size, minimum and
// maximum, in physical pixels): JUCE 7 re-creates a window whose always-on-top
// flag changes without its size limits and writes only position and size
// when it places a window, so the window manager would not learn the limits
// before it maps the window.
struct DialogSizeHints
{
    int x = 0, y = 0, width = 0, height = 0;
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
};

void markAsTransientDialog (void* dialogNativeWindow, void* pluginNativeWindow, const DialogSizeHints& hints);

// Has JUCE write the window's size limits (from its peer's constrainer) into
// its size hints again. JUCE 7 places a window once more when it first paints
// it and then writes only position and size; call this after that.
void restoreSizeLimitHints (void* nativeWindow);
} // namespace mirale
