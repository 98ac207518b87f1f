/*
 * Decides whether and when to post an anonymous daily heartbeat, and keeps the consent, welcome
 * and last-ping state in the "telemetry" section of a settings file. Most consent and welcome
 * calls read and rewrite that section directly. A send runs on the worker thread:
 * sendDailyHeartbeatIfAllowed sets sendInProgress and starts run, which waits out the startup
 * delay, checks consent and the per-host daily record, posts the payload and records the day.
 * Opening the editor forces a send through openSendPending. The audio thread counts playing
 * samples, and the timer turns five seconds of playback into at most one send per day, skipping
 * the startup delay. The atomics shared between these threads carry that coordination.
 */
#include "TelemetryClient.h"

#include "SettingsStore.h"
#include "JsonObjects.h"
#include "model/JsonText.h"

#include <cstring>

namespace mirale
{
namespace
{
const juce::Identifier telemetrySection ("telemetry");

// The destructor's join limit. effectiveTimeoutMs keeps the POST at least one second under it.
constexpr int stopWaitMs = 5000;

// Half a second expressed in ServiceTimer beats, for startOnBeat.
constexpr int playbackCheckBeats = 500 / ServiceTimer::beatMs;

// The POST must give up well before the owner's stop wait runs out (JUCE kills
// a thread that outlives it); curl counts its limits in whole seconds.
int effectiveTimeoutMs (int configured)
{
    // For example, 10000 ms is clamped to 4000 ms and 200 ms is raised to 1000 ms.
    return juce::jlimit (1000, stopWaitMs - 1000, configured);
}

juce::String stringOrEmpty (const juce::var& value)
{
    // Any non-string value, including a missing key, is read as empty, so a malformed field falls
    // back to its empty default.
    return value.isString() ? value.toString() : juce::String();
}

juce::int64 dayNumber (const juce::String& day)
{
    // A "YYYY-MM-DD" string becomes the integer YYYYMMDD, which fits in the atomic
    // lastPlaybackDay.
    return day.removeCharacters ("-").getLargeIntValue();
}
} // namespace

TelemetryClient::TelemetryClient (TelemetryConfig configToUse)
    : juce::Thread ("TelemetryClient"), config (std::move (configToUse))
{
}

TelemetryClient::~TelemetryClient()
{
    // The timer stops first so that no timer callback can start a new worker while the thread is
    // being torn down. Cancelling the transfer lets perform return before the join.
    stopTimer();
    signalThreadShouldExit();
    cancellation.cancel();
    stopThread (stopWaitMs);
}

const char* TelemetryClient::getSummaryDisclosureText() noexcept
{
    return "Send anonymous system information (OS and major version, CPU, plugin format, DAW name) and one daily usage event.";
}

void TelemetryClient::redirectForTesting (const juce::String& endpointUrl, int startupDelayMs)
{
    // The assertion only acts in debug builds. Changing config while run reads it from the worker
    // thread is what it guards against.
    jassert (! isThreadRunning() && ! sendInProgress.load());
    config.endpointUrl = endpointUrl;
    config.startupDelayMs = startupDelayMs;
}

//==============================================================================
bool TelemetryClient::hasRequiredConfig() const
{
    return config.product.isNotEmpty() && config.version.isNotEmpty()
           && config.endpointUrl.isNotEmpty() && config.settingsPath.isNotEmpty();
}

bool TelemetryClient::hasCurrentConsent (const PersistentState& state) const
{
    // An empty configured consent version accepts any stored state. Otherwise the stored version
    // must match exactly, so raising the configured version disables sending until consent is
    // given again.
    return config.consentVersion.isEmpty() || state.consentVersion == config.consentVersion;
}

TelemetryClient::PersistentState TelemetryClient::loadState() const
{
    PersistentState state;

    if (config.settingsPath.isEmpty())
        return state;

    // When there is no path or the section is not a JSON object, a default-constructed state is
    // returned.
    const auto section = SettingsStore (config.settingsPath).getSection (telemetrySection);

    if (! isJsonObject (section))
        return state;

    state.installId = stringOrEmpty (section["install_id"]);
    state.firstSeenAtUtc = stringOrEmpty (section["first_seen_at_utc"]);
    // The var-to-bool cast lets a missing flag read as false.
    state.telemetryEnabled = static_cast<bool> (section["telemetry_enabled"]);
    state.consentVersion = stringOrEmpty (section["consent_version"]);
    state.welcomeVersion = stringOrEmpty (section["welcome_version"]);
    state.lastPingDate = stringOrEmpty (section["last_ping_date"]);
    state.lastPingDatesByHost = section["last_ping_dates_by_host"];
    return state;
}

bool TelemetryClient::saveState (const PersistentState& state) const
{
    auto* object = new juce::DynamicObject();
    juce::var section (object);

    // The whole section is rebuilt from state, so any field absent from PersistentState is
    // dropped. internal_build always comes from config.
    object->setProperty ("schema", 1);
    object->setProperty ("install_id", state.installId);
    object->setProperty ("first_seen_at_utc", state.firstSeenAtUtc);
    object->setProperty ("telemetry_enabled", state.telemetryEnabled);
    object->setProperty ("consent_version", state.consentVersion);
    object->setProperty ("internal_build", config.internalBuild);
    object->setProperty ("welcome_version", state.welcomeVersion);
    object->setProperty ("last_ping_date", state.lastPingDate);
    object->setProperty ("last_ping_dates_by_host", state.lastPingDatesByHost);

    return SettingsStore (config.settingsPath).setSection (telemetrySection, section);
}

bool TelemetryClient::isTelemetryEnabled() const
{
    if (config.settingsPath.isEmpty())
        return false;

    const auto state = loadState();
    return state.telemetryEnabled && hasCurrentConsent (state);
}

void TelemetryClient::setTelemetryEnabled (bool enabled)
{
    if (config.settingsPath.isEmpty())
        return;

    auto state = loadState();
    state.telemetryEnabled = enabled;

    // Turning telemetry on or off records the current consent version, which makes
    // hasCurrentConsent true for the stored choice.
    if (config.consentVersion.isNotEmpty())
        state.consentVersion = config.consentVersion;

    // The install id and first-seen time are created only when enabling and only once. Disabling
    // keeps an existing id.
    if (enabled && state.installId.isEmpty())
    {
        state.installId = createInstallId();
        state.firstSeenAtUtc = getCurrentTimeString();
    }

    saveState (state);
}

std::optional<bool> TelemetryClient::getStoredConsentDecision() const
{
    if (config.settingsPath.isEmpty())
        return std::nullopt;

    // Every write of the section stores the flag, and the section is written
    // only once a choice was made: by storing the consent, by acknowledging
    // the welcome right after storing it, or by a heartbeat, which needs a
    // "yes". A missing section, or one without the flag, was never asked.
    const auto flag = SettingsStore (config.settingsPath).getSection (telemetrySection)["telemetry_enabled"];

    if (! flag.isBool())
        return std::nullopt;

    return static_cast<bool> (flag);
}

bool TelemetryClient::shouldShowWelcome() const
{
    if (config.settingsPath.isEmpty() || config.welcomeVersion.isEmpty())
        return false;

    // A stored welcome version that differs from the configured one, including an empty one, means
    // the welcome is shown again.
    return loadState().welcomeVersion != config.welcomeVersion;
}

void TelemetryClient::acknowledgeWelcome()
{
    if (config.settingsPath.isEmpty() || config.welcomeVersion.isEmpty())
        return;

    auto state = loadState();
    state.welcomeVersion = config.welcomeVersion;
    saveState (state);
}

//==============================================================================
juce::String TelemetryClient::createInstallId()
{
    return juce::Uuid().toDashedString();
}

juce::String TelemetryClient::getCurrentTimeString()
{
    return juce::Time::getCurrentTime().toISO8601 (true);
}

juce::String TelemetryClient::getTodayDateString()
{
    // The first ten characters of the ISO 8601 string are the YYYY-MM-DD date.
    return getCurrentTimeString().substring (0, 10);
}

juce::String TelemetryClient::getOperatingSystemMajorVersion (const juce::String& name)
{
    for (const auto* prefix : { "Windows ", "Mac OSX ", "iOS " })
    {
        if (! name.startsWith (prefix))
            continue;

        const auto major = name.substring ((int) std::strlen (prefix)).upToFirstOccurrenceOf (".", false, false);

        // "Mac OSX 14.2" gives "14" and "Windows 10" gives "10". A leading zero, a non-digit or
        // five or more digits is rejected, and the loop tries the next prefix before falling back
        // to "Unknown".
        if (major.isNotEmpty() && major.length() < 5 && major.containsOnly ("0123456789") && ! major.startsWithChar ('0'))
            return major;
    }

    return "Unknown";
}

juce::String TelemetryClient::getCurrentDaw() const
{
    auto name = (config.dawNameProvider ? config.dawNameProvider() : config.defaultDawName).trim();
    return name.isEmpty() ? juce::String ("Unknown") : name;
}

juce::String TelemetryClient::getHostHeartbeatKey (const juce::String& dawName) const
{
    // With format "lv2" and no known host, the key is "lv2:Unknown". Each format and host pair
    // gets its own daily record.
    return config.format + ":" + dawName;
}

bool TelemetryClient::hasSentHeartbeatToday (const PersistentState& state, const juce::String& hostKey, const juce::String& today) const
{
    const auto day = state.lastPingDatesByHost.getProperty (juce::Identifier (hostKey), {});
    return day.isString() && day.toString() == today;
}

juce::String TelemetryClient::buildHeartbeatPayload (const PersistentState& state, const juce::String& dawName) const
{
    auto* object = new juce::DynamicObject();
    juce::var payload (object);

    object->setProperty ("schema", 1);
    object->setProperty ("product", config.product);
    object->setProperty ("version", config.version);
    object->setProperty ("install_id", state.installId);
    object->setProperty ("first_seen_at", state.firstSeenAtUtc);
    object->setProperty ("platform", getPlatformName());
    object->setProperty ("os_major_version", getOperatingSystemMajorVersion (juce::SystemStats::getOperatingSystemName()));
    object->setProperty ("arch", getArchitectureName());
    object->setProperty ("format", config.format);
    object->setProperty ("daw", dawName);
    object->setProperty ("consent_version", state.consentVersion);
    object->setProperty ("internal_build", config.internalBuild);
    object->setProperty ("event_type", "daily_heartbeat");
    object->setProperty ("event_at", getCurrentTimeString());

    return Kadro::JsonText::toMultiLine (payload);
}

//==============================================================================
void TelemetryClient::prepareForHostPlayback (double sampleRate)
{
    if (sampleRate > 0.0)
    {
        // The threshold is five seconds of samples: 48000 Hz gives 240000.
        const auto threshold = static_cast<juce::int64> (sampleRate * 5.0);
        playbackSampleThreshold.store (threshold, std::memory_order_relaxed);
        playbackSampleCount.store (0, std::memory_order_relaxed);
        playbackThresholdReached.store (false, std::memory_order_relaxed);

        // Every half second, on the shared beat: the check shares its
        // wakeup of the message thread with the other instances' timers.
        if (threshold > 0)
            startOnBeat (playbackCheckBeats);
    }
    else
    {
        playbackSampleThreshold.store (0, std::memory_order_relaxed);
        playbackSampleCount.store (0, std::memory_order_relaxed);
        playbackThresholdReached.store (false, std::memory_order_relaxed);
    }
}

void TelemetryClient::recordHostPlayback (int numSamples, bool hostIsPlaying) noexcept
{
    const auto threshold = playbackSampleThreshold.load (std::memory_order_relaxed);

    // Once the threshold is reached, counting stops until the timer consumes the flag. A zero
    // threshold means prepareForHostPlayback has not seen a valid rate.
    if (numSamples < 1 || ! hostIsPlaying || threshold <= 0
        || playbackThresholdReached.load (std::memory_order_relaxed))
        return;

    const auto before = playbackSampleCount.fetch_add (numSamples, std::memory_order_relaxed);

    // Only the block that crosses the threshold sets the flag. Blocks added later see before >=
    // threshold and leave it alone.
    if (before < threshold && before + numSamples >= threshold)
        playbackThresholdReached.store (true, std::memory_order_release);
}

void TelemetryClient::timerCallback()
{
    // The exchange consumes the flag, so each crossing is handled once.
    if (! playbackThresholdReached.exchange (false, std::memory_order_acq_rel))
        return;

    playbackSampleCount.store (0, std::memory_order_relaxed);

    const auto today = dayNumber (getTodayDateString());
    auto previous = lastPlaybackDay.load();

    // The compare-exchange lets only one caller claim a new day, so playback triggers at most one
    // send per day per client.
    if (today == previous || ! lastPlaybackDay.compare_exchange_strong (previous, today))
        return;

    const auto state = loadState();

    if (state.telemetryEnabled && hasCurrentConsent (state))
    {
        // Setting this pending flag makes run skip the startup delay.
        playbackSendPending.store (true);
        sendDailyHeartbeatIfAllowed();
    }
}

//==============================================================================
void TelemetryClient::sendDailyHeartbeatIfAllowed()
{
    if (! hasRequiredConfig())
        return;

    // If a send is already in progress, this call is dropped rather than queued.
    if (sendInProgress.exchange (true))
        return;

    startWorker();
}

void TelemetryClient::sendHeartbeatOnOpenIfAllowed()
{
    openSendPending.store (true);
    sendDailyHeartbeatIfAllowed();
}

void TelemetryClient::startWorker()
{
    cancellation.reset();

    if (startThread())
        return;

    // The previous pass has returned from run() but its thread is still
    // winding down; that takes moments.
    waitForThreadToExit (1000);

    // If the second start also fails, the flag is cleared so that a later trigger can try again.
    if (! startThread())
        sendInProgress.store (false);
}

bool TelemetryClient::waitForStartupDelay()
{
    const auto delay = juce::jmax (0, config.startupDelayMs);
    const auto start = juce::Time::getMillisecondCounter();

    for (;;)
    {
        if (threadShouldExit())
            return false;

        const auto elapsed = (int) (juce::Time::getMillisecondCounter() - start);

        if (elapsed >= delay)
            return true;

        // The wait runs in slices of at most 100 ms, so an exit request is noticed quickly: a 250
        // ms delay waits 100, 100 and then 50 ms.
        wait (juce::jmin (100, delay - elapsed));
    }
}

bool TelemetryClient::sendHeartbeat (const juce::String& body)
{
    ServiceHttp::Request request;
    request.url = config.endpointUrl;
    request.post = true;
    request.body = body;
    request.extraHeaders = "Accept: application/json\r\nContent-Type: application/json\r\n";
    request.connectionTimeoutMs = effectiveTimeoutMs (config.timeoutMs);

    const auto reply = ServiceHttp::perform (request, cancellation);
    // Only a received 2xx reply counts as sent, so a failure leaves the day unrecorded and a later
    // trigger retries.
    return reply.received && reply.isSuccessStatus();
}

void TelemetryClient::run()
{
    struct ClearInProgress
    {
        std::atomic<bool>& flag;
        // The guard clears sendInProgress on every return path of run, including early ones.
        ~ClearInProgress() { flag.store (false); }
    } clearInProgress { sendInProgress };

    // Playback-triggered sends start at once. Other sends first wait out the startup delay, and an
    // exit signal during that wait ends the pass.
    if (! playbackSendPending.exchange (false) && ! waitForStartupDelay())
        return;

    auto state = loadState();

    if (! state.telemetryEnabled || ! hasCurrentConsent (state))
        return;

    const auto today = getTodayDateString();
    const auto daw = getCurrentDaw();
    const auto hostKey = getHostHeartbeatKey (daw);
    const bool openSend = openSendPending.exchange (false);

    // A send on opening the editor ignores the daily record for this host. Other sends go out only
    // once per day per host key.
    if (! openSend && hasSentHeartbeatToday (state, hostKey, today))
        return;

    // A consenting state that lacks an id, for example one written by acknowledgeWelcome alone, is
    // given an id before the first payload.
    if (state.installId.isEmpty())
    {
        state.installId = createInstallId();
        state.firstSeenAtUtc = getCurrentTimeString();
        saveState (state);
    }
    else if (state.firstSeenAtUtc.isEmpty())
    {
        state.firstSeenAtUtc = getCurrentTimeString();
        saveState (state);
    }

    if (threadShouldExit() || ! sendHeartbeat (buildHeartbeatPayload (state, daw)))
        return;

    // Reloading before recording the day means this write starts from what is stored now, not from
    // the copy read before the transfer.
    auto latest = loadState();
    latest.lastPingDate = today;

    // A missing or non-object map is replaced with an empty object so that the property can be
    // set.
    if (! isJsonObject (latest.lastPingDatesByHost))
        latest.lastPingDatesByHost = juce::var (new juce::DynamicObject());

    latest.lastPingDatesByHost.getDynamicObject()->setProperty (juce::Identifier (hostKey), today);
    saveState (latest);
}
} // namespace mirale
