#include "McpPluginBridge.h"

#include "model/JsonText.h"
#include "pluginkit/services/SafeFileWriter.h"
#include "pluginkit/services/ServiceTimer.h"
#include "model/UserFolders.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace mirale
{
static_assert (McpPluginBridge::maxJsonNestingDepth <= Kadro::JsonText::maxNestingDepth,
               "request text the bridge accepts must also pass the reader's own guard");

namespace
{
const char* const instancesPath = "MIRALE/MCP/bridge/v1/instances";

// The innermost ScopedClockForNewBridges of this thread; null when none stands.
thread_local McpPluginBridge::ScopedClockForNewBridges* clockForNewBridges = nullptr;

juce::String systemErrorText (int error)
{
    return juce::String (std::strerror (error));
}

juce::var makePresence (const juce::String& instanceId, const McpPluginBridge::Description& description,
                        const McpPluginBridge::Snapshot& snapshot, juce::int64 nowMs)
{
    auto* object = new juce::DynamicObject();
    juce::var presence (object);

    object->setProperty ("format", "mirale-mcp-instance");
    object->setProperty ("version", 1);
    object->setProperty ("instanceId", instanceId);
    object->setProperty ("product", description.product);
    object->setProperty ("pluginVersion", description.pluginVersion);
    object->setProperty ("displayName", description.displayName);
    object->setProperty ("instanceName", description.instanceName);
    object->setProperty ("roleId", description.roleId);
    object->setProperty ("instrumentId", description.instrumentId);
    object->setProperty ("activeSectionName", description.activeSectionName);
    object->setProperty ("sectionCount", description.sectionCount);
    object->setProperty ("writable", description.writable);
    object->setProperty ("readOnlyReason", description.writable ? juce::String() : description.readOnlyReason);
    object->setProperty ("revision", snapshot.revision);
    object->setProperty ("contentRevision", snapshot.contentRevision);
    object->setProperty ("updatedAtMs", nowMs);
    object->setProperty ("leaseUntilMs", nowMs + McpPluginBridge::presenceLeaseMs);
    return presence;
}
} // namespace

//==============================================================================
// The tick runs on the message thread, but the bridge may be destroyed on
// another thread. The bridge's timer therefore lives in an object of its own:
// its callback runs the tick under a gate, which the bridge closes (waiting
// for a running tick) before it goes.
class McpPluginBridge::TickTimer final : public ServiceTimer
{
public:
    explicit TickTimer (McpPluginBridge& owner) : bridge (&owner) {}

    ~TickTimer() override { stopTimer(); }

    void timerCallback() override
    {
        const std::lock_guard<std::mutex> lock (gate);

        if (bridge != nullptr)
            bridge->timerCallback();
    }

    // After this returns no tick is running and none will reach the bridge.
    void detach()
    {
        const std::lock_guard<std::mutex> lock (gate);
        bridge = nullptr;
    }

private:
    std::mutex gate;
    McpPluginBridge* bridge;
};

//==============================================================================
McpPluginBridge::ScopedClockForNewBridges::ScopedClockForNewBridges (std::function<juce::int64()> c)
    : clock (std::move (c)), outer (clockForNewBridges)
{
    clockForNewBridges = this;
}

McpPluginBridge::ScopedClockForNewBridges::~ScopedClockForNewBridges()
{
    clockForNewBridges = outer;
}

//==============================================================================
McpPluginBridge::McpPluginBridge (Config c) : McpPluginBridge (std::move (c), Options())
{
}

McpPluginBridge::McpPluginBridge (Config c, Options options)
    : config (std::move (c)),
      clock (options.clock ? std::move (options.clock)
                           : clockForNewBridges != nullptr ? clockForNewBridges->clock : std::function<juce::int64()>()),
      instancesDirectory (getDefaultInstancesDirectory()),
      instanceId (juce::Uuid().toDashedString().toLowerCase()),
      instanceDirectory (instancesDirectory.getChildFile (instanceId)),
      presenceFile (instanceDirectory.getChildFile ("presence.json")),
      requestsDirectory (instanceDirectory.getChildFile ("requests")),
      responsesDirectory (instanceDirectory.getChildFile ("responses"))
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    // Built on the message thread: start now. Built elsewhere (a host thread):
    // the first tick starts, since every callback belongs on the message thread.
    if (messageManager != nullptr && messageManager->isThisTheMessageThread())
    {
        const auto result = initialise();

        if (result.wasOk())
        {
            initialised = true;
        }
        else
        {
            setLastError (result.getErrorMessage());
            retryAtMs = nowMs() + startRetryDelayMs;
        }
    }

    // On the process's shared beat: the ticks of every instance are made in
    // one wakeup.
    static_assert (tickIntervalMs % ServiceTimer::beatMs == 0, "the tick is a whole number of beats");

    if (options.runTimer && messageManager != nullptr)
    {
        tickTimer = new TickTimer (*this);
        tickTimer->startOnBeat (tickIntervalMs / ServiceTimer::beatMs);
    }
}

