#pragma once

namespace KadroTest
{
// Has JUCE handle every X event the server sent it before this call: a round
// trip on JUCE's own X connection, then each event it read handed to JUCE's
// event handler, as its message loop does with events it finds waiting (the
// events the round trip read leave nothing on the connection for the loop to
// see). Lets a test wait for events that another connection sent to a JUCE
// window (after that connection's own round trip), not for a time. Message
// thread; does nothing without a display.
void handleXEventsSentSoFar();

// Sizes an X window on JUCE's own X connection, done on the X server on
// return (a round trip, whose events wait unhandled on the connection),
// without JUCE's components hearing of it. Message thread.
void resizeOnJucesConnection (unsigned long window, int width, int height);
} // namespace KadroTest
