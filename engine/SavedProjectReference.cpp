/*
 * Keeps what the unsaved-changes state compares against. ProjectCleanPoint holds a clean project's
 * comparison text or only its lower-case SHA-256 hex hash. SavedProjectReference pairs that point
 * with the last saved or loaded file, the hash of the file's bytes, and its name and description.
 * writeTo always stores the clean point as a hash, so a point restored by readFrom matches lazily,
 * hashing candidate texts until one fits.
 */
#include "engine/SavedProjectReference.h"

#include "model/PortableProject.h"
#include "model/ProjectFile.h"

namespace Kadro
{
namespace
{
bool isHash (const juce::String& text)
{
    // Exactly 64 lower-case hex characters, the form hashOf produces; upper-case digits are
    // rejected.
    return text.length() == 64 && text.containsOnly ("0123456789abcdef");
}
} // namespace

//==============================================================================
ProjectCleanPoint ProjectCleanPoint::ofText (const juce::String& comparisonText)
{
    ProjectCleanPoint point;
    point.cleanText = comparisonText;
    return point;
}

ProjectCleanPoint ProjectCleanPoint::ofHash (const juce::String& hash)
{
    ProjectCleanPoint point;
    // An ill-formed hash leaves the point empty, which readFrom treats as nothing to restore.
    if (isHash (hash))
        point.cleanHash = hash;
    return point;
}

bool ProjectCleanPoint::matches (const juce::String& comparisonText) const
{
    // Once a text is known, comparison is by text alone and the hash is no longer consulted.
    if (cleanText.isNotEmpty())
        return comparisonText == cleanText;
    // lastMismatch holds the last failing text, so checking an unchanged project again does not
    // rehash it; a match adopts the text and clears the cache.
    if (cleanHash.isEmpty() || comparisonText == lastMismatch)
        return false;

    if (hashOf (comparisonText) != cleanHash)
    {
        lastMismatch = comparisonText;
        return false;
    }

    cleanText = comparisonText;
    lastMismatch.clear();
    return true;
}

juce::String ProjectCleanPoint::getHash() const
{
    // A point known by its text hashes that text on each call, so written state always carries a
    // hash.
    return cleanText.isNotEmpty() ? hashOf (cleanText) : cleanHash;
}

juce::String ProjectCleanPoint::comparisonTextOf (const SongMode::SectionedProject& project)
{
    return juce::JSON::toString (makePortableProjectJson (project), false, 15);
}

juce::String ProjectCleanPoint::hashOf (const juce::String& comparisonText)
{
    return juce::SHA256 (comparisonText.toUTF8()).toHexString().toLowerCase();
}

//==============================================================================
SavedProjectReference SavedProjectReference::unsaved (const juce::String& comparisonText)
{
    SavedProjectReference reference;
    reference.clean = ProjectCleanPoint::ofText (comparisonText);
    return reference;
}

bool SavedProjectReference::isUnsaved (const juce::String& comparisonText) const
{
    // Any file, file hash, name or description makes the reference a saved one, even when the
    // project matches its clean point.
    return file == juce::File() && fileHash.isEmpty() && name.isEmpty() && description.isEmpty()
        && clean.matches (comparisonText);
}

void SavedProjectReference::writeTo (juce::XmlElement& element) const
{
    element.setAttribute ("projectHash", clean.getHash());
    element.setAttribute ("file", file.getFullPathName());
    element.setAttribute ("fileHash", fileHash);
    element.setAttribute ("name", name);
    element.setAttribute ("description", description);
}

std::optional<SavedProjectReference> SavedProjectReference::readFrom (const juce::XmlElement& element,
                                                                      const juce::File& projectFolder)
{
    SavedProjectReference reference;
    reference.clean = ProjectCleanPoint::ofHash (element.getStringAttribute ("projectHash"));
    if (reference.clean.isEmpty())
        return std::nullopt;

    // Only a project file of the projects folder is ever saved over, and
    // only while its bytes still have the hash they had.
    const auto path = element.getStringAttribute ("file");
    const auto fileHash = element.getStringAttribute ("fileHash");
    // The file fields are restored only together: an absolute path, a well-formed file hash, and a
    // file directly inside projectFolder with the project extension. Otherwise the reference keeps
    // its clean point and names no file.
    if (juce::File::isAbsolutePath (path) && isHash (fileHash))
    {
        const juce::File file (path);
        if (file.getParentDirectory() == projectFolder && file.getFileName().endsWith (ProjectFile::fileExtension))
        {
            reference.file = file;
            reference.fileHash = fileHash;
            reference.name = element.getStringAttribute ("name");
            reference.description = element.getStringAttribute ("description");
        }
    }
    return reference;
}
} // namespace Kadro
