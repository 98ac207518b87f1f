/*
 * Tests the support request client against a loopback HTTP server. send posts a JSON body built
 * from a trimmed request on a worker and later hands one SupportResponse to a callback on the
 * message thread. The tests fix the headers and the key order of that body, and how each status
 * code and reply body become ok, message and requestId. They also cover the answer when no server
 * or network library is there and the concurrency rules: one request at a time, no callback for a
 * refused send, cancel suppressing a pending callback unless it was already posted, and
 * destruction ending an open transfer.
 */
#include "pluginkit/services/ServiceHttp.h"
#include "pluginkit/services/SupportRequestClient.h"
#include "support/LoopbackHttpServer.h"
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>
#include <optional>

using mirale::SupportRequest;
using mirale::SupportRequestClient;
using mirale::SupportResponse;
using KadroTest::LoopbackHttpServer;

namespace
{
SupportRequest sampleRequest()
{
    SupportRequest r;
    // Every field is padded and some are upper case. The body test shows they arrive trimmed, with
    // product, platform and format lower-cased while productName and version keep their case.
    r.replyEmail = "  someone@example.com ";
    r.message = "\n The grid stops after the second bar.  ";
    r.product = " KADRO ";
    r.productName = " Kadro ";
    r.version = " 1.3.5 ";
    r.platform = " Linux ";
    r.format = " LV2 ";
    return r;
}

class SupportRequestClientTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (server.start()); }

    SupportRequestClient::Config config() const
    {
        // The endpoint URL comes first, then the timeout in milliseconds; 10000 matches the
        // default checked at the end.
        return { server.url ("/api/plugin-support"), 10000 };
    }

    // Sends and waits for the completion callback on the message thread.
    std::optional<SupportResponse> sendAndWait (SupportRequestClient& client, SupportRequest request = sampleRequest())
    {
        std::optional<SupportResponse> result;
        // When send refuses to start, no callback will come, so waiting would only time out.
        const bool started = client.send (std::move (request), [&result] (const SupportResponse& r) { result = r; });

        if (! started)
            return std::nullopt;

        // If the pump gives up, the empty optional is returned and the caller's has_value
        // assertion fails.
        KadroTest::pumpUntil ([&] { return result.has_value(); });
        return result;
    }

    LoopbackHttpServer::Response reply { 200, R"({"ok": true})", "application/json", false };
    LoopbackHttpServer server { [this] (const LoopbackHttpServer::Request&) { return reply; } };
};
} // namespace

TEST_F (SupportRequestClientTest, PostsItsHeadersAndATrimmedBody)
{
    SupportRequestClient client (config());
    const auto response = sendAndWait (client);
    ASSERT_TRUE (response.has_value());
    ASSERT_EQ (server.getRequestCount(), 1);

    const auto request = server.getRequests().front();
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.path, "/api/plugin-support");
    EXPECT_EQ (request.header ("Accept"), "application/json");
    EXPECT_EQ (request.header ("Content-Type"), "application/json");
    EXPECT_EQ (request.header ("X-Mirale-Client"), "plugin-support/1");

    const auto body = juce::JSON::parse (request.body);
    // keysOf lists keys in body order, so schema comes first and an optional project_json, when
    // present, is ninth (index 8).
    EXPECT_EQ (KadroTest::keysOf (body).joinIntoString (","),
               "schema,reply_email,message,product,product_name,version,platform,format");
    EXPECT_EQ ((int) body["schema"], 1);
    EXPECT_EQ (body["reply_email"].toString(), "someone@example.com");
    EXPECT_EQ (body["message"].toString(), "The grid stops after the second bar.");
    EXPECT_EQ (body["product"].toString(), "kadro");
    EXPECT_EQ (body["product_name"].toString(), "Kadro");
    EXPECT_EQ (body["version"].toString(), "1.3.5");
    EXPECT_EQ (body["platform"].toString(), "linux");
    EXPECT_EQ (body["format"].toString(), "lv2");
}

