#pragma once

#include "ServiceEndpoints.h"
#include "ServiceHttp.h"

#include <juce_events/juce_events.h>
#include <atomic>
#include <vector>

namespace mirale
{
// Finds out, at most once a day, whether a newer version of the product exists.
// Once per object (the processor calls checkOnStartup right after it is built)
// it looks at the cached result in the "updates" section of the settings file
// and, when that is 24 hours old or missing, fetches a small JSON feed on its
// own worker thread "UpdateChecker". Listeners hear of every change of the
// published snapshot through juce::ChangeBroadcaster, on the message thread.
// Nothing is ever downloaded or installed; failures are silent.
class UpdateChecker : public juce::ChangeBroadcaster,
                      private juce::Thread
{
public:
    struct Config
    {
        juce::String product;                                 // kept, not sent
        juce::String productName;                             // kept, not sent
        juce::String currentVersion;                          // the running version
        juce::String feedUrl = ServiceEndpoints::updateFeedUrl();
        juce::String settingsPath;                            // settings store application path

        // A feed on the local machine (localhost, 127.0.0.1, ::1) is a
        // developer's test server and is fetched at every start-up, whatever
        // the cache says. Tests of the cache turn this off.
        bool alwaysFetchLocalFeed = true;
    };

    enum class Status
    {
        idle = 0,
        checking = 1,
        upToDate = 2,
        updateAvailable = 3
    };

    struct Snapshot
    {
        Status status = Status::idle;
        juce::String latestVersion;
        juce::String downloadUrl;
        juce::String releaseNotesUrl;
    };

    explicit UpdateChecker (Config config);

    // Aborts a fetch in flight and waits for the worker thread.
    ~UpdateChecker() override;

    // The one check of the object's life; later calls do nothing.
    void checkOnStartup();

    Status getStatus() const;
    bool isUpdateAvailable() const;
    Snapshot getSnapshot() const;
    juce::String getLatestVersion() const;
    juce::String getDownloadUrl() const;

    // Opens the download link in the default browser (through DesktopOpener).
    void openDownloadPage() const;

    juce::File getSettingsFile() const;

    // True while the worker fetches the feed.
    bool isFetchInProgress() const { return isThreadRunning(); }

    // Dotted decimal versions: "1.3.5", " v2.0 ", "V10". Pre-release or build
    // suffixes make a text unusable.
    static bool parseVersion (const juce::String& text, std::vector<int>& components);

    // 1 when a is newer, -1 when b is, 0 when equal or when either does not parse.
    static int compareVersions (const juce::String& a, const juce::String& b);

    // A link from the feed (or the cache) is kept only when it is an absolute
    // https URL of URL-safe characters; anything else reads as no link.
    static juce::String acceptedLink (const juce::String& url);

private:
    void setSnapshot (const Snapshot& snapshot);
    void setStatus (Status status);
    bool loadCacheAndShouldSkipNetwork();
    bool saveCache (const Snapshot& snapshot) const;
    void run() override;

    const Config config;
    juce::SpinLock snapshotLock;
    Snapshot snapshot;
    std::atomic<bool> startupCheckStarted { false };
    ServiceHttp::Cancellation cancellation;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateChecker)
};
} // namespace mirale
