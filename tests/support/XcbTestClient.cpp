/*
 * A minimal xcb client. The constructor connects to the default display and creates a 1x1 unmapped
 * window that listens for property changes, and every request goes through that window. Waits run
 * through waitForEvent, which polls with a time limit and keeps rejected events in `backlog` for
 * later waits; the destructor frees whatever is left. convert and waitForRequest/answer play the
 * requestor and owner sides of a selection exchange, and flood sends requests in bulk. Each xcb
 * reply and event is released with std::free after its fields are copied.
 */
#include "XcbTestClient.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace KadroTest
{
namespace
{
// The top bit only marks events delivered through SendEvent, so masking it lets sent and
// server-generated events match alike.
int eventType (const xcb_generic_event_t* event) { return event->response_type & 0x7f; }

bool isSelectionNotify (const xcb_generic_event_t* event) { return eventType (event) == XCB_SELECTION_NOTIFY; }
bool isSelectionRequest (const xcb_generic_event_t* event) { return eventType (event) == XCB_SELECTION_REQUEST; }

using Clock = std::chrono::steady_clock;
} // namespace

std::vector<std::uint32_t> XcbTestClient::Property::values32() const
{
    // Trailing bytes that don't fill a 32-bit value are dropped: 10 bytes give 2 values.
    std::vector<std::uint32_t> values (bytes.size() / 4);

    if (! values.empty())
        std::memcpy (values.data(), bytes.data(), values.size() * 4);

    return values;
}

XcbTestClient::XcbTestClient()
{
    int screenNumber = 0;
    // Null selects the DISPLAY environment variable, and screenNumber receives that display's
    // default screen.
    connection = xcb_connect (nullptr, &screenNumber);

    if (connection == nullptr || xcb_connection_has_error (connection) != 0)
        return;

    auto screens = xcb_setup_roots_iterator (xcb_get_setup (connection));

    // The loop advances the roots iterator to that screen, stopping early if the setup lists fewer
    // screens.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next (&screens);

    if (screens.rem <= 0)
        return;

    ownWindow = xcb_generate_id (connection);
    // Property-change events let the window hear PropertyNotify for its own properties.
    const std::uint32_t mask[] = { XCB_EVENT_MASK_PROPERTY_CHANGE };
    xcb_create_window (connection, XCB_COPY_FROM_PARENT, ownWindow, screens.data->root, 0, 0, 1, 1, 0,
                       XCB_WINDOW_CLASS_INPUT_OUTPUT, screens.data->root_visual, XCB_CW_EVENT_MASK, mask);
    xcb_flush (connection);
}

XcbTestClient::~XcbTestClient()
{
    for (auto* event : backlog)
        std::free (event);

    if (connection != nullptr)
        xcb_disconnect (connection);
}

bool XcbTestClient::isConnected() const
{
    // Connected also requires the window to exist; the constructor returns early without one on
    // any failure.
    return connection != nullptr && xcb_connection_has_error (connection) == 0 && ownWindow != 0;
}

std::uint32_t XcbTestClient::atom (const std::string& name)
{
    // only_if_exists is 0, so an unknown name is created. A failed reply gives 0.
    auto* reply = xcb_intern_atom_reply (connection, xcb_intern_atom (connection, 0, (std::uint16_t) name.size(), name.c_str()),
                                         nullptr);
    const std::uint32_t result = reply != nullptr ? reply->atom : 0;
    std::free (reply);
    return result;
}

std::string XcbTestClient::atomName (std::uint32_t value)
{
    auto* reply = xcb_get_atom_name_reply (connection, xcb_get_atom_name (connection, value), nullptr);

    // A failed lookup gives an empty name.
    if (reply == nullptr)
        return {};

    std::string name (xcb_get_atom_name_name (reply), (size_t) xcb_get_atom_name_name_length (reply));
    std::free (reply);
    return name;
}

xcb_generic_event_t* XcbTestClient::waitForEvent (bool (*accept) (const xcb_generic_event_t*), int limitMs)
{
    // Events saved by earlier waits are checked first, oldest first.
    for (auto it = backlog.begin(); it != backlog.end(); ++it)
    {
        if (accept (*it))
        {
            auto* event = *it;
            backlog.erase (it);
            return event;
        }
    }

    const auto end = Clock::now() + std::chrono::milliseconds (limitMs);

    while (Clock::now() < end && xcb_connection_has_error (connection) == 0)
    {
        // All pending events are drained on each pass. Rejected ones are saved, and the loop
        // sleeps 2 ms between passes until the limit or a connection error, then returns null.
        while (auto* event = xcb_poll_for_event (connection))
        {
            if (accept (event))
                return event;

            backlog.push_back (event);
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    return nullptr;
}

XcbTestClient::Conversion XcbTestClient::convert (const std::string& selection, const std::string& target,
                                                  const std::string& property, int limitMs)
{
    Conversion result;
    // An empty name becomes 0 (None) in the request.
    const auto propertyAtom = property.empty() ? 0u : atom (property);
    const auto targetAtom = target.empty() ? 0u : atom (target);
    xcb_convert_selection (connection, ownWindow, atom (selection), targetAtom, propertyAtom, XCB_CURRENT_TIME);
    xcb_flush (connection);

    auto* event = waitForEvent (isSelectionNotify, limitMs);

    if (event == nullptr)
        return result;

    const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*> (event);
    result.answered = true;
    // A property of 0 means the owner refused, so no data is read.
    result.property = notify->property;
    std::free (event);

    if (result.property != 0)
    {
        // The property is deleted as it is read. The length limit of 1<<20 counts 32-bit units, so
        // up to 4 MiB.
        auto* reply = xcb_get_property_reply (connection,
                                              xcb_get_property (connection, 1, ownWindow, result.property,
                                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
                                              nullptr);

        if (reply != nullptr)
        {
            result.data.type = reply->type;
            result.data.format = reply->format;
            const auto* bytes = static_cast<const std::uint8_t*> (xcb_get_property_value (reply));
            result.data.bytes.assign (bytes, bytes + xcb_get_property_value_length (reply));
            std::free (reply);
        }
    }

    return result;
}

bool XcbTestClient::flood (const std::string& selection, const std::string& target, const std::string& property,
                           long count, int properties, void (*started)())
{
    const auto selectionAtom = atom (selection), targetAtom = atom (target);
    std::vector<std::uint32_t> propertyAtoms;

    // One property keeps its name as given; with more, the names are property0, property1 and so
    // on.
    if (properties <= 1)
        propertyAtoms.push_back (atom (property));

    for (int i = 0; i < properties && properties > 1; ++i)
        propertyAtoms.push_back (atom (property + std::to_string (i)));

    // GetInputFocus has a reply, and the server sends it only after processing every earlier
    // request on the connection.
    const auto waitForServer = [this] { std::free (xcb_get_input_focus_reply (connection, xcb_get_input_focus (connection), nullptr)); };
    constexpr long chunk = 1000;

    for (long sent = 0; sent < count && xcb_connection_has_error (connection) == 0;)
    {
        // Requests go out in chunks of 1000: a count of 2500 sends 1000, 1000, then 500.
        const auto n = std::min (chunk, count - sent);

        for (long i = 0; i < n; ++i)
            xcb_convert_selection (connection, ownWindow, selectionAtom, targetAtom,
                                   propertyAtoms[(size_t) (sent + i) % propertyAtoms.size()], XCB_CURRENT_TIME);

        xcb_flush (connection);

        // The server's answers are discarded so they don't pile up unread.
        while (auto* event = xcb_poll_for_event (connection))
            std::free (event);

        // `started` runs after the first chunk has been processed by the server, and only once.
        if (sent == 0 && started != nullptr)
        {
            waitForServer();
            started();
        }

        sent += n;
    }

    waitForServer();
    return xcb_connection_has_error (connection) == 0;
}

void XcbTestClient::setProperty (const std::string& property, const std::string& type, int format,
                                 const std::vector<std::uint32_t>& values)
{
    if (format == 32)
    {
        xcb_change_property (connection, XCB_PROP_MODE_REPLACE, ownWindow, atom (property), atom (type), 32,
                             (std::uint32_t) values.size(), values.data());
    }
    else
    {
        // Values are narrowed to their low byte for any format other than 32.
        std::vector<std::uint8_t> bytes (values.begin(), values.end());
        xcb_change_property (connection, XCB_PROP_MODE_REPLACE, ownWindow, atom (property), atom (type), 8,
                             (std::uint32_t) bytes.size(), bytes.data());
    }

    xcb_flush (connection);
}

XcbTestClient::Property XcbTestClient::readProperty (const std::string& property, bool deleteIt)
{
    Property result;
    auto* reply = xcb_get_property_reply (connection,
                                          xcb_get_property (connection, deleteIt ? 1 : 0, ownWindow, atom (property),
                                                            XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
                                          nullptr);

    if (reply != nullptr)
    {
        result.type = reply->type;
        result.format = reply->format;
        const auto* bytes = static_cast<const std::uint8_t*> (xcb_get_property_value (reply));
        result.bytes.assign (bytes, bytes + xcb_get_property_value_length (reply));
        std::free (reply);
    }

    return result;
}

bool XcbTestClient::own (const std::string& selection)
{
    const auto selectionAtom = atom (selection);
    xcb_set_selection_owner (connection, ownWindow, selectionAtom, XCB_CURRENT_TIME);
    // SetSelectionOwner has no reply and may not take effect, so ownership is checked with a round
    // trip.
    return ownerOf (selection) == ownWindow;
}

std::uint32_t XcbTestClient::ownerOf (const std::string& selection)
{
    auto* reply = xcb_get_selection_owner_reply (connection, xcb_get_selection_owner (connection, atom (selection)), nullptr);
    const std::uint32_t owner = reply != nullptr ? reply->owner : 0;
    std::free (reply);
    return owner;
}

void XcbTestClient::killClientOf (std::uint32_t window)
{
    // The server closes the connection of whichever client created that window.
    xcb_kill_client (connection, window);
    xcb_flush (connection);
}

std::optional<XcbTestClient::Request> XcbTestClient::waitForRequest (int limitMs)
{
    auto* event = waitForEvent (isSelectionRequest, limitMs);

    if (event == nullptr)
        return std::nullopt;

    const auto* request = reinterpret_cast<const xcb_selection_request_event_t*> (event);
    // The fields are copied out because the event is freed next.
    Request result { request->time, request->requestor, request->selection, request->target, request->property };
    std::free (event);
    return result;
}

void XcbTestClient::answer (const Request& request, std::uint32_t property)
{
    xcb_selection_notify_event_t notify {};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;

    // xcb_send_event takes a 32-byte event, so the notify is copied into a zeroed buffer of that
    // size.
    char event[32] = {};
    std::memcpy (event, &notify, sizeof (notify));
    // With no propagation and an empty mask, the server delivers the event to the client that
    // created the requestor window.
    xcb_send_event (connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event);
    xcb_flush (connection);
}
} // namespace KadroTest
