// The X11 half of the clipboard service: our own CLIPBOARD owner on a direct
// xcb connection with an invisible window, answering other programs'
// requests by the ICCCM selection rules. Runs on the service thread only.

#include "FileClipboardService.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace mirale
{
namespace
{
constexpr xcb_atom_t noAtom = XCB_ATOM_NONE;
constexpr xcb_window_t noWindow = XCB_WINDOW_NONE;

const char* const couldNotTakeText = "Could not take ownership of the file clipboard.";
const char* const refusedText = "File clipboard ownership was refused.";

struct FreeDeleter
{
    void operator() (void* p) const noexcept { std::free (p); }
};

template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// True when the checked request went through without an error.
bool succeeded (xcb_connection_t* c, xcb_void_cookie_t cookie)
{
    XcbReply<xcb_generic_error_t> error (xcb_request_check (c, cookie));
    return error == nullptr && xcb_connection_has_error (c) == 0;
}

xcb_atom_t internAtom (xcb_connection_t* c, const char* name)
{
    XcbReply<xcb_intern_atom_reply_t> reply (
        xcb_intern_atom_reply (c, xcb_intern_atom (c, 0, (std::uint16_t) std::strlen (name), name), nullptr));
    return reply != nullptr ? reply->atom : noAtom;
}

xcb_window_t selectionOwner (xcb_connection_t* c, xcb_atom_t selection)
{
    XcbReply<xcb_get_selection_owner_reply_t> reply (
        xcb_get_selection_owner_reply (c, xcb_get_selection_owner (c, selection), nullptr));
    return reply != nullptr ? reply->owner : noWindow;
}
} // namespace

bool LinuxClipboard::connectX11()
{
    int preferredScreen = 0;
    connection = xcb_connect (nullptr, &preferredScreen);

    if (connection == nullptr)
        return false;

    if (xcb_connection_has_error (connection) != 0)
    {
        disconnectX11();
        return false;
    }

    auto screens = xcb_setup_roots_iterator (xcb_get_setup (connection));

    for (int i = 0; i < preferredScreen && screens.rem > 0; ++i)
        xcb_screen_next (&screens);

    if (preferredScreen < 0 || screens.rem <= 0 || screens.data == nullptr)
    {
        disconnectX11();
        return false;
    }

    const auto* screen = screens.data;
    window = xcb_generate_id (connection);
    const std::uint32_t eventMask[] = { XCB_EVENT_MASK_PROPERTY_CHANGE };

    // A 1 x 1 window that is never mapped: it only owns the selection and
    // receives the property notification that carries the server time.
    if (window == (std::uint32_t) -1
        || ! succeeded (connection, xcb_create_window_checked (connection, XCB_COPY_FROM_PARENT, window, screen->root,
                                                               0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                                               screen->root_visual, XCB_CW_EVENT_MASK, eventMask)))
    {
        disconnectX11();
        return false;
    }

    static const char* const names[numAtoms] = { "CLIPBOARD", "TARGETS", "text/uri-list", "x-special/gnome-copied-files",
                                                 "TIMESTAMP", "MULTIPLE", "ATOM_PAIR", "_MIRALE_CLIPBOARD_TIME" };
    xcb_intern_atom_cookie_t cookies[numAtoms];

    for (int i = 0; i < numAtoms; ++i)
        cookies[i] = xcb_intern_atom (connection, 0, (std::uint16_t) std::strlen (names[i]), names[i]);

    bool allInterned = true;

    for (int i = 0; i < numAtoms; ++i)
    {
        XcbReply<xcb_intern_atom_reply_t> reply (xcb_intern_atom_reply (connection, cookies[i], nullptr));
        atoms[(size_t) i] = reply != nullptr ? reply->atom : noAtom;
        allInterned = allInterned && atoms[(size_t) i] != XCB_ATOM_NONE;
    }

    if (! allInterned)
    {
        disconnectX11();
        return false;
    }

    return true;
}

void LinuxClipboard::disconnectX11()
{
    if (connection != nullptr)
        xcb_disconnect (connection);

    connection = nullptr;
    window = 0;
    atoms.fill (0);
    ownershipTime = 0;
}

bool LinuxClipboard::isX11Usable() const
{
    return connection != nullptr && xcb_connection_has_error (connection) == 0;
}

FileClipboard::Result LinuxClipboard::takeX11Clipboard (const juce::File& file)
{
    FileClipboard::Result result;
    result.backend = "X11";

    // Selections must be taken with a real server time, not "current time":
    // a one-byte change of our own property makes the server report its
    // time in the property notification.
    const std::uint8_t zero = 0;
    succeeded (connection, xcb_change_property_checked (connection, XCB_PROP_MODE_REPLACE, window,
                                                        atoms[timePropertyAtom], XCB_ATOM_INTEGER, 8, 1, &zero));
    answerX11Events();

    servedUri = FileClipboard::fileUri (file);

    if (! succeeded (connection, xcb_set_selection_owner_checked (connection, window, atoms[clipboardAtom], ownershipTime)))
    {
        result.error = couldNotTakeText;
        return result;
    }

    const auto owner = selectionOwner (connection, atoms[clipboardAtom]);

    if (xcb_connection_has_error (connection) != 0)
        result.error = couldNotTakeText;
    else if (owner != window)
        result.error = refusedText;
    else
        result.ok = true;

    return result;
}

void LinuxClipboard::answerX11Events()
{
    if (connection == nullptr)
        return;

    while (auto* event = xcb_poll_for_event (connection))
    {
        XcbReply<xcb_generic_event_t> owned (event);

        switch (event->response_type & 0x7f)
        {
            case XCB_PROPERTY_NOTIFY:
            {
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*> (event);

                if (notify->window == window && notify->atom == atoms[timePropertyAtom])
                    ownershipTime = notify->time;

                break;
            }

            case XCB_SELECTION_REQUEST:
                answerSelectionRequest (*reinterpret_cast<const xcb_selection_request_event_t*> (event));
                break;

            default:
                break;
        }
    }
}

void LinuxClipboard::answerSelectionRequest (const xcb_selection_request_event_t& request)
{
    auto property = request.property;
    bool served = false;

    if (request.selection == atoms[clipboardAtom])
    {
        if (property == XCB_ATOM_NONE)
        {
            // Old requestors name no property: the target names it (even for
            // MULTIPLE, which then has no pair list and is refused).
            if (request.target != XCB_ATOM_NONE)
            {
                property = request.target;
                served = writeTarget (request.requestor, property, request.target);
            }
        }
        else if (request.target == atoms[multipleAtom])
        {
            served = answerMultiple (request);
        }
        else
        {
            served = writeTarget (request.requestor, property, request.target);
        }
    }

    sendSelectionNotify (request, served ? property : noAtom);
}

bool LinuxClipboard::answerMultiple (const xcb_selection_request_event_t& request)
{
    std::vector<std::uint32_t> pairs;

    {
        XcbReply<xcb_get_property_reply_t> reply (xcb_get_property_reply (
            connection,
            xcb_get_property (connection, 0, request.requestor, request.property, atoms[atomPairAtom], 0, 1024),
            nullptr));

        if (reply == nullptr || reply->type != atoms[atomPairAtom] || reply->format != 32 || reply->bytes_after != 0
            || reply->value_len % 2 != 0)
            return false;

        const auto* values = static_cast<const std::uint32_t*> (xcb_get_property_value (reply.get()));
        pairs.assign (values, values + reply->value_len);
    }

    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
    {
        const auto target = pairs[i];
        const auto property = pairs[i + 1];

        if (property == XCB_ATOM_NONE || property == request.property
            || ! writeTarget (request.requestor, property, target))
            pairs[i + 1] = XCB_ATOM_NONE;
    }

    return succeeded (connection, xcb_change_property_checked (connection, XCB_PROP_MODE_REPLACE, request.requestor,
                                                               request.property, atoms[atomPairAtom], 32,
                                                               (std::uint32_t) pairs.size(), pairs.data()));
}

bool LinuxClipboard::writeTarget (std::uint32_t requestor, std::uint32_t property, std::uint32_t target)
{
    if (servedUri.isEmpty())
        return false;

    const auto write = [&] (xcb_atom_t type, std::uint8_t format, std::uint32_t count, const void* data)
    {
        return succeeded (connection, xcb_change_property_checked (connection, XCB_PROP_MODE_REPLACE, requestor,
                                                                   property, type, format, count, data));
    };

    if (target == atoms[targetsAtom])
    {
        const std::uint32_t offered[] = { atoms[targetsAtom], atoms[timestampAtom], atoms[multipleAtom],
                                          atoms[uriListAtom], atoms[gnomeFilesAtom] };
        return write (XCB_ATOM_ATOM, 32, 5, offered);
    }

    if (target == atoms[timestampAtom])
        return write (XCB_ATOM_INTEGER, 32, 1, &ownershipTime);

    if (target == atoms[uriListAtom])
    {
        const auto text = (servedUri + "\r\n").toStdString();
        return write (atoms[uriListAtom], 8, (std::uint32_t) text.size(), text.data());
    }

    if (target == atoms[gnomeFilesAtom])
    {
        const auto text = ("copy\n" + servedUri).toStdString();
        return write (atoms[gnomeFilesAtom], 8, (std::uint32_t) text.size(), text.data());
    }

    return false;
}

void LinuxClipboard::sendSelectionNotify (const xcb_selection_request_event_t& request, std::uint32_t property)
{
    xcb_selection_notify_event_t notify {};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;

    // SendEvent always carries 32 bytes; the notify struct is shorter.
    char event[32] = {};
    std::memcpy (event, &notify, sizeof (notify));

    xcb_send_event (connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event);
    xcb_flush (connection);
}

void LinuxClipboard::handOverAtShutdown()
{
    if (isX11Usable() && servedUri.isNotEmpty())
    {
        const auto managerSelection = internAtom (connection, "CLIPBOARD_MANAGER");
        const auto manager = managerSelection != noAtom ? selectionOwner (connection, managerSelection) : noWindow;
        const auto clipboardOwner = selectionOwner (connection, atoms[clipboardAtom]);

        if (manager != XCB_WINDOW_NONE && clipboardOwner == window)
        {
            // Ask the manager to keep the clipboard, then serve its requests
            // for the targets while it copies them.
            const auto saveTargets = internAtom (connection, "SAVE_TARGETS");
            xcb_convert_selection (connection, window, managerSelection, saveTargets, XCB_ATOM_NONE, XCB_CURRENT_TIME);
            xcb_flush (connection);

            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) handOverMs;

            while (juce::Time::getMillisecondCounter() < end)
            {
                answerX11Events();
                juce::Thread::sleep (5);
            }
        }
    }

    disconnectX11();
}
} // namespace mirale
