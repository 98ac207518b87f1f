#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace KadroTest
{
namespace
{
// Each poll waits at most this long, so serve and handleConnection notice stopping within about
// one slice.
constexpr int pollSliceMs = 50;
// Only polls that time out add to the wait, so a client that keeps sending bytes slowly is not cut
// off by this limit.
constexpr int requestReadLimitMs = 5000;
constexpr size_t maxRequestBytes = 8 * 1024 * 1024;

juce::String reasonPhrase (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default:  return "Status";
    }
}

// send may write only part of the data, hence the loop; MSG_NOSIGNAL makes a peer that has closed
// give an error instead of raising SIGPIPE.
bool sendAll (int socket, const std::string& data)
{
    size_t sent = 0;

    while (sent < data.size())
    {
        const auto n = ::send (socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);

        if (n <= 0)
            return false;

        sent += (size_t) n;
    }

    return true;
}
} // namespace

// Names match case-insensitively and the first matching line wins; the value is trimmed, and a
// missing header gives an empty string.
juce::String LoopbackHttpServer::Request::header (const juce::String& name) const
{
    for (const auto& line : headerLines)
        if (line.upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase (name))
            return line.fromFirstOccurrenceOf (":", false, false).trim();

    return {};
}

LoopbackHttpServer::LoopbackHttpServer (Handler h) : handler (std::move (h))
{
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    stop();
}

bool LoopbackHttpServer::start()
{
    listenSocket = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (listenSocket < 0)
        return false;

    const int yes = 1;
    ::setsockopt (listenSocket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname afterwards reads which one it chose.
    address.sin_port = 0;

    socklen_t length = sizeof (address);

    if (::bind (listenSocket, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listenSocket, 16) != 0
        || ::getsockname (listenSocket, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        ::close (listenSocket);
        listenSocket = -1;
        return false;
    }

    port = ntohs (address.sin_port);
    stopping = false;
    thread = std::thread ([this] { serve(); });
    return true;
}

void LoopbackHttpServer::stop()
{
    stopping = true;

    {
        std::lock_guard<std::mutex> lock (mutex);
        // Freeing held replies here keeps a connection waiting out maxHoldMs from delaying the
        // join below.
        released = true;
    }

    changed.notify_all();

    // Joined before the listening socket is closed, so serve never polls a closed descriptor.
    if (thread.joinable())
        thread.join();

    if (listenSocket >= 0)
    {
        ::close (listenSocket);
        listenSocket = -1;
    }
}

void LoopbackHttpServer::setHandler (Handler h)
{
    std::lock_guard<std::mutex> lock (mutex);
    // Locked because respond copies the handler on the server thread.
    handler = std::move (h);
}

juce::String LoopbackHttpServer::url (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::getRequests() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return requests;
}

int LoopbackHttpServer::getRequestCount() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return (int) requests.size();
}

bool LoopbackHttpServer::waitForRequestCount (int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock (mutex);
    // The predicate is checked under the lock first, so requests already recorded return true at
    // once; otherwise false after timeoutMs.
    return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return (int) requests.size() >= count; });
}

void LoopbackHttpServer::releaseHeldReplies()
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        released = true;
    }

    changed.notify_all();
}

// Returns a loopback port that a socket just held and released without listening on it; 9 when
// creating or binding the socket fails.
int LoopbackHttpServer::findClosedPort()
{
    const int s = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (s < 0)
        return 9;

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);

    int result = 9;

    if (::bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
        && ::getsockname (s, reinterpret_cast<sockaddr*> (&address), &length) == 0)
        result = ntohs (address.sin_port);

    ::close (s);
    return result;
}

void LoopbackHttpServer::serve()
{
    // accepted grows only on a successful accept; poll timeouts and failed accepts loop again, so
    // the loop ends after maxConnections connections or once stopping is set.
    for (int accepted = 0; accepted < maxConnections && ! stopping;)
    {
        pollfd descriptor { listenSocket, POLLIN, 0 };

        if (::poll (&descriptor, 1, pollSliceMs) <= 0)
            continue;

        const int connection = ::accept4 (listenSocket, nullptr, nullptr, SOCK_CLOEXEC);

        if (connection < 0)
            continue;

        ++accepted;
        // Connections are handled one at a time on this thread, so a held reply keeps the next
        // connection waiting until it is released.
        handleConnection (connection);
        ::close (connection);
    }
}

