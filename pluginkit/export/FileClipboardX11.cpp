// The X11 half of the clipboard service: our own CLIPBOARD owner on a direct
// xcb connection with an invisible window, answering other programs'
// requests by the ICCCM selection rules. Runs on the service thread only.
//
// Any program on the display can send requests, as many and as fast as it
// likes, so the owner never waits for the server one request at a time and
// never lets events pile up unread: requests are taken in as they arrive
// (identical ones answered once, a bounded number of the newest kept
// waiting), a round answers a batch of them with its property writes sent
// together and checked with one round trip, and every wait for the server
// goes on taking in events and gives up when the thread is asked to stop.

#include "FileClipboardService.h"
#include "pluginkit/ui/X11Windows.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace mirale
{
namespace
{
constexpr xcb_atom_t noAtom = XCB_ATOM_NONE;
constexpr xcb_window_t noWindow = XCB_WINDOW_NONE;

// Values a MULTIPLE request's pair list may hold, and so the most property
// writes it can ask for.
constexpr std::uint32_t maxPairValues = 1024;
constexpr int maxPairWrites = (int) maxPairValues / 2;

const char* const couldNotTakeText = "Could not take ownership of the file clipboard.";
const char* const refusedText = "File clipboard ownership was refused.";
} // namespace

// A request being answered: where its data goes and how each write went.
struct LinuxClipboard::Answer
{
    SelectionRequest request;
    std::uint32_t property = noAtom;  // the property named in the notify when served
    bool multiple = false;            // answered by the MULTIPLE rule
    bool served = false;

    std::optional<xcb_void_cookie_t> write; // the data write of a plain request
    std::optional<unsigned int> pairListRequest;
    std::vector<std::uint32_t> pairs;
    std::vector<std::optional<xcb_void_cookie_t>> pairWrites;
    std::optional<xcb_void_cookie_t> pairListWrite;

    int cost() const { return multiple ? maxPairWrites + 1 : 1; }
};

//==============================================================================
std::atomic<LinuxClipboard::Clock> LinuxClipboard::handOverClock { &juce::Time::getMillisecondCounter };

bool LinuxClipboard::shouldStopWaiting() const
{
    if (waitHasDeadline)
        return (juce::int32) (handOverClock.load()() - waitDeadline) >= 0;

    return threadShouldExit();
}

void LinuxClipboard::waitForInput (int ms) const
{
    pollfd input { xcb_get_file_descriptor (connection), POLLIN, 0 };
    ::poll (&input, 1, ms);
}

bool LinuxClipboard::awaitReply (unsigned int sequence, void** reply, xcb_generic_error_t** error)
{
    *reply = nullptr;
    *error = nullptr;
    xcb_flush (connection);

    for (;;)
    {
        if (xcb_connection_has_error (connection) != 0)
            return false;

        if (xcb_poll_for_reply (connection, sequence, reply, error) != 0)
            return xcb_connection_has_error (connection) == 0;

        const bool tookEvents = takeQueuedEvents();

        if (shouldStopWaiting())
        {
            xcb_discard_reply (connection, sequence);
            return false;
        }

        if (! tookEvents)
            waitForInput (5);
    }
}

// Once the server has answered a request sent after them, every earlier
// request is done: their checks then come back without waiting.
bool LinuxClipboard::roundTrip()
{
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    const auto answered = awaitReply (xcb_get_input_focus (connection).sequence, &reply, &error);
    std::free (reply);
    std::free (error);
    return answered;
}

std::uint32_t LinuxClipboard::internAtom (const char* name)
{
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    const auto cookie = xcb_intern_atom (connection, 0, (std::uint16_t) std::strlen (name), name);
    awaitReply (cookie.sequence, &reply, &error);
    X11::Reply<xcb_intern_atom_reply_t> owned (static_cast<xcb_intern_atom_reply_t*> (reply));
    std::free (error);
    return owned != nullptr ? owned->atom : noAtom;
}

std::uint32_t LinuxClipboard::selectionOwner (std::uint32_t selection)
{
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    awaitReply (xcb_get_selection_owner (connection, selection).sequence, &reply, &error);
    X11::Reply<xcb_get_selection_owner_reply_t> owned (static_cast<xcb_get_selection_owner_reply_t*> (reply));
    std::free (error);
    return owned != nullptr ? owned->owner : noWindow;
}

//==============================================================================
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
    if (window == (std::uint32_t) -1)
    {
        disconnectX11();
        return false;
    }

    const auto created = xcb_create_window_checked (connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                                                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                                                    XCB_CW_EVENT_MASK, eventMask);

    static const char* const names[numAtoms] = { "CLIPBOARD", "TARGETS", "text/uri-list", "x-special/gnome-copied-files",
                                                 "TIMESTAMP", "MULTIPLE", "ATOM_PAIR", "_MIRALE_CLIPBOARD_TIME" };
    xcb_intern_atom_cookie_t cookies[numAtoms];

    for (int i = 0; i < numAtoms; ++i)
        cookies[i] = xcb_intern_atom (connection, 0, (std::uint16_t) std::strlen (names[i]), names[i]);

    bool allInterned = true;

    for (int i = 0; i < numAtoms; ++i)
    {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;

        if (! awaitReply (cookies[i].sequence, &reply, &error))
        {
            std::free (error);
            disconnectX11();
            return false;
        }

        X11::Reply<xcb_intern_atom_reply_t> owned (static_cast<xcb_intern_atom_reply_t*> (reply));
        std::free (error);
        atoms[(size_t) i] = owned != nullptr ? owned->atom : noAtom;
        allInterned = allInterned && atoms[(size_t) i] != XCB_ATOM_NONE;
    }

    // The atoms' replies came after the window was made: its check is ready.
    X11::Reply<xcb_generic_error_t> windowError (xcb_request_check (connection, created));

    if (windowError != nullptr || ! allInterned || ! isX11Usable())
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
    pendingRequests.clear();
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
    const auto timeWrite = xcb_change_property_checked (connection, XCB_PROP_MODE_REPLACE, window,
                                                        atoms[timePropertyAtom], XCB_ATOM_INTEGER, 8, 1, &zero);

    if (roundTrip())
        std::free (xcb_request_check (connection, timeWrite));

    answerX11Events();

    servedUri = FileClipboard::fileUri (file);

    const auto take = xcb_set_selection_owner_checked (connection, window, atoms[clipboardAtom], ownershipTime);

    if (! roundTrip())
    {
        result.error = couldNotTakeText;
        return result;
    }

    if (X11::Reply<xcb_generic_error_t> error (xcb_request_check (connection, take)); error != nullptr || ! isX11Usable())
    {
        result.error = couldNotTakeText;
        return result;
    }

    const auto owner = selectionOwner (atoms[clipboardAtom]);

    if (! isX11Usable())
        result.error = couldNotTakeText;
    else if (owner != window)
        result.error = refusedText;
    else
        result.ok = true;

    return result;
}

