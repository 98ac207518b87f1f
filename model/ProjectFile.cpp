/*
 * Reads, checks and writes saved project files and lists them in a folder. readFileBytes and
 * parseDocument turn a file into a JSON value. checkEnvelope checks that value strictly, while the
 * listing helpers (displayNameOf, trimmedMember) read it loosely so that any file still shows a
 * name. createProjectEnvelope and toFileText build the text to write, reusableProjectId keeps an
 * existing identifier when a file is overwritten, and hashOf and hashOfFile give SHA-256 digests
 * of bytes as read. No state is shared between calls, and each function reads the file again.
 */
#include "ProjectFile.h"

#include "JsonText.h"

#include "pluginkit/services/SafeFileReader.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>

namespace Kadro::ProjectFile
{
namespace
{
bool isHexDigit (juce::juce_wchar c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The file's document, or void when it cannot be read or parsed.
juce::var readDocument (const juce::File& file)
{
    // Any read failure (a missing file, one over maxFileBytes, or one that is not a regular file)
    // gives void here, so callers treat it like unparsable text.
    juce::MemoryBlock bytes;
    if (! readFileBytes (file, bytes))
        return {};
    return parseDocument (bytes);
}

// A member shown as text: a string or a number (as the writer of another
// program may have put it), trimmed. An object or a list has no text to show
// (the toolkit would give "Object 0x..." with a heap address).
juce::String trimmedMember (const juce::var& document, const char* key)
{
    if (! document.isObject())
        return {};

    const auto value = document.getProperty (key, {});
    // Only scalars are shown; a number such as 42 becomes "42" through toString. An array or
    // object gives an empty text, which makes displayNameOf fall back to the file name.
    if (! (value.isString() || value.isInt() || value.isInt64() || value.isDouble() || value.isBool()))
        return {};
    return value.toString().trim();
}

juce::String displayNameOf (const juce::var& document, const juce::File& file)
{
    const auto name = trimmedMember (document, "name");
    // A blank or missing name, or a void document from an unreadable file, shows the file stem,
    // e.g. "Groove.json" shows "Groove".
    return name.isNotEmpty() ? name : file.getFileNameWithoutExtension();
}

bool isIntegerNumber (const juce::var& value)
{
    return value.isInt() || value.isInt64();
}
} // namespace

juce::File getProjectDirectory()
{
    // The path is only built and never created; callers must create the folder before writing into
    // it.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("MIRALE")
        .getChildFile ("Kadro")
        .getChildFile ("projects");
}

juce::String newProjectId()
{
    // IDs are written in lower case, but isValidProjectId accepts either case, so an upper-case ID
    // from another writer is still kept.
    return juce::Uuid().toDashedString().toLowerCase();
}

bool isValidProjectId (const juce::String& text)
{
    const auto id = text.trim();
    // The length is checked on the trimmed text, so " id " with 36 characters inside passes and
    // its trimmed form is the one tested.
    if (id.length() != 36)
        return false;

    for (int i = 0; i < 36; ++i)
    {
        const auto c = id[i];
        // Dashes must sit at indices 8, 13, 18 and 23, giving the 8-4-4-4-12 groups; every other
        // index must be a hexadecimal digit.
        const bool dashPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (dashPlace ? c != '-' : ! isHexDigit (c))
            return false;
    }
    return true;
}

juce::var createProjectEnvelope (const juce::String& projectId, const juce::String& name,
                                 const juce::String& description, const juce::var& project)
{
    auto* envelope = new juce::DynamicObject();
    envelope->setProperty ("format", formatName);
    envelope->setProperty ("version", formatVersion);
    envelope->setProperty ("projectId", projectId);
    envelope->setProperty ("plugin", pluginName);
    envelope->setProperty ("name", name);
    envelope->setProperty ("description", description);
    // Passing true makes the ISO 8601 text include milliseconds; the time is taken at the moment
    // the envelope is built.
    envelope->setProperty ("savedAt", juce::Time::getCurrentTime().toISO8601 (true));
    envelope->setProperty ("project", project);
    return juce::var (envelope);
}

juce::String toFileText (const juce::var& envelope)
{
    return JsonText::write (envelope, JsonText::Layout::singleLine, 15);
}

juce::String checkEnvelope (const juce::var& document)
{
    // The toolkit counts an array as an object too: an array fails on its
    // missing "format" below, not here.
    if (! document.isObject())
        return "Invalid project file";

    const auto member = [&document] (const char* key) { return document.getProperty (key, {}); };

    // The checks run in a fixed order and the first failure wins, so a file with a wrong format
    // and a bad ID reports only the format.
    if (member ("format").toString() != formatName)
        return "Not an MIRALE project";

    const auto version = member ("version");
    // This check is stricter than reusableProjectId: a version stored as 2.0 or "2" is refused
    // here because the value must be held as an integer.
    if (! isIntegerNumber (version) || (juce::int64) version != formatVersion)
        return "Unsupported project version";

    if (member ("plugin").toString() != pluginName)
        return "Project belongs to another plugin";

    const auto id = member ("projectId");
    // A numeric projectId fails even if its text would look valid, because the value must be
    // stored as a string.
    if (! id.isString() || ! isValidProjectId (id.toString()))
        return "Project ID is missing or invalid";

    const auto name = member ("name");
    if (! name.isString() || name.toString().trim().isEmpty())
        return "Project name is missing";

    // An empty description is allowed; only a non-string value, or none at all, fails.
    if (! member ("description").isString())
        return "Project description is invalid";

    const auto savedAt = member ("savedAt");
    if (! savedAt.isString() || savedAt.toString().trim().isEmpty())
        return "Project timestamp is missing";

    if (! member ("project").isObject())
        return "Project data is missing";

    return {};
}

bool readFileBytes (const juce::File& file, juce::MemoryBlock& bytes)
{
    return mirale::SafeFileReader::read (file, maxFileBytes, bytes, mirale::SafeFileReader::Links::follow).ok();
}

juce::var parseDocument (const juce::MemoryBlock& bytes)
{
    // Empty bytes return void before any decoding, so an empty file is treated as unreadable.
    if (bytes.getSize() == 0)
        return {};

    juce::var document;
    JsonText::parse (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()), document);
    return document;
}

juce::String reusableProjectId (const juce::File& existing)
{
    // An unreadable file gives a void document, which the overload below turns into an empty ID,
    // so the caller then makes a fresh one.
    return reusableProjectId (readDocument (existing));
}

juce::String reusableProjectId (const juce::var& document)
{
    if (! document.isObject())
        return {};

    // The (int) cast here accepts 2.0 and "2" as version 2, unlike checkEnvelope, so an ID can be
    // reused from a file that checkEnvelope would refuse.
    if (document.getProperty ("format", {}).toString() != formatName
        || (int) document.getProperty ("version", {}) != formatVersion
        || document.getProperty ("plugin", {}).toString() != pluginName)
        return {};

    // The ID is returned trimmed with its letter case kept, so saving over a file keeps its
    // identifier exactly as it was stored.
    const auto id = document.getProperty ("projectId", {}).toString().trim();
    return isValidProjectId (id) ? id : juce::String();
}

juce::String hashOf (const juce::MemoryBlock& bytes)
{
    return juce::SHA256 (bytes).toHexString().toLowerCase();
}

juce::String hashOfFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    // An unreadable file hashes to an empty text, which never equals a real 64-digit digest.
    if (! readFileBytes (file, bytes))
        return {};
    return hashOf (bytes);
}

