/*
 * The X11 lookups here each send a request and wait for its reply at once (a round trip on the
 * given connection), and take a missing reply (an error, a window that is gone) as "none".
 * findTopLevelWindow climbs the tree one parent at a time, with internAtom and hasProperty testing
 * each window on the way.
 */
#include "X11Windows.h"

#include <cstdint>
#include <cstring>

namespace mirale::X11
{
// xcb_connect hands back a connection object even when it fails, so isOk asks its error state
// rather than testing for null.
Connection::Connection() : connection (xcb_connect (nullptr, nullptr)) {}

Connection::~Connection()
{
    xcb_disconnect (connection);
}

bool Connection::isOk() const
{
    return xcb_connection_has_error (connection) == 0;
}

xcb_atom_t internAtom (xcb_connection_t* connection, const char* name)
{
    // With only_if_exists 0 the server makes the atom when it has none by that name.
    const Reply<xcb_intern_atom_reply_t> reply (
        xcb_intern_atom_reply (connection, xcb_intern_atom (connection, 0, (std::uint16_t) std::strlen (name), name), nullptr));
    return reply != nullptr ? reply->atom : (xcb_atom_t) XCB_ATOM_NONE;
}

bool hasProperty (xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    if (property == XCB_ATOM_NONE)
        return false;

    // Asking for zero length moves no value: the reply only tells the type, which is None when the
    // window lacks the property.
    const Reply<xcb_get_property_reply_t> reply (
        xcb_get_property_reply (connection,
                                xcb_get_property (connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                                nullptr));
    return reply != nullptr && reply->type != XCB_ATOM_NONE;
}

xcb_window_t findTopLevelWindow (xcb_connection_t* connection, xcb_window_t window, xcb_window_t* root)
{
    const auto wmState = internAtom (connection, "WM_STATE");

    // Depth runs from 0 to maxTopLevelSearchDepth inclusive, so up to 65 windows are asked.
    for (int depth = 0; depth <= maxTopLevelSearchDepth; ++depth)
    {
        const Reply<xcb_query_tree_reply_t> tree (xcb_query_tree_reply (connection, xcb_query_tree (connection, window), nullptr));

        if (tree == nullptr)
            return XCB_WINDOW_NONE;

        // The root is written at every step, so the caller has it even when the climb ends in
        // XCB_WINDOW_NONE.
        if (root != nullptr)
            *root = tree->root;

        // The root itself holds nothing.
        if (window == tree->root)
            return XCB_WINDOW_NONE;

        if (hasProperty (connection, window, wmState) || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return window;

        window = tree->parent;
    }

    return XCB_WINDOW_NONE;
}
} // namespace mirale::X11