//==============================================================================
bool LinuxClipboard::answerX11Events()
{
    if (connection == nullptr)
        return false;

    // What is already read first (it costs memory until taken), then a
    // limited number of new events.
    takeQueuedEvents();

    int taken = 0;

    for (; taken < eventsPerRound; ++taken)
    {
        X11::Reply<xcb_generic_event_t> event (xcb_poll_for_event (connection));

        if (event == nullptr)
            break;

        takeEvent (*event);
    }

    answerPendingRequests();
    return taken >= eventsPerRound || ! pendingRequests.empty();
}

bool LinuxClipboard::takeQueuedEvents()
{
    bool tookAny = false;

    while (auto* event = xcb_poll_for_queued_event (connection))
    {
        X11::Reply<xcb_generic_event_t> owned (event);
        takeEvent (*event);
        tookAny = true;
    }

    return tookAny;
}

void LinuxClipboard::takeEvent (const xcb_generic_event_t& event)
{
    switch (event.response_type & 0x7f)
    {
        case XCB_PROPERTY_NOTIFY:
        {
            const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&> (event);

            if (notify.window == window && notify.atom == atoms[timePropertyAtom])
                ownershipTime = notify.time;

            break;
        }

        case XCB_SELECTION_REQUEST:
        {
            const auto& request = reinterpret_cast<const xcb_selection_request_event_t&> (event);
            queueRequest ({ request.time, request.requestor, request.selection, request.target, request.property });
            break;
        }

        default:
            break;
    }
}

