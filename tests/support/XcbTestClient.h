#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace KadroTest
{
// A small X client for clipboard tests: it requests selections the way paste
// targets do (with or without a property, MULTIPLE with an ATOM_PAIR list)
// and can own a selection itself, e.g. play a clipboard manager that is asked
// to save the clipboard. It connects to DISPLAY and has one unmapped window.
// Every wait has a time limit.
class XcbTestClient
{
public:
    XcbTestClient();
    ~XcbTestClient();

    XcbTestClient (const XcbTestClient&) = delete;
    XcbTestClient& operator= (const XcbTestClient&) = delete;

    bool isConnected() const;
    std::uint32_t window() const noexcept { return ownWindow; }

    std::uint32_t atom (const std::string& name);
    std::string atomName (std::uint32_t atom);

    // A property's content as read (and deleted) from the own window.
    struct Property
    {
        std::uint32_t type = 0;
        int format = 0;
        std::vector<std::uint8_t> bytes;

        std::string text() const { return { bytes.begin(), bytes.end() }; }
        std::vector<std::uint32_t> values32() const;
    };

    // The outcome of a conversion request.
    struct Conversion
    {
        bool answered = false;          // a SelectionNotify came in time
        std::uint32_t property = 0;     // as named by the notify; 0 = refused
        Property data;                  // the property's content when named
    };

    // Asks the owner of the selection to convert it to the target into the
    // property of the own window ("" for no property; "" as the target sends
    // none either) and waits for the answer.
    Conversion convert (const std::string& selection, const std::string& target,
                        const std::string& property, int limitMs = 5000);

    // Sends `count` requests to convert the selection to the target into the
    // property, as fast as the connection takes them and without waiting for
    // any answer (the answers are read and dropped), then waits until the
    // server has taken them all in. With several properties the requests
    // name them in turn (the property's name followed by 0, 1, ...), so that
    // no two following requests are the same. `started` runs once after the
    // first requests have reached the server. False when the connection
    // broke.
    bool flood (const std::string& selection, const std::string& target, const std::string& property, long count,
                int properties = 1, void (*started)() = nullptr);

    // Replaces a property of the own window.
    void setProperty (const std::string& property, const std::string& type, int format,
                      const std::vector<std::uint32_t>& values);
    Property readProperty (const std::string& property, bool deleteIt = true);

    // Takes a selection for the own window; returns whether it now owns it.
    bool own (const std::string& selection);
    std::uint32_t ownerOf (const std::string& selection);

    // Has the server close the connection of the client that made the
    // window (as xkill does).
    void killClientOf (std::uint32_t window);

    // A selection request sent to us as an owner.
    struct Request
    {
        std::uint32_t time = 0, requestor = 0, selection = 0, target = 0, property = 0;
    };

    std::optional<Request> waitForRequest (int limitMs);

    // Answers a request with a SelectionNotify naming the property (0 =
    // refused).
    void answer (const Request& request, std::uint32_t property);

private:
    // The first event, queued or new, that the predicate accepts; others stay
    // queued.
    xcb_generic_event_t* waitForEvent (bool (*accept) (const xcb_generic_event_t*), int limitMs);

    xcb_connection_t* connection = nullptr;
    std::uint32_t ownWindow = 0;
    std::deque<xcb_generic_event_t*> backlog;
};
} // namespace KadroTest
