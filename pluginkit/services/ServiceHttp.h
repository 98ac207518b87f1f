#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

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
// transfer fails or stalls, or `cancellation` is triggered. Without the
// network library on the system the exchange fails as one that reached no
// server (nothing received, status 0).
Reply perform (const Request& request, Cancellation& cancellation);

// The network library (libcurl) is not linked to the plug-in: it would bring
// some thirty more libraries (TLS, Kerberos, LDAP, ...) into every process
// that loads the plug-in, and its set-up would run whenever an instance is
// made. The first exchange loads it and sets it up (curl_global_init, which
// also brings up the TLS library) on the thread that makes the exchange, a
// service thread; JUCE's web code, built to look the library up when first
// used, then finds the same library. Returns false when it is missing (or is
// not the library JUCE's web code needs), and tries again next time.
bool loadNetworkLibrary();

// Called once, on the thread that loaded the network library, right after its
// set-up: the set-up registers exit handlers of its own (the TLS library's
// clean-up, the exit-time destructors of JUCE's web code), and the LV2 layer
// registers its handler again after them so that it still runs first (see
// Lv2ExitCleanup). Set before any exchange starts.
void setNetworkLibraryLoadedHandler (void (*handler)());

namespace Detail
{
// Opens the first of the names that the system can load, as JUCE's web code
// does, and returns it when it offers every function that code and this one
// use; otherwise nullptr (and the library, if opened, is closed again).
void* openNetworkLibrary (const std::vector<std::string>& names);

// While one is alive, every exchange finds the network library missing, as
// on a system without it (for tests).
class ScopedMissingNetworkLibrary
{
public:
    ScopedMissingNetworkLibrary();
    ~ScopedMissingNetworkLibrary();

    ScopedMissingNetworkLibrary (const ScopedMissingNetworkLibrary&) = delete;
    ScopedMissingNetworkLibrary& operator= (const ScopedMissingNetworkLibrary&) = delete;
};
} // namespace Detail
} // namespace mirale::ServiceHttp
