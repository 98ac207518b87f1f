#include "SettingsStore.h"

#include "JsonObjects.h"
#include "SafeFileWriter.h"
#include "ScopedUserLock.h"
#include "model/JsonText.h"
#include "model/UserFolders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirale
{
namespace
{
// One turn for every store of the process, whatever its path: the file lock
// is held per process (POSIX record locks), so threads of one process must be
// kept apart by this one.
ProcessTurn& settingsTurn()
{
    static ProcessTurn turn;
    return turn;
}

const juce::Identifier schemaKey ("schema");

enum class FileState
{
    missing,
    readable,
    unreadable, // exists but could not be read: reads as empty, may be replaced
    refused     // not a regular file, or too large: reads as empty, is never replaced
};

// Reads a settings file whole, following a symbolic link as every reader of
// the settings does, but never blocking and never reading without bound: the
// file is opened non-blocking and must be a regular file of at most the size
// limit (a FIFO would hang the caller in open(), a link to a device or a huge
// file would exhaust memory).
FileState readSettingsText (const juce::File& file, juce::String& text)
{
    text.clear();
    const auto path = file.getFullPathName().toStdString();
    struct stat info {};

    if (::stat (path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileState::missing : FileState::unreadable;

    if (! S_ISREG (info.st_mode) || info.st_size > SettingsStore::maxSettingsFileBytes)
        return FileState::refused;

    const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return errno == ENOENT ? FileState::missing : FileState::unreadable;

    // Checked again on what was opened: the name may have been swapped.
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size > SettingsStore::maxSettingsFileBytes)
    {
        ::close (fd);
        return FileState::refused;
    }

    juce::MemoryBlock bytes (static_cast<size_t> (SettingsStore::maxSettingsFileBytes) + 1);
    size_t total = 0;
    auto state = FileState::readable;

    while (total < bytes.getSize())
    {
        const auto got = ::read (fd, static_cast<char*> (bytes.getData()) + total, bytes.getSize() - total);

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
        {
            state = FileState::unreadable;
            break;
        }

        if (got == 0)
            break;

        total += static_cast<size_t> (got);
    }

    ::close (fd);

    if (total > static_cast<size_t> (SettingsStore::maxSettingsFileBytes)) // grew while being read
        return FileState::refused;

    if (state == FileState::readable)
        text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), static_cast<int> (total));

    return state;
}

// What a path names at the moment, as a reader that follows links finds it.
// A write never changes the settings file in place: it renames a new file
// over it, which gives the path another inode and change time.
struct FileIdentity
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec changed {};

    static FileIdentity of (const juce::File& file)
    {
        FileIdentity identity;
        struct stat info {};

        if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
            identity = { true, info.st_dev, info.st_ino, info.st_size, info.st_ctim };

        return identity;
    }

    bool operator== (const FileIdentity& other) const noexcept
    {
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size
               && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

// The file's root object; void when it is missing, unreadable, refused or no
// JSON object.
juce::var parseObject (const juce::File& file, FileState& state)
{
    juce::String text;
    state = readSettingsText (file, text);

    if (state != FileState::readable)
        return {};

    juce::var parsed;

    if (! Kadro::JsonText::parse (text, parsed) || ! isJsonObject (parsed))
        return {};

    return parsed;
}

// One read of the settings file, with the sections it lacks filled from the
// files of older versions. replaceable is false when the file was refused.
juce::var readRoot (const juce::File& file, bool& replaceable)
{
    auto state = FileState::missing;
    auto root = parseObject (file, state);

    // A file that is no regular file, or too large, is not the store's to
    // replace: it reads as empty and every write is refused.
    replaceable = state != FileState::refused;

    if (! isJsonObject (root))
        root = juce::var (new juce::DynamicObject());

    // Settings of older versions lived in separate files; their content fills
    // the sections this file does not have yet.
    auto* object = root.getDynamicObject();

    for (const auto& legacy : SettingsStore::getLegacyFiles())
    {
        const juce::Identifier section (legacy.section);

        if (isJsonObject (object->getProperty (section)))
            continue;

        auto legacyState = FileState::missing;
        const auto content = parseObject (file.getSiblingFile (legacy.fileName), legacyState);

        if (isJsonObject (content))
            object->setProperty (section, content);
    }

    return root;
}

// How often a reader starts again when a write replaced the file meanwhile;
// the last read counts however it went.
constexpr int maxReadAttempts = 3;
} // namespace

SettingsStore::SettingsStore (juce::String path, juce::File base)
    : applicationPath (std::move (path)), baseFolder (std::move (base))
{
}

const std::array<SettingsStore::LegacyFile, 3>& SettingsStore::getLegacyFiles()
{
    static const std::array<LegacyFile, 3> files { { { "telemetry.json", "telemetry" },
                                                     { "update-check.json", "updates" },
                                                     { "ui_scale.json", "ui" } } };
    return files;
}

juce::File SettingsStore::getSettingsFile() const
{
    juce::File folder;

    if (baseFolder == juce::File())
    {
        folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

        for (const auto& token : juce::StringArray::fromTokens (applicationPath, "/\\", ""))
            if (token.isNotEmpty())
                folder = folder.getChildFile (token);
    }
    else
    {
        folder = baseFolder.getChildFile (applicationPath);
    }

    return folder.getChildFile ("settings.json");
}

juce::String SettingsStore::getLockName() const
{
    const auto hash = getSettingsFile().getFullPathName().hashCode64();
    return "mirale-settings-" + juce::String::toHexString (hash);
}

template <typename Action>
auto SettingsStore::withLocks (Action&& action, decltype (action()) whenUnavailable) const -> decltype (action())
{
    // The turn and the lock within one time limit: a thread of this process
    // that waits for a kept lock must not add its wait to another's. Once a
    // wait ran out with the lock kept elsewhere, changes only try it once,
    // without waiting, until it is had again: the message thread, which retries a pending
    // write every few hundred milliseconds, never waits the whole limit
    // twice in a row.
    const ScopedUserLock locks (settingsTurn(), getLockName(), lockWaitMs, ScopedUserLock::Wait::onceWhileKeptTryingAtOnce);

    if (! locks.isHeld())
        return whenUnavailable;

    return action();
}

juce::var SettingsStore::loadSettings (bool& replaceable) const
{
    // Reads take no lock. A write replaces the settings file whole and only
    // then deletes the older files, so a reader may find the settings file
    // from before a write and the older files from after it (a section
    // taken from an older file would then be missing). When the settings
    // file was replaced while it was read, it is read again.
    const auto file = getSettingsFile();

    for (int attempt = 1;; ++attempt)
    {
        const auto before = FileIdentity::of (file);
        auto root = readRoot (file, replaceable);

        if (attempt == maxReadAttempts || FileIdentity::of (file) == before)
            return root;
    }
}

bool SettingsStore::saveSettings (const juce::var& root) const
{
    auto* object = root.getDynamicObject();

    if (object == nullptr)
        return false;

    const auto file = getSettingsFile();

    if (Kadro::UserFolders::createFolder (file.getParentDirectory()).failed())
        return false;

    object->setProperty (schemaKey, 1);

    // A failed or cut write leaves the previous file as it was: every other
    // section (the install id and the consent among them) lives in it too.
    if (! SafeFileWriter::writeText (file, Kadro::JsonText::toSingleLine (root), SafeFileWriter::Options::document()).ok())
        return false;

    // Older files that the reader refused (special files, huge files) are
    // left alone like a refused settings file.
    for (const auto& legacy : getLegacyFiles())
    {
        const auto legacyFile = file.getSiblingFile (legacy.fileName);
        juce::String ignored;

        if (readSettingsText (legacyFile, ignored) != FileState::refused)
            legacyFile.deleteFile();
    }

    return true;
}

juce::var SettingsStore::getSection (const juce::Identifier& section) const
{
    if (applicationPath.isEmpty())
        return {};

    bool replaceable = true;
    auto value = loadSettings (replaceable).getProperty (section, {});
    return isJsonObject (value) ? value : juce::var();
}

juce::var SettingsStore::getProperty (const juce::Identifier& section, const juce::Identifier& key) const
{
    const auto values = getSection (section);

    if (auto* object = values.getDynamicObject())
        return object->getProperty (key);

    return {};
}

double SettingsStore::getDoubleProperty (const juce::Identifier& section, const juce::Identifier& key, double fallback) const
{
    const auto value = getProperty (section, key);

    if (value.isInt() || value.isInt64() || value.isDouble())
        return static_cast<double> (value);

    return fallback;
}

bool SettingsStore::setSection (const juce::Identifier& section, const juce::var& value) const
{
    if (applicationPath.isEmpty() || ! isJsonObject (value))
        return false;

    return withLocks ([&]
                      {
                          bool replaceable = true;
                          auto root = loadSettings (replaceable);

                          if (! replaceable)
                              return false;

                          root.getDynamicObject()->setProperty (section, value);
                          return saveSettings (root);
                      },
                      false);
}

bool SettingsStore::setProperty (const juce::Identifier& section, const juce::Identifier& key, const juce::var& value) const
{
    return updateSection (section, [&] (juce::DynamicObject& values) { values.setProperty (key, value); });
}

bool SettingsStore::updateSection (const juce::Identifier& section, std::function<void (juce::DynamicObject&)> callback) const
{
    if (applicationPath.isEmpty() || ! callback)
        return false;

    return withLocks ([&]
                      {
                          bool replaceable = true;
                          auto root = loadSettings (replaceable);

                          if (! replaceable)
                              return false;

                          auto* object = root.getDynamicObject();
                          auto values = object->getProperty (section);

                          if (! isJsonObject (values))
                              values = juce::var (new juce::DynamicObject());

                          callback (*values.getDynamicObject());
                          object->setProperty (section, values);
                          return saveSettings (root);
                      },
                      false);
}
} // namespace mirale
