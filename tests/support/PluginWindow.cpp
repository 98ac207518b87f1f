#include "support/PluginWindow.h"

#include "support/GuiTestSupport.h"
#include "support/XEventDispatch.h"

#include "pluginkit/ui/X11HostFrame.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

namespace KadroTest
{
namespace
{
using Size = PluginWindow::Size;

// A connection of the test's own to the X server, closed with the object.
struct XClient
{
    XClient() = default;
    ~XClient() { xcb_disconnect (connection); }

    XClient (const XClient&) = delete;
    XClient& operator= (const XClient&) = delete;

    // A window's size on the X server.
    Size sizeOf (xcb_window_t target) const
    {
        auto* geometry = xcb_get_geometry_reply (connection, xcb_get_geometry (connection, target), nullptr);
        const Size onServer = geometry != nullptr ? Size (geometry->width, geometry->height) : Size();
        std::free (geometry);
        return onServer;
    }

    // Sizes a window; done on the X server on return.
    void resize (xcb_window_t target, Size newSize) const
    {
        const uint32_t values[] = { (uint32_t) newSize.x, (uint32_t) newSize.y };
        std::free (xcb_request_check (connection, xcb_configure_window_checked (connection, target,
                                                                               XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values)));
    }

    xcb_window_t parentOf (xcb_window_t child) const
    {
        auto* tree = xcb_query_tree_reply (connection, xcb_query_tree (connection, child), nullptr);
        const auto parent = tree != nullptr ? tree->parent : (xcb_window_t) XCB_WINDOW_NONE;
        std::free (tree);
        return parent;
    }

    xcb_window_t root() const { return xcb_setup_roots_iterator (xcb_get_setup (connection)).data->root; }

    xcb_connection_t* connection = xcb_connect (nullptr, nullptr);
};
} // namespace

// The host's X window, on a connection of the host's own.
struct PluginWindow::HostXWindow : XClient
{
    explicit HostXWindow (Size initialSize, bool shown = true) : size (initialSize)
    {
        if (xcb_connection_has_error (connection) != 0)
            return;

        window = xcb_generate_id (connection);
        const auto made = xcb_create_window_checked (connection, XCB_COPY_FROM_PARENT, window, root(), 20, 20,
                                                     (uint16_t) size.x, (uint16_t) size.y, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                                     XCB_COPY_FROM_PARENT, 0, nullptr);
        if (shown)
            xcb_map_window (connection, window);

        // Made before the plug-in makes its window in it.
        if (auto* error = xcb_request_check (connection, made))
        {
            std::free (error);
            window = 0;
        }
    }

    void resize (Size newSize)
    {
        size = newSize;
        XClient::resize (window, size);
    }

    void show() const
    {
        std::free (xcb_request_check (connection, xcb_map_window_checked (connection, window)));
    }

    // Takes another client's window into this one; done on return.
    void takeIn (xcb_window_t child) const
    {
        std::free (xcb_request_check (connection, xcb_reparent_window_checked (connection, child, window, 0, 0)));
    }

    // The window goes back to the root, not away, when this connection ends.
    void keepOnClose (xcb_window_t child) const
    {
        std::free (xcb_request_check (connection, xcb_change_save_set_checked (connection, XCB_SET_MODE_INSERT, child)));
    }

    Size size;
    xcb_window_t window = 0;
};

PluginWindow::PluginWindow (juce::AudioProcessorEditor& editorToShow, Host kind, float hostScale, Size startFrame, Shown shown)
    : editor (editorToShow), host (kind), frame (startFrame)
{
    ignoreXErrors();
    setOpaque (true);

    {
        const juce::ScopedValueSetter<bool> scope (sizingEditor, true);
        setBounds (0, 0, editor.getWidth(), editor.getHeight());
        addAndMakeVisible (editor);
    }

    // The frame it kept or restored; a host that restores its frame later
    // has one smaller than any editor until then, the others one the size
    // of the window as it is made.
    const auto firstFrame = frame != Size() ? frame : host == Host::restores ? Size (300, 200) : Size (getWidth(), getHeight());
    hostXWindow = std::make_unique<HostXWindow> (firstFrame, shown == Shown::atOnce);
    addToDesktop (0, (void*) (juce::pointer_sized_uint) hostXWindow->window);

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
    if (hostXWindow != nullptr)
        hostXWindow->resize (frame);
    giveFrame();
}

void PluginWindow::restoreFrameTo (Size size)
{
    frame = size;
    if (hostXWindow != nullptr)
        hostXWindow->resize (size);
}

PluginWindow::Size PluginWindow::frameSize() const
{
    return hostXWindow != nullptr ? hostXWindow->sizeOf (hostXWindow->window) : Size();
}

void PluginWindow::showFrame()
{
    if (hostXWindow != nullptr)
        hostXWindow->show();
}

unsigned long PluginWindow::nativeWindow() const
{
    auto* peer = getPeer();
    return peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

void PluginWindow::sizeWindowThenFrame (Size windowSize, Size frameSize)
{
    hostXWindow->XClient::resize ((xcb_window_t) nativeWindow(), windowSize);
    frame = frameSize;
    hostXWindow->resize (frameSize);
}

void PluginWindow::moveIntoNewFrame (Size size)
{
    auto next = std::make_unique<HostXWindow> (size);
    next->takeIn ((xcb_window_t) nativeWindow());
    previousXWindow = std::move (hostXWindow);
    hostXWindow = std::move (next);
    frame = size;
}

void PluginWindow::resizePreviousFrame (Size size)
{
    if (previousXWindow != nullptr)
        previousXWindow->resize (size);
}

void PluginWindow::dropPreviousFrame()
{
    previousXWindow.reset();
}

void PluginWindow::closeFrameKeepingTheWindow()
{
    hostXWindow->keepOnClose ((xcb_window_t) nativeWindow());
    hostXWindow.reset();

    // The server moves the window once it has seen the connection end.
    const XClient asker;
    pumpWhile ([&] { return asker.parentOf ((xcb_window_t) nativeWindow()) != asker.root(); });
}

PluginWindow::Size PluginWindow::windowSizeOnServer() const
{
    return XClient().sizeOf ((xcb_window_t) nativeWindow());
}

bool PluginWindow::isInFrame() const
{
    return hostXWindow != nullptr && XClient().parentOf ((xcb_window_t) nativeWindow()) == hostXWindow->window;
}

void PluginWindow::toolkitReadsItsEvents()
{
    mirale::X11::finishToolkitRequests();
}

void PluginWindow::toolkitSizeLandsLate (Size size)
{
    resizeOnJucesConnection (nativeWindow(), size.x, size.y);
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

    // The host sizes its frame for the request; all but a host that
    // restores its frame then answer with it.
    if (hostXWindow != nullptr && frame != hostXWindow->size)
        hostXWindow->resize (frame);

    if (host != Host::restores && (host != Host::keepsLargest || frame != before || requests.size() == 1))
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
