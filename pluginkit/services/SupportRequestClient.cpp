/*
 * Sends one support form as JSON on a worker thread and turns the reply into a response that is
 * delivered on the message thread. send stores the request and callback under the lock and starts
 * the thread. run copies the request, performs the POST through the shared cancellation and passes
 * the outcome to complete, which takes the callback out under the lock and posts it with
 * callAsync. A cancelled transfer returns before complete, so nothing is posted. buildRequestBody
 * and interpretReply are static, so they can be exercised without a thread.
 */
#include "SupportRequestClient.h"

#include "model/JsonText.h"

namespace mirale
{
namespace
{
constexpr int maxReplyBytes = 64 * 1024;
}

SupportRequestClient::SupportRequestClient() : SupportRequestClient (Config {})
{
}

SupportRequestClient::SupportRequestClient (Config configToUse)
    : juce::Thread ("MiraleSupportRequest"), config (std::move (configToUse))
{
}

SupportRequestClient::~SupportRequestClient()
{
    // Cancelling first makes a running perform return early, so the join below (11000 ms with the
    // default config) rarely waits long.
    cancel();
    stopThread (config.timeoutMs + 1000);
}

bool SupportRequestClient::send (SupportRequest request, Callback onComplete)
{
    // A thread that is still winding down after cancel counts as running. An empty callback is
    // refused because complete would have nothing to call.
    if (isThreadRunning() || ! onComplete)
        return false;

    {
        const juce::ScopedLock sl (lock);
        pendingRequest = std::move (request);
        pendingCallback = std::move (onComplete);
    }

    // The cancellation object is shared across sends, so one left set by an earlier cancel would
    // abort the new transfer at once.
    cancellation.reset();
    return startThread (juce::Thread::Priority::normal);
}

void SupportRequestClient::cancel()
{
    signalThreadShouldExit();
    cancellation.cancel();
}

juce::String SupportRequestClient::buildRequestBody (const SupportRequest& request)
{
    auto* object = new juce::DynamicObject();
    juce::var body (object);

    object->setProperty ("schema", 1);
    object->setProperty ("reply_email", request.replyEmail.trim());
    object->setProperty ("message", request.message.trim());
    // The id fields are trimmed and lower-cased, so " Kadro " is sent as "kadro". Free-text fields
    // keep their case.
    object->setProperty ("product", request.product.trim().toLowerCase());
    object->setProperty ("product_name", request.productName.trim());
    object->setProperty ("version", request.version.trim());
    object->setProperty ("platform", request.platform.trim().toLowerCase());
    object->setProperty ("format", request.format.trim().toLowerCase());

    // The key is left out entirely when there is no snapshot. The project is sent as a string
    // value, not as a nested object.
    if (request.projectJson.isNotEmpty())
        object->setProperty ("project_json", request.projectJson);

    return Kadro::JsonText::toMultiLine (body);
}

SupportResponse SupportRequestClient::interpretReply (int statusCode, const juce::String& body)
{
    juce::var reply;

    // When the body does not parse, the var is void and object is null, so only the status code
    // decides the outcome.
    if (! Kadro::JsonText::parse (body, reply))
        reply = juce::var();

    SupportResponse response;
    response.statusCode = statusCode;

    const bool success = statusCode >= 200 && statusCode <= 299;
    auto* object = reply.getDynamicObject();

    // A 2xx reply without an "ok" key stays not ok. Numeric values count too: 1 gives true and 0
    // gives false, while a string such as "true" gives false.
    if (success && object != nullptr && object->hasProperty ("ok"))
    {
        const auto ok = object->getProperty ("ok");
        response.ok = ok.isBool() || ok.isInt() || ok.isInt64() || ok.isDouble() ? static_cast<bool> (ok) : false;
    }

    if (object != nullptr && object->hasProperty ("requestId"))
        response.requestId = object->getProperty ("requestId").toString().trim();

    juce::String builtIn;

    // 429 is tested before the 5xx range. A 404 therefore gets notSentMessage, and a 201 with
    // "ok": true gets sentMessage.
    if (statusCode == 429)
        builtIn = tooManyRequestsMessage;
    else if (statusCode >= 500)
        builtIn = unavailableMessage;
    else
        builtIn = response.ok ? sentMessage : notSentMessage;

    juce::String own;

    if (object != nullptr && object->hasProperty ("message"))
        own = object->getProperty ("message").toString().trim();

    // A non-blank message from the service replaces the built-in text, even on error statuses.
    response.message = own.isNotEmpty() ? own : builtIn;
    return response;
}

void SupportRequestClient::run()
{
    SupportRequest request;

    {
        const juce::ScopedLock sl (lock);
        // The request is copied under the lock because send writes these fields from the message
        // thread.
        request = pendingRequest;
    }

    ServiceHttp::Request http;
    http.url = config.endpointUrl;
    http.post = true;
    http.body = buildRequestBody (request);
    http.extraHeaders = "Accept: application/json\r\n"
                        "Content-Type: application/json\r\n"
                        "X-Mirale-Client: plugin-support/1\r\n";
    // The timeout never drops below one second: a configured 500 ms becomes 1000 ms.
    http.connectionTimeoutMs = juce::jmax (1000, config.timeoutMs);
    http.maxResponseBytes = maxReplyBytes;

    const auto reply = ServiceHttp::perform (http, cancellation);

    // Returning here skips complete, so a cancelled request never calls back.
    if (threadShouldExit() || reply.cancelled)
        return;

    if (! reply.received)
    {
        SupportResponse response;
        response.statusCode = reply.statusCode;
        response.message = noConnectionMessage;
        complete (response);
        return;
    }

    complete (interpretReply (reply.statusCode, reply.body));
}

void SupportRequestClient::complete (SupportResponse response)
{
    Callback callback;

    {
        const juce::ScopedLock sl (lock);
        // Moving the callback out and clearing it means each send calls back at most once.
        callback = std::move (pendingCallback);
        pendingCallback = nullptr;
    }

    if (callback)
        juce::MessageManager::callAsync ([callback = std::move (callback), response]
                                         {
                                             callback (response);
                                         });
}
} // namespace mirale