TEST_F (SupportRequestClientTest, ProjectSnapshotTravelsAsAnUntrimmedString)
{
    // Non-ASCII text and a body well over a kilobyte (curl may ask the server
    // to confirm before it uploads such a body).
    const auto snapshot = juce::String::fromUTF8 ("  {\"format\": \"mirale-plugin-project\", \"name\": \"Caf\xc3\xa9 \\\"Live\\\"\"}\n")
                          + juce::String::repeatedString ("x", 3000);
    auto request = sampleRequest();
    request.projectJson = snapshot;

    SupportRequestClient client (config());
    ASSERT_TRUE (sendAndWait (client, request).has_value());

    const auto body = juce::JSON::parse (server.getRequests().front().body);
    EXPECT_EQ (KadroTest::keysOf (body).getReference (8), "project_json");
    EXPECT_TRUE (body["project_json"].isString());
    EXPECT_EQ (body["project_json"].toString(), snapshot);
}

TEST_F (SupportRequestClientTest, EveryReplyGivesItsText)
{
    struct Case { int status; const char* body; bool ok; const char* message; const char* requestId; };
    // ok needs a 2xx status and an ok of true or 1; "yes", a missing ok and a 204 with an empty
    // body all fail. A non-blank server message replaces the default text, while a blank one falls
    // back to it. requestId is trimmed and reported even when ok is false.
    const Case cases[] = {
        { 200, R"({"ok": true, "requestId": "  SR-1042 "})", true, "Message sent.", "SR-1042" },
        { 201, R"({"ok": 1, "message": " Thanks, we will answer soon. "})", true, "Thanks, we will answer soon.", "" },
        { 200, R"({"requestId": "SR-7"})", false, "The support request could not be sent.", "SR-7" },
        { 200, R"({"ok": false})", false, "The support request could not be sent.", "" },
        { 200, R"({"ok": "yes"})", false, "The support request could not be sent.", "" },
        { 200, "not json", false, "The support request could not be sent.", "" },
        { 400, R"({"ok": true})", false, "The support request could not be sent.", "" },
        { 400, R"({"message": "Reply email is not valid."})", false, "Reply email is not valid.", "" },
        { 429, "{}", false, "Too many support requests. Please wait a minute and try again.", "" },
        { 429, "", false, "Too many support requests. Please wait a minute and try again.", "" },
        { 429, R"({"message": "Slow down."})", false, "Slow down.", "" },
        { 500, R"({"message": "  "})", false, "MIRALE support is temporarily unavailable. Please try again.", "" },
        { 503, "<html>busy</html>", false, "MIRALE support is temporarily unavailable. Please try again.", "" },
        { 204, "", false, "The support request could not be sent.", "" },
    };

    SupportRequestClient client (config());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.status) + " " + c.body);
        reply = { c.status, c.body, "application/json", false };

        std::optional<SupportResponse> response;

        // The previous worker may still be winding down for a moment.
        KadroTest::pumpUntil ([&] { return ! client.isSending(); });
        response = sendAndWait (client);
        ASSERT_TRUE (response.has_value());

        EXPECT_EQ (response->ok, c.ok);
        EXPECT_EQ (response->statusCode, c.status);
        EXPECT_EQ (response->message, c.message);
        EXPECT_EQ (response->requestId, c.requestId);
    }
}

TEST_F (SupportRequestClientTest, NoServerReachable)
{
    // Nothing listens on this port, so the connection fails, giving status 0 and the unreachable
    // text.
    const auto port = LoopbackHttpServer::findClosedPort();
    SupportRequestClient client ({ "http://127.0.0.1:" + juce::String (port) + "/api/plugin-support", 10000 });

    const auto response = sendAndWait (client);
    ASSERT_TRUE (response.has_value());
    EXPECT_FALSE (response->ok);
    EXPECT_EQ (response->statusCode, 0);
    EXPECT_EQ (response->message, "Could not reach MIRALE support. Check your connection and try again.");
    EXPECT_TRUE (response->requestId.isEmpty());
}