void LinuxClipboard::queueRequest (const SelectionRequest& request)
{
    const auto isSame = [&request] (const SelectionRequest& other)
    {
        return other.requestor == request.requestor && other.selection == request.selection
               && other.target == request.target && other.property == request.property;
    };

    // From the newest: a requestor repeating itself is found at once.
    for (auto it = pendingRequests.rbegin(); it != pendingRequests.rend(); ++it)
    {
        if (isSame (*it))
        {
            it->time = request.time;
            return;
        }
    }

    // Full: the oldest request is dropped unanswered, so that the newest
    // ones (a paste right after a flood) are still answered.
    if (pendingRequests.size() >= maxPendingRequests)
        pendingRequests.pop_front();

    pendingRequests.push_back (request);
}

void LinuxClipboard::answerPendingRequests()
{
    std::vector<Answer> batch;
    int writeBudget = writesPerRound;

    while (! pendingRequests.empty())
    {
        Answer answer;
        answer.request = pendingRequests.front();
        const auto& request = answer.request;

        if (request.selection == atoms[clipboardAtom] && request.property != XCB_ATOM_NONE
            && request.target == atoms[multipleAtom])
            answer.multiple = true;

        if (! batch.empty() && answer.cost() > writeBudget)
            break;

        writeBudget -= answer.cost();
        pendingRequests.pop_front();
        batch.push_back (std::move (answer));
    }

    if (batch.empty())
        return;

    // The MULTIPLE lists, asked for together.
    for (auto& answer : batch)
        if (answer.multiple)
            answer.pairListRequest = xcb_get_property (connection, 0, answer.request.requestor, answer.request.property,
                                                       atoms[atomPairAtom], 0, maxPairValues).sequence;

    bool stillConnected = true;

    for (auto& answer : batch)
    {
        if (! answer.pairListRequest.has_value())
            continue;

        if (! stillConnected)
            xcb_discard_reply (connection, *answer.pairListRequest);
        else if (! readPairList (answer))
            stillConnected = false;
    }

    if (! stillConnected)
        return;

    // The data writes, sent together and checked with one round trip.
    bool wrote = false;

    for (auto& answer : batch)
    {
        const auto& request = answer.request;

        if (request.selection != atoms[clipboardAtom])
            continue;

        if (answer.multiple)
        {
            answer.pairWrites.resize (answer.pairs.size() / 2);

            for (size_t i = 0; i + 1 < answer.pairs.size(); i += 2)
            {
                const auto target = answer.pairs[i];
                const auto property = answer.pairs[i + 1];

                if (property != XCB_ATOM_NONE && property != request.property && writeTarget (answer, property, target))
                {
                    answer.pairWrites[i / 2] = answer.write;
                    wrote = true;
                }
            }

            answer.write.reset();
        }
        else if (request.property != XCB_ATOM_NONE || request.target != XCB_ATOM_NONE)
        {
            // Old requestors name no property: the target names it (even for
            // MULTIPLE, which then has no pair list and is refused).
            answer.property = request.property != XCB_ATOM_NONE ? request.property : request.target;
            wrote = writeTarget (answer, answer.property, request.target) || wrote;
        }
    }

    if (wrote && ! roundTrip())
        return;

    const auto writeSucceeded = [this] (const std::optional<xcb_void_cookie_t>& write)
    {
        if (! write.has_value())
            return false;

        X11::Reply<xcb_generic_error_t> error (xcb_request_check (connection, *write));
        return error == nullptr && isX11Usable();
    };

    // MULTIPLE: pairs whose write failed become None, and the list goes back.
    bool wroteLists = false;

    for (auto& answer : batch)
    {
        if (! answer.multiple)
        {
            answer.served = writeSucceeded (answer.write);
            continue;
        }

        // A list that could not be read is refused.
        if (answer.property == noAtom)
            continue;

        for (size_t i = 0; i < answer.pairWrites.size(); ++i)
            if (! writeSucceeded (answer.pairWrites[i]))
                answer.pairs[i * 2 + 1] = XCB_ATOM_NONE;

        answer.pairListWrite = xcb_change_property_checked (connection, XCB_PROP_MODE_REPLACE, answer.request.requestor,
                                                            answer.request.property, atoms[atomPairAtom], 32,
                                                            (std::uint32_t) answer.pairs.size(), answer.pairs.data());
        wroteLists = true;
    }

    if (wroteLists && ! roundTrip())
        return;

    for (auto& answer : batch)
        if (answer.multiple && answer.property != noAtom)
            answer.served = writeSucceeded (answer.pairListWrite);

    for (const auto& answer : batch)
        sendSelectionNotify (answer.request, answer.served ? answer.property : noAtom);

    xcb_flush (connection);
}