LoopbackHttpServer::Response LoopbackHttpServer::respond (const Request& request)
{
    // The request is recorded and the handler copied under the lock, then the handler runs outside
    // it, so it may call getRequests or setHandler without deadlock.
    Handler current;

    {
        std::lock_guard<std::mutex> lock (mutex);
        requests.push_back (request);
        current = handler;
    }

    changed.notify_all();
    return current ? current (request) : Response {};
}

void LoopbackHttpServer::handleConnection (int socket)
{
    std::string data;
    char buffer[4096];
    size_t headerEnd = std::string::npos;
    size_t contentLength = 0;
    bool continueSent = false;
    Request request;
    int waitedMs = 0;

    // Read the request head, then the body it announces.
    for (;;)
    {
        if (headerEnd == std::string::npos)
        {
            headerEnd = data.find ("\r\n\r\n");

            if (headerEnd != std::string::npos)
            {
                const auto head = juce::String::fromUTF8 (data.data(), (int) headerEnd);
                auto lines = juce::StringArray::fromLines (head);
                const auto requestLine = lines[0];
                request.method = requestLine.upToFirstOccurrenceOf (" ", false, false);
                // The target is the text between the first and last spaces: "GET /a b HTTP/1.1"
                // gives "/a b".
                request.path = requestLine.fromFirstOccurrenceOf (" ", false, false).upToLastOccurrenceOf (" ", false, false);
                lines.remove (0);
                lines.removeEmptyStrings();
                request.headerLines = lines;
                // A missing or unreadable Content-Length gives 0, so the body is taken as empty.
                contentLength = (size_t) request.header ("Content-Length").getLargeIntValue();

                // Answered once, before the body is awaited, since such a client may hold the body
                // back until it sees this.
                if (! continueSent && request.header ("Expect").equalsIgnoreCase ("100-continue"))
                {
                    sendAll (socket, "HTTP/1.1 100 Continue\r\n\r\n");
                    continueSent = true;
                }
            }
        }

        // Complete once the head, its four-byte blank line and contentLength body bytes are in:
        // headerEnd 100 with Content-Length 10 needs 114 bytes; anything after them is ignored.
        if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + contentLength)
            break;

        // Giving up returns with no reply and without recording the request; serve then closes the
        // connection.
        if (stopping || waitedMs >= requestReadLimitMs || data.size() > maxRequestBytes)
            return;

        pollfd descriptor { socket, POLLIN, 0 };
        const int ready = ::poll (&descriptor, 1, pollSliceMs);

        if (ready == 0)
        {
            waitedMs += pollSliceMs;
            continue;
        }

        if (ready < 0)
            return;

        const auto n = ::recv (socket, buffer, sizeof (buffer), 0);

        // A peer that closes, or a read error, before the request is complete drops the connection
        // the same way.
        if (n <= 0)
            return;

        data.append (buffer, (size_t) n);
    }

    request.body = juce::String::fromUTF8 (data.data() + headerEnd + 4, (int) contentLength);
    const auto response = respond (request);

    if (response.hold)
    {
        std::unique_lock<std::mutex> lock (mutex);
        // Ends on releaseHeldReplies, on stop, or after maxHoldMs, whichever comes first.
        changed.wait_for (lock, std::chrono::milliseconds (maxHoldMs), [this] { return released || stopping.load(); });
    }

    if (stopping)
        return;

    const std::string body = response.body.toStdString();
    std::string reply = "HTTP/1.1 " + std::to_string (response.status) + " " + reasonPhrase (response.status).toStdString() + "\r\n";

    // A 204 reply carries no body, so it gets no Content-Type or Content-Length header either.
    if (response.status != 204)
    {
        reply += "Content-Type: " + response.contentType.toStdString() + "\r\n";
        reply += "Content-Length: " + std::to_string (body.size()) + "\r\n";
    }

    reply += "Connection: close\r\n\r\n";

    if (response.status != 204)
        reply += body;

    // A failed send is ignored; serve closes the socket either way.
    sendAll (socket, reply);
}
} // namespace KadroTest
