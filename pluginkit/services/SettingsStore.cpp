#include "SettingsStore.h"

#include "JsonObjects.h"
#include "SafeFileWriter.h"
#include "model/JsonText.h"

namespace mirale
{
namespace
{
// One lock for every store of the process, whatever its path: the file lock
// below is held per process (POSIX record locks), so threads of one process
// must be kept apart by this one.
juce::CriticalSection settingsAccessLock;

const juce::Identifier schemaKey ("schema");

juce::var parseObject (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    juce::var parsed;

    if (! Kadro::JsonText::parse (file.loadFileAsString(), parsed) || ! isJsonObject (parsed))
        return {};

    return parsed;
}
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
    const juce::ScopedLock processLock (settingsAccessLock);

    juce::InterProcessLock fileLock (getLockName());

    if (! fileLock.enter (interProcessLockTimeoutMs))
        return whenUnavailable;

    auto result = action();
    fileLock.exit();
    return result;
}

juce::var SettingsStore::loadSettings() const
{
    const auto file = getSettingsFile();
    auto root = parseObject (file);

    if (! isJsonObject (root))
        root = juce::var (new juce::DynamicObject());

    // Settings of older versions lived in separate files; their content fills
    // the sections this file does not have yet.
    auto* object = root.getDynamicObject();

    for (const auto& legacy : getLegacyFiles())
    {
        const juce::Identifier section (legacy.section);

        if (isJsonObject (object->getProperty (section)))
            continue;

        const auto legacyFile = file.getSiblingFile (legacy.fileName);

        if (! legacyFile.existsAsFile())
            continue;

        const auto content = parseObject (legacyFile);

        if (isJsonObject (content))
            object->setProperty (section, content);
    }

    return root;
}

bool SettingsStore::saveSettings (const juce::var& root) const
{
    auto* object = root.getDynamicObject();

    if (object == nullptr)
        return false;

    const auto file = getSettingsFile();

    if (! file.getParentDirectory().createDirectory())
        return false;

    object->setProperty (schemaKey, 1);

    // A failed or cut write leaves the previous file as it was: every other
    // section (the install id and the consent among them) lives in it too.
    if (! SafeFileWriter::writeText (file, Kadro::JsonText::toSingleLine (root), SafeFileWriter::Options::document()).ok())
        return false;

    for (const auto& legacy : getLegacyFiles())
        file.getSiblingFile (legacy.fileName).deleteFile();

    return true;
}

juce::var SettingsStore::getSection (const juce::Identifier& section) const
{
    if (applicationPath.isEmpty())
        return {};

    return withLocks ([&]() -> juce::var
                      {
                          auto value = loadSettings().getProperty (section, {});
                          return isJsonObject (value) ? value : juce::var();
                      },
                      juce::var());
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
                          auto root = loadSettings();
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
                          auto root = loadSettings();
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