// Reads a MULTIPLE request's pair list. A list that is not a readable
// ATOM_PAIR list leaves the request refused (no property); false only when
// the wait for it was given up.
bool LinuxClipboard::readPairList (Answer& answer)
{
    void* rawReply = nullptr;
    xcb_generic_error_t* error = nullptr;
    const auto answered = awaitReply (*answer.pairListRequest, &rawReply, &error);
    X11::Reply<xcb_get_property_reply_t> reply (static_cast<xcb_get_property_reply_t*> (rawReply));
    std::free (error);

    if (! answered)
        return false;

    if (reply == nullptr || reply->type != atoms[atomPairAtom] || reply->format != 32 || reply->bytes_after != 0
        || reply->value_len % 2 != 0)
        return true;

    const auto* values = static_cast<const std::uint32_t*> (xcb_get_property_value (reply.get()));
    answer.pairs.assign (values, values + reply->value_len);
    answer.property = answer.request.property;
    return true;
}

// Sends the target's data to the property of the requestor's window as a
// checked write, kept in answer.write; false (and nothing sent) when nothing
// is offered or the target is not one we serve.
bool LinuxClipboard::writeTarget (Answer& answer, std::uint32_t property, std::uint32_t target)
{
    answer.write.reset();

    if (servedUri.isEmpty())
        return false;

    const auto requestor = answer.request.requestor;

    const auto write = [&] (xcb_atom_t type, std::uint8_t format, std::uint32_t count, const void* data)
    {
        answer.write = xcb_change_property_checked (connection, XCB_PROP_MODE_REPLACE, requestor, property, type, format,
                                                    count, data);
        return true;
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

void LinuxClipboard::sendSelectionNotify (const SelectionRequest& request, std::uint32_t property)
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
}

// Everything here is bounded by the hand-over's time: the questions to the
// server give up at its end, and so does the answering.
void LinuxClipboard::handOverAtShutdown()
{
    const auto startDeadline = [this]
    {
        waitHasDeadline = true;
        waitDeadline = handOverClock.load()() + (juce::uint32) handOverMs;
    };

    startDeadline();

    if (isX11Usable() && servedUri.isNotEmpty())
    {
        const auto managerSelection = internAtom ("CLIPBOARD_MANAGER");
        const auto manager = managerSelection != noAtom ? selectionOwner (managerSelection) : noWindow;
        const auto clipboardOwner = manager != noWindow ? selectionOwner (atoms[clipboardAtom]) : noWindow;

        if (manager != XCB_WINDOW_NONE && clipboardOwner == window && ! shouldStopWaiting())
        {
            // Ask the manager to keep the clipboard, then serve its requests
            // for the targets while it copies them.
            const auto saveTargets = internAtom ("SAVE_TARGETS");
            xcb_convert_selection (connection, window, managerSelection, saveTargets, XCB_ATOM_NONE, XCB_CURRENT_TIME);
            xcb_flush (connection);

            startDeadline();

            while (! shouldStopWaiting() && isX11Usable())
                if (! answerX11Events())
                    juce::Thread::sleep (5);
        }
    }

    waitHasDeadline = false;
    disconnectX11();
}
} // namespace mirale
