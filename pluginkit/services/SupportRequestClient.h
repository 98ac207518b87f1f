#pragma once

#include "ServiceEndpoints.h"
#include "ServiceHttp.h"

#include <juce_events/juce_events.h>
#include <functional>

namespace mirale
{
// One support request as the user wrote it.
struct SupportRequest
{
    juce::String replyEmail;
    juce::String message;
    juce::String product;       // product id, lower case
    juce::String productName;
    juce::String version;
    juce::String platform;      // SupportRequestClient::getPlatformName()
    juce::String format;        // plug-in format
    juce::String projectJson;   // optional project snapshot; empty when none
};

// The outcome of a support request.
struct SupportResponse
{
    bool ok = false;
    int statusCode = 0;         // 0 when no reply status was received
    juce::String message;       // the text to show the user
    juce::String requestId;     // the service's reference, trimmed; may be empty
};

// Posts one support request at a time to the maker's support endpoint on its
// worker thread "MiraleSupportRequest" and hands the outcome to a callback on
// the message thread. No retry, no queue, no persistence.
class SupportRequestClient : private juce::Thread
{
public:
    struct Config
    {
        juce::String endpointUrl = ServiceEndpoints::supportUrl();
        int timeoutMs = 10000;   // connection time-out; the destructor waits timeoutMs + 1000
    };

    using Callback = std::function<void (const SupportResponse&)>;

    SupportRequestClient();
    explicit SupportRequestClient (Config config);

    // Cancels the transfer and waits for the worker (at most timeoutMs + 1000 ms).
    ~SupportRequestClient() override;

    // Message thread. False, changing nothing, while a transfer is still
    // running (also while a cancelled one winds down) or without a callback.
    bool send (SupportRequest request, Callback onComplete);

    // Message thread. Stops the running transfer without waiting; a cancelled
    // transfer never calls back.
    void cancel();

    bool isSending() const { return isThreadRunning(); }

    static juce::String getPlatformName() { return "linux"; }

    // The request body as sent (multi-line JSON text).
    static juce::String buildRequestBody (const SupportRequest& request);

    // The outcome of a reply: its status code (0 when none) and body text.
    static SupportResponse interpretReply (int statusCode, const juce::String& body);

    static constexpr const char* noConnectionMessage = "Could not reach MIRALE support. Check your connection and try again.";
    static constexpr const char* tooManyRequestsMessage = "Too many support requests. Please wait a minute and try again.";
    static constexpr const char* unavailableMessage = "MIRALE support is temporarily unavailable. Please try again.";
    static constexpr const char* sentMessage = "Message sent.";
    static constexpr const char* notSentMessage = "The support request could not be sent.";

private:
    void run() override;
    void complete (SupportResponse response);

    const Config config;
    juce::CriticalSection lock;
    SupportRequest pendingRequest;
    Callback pendingCallback;
    ServiceHttp::Cancellation cancellation;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SupportRequestClient)
};
} // namespace mirale
