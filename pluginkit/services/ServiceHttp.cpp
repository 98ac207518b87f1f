#include "ServiceHttp.h"

#include <curl/curl.h>

#include <mutex>

namespace mirale::ServiceHttp
{
void Cancellation::cancel()
{
    const juce::ScopedLock sl (lock);
    cancelled = true;

    if (active != nullptr)
        active->cancel();
}

void Cancellation::reset()
{
    const juce::ScopedLock sl (lock);
    cancelled = false;
}

bool Cancellation::isCancelled() const
{
    const juce::ScopedLock sl (lock);
    return cancelled;
}

bool Cancellation::attach (juce::WebInputStream& stream)
{
    const juce::ScopedLock sl (lock);

    if (cancelled)
        return false;

    active = &stream;
    return true;
}

void Cancellation::detach()
{
    const juce::ScopedLock sl (lock);
    active = nullptr;
}

namespace
{
// Aborts the upload of a POST body once the exchange is cancelled.
struct UploadListener final : juce::WebInputStream::Listener
{
    explicit UploadListener (const Cancellation& c) : cancellation (c) {}

    bool postDataSendProgress (juce::WebInputStream&, int, int) override
    {
        return ! cancellation.isCancelled();
    }

    const Cancellation& cancellation;
};
} // namespace

Reply perform (const Request& request, Cancellation& cancellation)
{
    Reply reply;

    juce::URL url (request.url);

    if (request.post)
        url = url.withPOSTData (request.body);

    juce::WebInputStream stream (url, request.post);

    if (request.extraHeaders.isNotEmpty())
        stream.withExtraHeaders (request.extraHeaders);

    stream.withConnectionTimeout (juce::jmax (1, request.connectionTimeoutMs));
    stream.withNumRedirectsToFollow (juce::jmax (0, request.maxRedirects));

    if (! cancellation.attach (stream))
    {
        reply.cancelled = true;
        return reply;
    }

    // Whatever happens below, the stream leaves the cancellation's reach
    // before it is destroyed.
    struct Detacher
    {
        Cancellation& c;
        ~Detacher() { c.detach(); }
    } detacher { cancellation };

    UploadListener listener (cancellation);
    const bool connected = stream.connect (&listener);

    if (cancellation.isCancelled())
    {
        reply.cancelled = true;
        return reply;
    }

    reply.statusCode = juce::jmax (0, stream.getStatusCode());

    if (! connected || stream.isError())
        return reply;

    juce::MemoryOutputStream body;
    juce::HeapBlock<char> buffer (4096);

    while (! stream.isExhausted())
    {
        const int read = stream.read (buffer.get(), 4096);

        if (cancellation.isCancelled())
        {
            reply.cancelled = true;
            return reply;
        }

        if (read < 0 || stream.isError())
            return reply;

        if (read == 0)
            break;

        if (body.getDataSize() + (size_t) read > (size_t) juce::jmax (0, request.maxResponseBytes))
            return reply;

        body.write (buffer.get(), (size_t) read);
    }

    if (stream.isError())
        return reply;

    reply.received = true;
    reply.body = body.toUTF8();
    return reply;
}

void initialiseLibraries()
{
    static std::once_flag once;
    std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
}
} // namespace mirale::ServiceHttp