// The network library is loaded when first used; a system without it gives
// the same answer as a server that cannot be reached.
TEST_F (SupportRequestClientTest, WithoutTheNetworkLibraryNoServerIsReached)
{
    // For its lifetime this object makes the network library appear absent; the unchanged request
    // count shows nothing went out.
    const mirale::ServiceHttp::Detail::ScopedMissingNetworkLibrary missing;
    const auto before = server.getRequestCount();
    SupportRequestClient client (config());

    const auto response = sendAndWait (client);
    ASSERT_TRUE (response.has_value());
    EXPECT_FALSE (response->ok);
    EXPECT_EQ (response->statusCode, 0);
    EXPECT_EQ (response->message, "Could not reach MIRALE support. Check your connection and try again.");
    EXPECT_EQ (server.getRequestCount(), before);
}

TEST_F (SupportRequestClientTest, OneRequestAtATimeAndCancelledRequestsNeverCallBack)
{
    reply.hold = true;
    SupportRequestClient client (config());

    // A null callback is refused outright and leaves the client idle.
    EXPECT_FALSE (client.send (sampleRequest(), nullptr)) << "no callback, no request";
    EXPECT_FALSE (client.isSending());

    int firstCalls = 0, secondCalls = 0;
    ASSERT_TRUE (client.send (sampleRequest(), [&] (const SupportResponse&) { ++firstCalls; }));
    ASSERT_TRUE (server.waitForRequestCount (1));

    // The second send is refused while the first is still held.
    EXPECT_FALSE (client.send (sampleRequest(), [&] (const SupportResponse&) { ++secondCalls; }));

    client.cancel();
    ASSERT_TRUE (KadroTest::pumpUntil ([&] { return ! client.isSending(); }));
    server.releaseHeldReplies();
    // The 100 ms pump after the release gives a late callback time to run; both counts staying at
    // zero show none did.
    KadroTest::pumpFor (100);

    EXPECT_EQ (firstCalls, 0);
    EXPECT_EQ (secondCalls, 0);
    EXPECT_EQ (server.getRequestCount(), 1);
}

TEST_F (SupportRequestClientTest, CompletionPostedBeforeCancelIsStillDelivered)
{
    SupportRequestClient client (config());
    std::optional<SupportResponse> result;
    ASSERT_TRUE (client.send (sampleRequest(), [&] (const SupportResponse& r) { result = r; }));

    // Let the worker finish without running the message loop, then cancel.
    for (int i = 0; i < 1000 && client.isSending(); ++i)
        juce::Thread::sleep (5);

    client.cancel();
    ASSERT_TRUE (KadroTest::pumpUntil ([&] { return result.has_value(); }));
    EXPECT_TRUE (result->ok);
}

TEST_F (SupportRequestClientTest, DestroyingTheClientAbortsATransferInFlight)
{
    reply.hold = true;
    // The watcher records a forced thread kill. Leaving the block destroys the client while the
    // reply is held, and it must end the transfer without a kill and without a callback.
    KadroTest::ForcedThreadKillWatcher watcher;
    int calls = 0;

    {
        SupportRequestClient client (config());
        ASSERT_TRUE (client.send (sampleRequest(), [&] (const SupportResponse&) { ++calls; }));
        ASSERT_TRUE (server.waitForRequestCount (1));
    }

    KadroTest::pumpFor (50);
    EXPECT_FALSE (watcher.sawForcedKill());
    EXPECT_EQ (calls, 0);
}

TEST (SupportRequestClientDefaults, UsesTheServiceSupportEndpoint)
{
    EXPECT_TRUE (mirale::ServiceEndpoints::supportUrl().endsWith ("/api/plugin-support"));
    EXPECT_TRUE (mirale::ServiceEndpoints::supportUrl().startsWith (mirale::ServiceEndpoints::defaultBaseUrl()));
    // join drops the duplicate slash between the base and the path.
    EXPECT_EQ (mirale::ServiceEndpoints::join ("http://127.0.0.1:8/", "/api/x"), "http://127.0.0.1:8/api/x");
    EXPECT_EQ (SupportRequestClient::Config {}.timeoutMs, 10000);
    // Like the dialog body's platform field, this expects the tests to run on Linux.
    EXPECT_EQ (SupportRequestClient::getPlatformName(), "linux");
}
