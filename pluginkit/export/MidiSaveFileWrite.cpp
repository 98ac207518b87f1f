#include "MidiSaveFileWrite.h"

#include "MidiFileSaveController.h"

#include <cerrno>

namespace mirale
{
juce::String saveFailureText (const SafeFileWriter::Result& result)
{
    using Failure = SafeFileWriter::Failure;

    if (result.ok() || result.targetReplaced)
        return {};

    if (result.failure == Failure::incompleteWrite)
        return MidiFileSaveController::incompleteWriteError;

    // A name too long for the file system fails only at the rename (the
    // temporary name is kept short): say so rather than blame the folder's
    // permissions.
    if (result.failure == Failure::replaceFailed && result.errorNumber != ENAMETOOLONG)
        return MidiFileSaveController::replaceError;

    const auto text = result.systemErrorText();
    return text.isNotEmpty() ? text : result.describe();
}

juce::File fileNamedIn (const juce::File& folder, const juce::String& name)
{
    return juce::File (juce::File::addTrailingSeparator (folder.getFullPathName()) + name);
}

juce::File withMidiExtension (const juce::File& file)
{
    if (file == juce::File())
        return {};

    const auto name = file.getFileName();
    const auto lastDot = name.lastIndexOfChar ('.');
    return fileNamedIn (file.getParentDirectory(), (lastDot >= 0 ? name.substring (0, lastDot) : name) + ".mid");
}

juce::String writeMidiFileSafely (const juce::File& target, const juce::MemoryBlock& data)
{
    return saveFailureText (SafeFileWriter::write (target, data, SafeFileWriter::Options::document()));
}
} // namespace mirale
