#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace KadroTest
{
// A tiny plain-HTTP server on 127.0.0.1 for tests of the online services. It
// listens on a free port, answers one connection at a time from a handler, and
// records every request it saw. Its loops are bounded: it accepts at most
// maxConnections connections, waits at most a few seconds for a request, and
// a held reply waits at most maxHoldMs before it goes out anyway.
class LoopbackHttpServer
{
public:
    struct Request
    {
        juce::String method;
        juce::String path;
        juce::StringArray headerLines;   // as received, in order ("Name: value")
        juce::String body;

        // The value of a header (name compared ignoring case), or empty.
        juce::String header (const juce::String& name) const;
    };

    struct Response
    {
        int status = 200;
        juce::String body = "{}";
        juce::String contentType = "application/json";
        bool hold = false;   // wait for releaseHeldReplies() (or stop) before answering
    };

    using Handler = std::function<Response (const Request&)>;

    static constexpr int maxConnections = 200;
    static constexpr int maxHoldMs = 30000;

    explicit LoopbackHttpServer (Handler handler = {});
    ~LoopbackHttpServer();

    // Binds a free port on 127.0.0.1 and starts answering; false on failure.
    bool start();
    void stop();

    void setHandler (Handler handler);

    int getPort() const noexcept { return port; }

    // "http://127.0.0.1:<port>" followed by the path.
    juce::String url (const juce::String& path) const;

    std::vector<Request> getRequests() const;
    int getRequestCount() const;

    // Waits (bounded) until at least `count` requests arrived.
    bool waitForRequestCount (int count, int timeoutMs = 10000) const;

    // Lets held replies go out.
    void releaseHeldReplies();

    // A port on 127.0.0.1 on which nothing listens (bound, then closed).
    static int findClosedPort();

private:
    void serve();
    void handleConnection (int socket);
    Response respond (const Request& request);

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    Handler handler;
    std::vector<Request> requests;
    bool released = false;

    std::atomic<bool> stopping { false };
    int listenSocket = -1;
    int port = 0;
    std::thread thread;
};
} // namespace KadroTest