juce::String getProjectDisplayName (const juce::File& file)
{
    return displayNameOf (readDocument (file), file);
}

juce::String getProjectDescription (const juce::File& file)
{
    return trimmedMember (readDocument (file), "description");
}

ListedProject readListedProject (const juce::File& file)
{
    // The file is read once and both the name and the description come from that single document.
    const auto document = readDocument (file);
    return { file, displayNameOf (document, file), trimmedMember (document, "description") };
}

std::vector<juce::File> getSortedProjectFiles (const juce::File& folder)
{
    if (! folder.isDirectory())
        return {};

    const auto found = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + fileExtension,
                                              juce::File::FollowSymlinks::yes);
    // The toolkit's wildcard ignores case; the extension must be exactly ".json".
    std::vector<juce::File> files;
    // The wildcard match ignores case, so "A.JSON" is found but then dropped here because endsWith
    // compares case by case.
    for (const auto& file : found)
        if (file.getFileName().endsWith (fileExtension))
            files.push_back (file);

    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
    {
        // Natural order compares runs of digits as numbers, so "Song 2" sorts before "Song 10",
        // and letter case is ignored.
        return a.getFileNameWithoutExtension().compareNatural (b.getFileNameWithoutExtension(), false) < 0;
    });
    return files;
}

juce::File fileForProjectName (const juce::File& folder, const juce::String& name)
{
    // A stem that is empty, ".", or ".." after legalising gives an invalid File, so nothing is
    // ever written outside the folder.
    const auto stem = juce::File::createLegalFileName (name.trim());
    if (stem.isEmpty() || stem == "." || stem == "..")
        return {};

    // The last dot-part gives way to the extension, as File::withFileExtension
    // does; the result is joined as a plain name (getChildFile would resolve
    // "." and ".." and read a leading "~" as the home folder).
    const int lastDot = stem.lastIndexOfChar ('.');
    // A stem that begins with a dot and has no other dot, such as ".mix", loses its whole text and
    // becomes just ".json".
    const auto fileName = (lastDot >= 0 ? stem.substring (0, lastDot) : stem) + fileExtension;

    const juce::File file (folder.getFullPathName() + juce::File::getSeparatorString() + fileName);
    // The joined path is checked again: if the File constructor changes it so that the parent or
    // the name differ, an invalid File is returned instead.
    if (file.getParentDirectory() != folder || file.getFileName() != fileName)
        return {};
    return file;
}
} // namespace Kadro::ProjectFile
