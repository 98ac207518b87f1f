#pragma once

#include <juce_core/juce_core.h>

namespace mirale::ServiceHttp
{
// One HTTP(S) exchange with the maker's web service, run on a worker thread.
struct Request
{
    juce::String url;
    bool post = false;                 // POST `body`, else GET
    juce::String body;                 // UTF-8 request body of a POST
    juce::String extraHeaders;         // "Name: value\r\n" lines
    int connectionTimeoutMs = 4000;    // connection and stall limit (whole seconds in curl)
    int maxRedirects = 0;
    int maxResponseBytes = 1 << 20;    // a longer reply counts as no reply
};

struct Reply
{
    bool received = false;   // a reply with a status line and a complete body arrived
    bool cancelled = false;  // the owner aborted the exchange
    int statusCode = 0;      // 0 when no status was received
    juce::String body;

    bool isSuccessStatus() const noexcept { return statusCode >= 200 && statusCode <= 299; }
};

// Lets the owner of a worker thread abort the exchange that thread is running,
// from any thread. JUCE's Thread::stopThread kills a thread that does not end
// within its wait, so owners call cancel() before they stop their worker: a
// blocked connection attempt or read then returns within about a second.
class Cancellation
{
public:
    Cancellation() = default;

    // Aborts the running exchange (if any) and every later one until reset().
    void cancel();

    // Allows exchanges again; call before starting a new worker pass.
    void reset();

    bool isCancelled() const;

private:
    friend Reply perform (const Request&, Cancellation&);

    bool attach (juce::WebInputStream&);
    void detach();

    mutable juce::CriticalSection lock;
    juce::WebInputStream* active = nullptr;
    bool cancelled = false;

    JUCE_DECLARE_NON_COPYABLE (Cancellation)
};

// Runs the exchange on the calling thread; blocks until the reply is read, the
// transfer fails or stalls, or `cancellation` is triggered.
Reply perform (const Request& request, Cancellation& cancellation);

// Brings up the network library (and the TLS library under it) once per
// process, on the calling thread. Otherwise the first exchange does it on a
// worker thread, and the exit handlers those libraries register then would
// run before the plug-in's own, tearing them down under threads that still
// use them (see Lv2ExitCleanup).
void initialiseLibraries();
} // namespace mirale::ServiceHttp
