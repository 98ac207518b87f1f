// Writing and reading one project file, the editor's memory of the open
// project and the check that refuses to save over a project file that was
// changed or deleted outside the plug-in since it was last saved or loaded.
// The file format itself lives in model/ProjectFile.

#include "editor/PluginEditor.h"

#include "engine/PluginProcessor.h"
#include "model/JsonText.h"
#include "model/PortableProject.h"
#include "model/ProjectFile.h"
#include "pluginkit/services/SafeFileWriter.h"
#include "ui/KadroUi.h"

namespace PF = Kadro::ProjectFile;

namespace
{
const juce::Colour libraryFailureColour (0xffed8796);
const juce::Colour librarySuccessColour (0xff8bd5ca);
} // namespace

juce::File KadroAudioProcessorEditor::getProjectDirectory() const
{
    return PF::getProjectDirectory();
}

void KadroAudioProcessorEditor::reportProjectStatus (const juce::String& text, juce::Colour colour, bool isError)
{
    showStatus (text, colour);

    if (projectLibraryOverlay != nullptr)
    {
        auto& label = projectLibraryOverlay->statusLabel;
        label.setText (text.fromFirstOccurrenceOf ("Status: ", false, false), juce::dontSendNotification);
        label.setColour (juce::Label::textColourId, isError ? libraryFailureColour : librarySuccessColour);
    }
}

void KadroAudioProcessorEditor::refreshProjectLibraryList (const juce::String& selectedPath)
{
    if (projectLibraryOverlay == nullptr)
        return;

    // Each file is read once, for its name and its description together.
    std::vector<ProjectLibraryOverlay::ProjectEntry> entries;
    for (const auto& file : PF::getSortedProjectFiles (getProjectDirectory()))
    {
        auto listed = PF::readListedProject (file);
        entries.push_back ({ file, std::move (listed.name), std::move (listed.description) });
    }

    std::sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b)
    {
        return a.name.compareNatural (b.name, false) < 0;
    });

    projectLibraryOverlay->setProjectsKeepingSelection (std::move (entries), selectedPath);
}

