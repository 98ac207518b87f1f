#include "support/PluginWindow.h"

#include "support/GuiTestSupport.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

namespace KadroTest
{
struct PluginWindow::HostXWindow
{
    explicit HostXWindow (Size initialSize) : size (initialSize)
    {
        if (xcb_connection_has_error (connection) != 0)
            return;

        const auto* screen = xcb_setup_roots_iterator (xcb_get_setup (connection)).data;
        window = xcb_generate_id (connection);
        const auto made = xcb_create_window_checked (connection, XCB_COPY_FROM_PARENT, window, screen->root, 20, 20,
                                                     (uint16_t) size.x, (uint16_t) size.y, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                                     screen->root_visual, 0, nullptr);
        xcb_map_window (connection, window);

        // Made before the plug-in makes its window in it.
        if (auto* error = xcb_request_check (connection, made))
        {
            std::free (error);
            window = 0;
        }
    }

    ~HostXWindow()
    {
        xcb_disconnect (connection);
    }

    void resize (Size newSize)
    {
        size = newSize;
        const uint32_t values[] = { (uint32_t) size.x, (uint32_t) size.y };
        std::free (xcb_request_check (connection, xcb_configure_window_checked (connection, window,
                                                                               XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values)));
    }

    Size size;
    xcb_connection_t* connection = xcb_connect (nullptr, nullptr);
    xcb_window_t window = 0;
};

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

    if (host == Host::restores)
    {
        // At the frame it restored, or one smaller than any editor when it
        // restores its frame later.
        hostXWindow = std::make_unique<HostXWindow> (frame == Size() ? Size (300, 200) : frame);
        addToDesktop (0, (void*) (juce::pointer_sized_uint) hostXWindow->window);
    }
    else
    {
        addToDesktop (0);
    }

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
    hostXWindow.reset();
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

void PluginWindow::restoreFrameTo (Size size)
{
    frame = size;
    if (hostXWindow != nullptr)
        hostXWindow->resize (size);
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
    else if (host == Host::keepsLargest || host == Host::insists || host == Host::restores)
        frame = { juce::jmax (frame.x, wanted.x), juce::jmax (frame.y, wanted.y) };

    // A host that restores its frame sizes its own window for the request;
    // the others answer with their frame.
    if (host == Host::restores)
    {
        if (hostXWindow != nullptr && frame != hostXWindow->size)
            hostXWindow->resize (frame);
    }
    else if (host != Host::keepsLargest || frame != before || requests.size() == 1)
    {
        answerLater();
    }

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