McpPluginBridge::~McpPluginBridge()
{
    stopTimerWork();

    // Only ever the folder this instance made, and never through a link.
    if (instanceDirectory.getParentDirectory() == instancesDirectory
        && instanceDirectory.getFileName() == instanceId)
    {
        instanceDirectory.deleteRecursively (false);
    }
}

void McpPluginBridge::stopTimerWork()
{
    auto* timer = std::exchange (tickTimer, nullptr);

    if (timer == nullptr)
        return;

    // On another thread (the LV2 wrapper deletes the plug-in on the host's
    // thread) the gate first waits for a tick in progress; stopping the
    // timer, which deleting it does, waits for its callback to return.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager != nullptr && ! messageManager->isThisTheMessageThread())
        timer->detach();

    delete timer;
}

juce::File McpPluginBridge::getDefaultInstancesDirectory()
{
    auto directory = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    for (const auto& segment : juce::StringArray::fromTokens (instancesPath, "/\\", ""))
        if (segment.isNotEmpty())
            directory = directory.getChildFile (segment);

    return directory;
}

juce::int64 McpPluginBridge::nowMs() const
{
    return clock ? clock() : juce::Time::currentTimeMillis();
}

//==============================================================================
void McpPluginBridge::timerCallback()
{
    runTick();

    // A copy, as for onApplied.
    if (auto afterTick = config.afterTick)
        afterTick();
}

void McpPluginBridge::runTick()
{
    const auto now = nowMs();

    if (! initialised)
    {
        if (now < retryAtMs)
            return;

        const auto result = initialise();

        if (result.failed())
        {
            setLastError (result.getErrorMessage());
            retryAtMs = now + startRetryDelayMs;
            return;
        }

        initialised = true;
        clearLastError();
    }

    // Before requests, so a request of this tick already sees the outcome.
    expireFinalizedTransactions (now);
    runExclusive ([this, now] { expireTransactionIfNeeded (now); });

    pollRequests();

    // The folder the requests arrive in must be there whenever presence says
    // the instance is alive.
    if (! restoreInstanceFolder())
        return;

    if (now >= nextPresenceAtMs)
        writePresenceNow();
}

bool McpPluginBridge::restoreInstanceFolder()
{
    // Above the instance's own folder nothing is removed: a shared folder
    // that became a link or a file stops the bridge's work instead.
    if (getPathKind (instancesDirectory) != PathKind::directory)
    {
        setLastError ("MCP bridge path is not a real directory: " + instancesDirectory.getFullPathName());
        return false;
    }

    bool rebuilt = false;

    for (const auto* directory : { &instanceDirectory, &requestsDirectory, &responsesDirectory })
    {
        const auto kind = getPathKind (*directory);

        if (kind == PathKind::directory)
            continue;

        // A file or link in its place is removed, never followed.
        if (kind != PathKind::missing)
            ::unlink (directory->getFullPathName().toRawUTF8());

        const auto prepared = prepareDirectory (*directory);

        if (prepared.failed())
        {
            setLastError (prepared.getErrorMessage());
            return false;
        }

        rebuilt = true;
    }

    // Presence comes back with the folder, not only at its next due time.
    if (rebuilt || getPathKind (presenceFile) != PathKind::regularFile)
        nextPresenceAtMs = 0;

    return true;
}

juce::Result McpPluginBridge::initialise()
{
    if (! config.exportJson)
        return juce::Result::fail ("Missing MCP exportJson callback");

    if (! config.validateJson)
        return juce::Result::fail ("Missing MCP validateJson callback");

    if (! config.applyJson)
        return juce::Result::fail ("Missing MCP applyJson callback");

    if (! config.describe)
        return juce::Result::fail ("Missing MCP describe callback");

    for (const auto* directory : { &instancesDirectory, &instanceDirectory, &requestsDirectory, &responsesDirectory })
    {
        const auto prepared = prepareDirectory (*directory);

        if (prepared.failed())
            return prepared;
    }

    const auto refreshed = refreshCurrentSnapshot();

    if (refreshed.failed())
        return refreshed;

    writePresenceNow();

    const auto error = getLastError();

    if (error.isNotEmpty())
        return juce::Result::fail (error);

    if (getPathKind (presenceFile) != PathKind::regularFile)
        return juce::Result::fail ("Could not publish MCP instance presence");

    return juce::Result::ok();
}