juce::String KadroAudioProcessorEditor::writeProjectFileNow (const juce::String& name, const juce::String& description,
                                                             const juce::File& file, bool allowOverwrite)
{
    const auto fail = [this] (const juce::String& status, const juce::String& sentence)
    {
        reportProjectStatus ("Status: " + status, KadroUi::accentWarning, true);
        return sentence;
    };

    // A project needs a name; name and description are stored trimmed.
    const auto trimmedName = name.trim();
    const auto trimmedDescription = description.trim();
    if (trimmedName.isEmpty())
        return fail ("Project name required", "Project name required.");

    // The projects folder is made when it is missing.
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory() && (folder.createDirectory().failed() || ! folder.isDirectory()))
        return fail ("Could not create project folder", "Could not create project folder.");

    // What stands at the target now, read once (bounded and without
    // blocking) for the change check and for the identifier it keeps.
    const bool fileExisted = file.existsAsFile();
    juce::MemoryBlock existingBytes;
    const bool existingReadable = fileExisted && PF::readFileBytes (file, existingBytes);

    // The open project's file must still hold what was last written or
    // read there.
    if (currentProjectFile != juce::File() && currentProjectFile.getFullPathName() == file.getFullPathName()
        && currentProjectFileHash.isNotEmpty())
    {
        if (! file.exists())
            return fail ("Project was deleted outside Kadro", "Project was deleted outside Kadro. Reload or save with a new name.");
        if (! existingReadable || PF::hashOf (existingBytes) != currentProjectFileHash)
            return fail ("Project changed outside Kadro", "Project changed outside Kadro. Reload it before saving.");
    }

    // An existing file is replaced only when the caller allows it.
    if (fileExisted && ! allowOverwrite)
        return fail ("Project already exists", "Project already exists.");

    // Something that is no project file the library could read back (a FIFO,
    // a device, a file over the size limit, an unreadable file) is never
    // written over.
    if (fileExisted && ! existingReadable)
        return fail ("Could not save project", "Could not save project.");

    // A pending pattern edit becomes part of what is saved (and stays so
    // even if the write then fails).
    if (isBufferDirty())
    {
        stagePatternBufferToActiveSection();
        endPendingEditAsWritten (true);
        syncSongRowFromEngine();
    }

    // The live project, checked as any portable project is before it is written.
    const auto project = makePortableProjectJson (audioProcessor.liveEngine.getSectionedProjectSnapshot());
    const auto validation = audioProcessor.validatePortableProject (project);
    if (validation.failed())
        return fail ("Current project is invalid", "Current project is invalid: " + validation.getErrorMessage());

    // Saving over a project file keeps its identifier.
    auto projectId = fileExisted ? PF::reusableProjectId (PF::parseDocument (existingBytes)) : juce::String();
    if (projectId.isEmpty())
        projectId = PF::newProjectId();

    // A file the library could not read back (over the size limit,
    // with a very long description) is not written at all.
    const auto text = PF::toFileText (PF::createProjectEnvelope (projectId, trimmedName, trimmedDescription, project));
    if ((juce::int64) text.getNumBytesAsUTF8() > PF::maxFileBytes
        || ! mirale::SafeFileWriter::writeText (file, text, mirale::SafeFileWriter::Options::document()).targetReplaced)
        return fail ("Could not save project", "Could not save project.");

    // The saved file becomes the open project, and the live project its clean point.
    currentProjectFile = file;
    currentProjectFileHash = PF::hashOfFile (file);
    currentProjectName = trimmedName;
    currentProjectDescription = trimmedDescription;
    markCurrentProjectClean();

    reportProjectStatus ((fileExisted ? "Status: Project overwritten - " : "Status: Project saved - ") + trimmedName,
                         KadroUi::accentMain, false);

    if (projectLibraryOverlay != nullptr)
    {
        projectLibraryOverlay->statusLabel.setText ((fileExisted ? "Overwritten: " : "Saved: ") + trimmedName,
                                                    juce::dontSendNotification);
        projectLibraryOverlay->statusLabel.setColour (juce::Label::textColourId, librarySuccessColour);
        refreshProjectLibraryList (file.getFullPathName());
    }

    return {};
}

bool KadroAudioProcessorEditor::loadProjectFile (const juce::File& file)
{
    const auto fail = [this] (const juce::String& message)
    {
        reportProjectStatus ("Status: " + message, KadroUi::accentWarning, true);
        return false;
    };

    // Only a regular file within the size limit is read, without blocking.
    juce::MemoryBlock bytes;
    if (! PF::readFileBytes (file, bytes) || bytes.getSize() == 0)
        return fail ("Could not read project file");

    const auto document = PF::parseDocument (bytes);

    // The file must be a project file envelope of a version this build reads.
    const auto envelopeProblem = PF::checkEnvelope (document);
    if (envelopeProblem.isNotEmpty())
        return fail (envelopeProblem);

    const auto project = document.getProperty ("project", {});
    if (audioProcessor.validatePortableProject (project).failed())
        return fail ("Project data is invalid");

    if (audioProcessor.applyPortableProject (project).failed())
        return fail ("Could not apply project");

    // The name and description as stored (not trimmed).
    const auto name = document.getProperty ("name", {}).toString();
    currentProjectFile = file;
    currentProjectFileHash = PF::hashOf (bytes);
    currentProjectName = name;
    currentProjectDescription = document.getProperty ("description", {}).toString();

    // The tick must not take the raised counter for an outside change.
    cachedProjectLoadGeneration = audioProcessor.projectLoadGeneration.load();
    syncUiAfterProjectLoad();
    markCurrentProjectClean();

    reportProjectStatus ("Status: Project loaded - " + name, KadroUi::accentMain, false);
    return true;
}
