#include "ServiceHttp.h"

// Only for the set-up function's type and flags: the library is not linked.
#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <dlfcn.h>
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

    // JUCE's web code cannot do without the library: it is never reached then.
    if (! loadNetworkLibrary())
    {
        reply.cancelled = cancellation.isCancelled();
        return reply;
    }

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

namespace
{
// The names JUCE's web code tries, in its order. Never destroyed: they are
// first needed on a service thread, so an exit-time destructor would be
// registered after the plug-in's exit handler and run before it stops that
// thread, which may be opening the library with these names right then.
const std::vector<std::string>& networkLibraryNames()
{
    static const auto* names = new std::vector<std::string> { "libcurl.so", "libcurl.so.4", "libcurl.so.3" };
    return *names;
}

// What JUCE's web code looks up once it has opened the library (it fails
// without checking when one is missing), and the set-up function.
constexpr const char* requiredFunctions[] = {
    "curl_easy_init",        "curl_easy_setopt",         "curl_easy_cleanup",  "curl_easy_getinfo",
    "curl_multi_add_handle", "curl_multi_cleanup",       "curl_multi_fdset",   "curl_multi_info_read",
    "curl_multi_init",       "curl_multi_perform",       "curl_multi_remove_handle",
    "curl_multi_timeout",    "curl_slist_append",        "curl_slist_free_all", "curl_version_info",
    "curl_global_init"
};

struct NetworkLibrary
{
    std::mutex lock;
    void* handle = nullptr; // never closed once set up
    std::atomic<bool> ready { false };
    std::atomic<void (*)()> onLoaded { nullptr };
    std::atomic<int> missingOverrides { 0 };
};

NetworkLibrary& networkLibrary()
{
    // Never destroyed: service threads may still use it while the process exits.
    static auto* library = new NetworkLibrary();
    return *library;
}
} // namespace

void* Detail::openNetworkLibrary (const std::vector<std::string>& names)
{
    for (const auto& name : names)
    {
        void* handle = ::dlopen (name.c_str(), RTLD_LOCAL | RTLD_NOW);

        if (handle == nullptr)
            continue;

        // JUCE's web code stops at the first name that opens, so that one
        // must offer everything.
        for (const auto* function : requiredFunctions)
        {
            if (::dlsym (handle, function) == nullptr)
            {
                ::dlclose (handle);
                return nullptr;
            }
        }

        return handle;
    }

    return nullptr;
}

bool loadNetworkLibrary()
{
    auto& library = networkLibrary();

    if (library.missingOverrides.load() > 0)
        return false;

    if (library.ready.load())
        return true;

    const std::lock_guard<std::mutex> hold (library.lock);

    if (library.handle == nullptr)
    {
        library.handle = Detail::openNetworkLibrary (networkLibraryNames());

        if (library.handle == nullptr)
            return false;

        // The library's global set-up brings up its TLS library, and OpenSSL
        // then registers a clean-up of its own to run at process exit. Here,
        // on a service thread, that can happen while the host is already
        // exiting on another thread: the clean-up, registered last, runs
        // first and frees OpenSSL's locks under the set-up still running
        // here. OpenSSL is brought up first without that exit clean-up (the
        // end of the process frees what it holds anyway). A library built
        // on another TLS library has no such function, and nothing is done.
        using InitCrypto = int (*) (uint64_t options, const void* settings);
        constexpr uint64_t noExitCleanUp = 0x00080000; // OPENSSL_INIT_NO_ATEXIT
        if (const auto initCrypto = reinterpret_cast<InitCrypto> (::dlsym (library.handle, "OPENSSL_init_crypto")))
            initCrypto (noExitCleanUp, nullptr);

        // The global set-up is not thread-safe: it runs once, here, before
        // any exchange uses the library.
        using GlobalInit = decltype (&curl_global_init);
        const auto globalInit = reinterpret_cast<GlobalInit> (::dlsym (library.handle, "curl_global_init"));
        globalInit (CURL_GLOBAL_DEFAULT);

        // JUCE's web code keeps its lock and its handle of the library in
        // function statics made by its first stream. One made here (it only
        // sets up handles; nothing is sent) has them made before the handler
        // below arms the plug-in's exit handler again, so at exit that
        // handler stops the service threads before those statics go.
        {
            const juce::WebInputStream firstStream (juce::URL ("http://127.0.0.1/"), false);
        }

        if (auto* handler = library.onLoaded.load())
            handler();

        library.ready.store (true);
    }

    return true;
}

void setNetworkLibraryLoadedHandler (void (*handler)())
{
    networkLibrary().onLoaded.store (handler);
}

Detail::ScopedMissingNetworkLibrary::ScopedMissingNetworkLibrary()
{
    ++networkLibrary().missingOverrides;
}

Detail::ScopedMissingNetworkLibrary::~ScopedMissingNetworkLibrary()
{
    --networkLibrary().missingOverrides;
}
} // namespace mirale::ServiceHttp