juce::Result McpPluginBridge::prepareDirectory (const juce::File& directory) const
{
    const auto path = directory.getFullPathName();
    const auto created = Kadro::UserFolders::createFolder (directory);

    if (created.failed())
        return juce::Result::fail ("Could not create MCP bridge folder: " + path + " (" + created.getErrorMessage() + ")");

    if (getPathKind (directory) != PathKind::directory)
        return juce::Result::fail ("MCP bridge path is not a real directory: " + path);

    return restrictDirectoryToCurrentUser (directory);
}

void McpPluginBridge::runExclusive (const std::function<void()>& work)
{
    if (config.runExclusive)
        config.runExclusive (work);
    else
        work();
}

//==============================================================================
void McpPluginBridge::writePresenceNow()
{
    const auto refreshed = refreshCurrentSnapshot();

    if (refreshed.failed())
    {
        setLastError (refreshed.getErrorMessage());
        return;
    }

    endTransactionChangedElsewhere();

    const auto description = getDescription();
    const auto now = nowMs();
    const auto written = writeJsonAtomically (presenceFile, makePresence (instanceId, description, currentSnapshot, now),
                                              maxPresenceFileBytes, Durability::notSynced);

    if (written.failed())
        setLastError (written.getErrorMessage());
    else
        clearLastError();

    nextPresenceAtMs = now + presenceIntervalMs;
}

McpPluginBridge::Description McpPluginBridge::getDescription() const
{
    auto description = config.describe ? config.describe() : Description();

    description.sectionCount = juce::jmax (0, description.sectionCount);

    if (description.displayName.trim().isEmpty())
    {
        auto name = description.product.trim();

        if (name.isEmpty())
            name = "Plugin";

        const auto section = description.activeSectionName.trim();

        if (section.isNotEmpty())
            name << " - " << section;

        name << " - " << instanceId.substring (0, 8);
        description.displayName = name;
    }

    if (description.writable)
    {
        description.readOnlyReason = {};
        description.readOnlyErrorCode = {};
    }
    else
    {
        if (description.readOnlyReason.isEmpty())
            description.readOnlyReason = "INSTANCE_READ_ONLY";

        if (! isReadOnlyErrorCode (description.readOnlyErrorCode))
            description.readOnlyErrorCode = "INSTANCE_READ_ONLY";
    }

    return description;
}

McpPluginBridge::CodedResult McpPluginBridge::ensureWritable() const
{
    const auto description = getDescription();

    if (description.writable)
        return CodedResult::ok();

    return CodedResult::fail (description.readOnlyErrorCode.toRawUTF8(), description.readOnlyReason);
}

void McpPluginBridge::notifyApplied (const juce::String& changeId)
{
    // A copy, so a callback that reassigns the Config cannot pull the function
    // out from under its own call.
    if (auto onApplied = config.onApplied)
        onApplied (changeId);
}

//==============================================================================
McpPluginBridge::PathKind McpPluginBridge::getPathKind (const juce::File& path)
{
    struct stat info {};

    if (::lstat (path.getFullPathName().toRawUTF8(), &info) != 0)
        return PathKind::missing;

    if (S_ISLNK (info.st_mode))
        return PathKind::symbolicLink;

    if (S_ISDIR (info.st_mode))
        return PathKind::directory;

    if (S_ISREG (info.st_mode))
        return PathKind::regularFile;

    return PathKind::other;
}

juce::Result McpPluginBridge::restrictDirectoryToCurrentUser (const juce::File& directory)
{
    const auto path = directory.getFullPathName();

    if (::chmod (path.toRawUTF8(), 0700) != 0)
        return juce::Result::fail ("Could not restrict MCP bridge folder permissions: " + path + " (" + systemErrorText (errno) + ")");

    return juce::Result::ok();
}

