#pragma once

#include <juce_core/juce_core.h>

namespace mirale::DesktopOpener
{
// Opens a web link in the default browser or a folder in the default file
// viewer by running the desktop's opener program ("xdg-open") with the target
// as its single argument, through fork and exec, never through a shell.
// JUCE's own launchers (URL::launchInDefaultBrowser, File::revealToUser) build
// a "/bin/sh -c" command line, so a crafted link could run commands; every
// link of the product is opened here instead.
//
// Accepted targets: an absolute http, https or mailto link without white
// space or control characters, or an absolute path of an existing folder or
// file. Returns false (running nothing) for anything else, or when the
// opener could not be started. The opener runs detached: this call never
// waits for the browser.
bool open (const juce::String& target);

// True for an absolute https link made only of characters that are safe in
// a URL: letters, digits and - . _ ~ : / ? # [ ] @ ! & ( ) * + , ; = %
// (no quotes, no "$", no backquote, no backslash, no white space, no control
// or non-ASCII characters), with a non-empty host, and at most 2048
// characters. Links that come from the network must pass this test before
// they are kept or shown.
bool isSafeWebUrl (const juce::String& url);

// The opener program run by open(); resolved through PATH at each call.
inline constexpr const char* openerProgram = "xdg-open";
} // namespace mirale::DesktopOpener
