// The welcome's consent in the editor: on a first run nothing is agreed in
// advance, a decision stored earlier is shown as it was stored, and Continue
// stores what the toggle shows. The heartbeat goes to a server on this
// machine, so what is sent is seen, not assumed.

#include "editor/EditorTestSupport.h"
#include "pluginkit/services/SettingsStore.h"
#include "pluginkit/services/TelemetryClient.h"
#include "support/LoopbackHttpServer.h"

namespace
{
using namespace KadroTest;

class EditorWelcomeConsent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";

        harness.playing = false;
        ASSERT_TRUE (server.start());
        telemetry().redirectForTesting (server.url ("/api/telemetry/heartbeat"), 0);
    }

    void TearDown() override
    {
        user.reset();
        window.reset();
        editor.reset();
    }

    mirale::TelemetryClient& telemetry() { return harness.processor->telemetry; }

    void openEditor()
    {
        editor = std::make_unique<KadroAudioProcessorEditor> (*harness.processor);
        window = std::make_unique<TestWindow> (*editor, editor->getWidth(), editor->getHeight());
        user = std::make_unique<UserInput> (*window);
        pump (20);
    }

    mirale::WelcomeDialog& welcome() { return EditorTestAccess::welcome (*editor); }

    void pressContinue()
    {
        auto& button = welcome().getContinueButton();
        user->click (button, button.getLocalBounds().getCentre());
        pump (20);
    }

    // Asks for both kinds of heartbeat (as the next editor opening and the
    // day's first playback would) and waits until the client's worker has
    // decided: every pass that starts from here reads what is stored now.
    void askForHeartbeatsAndWait()
    {
        for (const bool onOpen : { true, false })
        {
            ASSERT_TRUE (pumpWhile ([this] { return telemetry().isSendInProgress(); }));
            if (onOpen)
                telemetry().sendHeartbeatOnOpenIfAllowed();
            else
                telemetry().sendDailyHeartbeatIfAllowed();
            ASSERT_TRUE (pumpWhile ([this] { return telemetry().isSendInProgress(); }));
        }
    }

    static juce::var storedTelemetry() { return mirale::SettingsStore ("MIRALE/Kadro").getSection ("telemetry"); }

    ProcessorHarness harness;
    LoopbackHttpServer server { [] (const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response { 204, "", "application/json", false }; } };
    std::unique_ptr<KadroAudioProcessorEditor> editor;
    std::unique_ptr<TestWindow> window;
    std::unique_ptr<UserInput> user;
};
} // namespace

TEST_F (EditorWelcomeConsent, FirstRunStartsUntickedAndContinueStoresARefusalAndSendsNothing)
{
    openEditor();
    ASSERT_TRUE (welcome().isVisible());
    EXPECT_FALSE (welcome().getTelemetryToggle().getToggleState()) << "nothing is agreed before the user ticks it";
    EXPECT_EQ (telemetry().getStoredConsentDecision(), std::nullopt);

    pressContinue();
    EXPECT_FALSE (welcome().isVisible());
    EXPECT_EQ (telemetry().getStoredConsentDecision(), std::optional<bool> (false));
    EXPECT_FALSE (telemetry().isTelemetryEnabled());
    EXPECT_FALSE (telemetry().shouldShowWelcome());
    EXPECT_FALSE (EditorTestAccess::help (*editor).content.telemetryToggle.getToggleState());

    askForHeartbeatsAndWait();
    EXPECT_EQ (server.getRequestCount(), 0) << "a refusal sends nothing";
    EXPECT_TRUE (storedTelemetry()["install_id"].toString().isEmpty()) << "no install id is made without consent";
}

TEST_F (EditorWelcomeConsent, TickingTheToggleAndContinueStoresConsentAndAHeartbeatGoesOut)
{
    openEditor();
    ASSERT_TRUE (welcome().isVisible());
    auto& toggle = welcome().getTelemetryToggle();
    ASSERT_FALSE (toggle.getToggleState());

    user->click (toggle, { 8, toggle.getHeight() / 2 });
    ASSERT_TRUE (toggle.getToggleState());
    EXPECT_EQ (telemetry().getStoredConsentDecision(), std::nullopt) << "ticking alone stores nothing";

    pressContinue();
    EXPECT_FALSE (welcome().isVisible());
    EXPECT_EQ (telemetry().getStoredConsentDecision(), std::optional<bool> (true));
    EXPECT_TRUE (telemetry().isTelemetryEnabled());
    EXPECT_TRUE (EditorTestAccess::help (*editor).content.telemetryToggle.getToggleState());

    // The same server that saw nothing after a refusal now gets the heartbeat.
    askForHeartbeatsAndWait();
    ASSERT_TRUE (server.waitForRequestCount (1));
    const auto request = server.getRequests().front();
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.path, "/api/telemetry/heartbeat");
    EXPECT_EQ (juce::JSON::parse (request.body)["consent_version"].toString(), storedTelemetry()["consent_version"].toString());
}

TEST_F (EditorWelcomeConsent, ADecisionStoredEarlierIsShownAsStored)
{
    struct Case
    {
        const char* what;
        const char* storedSection;   // the settings file's "telemetry" section before the editor opens
        bool ticked;
    };

    // Each stored under an older welcome (and consent) version, so the
    // welcome shows again.
    const Case cases[] = {
        { "never asked", nullptr, false },
        { "refused", R"({"telemetry_enabled": false, "consent_version": "2025-03-01", "welcome_version": "2025-03-01"})", false },
        { "agreed", R"({"telemetry_enabled": true, "consent_version": "2025-03-01", "welcome_version": "2025-03-01"})", true },
        { "closed without a decision", R"({"welcome_version": "2025-03-01"})", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // The last window goes, and with it its heartbeat on opening; a
        // heartbeat still on its way records its day before the file goes.
        TearDown();
        ASSERT_TRUE (pumpWhile ([this] { return telemetry().isSendInProgress(); }));
        mirale::SettingsStore settings ("MIRALE/Kadro");
        settings.getSettingsFile().deleteFile();
        if (c.storedSection != nullptr)
            ASSERT_TRUE (settings.setSection ("telemetry", juce::JSON::parse (c.storedSection)));

        openEditor();
        ASSERT_TRUE (welcome().isVisible());
        EXPECT_EQ (welcome().getTelemetryToggle().getToggleState(), c.ticked);

        // Continue stores what the toggle shows, now under the current consent.
        pressContinue();
        EXPECT_EQ (telemetry().getStoredConsentDecision(), std::optional<bool> (c.ticked));
        EXPECT_EQ (telemetry().isTelemetryEnabled(), c.ticked);
    }
}
