#pragma once

#include <juce_core/juce_core.h>
#include <array>
#include <functional>

namespace mirale
{
// A small persistent key-value store: one JSON file "settings.json" per
// application path, holding named sections, each a JSON object. Several users
// share one file by keeping to their own section.
//
// A store object holds only where its file is. Every read parses the whole
// file, and takes no lock: every write replaces the file whole (a new file
// renamed over it), so a reader finds the file from before or after a write,
// never part of one, and a process that keeps the lock cannot hold up a
// reader. Every change is a read-modify-write of the whole file under a turn
// of the process and a lock shared with other processes, so plug-in
// instances in one or several host processes never lose each other's
// changes. The inter-process lock file lies in the user's own lock folder
// (see UserProcessLock). A missing or unreadable file reads as empty;
// failures show only as a void or false result.
//
// A change waits up to interProcessLockTimeoutMs for the lock. When another
// process kept it for that whole time, later changes only try it once,
// without waiting, until the lock is had again: a caller that keeps a change
// pending and tries it again soon (the editor's scale) waits the whole time
// once, not on every try.
class SettingsStore
{
public:
    // applicationPath: relative folder such as "MIRALE/Kadro" (an empty path
    // disables the store). baseFolder: the folder it lies in; the empty File
    // means the user configuration folder.
    explicit SettingsStore (juce::String applicationPath, juce::File baseFolder = {});

    juce::File getSettingsFile() const;

    // The section's object from a fresh parse of the file (changing it changes
    // nothing on disk); void when missing, not an object, or unavailable.
    juce::var getSection (const juce::Identifier& section) const;
    juce::var getProperty (const juce::Identifier& section, const juce::Identifier& key) const;

    // The value as a double when it is stored as a number, else the fallback
    // (booleans and numeric strings included).
    double getDoubleProperty (const juce::Identifier& section, const juce::Identifier& key, double fallback) const;

    // Replaces the whole section with `value`, which must be an object.
    bool setSection (const juce::Identifier& section, const juce::var& value) const;

    // Sets one key of the section (creating the section when needed).
    bool setProperty (const juce::Identifier& section, const juce::Identifier& key, const juce::var& value) const;

    // Changes several keys of a section in one atomic step. The callback runs
    // with both locks held and must not call a store.
    bool updateSection (const juce::Identifier& section, std::function<void (juce::DynamicObject&)> callback) const;

    // Name of the inter-process lock: "mirale-settings-" and the hex of the
    // 64-bit hash of the settings file's full path.
    juce::String getLockName() const;

    // Settings files of older versions, each the same JSON object that is now
    // kept as a section of settings.json: read into that section while
    // settings.json has none, and deleted after the next successful write.
    struct LegacyFile
    {
        const char* fileName;
        const char* section;
    };
    static const std::array<LegacyFile, 3>& getLegacyFiles();

    // How long a change waits for the lock (another thread's turn and
    // another process's lock together), unless the last wait for it ran out.
    static constexpr int interProcessLockTimeoutMs = 5000;

    // Largest settings file that is read (1 MiB). A larger file, or one that
    // is not a regular file (a FIFO, a device, also behind a symbolic link),
    // reads as empty and is never replaced: every write is refused.
    static constexpr juce::int64 maxSettingsFileBytes = 1048576;

private:
    // The parsed root (an empty object when the file is missing or
    // unreadable); replaceable is false when the file was refused. Takes no
    // lock.
    juce::var loadSettings (bool& replaceable) const;
    bool saveSettings (const juce::var& root) const;

    template <typename Action>
    auto withLocks (Action&& action, decltype (action()) whenUnavailable) const -> decltype (action());

    juce::String applicationPath;
    juce::File baseFolder;

    // How long a change of this store waits for the lock; tests shorten it.
    int lockWaitMs = interProcessLockTimeoutMs;

    friend struct SettingsStoreTestAccess;
};
} // namespace mirale