juce::Result McpPluginBridge::restrictFileToCurrentUser (const juce::File& file)
{
    const auto path = file.getFullPathName();

    // chmod follows links; a file swapped for one must not lend its mode to
    // whatever the link points at.
    if (getPathKind (file) == PathKind::symbolicLink)
        return juce::Result::fail ("Could not restrict MCP bridge file permissions: " + path + " (" + systemErrorText (ELOOP) + ")");

    if (::chmod (path.toRawUTF8(), 0600) != 0)
        return juce::Result::fail ("Could not restrict MCP bridge file permissions: " + path + " (" + systemErrorText (errno) + ")");

    return juce::Result::ok();
}

juce::String McpPluginBridge::makeFileText (const juce::var& value)
{
    return Kadro::JsonText::withCrlf (Kadro::JsonText::toMultiLine (value));
}

McpPluginBridge::CodedResult McpPluginBridge::writeJsonAtomically (const juce::File& target, const juce::var& value,
                                                                  juce::int64 maxBytes, Durability durability) const
{
    const auto targetPath = target.getFullPathName();

    if (getPathKind (target) == PathKind::symbolicLink)
        return CodedResult::failWithoutCode ("MCP output path cannot be a symbolic link: " + targetPath);

    const auto parent = target.getParentDirectory();
    const auto created = Kadro::UserFolders::createFolder (parent);

    if (created.failed())
        return CodedResult::failWithoutCode ("Could not create MCP output folder: " + created.getErrorMessage());

    if (getPathKind (parent) != PathKind::directory)
        return CodedResult::failWithoutCode ("MCP output folder is not a real directory: " + parent.getFullPathName());

    const auto restricted = restrictDirectoryToCurrentUser (parent);

    if (restricted.failed())
        return CodedResult::failWithoutCode (restricted.getErrorMessage());

    const auto text = makeFileText (value);
    const auto byteCount = static_cast<juce::int64> (text.getNumBytesAsUTF8());

    if (byteCount > maxBytes)
        return CodedResult::fail ("MESSAGE_TOO_LARGE",
                                  "MCP JSON output exceeds the " + juce::String (maxBytes / 1048576) + " MB limit");

    // Staged beside the target under a hidden name, created 0600 from the
    // start, synced (responses), then renamed over the target in one step.
    // Once the rename happened the file is published, even if syncing the
    // folder afterwards failed: bridge files are short-lived messages that
    // only need to be whole.
    using Failure = SafeFileWriter::Failure;
    auto options = SafeFileWriter::Options::privateFile();
    options.syncToDisk = durability == Durability::synced;
    const auto written = SafeFileWriter::write (target, text.toRawUTF8(), static_cast<size_t> (byteCount), options);

    if (! written.targetReplaced)
    {
        switch (written.failure)
        {
            case Failure::targetIsLink:
                return CodedResult::failWithoutCode ("MCP output path cannot be a symbolic link: " + targetPath);
            case Failure::folderMissing:
            case Failure::folderIsLink:
            case Failure::folderUnavailable:
                return CodedResult::failWithoutCode ("MCP output folder is not a real directory: " + parent.getFullPathName());
            case Failure::targetIsFolder:
            case Failure::replaceFailed:
                return CodedResult::failWithoutCode ("Could not publish MCP JSON file: " + targetPath);
            case Failure::none:
            case Failure::invalidTarget:
            case Failure::temporaryNotCreated:
            case Failure::writeFailed:
            case Failure::incompleteWrite:
            case Failure::syncFailed:
            case Failure::folderSyncFailed:
                break;
        }
        return CodedResult::failWithoutCode ("Could not stage MCP JSON file: " + targetPath);
    }

    // The file was created 0600 already. An assistant that took its answer
    // away the moment it appeared leaves nothing to restrict: the file was
    // published, and reporting a failure would answer the request twice.
    const auto restrictedFile = restrictFileToCurrentUser (target);

    if (restrictedFile.failed() && getPathKind (target) == PathKind::missing)
        return CodedResult::ok();

    return restrictedFile.wasOk() ? CodedResult::ok() : CodedResult::failWithoutCode (restrictedFile.getErrorMessage());
}

//==============================================================================
juce::String McpPluginBridge::getLastError() const
{
    const juce::SpinLock::ScopedLockType lock (lastErrorLock);
    return lastError;
}

void McpPluginBridge::setLastError (const juce::String& message)
{
    const juce::SpinLock::ScopedLockType lock (lastErrorLock);
    lastError = message;
}

void McpPluginBridge::clearLastError()
{
    const juce::SpinLock::ScopedLockType lock (lastErrorLock);
    lastError.clear();
}
} // namespace mirale
