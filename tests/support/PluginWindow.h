#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace KadroTest
{
// An editor in the plug-in's window as JUCE's LV2 wrapper shows it in a
// host, with the host around it:
//  - the window is a component on the desktop holding the editor, which it
//    scales by the host's UI scale (AudioProcessorEditor::setScaleFactor, a
//    transform on the editor); sizes of the window and the host are in the
//    host's pixels;
//  - it opens at the size that contains the editor as drawn, and asks the
//    host for that size;
//  - whenever the host gives it a size, it sizes the editor for it through
//    the editor's constrainer (setBoundsConstrained);
//  - whenever the editor changes its size by itself, the window asks the
//    host for the size that contains it and takes that size at once.
// The host holds the window in an X window of its own, the frame, which it
// sizes as its kind says when the window asks for a size, before it answers
// the request later, from the message loop, by giving the window its frame
// (a toolkit sizes its own window before what it holds); the user may drag
// the frame to any size.
class PluginWindow : public juce::Component,
                     private juce::ComponentListener
{
public:
    using Size = juce::Point<int>;

    enum class Host
    {
        follows,        // the frame takes every size asked for
        keepsLargest,   // it grows for a larger size but never shrinks, and gives the window
                        // its frame only when it opens and when the frame grows (Ardour, Qtractor)
        neverGrows,     // it keeps its size whatever is asked
        insists,        // keeps the largest, and puts its frame back whenever
                        // the window changes size by itself
        restores,       // sized its frame itself (restored with a session) and never
                        // gives the window its frame; it grows for a larger size asked
                        // for (Ardour reopening a session)
    };

    // The frame the host starts with (a window it restored or kept): none
    // gives the size the window opens at. A host that shows its window
    // later (showFrame) makes it hidden.
    enum class Shown
    {
        atOnce,
        later
    };
    PluginWindow (juce::AudioProcessorEditor& editor, Host kind, float hostScale = 1.0f, Size startFrame = {},
                  Shown shown = Shown::atOnce);
    ~PluginWindow() override;

    // The user drags the host's frame: the frame takes the size, then the
    // window, now.
    void dragFrameTo (Size size);

    // The host sizes its frame, and nothing else, once the plug-in's window
    // is there (a host that restores its frame); done on the X server on
    // return.
    void restoreFrameTo (Size size);

    // The frame's size on the X server.
    Size frameSize() const;

    // The host shows its window, the frame; done on the X server on return.
    void showFrame();

    // The host sizes the plug-in's window and then its frame, both on the X
    // server, before the plug-in's message loop runs again: the plug-in
    // hears of both only afterwards.
    void sizeWindowThenFrame (Size window, Size frame);

    // The host puts the plug-in's window into a new frame of its own of the
    // given size; the one before stays, empty, until the next move or
    // dropPreviousFrame.
    void moveIntoNewFrame (Size size);
    void resizePreviousFrame (Size size);
    void dropPreviousFrame();

    // The host's connection ends with the plug-in's window in its save-set,
    // as an embedding host's does: the frame goes, and the X server puts
    // the window, which lives on, onto the root.
    void closeFrameKeepingTheWindow();

    // The plug-in's window's size and parent on the X server.
    Size windowSizeOnServer() const;
    bool isInFrame() const;

    // The plug-in's toolkit (JUCE) makes a round trip on its own X
    // connection, as any of its requests with an answer does: what the
    // server told it so far is read, and waits there unhandled until its
    // message loop finds more on the connection.
    void toolkitReadsItsEvents();

    // A size the toolkit sent for the plug-in's window earlier reaches the X
    // server only now, on the toolkit's own connection, with a round trip:
    // the toolkit's view of its window (this component's size) is the size
    // it sent, so it hears of no change.
    void toolkitSizeLandsLate (Size size);

    // Waits until the host has answered every request and a turn of the
    // message loop that runs everything queued before it changes nothing.
    bool settle();

    Size size() const { return { getWidth(), getHeight() }; }

    // The editor's bounds as drawn in the window (the host's pixels): the
    // smallest whole-pixel area that holds them.
    juce::Rectangle<int> drawnEditorBounds() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::AudioProcessorEditor& editor;
    Host host;
    Size frame;
    std::vector<Size> requests;    // in the host's pixels
    int answers = 0;
    int pendingAnswers = 0;

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void request();
    void answerLater();
    void giveFrame();

    bool sizingEditor = false;
    bool givingFrame = false;

    // The host's X window, the frame, on a connection of its own.
    struct HostXWindow;
    std::unique_ptr<HostXWindow> hostXWindow, previousXWindow;
    unsigned long nativeWindow() const;
};
} // namespace KadroTest
