/*
 * Decides whether a newer release exists. checkOnStartup reads the cached "updates" section on the
 * caller's thread. Unless the cache is under 24 hours old, or the feed is local and always
 * fetched, it marks the status as checking and starts the worker. run fetches and parses the feed,
 * publishes a Snapshot and writes it back as the cache. The snapshot is the state shared between
 * the worker and callers: it is guarded by a spin lock, and every change is broadcast. The
 * cancellation object lets the destructor abort a fetch in flight.
 */
#include "UpdateChecker.h"

#include "DesktopOpener.h"
#include "SettingsStore.h"
#include "JsonObjects.h"
#include "model/JsonText.h"

namespace mirale
{
namespace
{
const juce::Identifier updatesSection ("updates");

constexpr int stopWaitMs = 5000;
constexpr int fetchTimeoutMs = 4000;   // below the stop wait
constexpr int maxFeedBytes = 256 * 1024;

juce::String stringOrEmpty (const juce::var& value)
{
    return value.isString() ? value.toString() : juce::String();
}

// The host part of an absolute URL, lower case, without user, port or the
// brackets of an IPv6 address.
juce::String hostOf (const juce::String& url)
{
    auto authority = url.fromFirstOccurrenceOf ("://", false, false);
    const auto end = authority.indexOfAnyOf ("/?#");

    if (end >= 0)
        authority = authority.substring (0, end);

    authority = authority.fromLastOccurrenceOf ("@", false, false);

    if (authority.startsWithChar ('['))
        return authority.substring (1).upToFirstOccurrenceOf ("]", false, false).toLowerCase();

    return authority.upToFirstOccurrenceOf (":", false, false).toLowerCase();
}
} // namespace

UpdateChecker::UpdateChecker (Config configToUse)
    : juce::Thread ("UpdateChecker"), config (std::move (configToUse))
{
}

UpdateChecker::~UpdateChecker()
{
    // Cancelling before the wait unblocks a pending perform, so run returns within stopThread's
    // wait and sees threadShouldExit, and so publishes nothing.
    signalThreadShouldExit();
    cancellation.cancel();
    stopThread (stopWaitMs);
}

//==============================================================================
bool UpdateChecker::parseVersion (const juce::String& text, std::vector<int>& components)
{
    components.clear();
    auto trimmed = text.trim();

    if (trimmed.startsWithChar ('v') || trimmed.startsWithChar ('V'))
        trimmed = trimmed.substring (1);

    if (trimmed.isEmpty())
        return false;

    juce::StringArray pieces;
    // An empty piece, as between two dots, fails the whole text. Example: " v2.0 " gives {2, 0},
    // while "1.3.5-beta" fails on "5-beta".
    pieces.addTokens (trimmed, ".", "");

    for (const auto& piece : pieces)
    {
        if (piece.isEmpty() || ! piece.containsOnly ("0123456789"))
        {
            components.clear();
            return false;
        }

        components.push_back (piece.getIntValue());
    }

    return true;
}

int UpdateChecker::compareVersions (const juce::String& a, const juce::String& b)
{
    std::vector<int> left, right;

    // An unparsable version compares as equal, so callers never treat it as newer.
    if (! parseVersion (a, left) || ! parseVersion (b, right))
        return 0;

    // The shorter list is padded with zeros: "1.2" equals "1.2.0", and "1.10" is newer than "1.9"
    // because 10 > 9.
    const auto count = juce::jmax (left.size(), right.size());

    for (size_t i = 0; i < count; ++i)
    {
        const int x = i < left.size() ? left[i] : 0;
        const int y = i < right.size() ? right[i] : 0;

        if (x != y)
            return x > y ? 1 : -1;
    }

    return 0;
}

juce::String UpdateChecker::acceptedLink (const juce::String& url)
{
    return DesktopOpener::isSafeWebUrl (url) ? url : juce::String();
}

//==============================================================================
UpdateChecker::Status UpdateChecker::getStatus() const
{
    const juce::SpinLock::ScopedLockType sl (snapshotLock);
    return snapshot.status;
}

bool UpdateChecker::isUpdateAvailable() const
{
    return getStatus() == Status::updateAvailable;
}

UpdateChecker::Snapshot UpdateChecker::getSnapshot() const
{
    const juce::SpinLock::ScopedLockType sl (snapshotLock);
    return snapshot;
}

juce::String UpdateChecker::getLatestVersion() const  { return getSnapshot().latestVersion; }
juce::String UpdateChecker::getDownloadUrl() const    { return getSnapshot().downloadUrl; }

void UpdateChecker::openDownloadPage() const
{
    const auto url = getDownloadUrl();

    if (url.isNotEmpty())
        DesktopOpener::open (url);
}

juce::File UpdateChecker::getSettingsFile() const
{
    return SettingsStore (config.settingsPath).getSettingsFile();
}

void UpdateChecker::setSnapshot (const Snapshot& newSnapshot)
{
    {
        const juce::SpinLock::ScopedLockType sl (snapshotLock);
        snapshot = newSnapshot;
    }

    // Sent outside the lock; ChangeBroadcaster delivers asynchronously on the message thread, so
    // the worker may call this.
    sendChangeMessage();
}

void UpdateChecker::setStatus (Status status)
{
    {
        const juce::SpinLock::ScopedLockType sl (snapshotLock);
        snapshot.status = status;
    }

    sendChangeMessage();
}

//==============================================================================
bool UpdateChecker::loadCacheAndShouldSkipNetwork()
{
    const auto section = SettingsStore (config.settingsPath).getSection (updatesSection);

    // No cached section means the network must be used.
    if (! isJsonObject (section))
        return false;

    const auto latestVersion = stringOrEmpty (section["latest_version"]);
    // Cached links pass through acceptedLink again, just as links from the feed do.
    const auto downloadUrl = acceptedLink (stringOrEmpty (section["download_url"]));
    const auto releaseNotesUrl = acceptedLink (stringOrEmpty (section["release_notes_url"]));
    const auto lastChecked = stringOrEmpty (section["last_checked_utc"]);

    // A cached newer version is published at once, before any fetch and even when the fetch is
    // then skipped.
    if (compareVersions (latestVersion, config.currentVersion) == 1 && downloadUrl.isNotEmpty())
        setSnapshot ({ Status::updateAvailable, latestVersion, downloadUrl, releaseNotesUrl });

    const auto checkedAt = juce::Time::fromISO8601 (lastChecked);

    // An empty or unreadable stamp counts as never checked.
    if (checkedAt.toMilliseconds() < 1)
        return false;

    return juce::Time::getCurrentTime() - checkedAt < juce::RelativeTime::hours (24);
}

bool UpdateChecker::saveCache (const Snapshot& result) const
{
    auto* object = new juce::DynamicObject();
    juce::var section (object);

    object->setProperty ("last_checked_utc", juce::Time::getCurrentTime().toISO8601 (true));
    object->setProperty ("latest_version", result.latestVersion);
    object->setProperty ("download_url", result.downloadUrl);
    object->setProperty ("release_notes_url", result.releaseNotesUrl);
    object->setProperty ("update_available", result.status == Status::updateAvailable);

    return SettingsStore (config.settingsPath).setSection (updatesSection, section);
}

void UpdateChecker::checkOnStartup()
{
    // exchange makes the one-shot guard hold even across concurrent calls. It is set before the
    // config checks, so a call with an empty config still uses up the one check.
    if (startupCheckStarted.exchange (true))
        return;

    if (config.feedUrl.isEmpty() || config.currentVersion.isEmpty())
        return;

    const auto host = hostOf (config.feedUrl);
    const bool localFeed = host == "localhost" || host == "127.0.0.1" || host == "::1";

    // A local feed with alwaysFetchLocalFeed skips the cache read entirely, so nothing cached is
    // published.
    if (! (localFeed && config.alwaysFetchLocalFeed) && loadCacheAndShouldSkipNetwork())
        return;

    // A cached updateAvailable stays visible while the fetch runs.
    if (getStatus() != Status::updateAvailable)
        setStatus (Status::checking);

    cancellation.reset();
    startThread();
}

void UpdateChecker::run()
{
    // On failure the pre-fetch snapshot is republished with checking turned back into idle. A
    // cached update offer therefore survives a failed fetch, and the cache is not rewritten.
    auto fallback = getSnapshot();

    if (fallback.status == Status::checking)
        fallback.status = Status::idle;

    ServiceHttp::Request request;
    request.url = config.feedUrl;
    request.extraHeaders = "Accept: application/json\r\n";
    request.connectionTimeoutMs = fetchTimeoutMs;
    request.maxRedirects = 0;   // the feed names the download link: take it only from the configured address
    request.maxResponseBytes = maxFeedBytes;

    const auto reply = ServiceHttp::perform (request, cancellation);

    // A cancelled or abandoned fetch publishes and saves nothing.
    if (threadShouldExit() || reply.cancelled)
        return;

    // A reply outside 200-299 is a failed fetch, whatever its body says: an
    // error page must not silence the check for a day.
    if (! reply.received || ! reply.isSuccessStatus())
    {
        setSnapshot (fallback);
        return;
    }

    juce::var feed;

    if (! Kadro::JsonText::parse (reply.body, feed) || ! isJsonObject (feed))
    {
        setSnapshot (fallback);
        return;
    }

    Snapshot result;
    result.latestVersion = stringOrEmpty (feed["latest_version"]);
    result.downloadUrl = acceptedLink (stringOrEmpty (feed["download_url"]));
    result.releaseNotesUrl = acceptedLink (stringOrEmpty (feed["release_notes_url"]));
    // Example: latest "1.4" against current "1.3.5" with a rejected link gives upToDate.
    result.status = compareVersions (result.latestVersion, config.currentVersion) == 1 && result.downloadUrl.isNotEmpty()
                        ? Status::updateAvailable
                        : Status::upToDate;

    setSnapshot (result);
    // upToDate is cached too, so the next fetch waits a day; a failed save is ignored.
    saveCache (result);
}
} // namespace mirale
