#include "support/PluginWindow.h"

#include "support/GuiTestSupport.h"

#include <utility>

namespace KadroTest
{
PluginWindow::PluginWindow (juce::AudioProcessorEditor& editorToShow, Host kind, float hostScale, Size startFrame)
    : editor (editorToShow), host (kind), frame (startFrame)
{
    ignoreXErrors();
    setOpaque (true);

    {
        const juce::ScopedValueSetter<bool> scope (sizingEditor, true);
        setBounds (20, 20, editor.getWidth(), editor.getHeight());
        addAndMakeVisible (editor);
    }

    addToDesktop (0);
    editor.addComponentListener (this);
    setVisible (true);
    pumpWhile ([this] { return ! isShowing(); }, 5000);

    // The host's scale, then the request for the size that holds the editor
    // drawn at it.
    editor.setScaleFactor (hostScale);

    if (frame == Size())
        frame = drawnEditorBounds().getBottomRight();

    request();
}

PluginWindow::~PluginWindow()
{
    editor.removeComponentListener (this);
    removeChildComponent (&editor);
    removeFromDesktop();
}

juce::Rectangle<int> PluginWindow::drawnEditorBounds() const
{
    return getLocalArea (&editor, editor.getLocalBounds());
}

void PluginWindow::dragFrameTo (Size size)
{
    frame = size;
    giveFrame();
}

bool PluginWindow::settle()
{
    for (int round = 0; round < 100; ++round)
    {
        if (! pumpWhile ([this] { return pendingAnswers > 0; }, 5000))
            return false;

        const auto before = std::make_pair (requests.size(), answers);
        pump (5);
        if (pendingAnswers == 0 && std::make_pair (requests.size(), answers) == before)
            return true;
    }
    return false;
}

void PluginWindow::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void PluginWindow::resized()
{
    // The editor gets the window's size in its own units.
    const juce::ScopedValueSetter<bool> scope (sizingEditor, true);
    const auto area = editor.getLocalArea (this, getLocalBounds());
    editor.setBoundsConstrained ({ area.getWidth(), area.getHeight() });

    // A host that insists answers the window taking a size by itself.
    if (host == Host::insists && ! givingFrame)
        answerLater();
}

void PluginWindow::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized && ! sizingEditor)
        request();
}

void PluginWindow::request()
{
    const auto wanted = drawnEditorBounds().getBottomRight();
    requests.push_back (wanted);
    const auto before = frame;

    if (host == Host::follows)
        frame = wanted;
    else if (host == Host::keepsLargest || host == Host::insists)
        frame = { juce::jmax (frame.x, wanted.x), juce::jmax (frame.y, wanted.y) };

    if (host != Host::keepsLargest || frame != before || requests.size() == 1)
        answerLater();

    setSize (wanted.x, wanted.y);
}

void PluginWindow::answerLater()
{
    ++pendingAnswers;
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<PluginWindow> (this)]
    {
        if (auto* self = safeThis.getComponent())
        {
            --self->pendingAnswers;
            ++self->answers;
            self->giveFrame();
        }
    });
}

void PluginWindow::giveFrame()
{
    const juce::ScopedValueSetter<bool> scope (givingFrame, true);
    setSize (frame.x, frame.y);
}
} // namespace KadroTest
