#pragma once

#include "ServiceEndpoints.h"
#include "ServiceHttp.h"
#include "ServiceTimer.h"

#include <juce_events/juce_events.h>
#include <atomic>
#include <functional>
#include <optional>

namespace mirale
{
// What the owner tells the heartbeat client; copied by the constructor.
struct TelemetryConfig
{
    juce::String product;                                   // sent as "product"
    juce::String productName;                               // kept, not sent
    juce::String version;                                   // sent as "version"
    juce::String endpointUrl = ServiceEndpoints::heartbeatUrl();
    juce::String settingsPath;                              // settings store application path
    juce::String format;                                    // plug-in format, e.g. "lv2"
    juce::String defaultDawName = "Unknown";                // host name without a provider
    std::function<juce::String()> dawNameProvider;          // the host application's name
    juce::String consentVersion;                            // consent text the user must have agreed to
    juce::String welcomeVersion;                            // version of the welcome dialog
    bool internalBuild = false;                             // sent as "internal_build"
    int startupDelayMs = 15000;                             // wait before a send not started by playback
    int timeoutMs = 4000;                                   // connection time-out of the POST; kept below the stop wait
};

// Sends an anonymous usage heartbeat to the maker's web service, only with the
// user's consent: at most once per calendar day for each plug-in format and
// host application (after five seconds of playback on that day), plus one each
// time the editor opens. Consent and the days of the last heartbeats live in
// the "telemetry" section of the settings file, shared by every instance.
//
// All network and file work runs on the worker thread "TelemetryClient"; the
// audio thread only counts samples, without locks. Failures are silent and
// nothing is retried: a failed heartbeat is simply not recorded.
class TelemetryClient : private juce::Thread,
                        private ServiceTimer
{
public:
    // The in-memory copy of the "telemetry" settings section.
    struct PersistentState
    {
        juce::String installId;
        juce::String firstSeenAtUtc;
        bool telemetryEnabled = false;
        juce::String consentVersion;
        juce::String welcomeVersion;
        juce::String lastPingDate;
        juce::var lastPingDatesByHost;
    };

    explicit TelemetryClient (TelemetryConfig config);

    // Stops the timer, aborts a heartbeat in flight and waits for the thread.
    ~TelemetryClient() override;

    // Host thread, from prepareToPlay: arms the playback detector.
    void prepareForHostPlayback (double sampleRate);

    // Audio thread, every block: lock-free and allocation-free.
    void recordHostPlayback (int numSamples, bool hostIsPlaying) noexcept;

    // Message thread.
    void sendDailyHeartbeatIfAllowed();
    void sendHeartbeatOnOpenIfAllowed();

    bool isTelemetryEnabled() const;
    void setTelemetryEnabled (bool enabled);
    bool shouldShowWelcome() const;
    void acknowledgeWelcome();

    // The consent the user last stored (through the welcome dialog's Continue
    // or the help dialog's toggle), whatever consent or welcome version it was
    // stored under; nothing when the user was never asked. Unlike
    // isTelemetryEnabled this tells an earlier "no" from "never asked", so a
    // new welcome version can start from the user's own choice.
    std::optional<bool> getStoredConsentDecision() const;

    // The product's display name from the configuration ("Kadro").
    const juce::String& getDisplayName() const noexcept { return config.productName; }

    static const char* getSummaryDisclosureText() noexcept;

    // Test seam: sends to another address with another wait before a send
    // not started by playback. Only before the first send has started; never
    // in product code.
    void redirectForTesting (const juce::String& endpointUrl, int startupDelayMs);

    // True from the start of a send until its worker pass has ended.
    bool isSendInProgress() const noexcept { return sendInProgress.load(); }

    // Host key of a host name: format, a colon and the name ("lv2:Reaper").
    juce::String getHostHeartbeatKey (const juce::String& dawName) const;

    // The heartbeat body for a state and host name (multi-line JSON text).
    juce::String buildHeartbeatPayload (const PersistentState& state, const juce::String& dawName) const;

    PersistentState loadState() const;

    // Helpers with fixed answers on this platform, and the day/time forms.
    static juce::String createInstallId();
    static juce::String getCurrentTimeString();   // ISO 8601, local time with offset
    static juce::String getTodayDateString();     // the first 10 characters of it
    static juce::String getPlatformName()          { return "linux"; }
    static juce::String getArchitectureName()      { return "x64"; }
    static juce::String getOperatingSystemMajorVersion (const juce::String& operatingSystemName);

private:
    bool hasRequiredConfig() const;
    bool hasCurrentConsent (const PersistentState& state) const;
    bool saveState (const PersistentState& state) const;
    juce::String getCurrentDaw() const;
    bool hasSentHeartbeatToday (const PersistentState& state, const juce::String& hostKey, const juce::String& today) const;
    bool sendHeartbeat (const juce::String& body);
    bool waitForStartupDelay();
    void startWorker();

    void run() override;
    void timerCallback() override;

    TelemetryConfig config;   // changed only by redirectForTesting
    ServiceHttp::Cancellation cancellation;

    std::atomic<bool> sendInProgress { false };
    std::atomic<bool> openSendPending { false };
    std::atomic<bool> playbackSendPending { false };
    std::atomic<juce::int64> playbackSampleThreshold { 0 };
    std::atomic<juce::int64> playbackSampleCount { 0 };
    std::atomic<bool> playbackThresholdReached { false };
    std::atomic<juce::int64> lastPlaybackDay { -1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TelemetryClient)
};
} // namespace mirale
