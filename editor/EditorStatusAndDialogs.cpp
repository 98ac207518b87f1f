// The editor's outward-facing small reactions: "Save to Disk" from the export
// buttons through the save window, the export buttons' status texts, and the
// wiring of the help dialog, the support form and the welcome dialog.

#include "editor/PluginEditor.h"

#include "editor/detail/EditorGeometry.h"
#include "engine/PluginProcessor.h"
#include "model/PortableProject.h"
#include "model/ProjectFile.h"
#include "ui/KadroUi.h"

namespace PF = Kadro::ProjectFile;

void KadroAudioProcessorEditor::wireExportButton (RowExportButton& button)
{
    button.onSaveToDisk = [this] (const juce::File& file, const juce::String& label) { saveMidiExport (file, label); };

    // The buttons begin their texts with "Status: " themselves.
    button.onStatus = [this] (const juce::String& text, bool failed)
    {
        showStatus (text, failed ? KadroUi::accentDanger : KadroUi::accentMain);
    };
}

void KadroAudioProcessorEditor::saveMidiExport (const juce::File& preparedFile, const juce::String& exportLabel)
{
    // The prepared file is read whole before the dialog opens.
    juce::MemoryBlock data;
    if (! preparedFile.existsAsFile() || ! preparedFile.loadFileAsData (data))
    {
        showStatus ("Status: Could not prepare MIDI clip for saving.", KadroUi::accentDanger);
        return;
    }

    // The save dialog in the editor's colours.
    mirale::MidiFileSaveController::Presentation presentation;
    presentation.title = "Kadro / " + exportLabel;
    presentation.background = juce::Colour (0xff11111b);
    presentation.header = juce::Colour (0xff181926);
    presentation.raised = juce::Colour (0xff24273a);
    presentation.text = juce::Colour (0xffcad3f5);
    presentation.mutedText = juce::Colour (0xffa5adcb);
    presentation.border = juce::Colour (0xff5b6078);
    presentation.accent = juce::Colour (0xff8bd5ca);
    presentation.danger = juce::Colour (0xffed8796);
    presentation.fieldBackground = juce::Colour (0xff181926);
    presentation.primaryButton = juce::Colour (0xff24273a);
    presentation.primaryButtonText = juce::Colour (0xff8bd5ca);

    // The outcome names "Pattern", whatever the export was; a cancelled
    // save says nothing.
    juce::WeakReference<KadroAudioProcessorEditor> weakThis (this);
    midiSaveController.save (*this, std::move (data), "Kadro-" + preparedFile.getFileName(), "Pattern", presentation,
                             [weakThis] (mirale::MidiFileSaveController::Result result)
                             {
                                 auto* editor = weakThis.get();
                                 if (editor == nullptr || result.status == mirale::MidiFileSaveController::Result::Status::cancelled)
                                     return;

                                 const bool failed = result.status == mirale::MidiFileSaveController::Result::Status::failed;
                                 editor->showStatus ("Status: " + result.message ("Pattern"),
                                                     failed ? KadroUi::accentDanger : KadroUi::accentMain);
                             });
}

//==============================================================================
void KadroAudioProcessorEditor::wireDialogs()
{
    for (auto* button : rowExportButtons)
        wireExportButton (*button);
    if (allRowsExportButton != nullptr)
        wireExportButton (*allRowsExportButton);

    if (helpButton != nullptr)
        helpButton->onClick = [this] { openHelpDialog(); };

    if (helpDialog != nullptr)
    {
        helpDialog->onTelemetryChanged = [this] (bool enabled)
        {
            auto& telemetry = audioProcessor.telemetry;
            telemetry.setTelemetryEnabled (enabled);

            // The toggle shows the consent as stored (nothing is stored
            // without a settings folder).
            if (helpDialog != nullptr)
                helpDialog->content.telemetryToggle.setToggleState (telemetry.isTelemetryEnabled(), juce::dontSendNotification);

            if (enabled)
                telemetry.sendDailyHeartbeatIfAllowed();
        };

        helpDialog->onContactSupport = [this]
        {
            if (helpDialog != nullptr)
                helpDialog->setVisible (false);

            if (supportDialog != nullptr)
            {
                supportDialog->setBounds (0, 0, EditorDetail::logicalWidth, EditorDetail::logicalHeight);
                supportDialog->open ({});
            }
        };
    }

    if (supportDialog != nullptr)
        supportDialog->captureProjectJson = [this] { return captureSupportSnapshot(); };

    if (welcomeDialog != nullptr)
        welcomeDialog->onContinue = [this] (bool telemetryEnabled)
        {
            auto& telemetry = audioProcessor.telemetry;
            if (helpDialog != nullptr)
                helpDialog->content.telemetryToggle.setToggleState (telemetry.isTelemetryEnabled(), juce::dontSendNotification);

            if (telemetryEnabled)
                telemetry.sendDailyHeartbeatIfAllowed();
        };
}

void KadroAudioProcessorEditor::openHelpDialog()
{
    if (helpDialog == nullptr)
        return;

    // The update notice as the checker has it now; the help button is left
    // as it is.
    fillHelpUpdateNotice();

    helpDialog->setVisible (true);
    helpDialog->toFront (true);
    helpDialog->setBounds (0, 0, EditorDetail::logicalWidth, EditorDetail::logicalHeight);
}

void KadroAudioProcessorEditor::fillHelpUpdateNotice()
{
    if (helpDialog == nullptr)
        return;

    // The notice needs a download link; a version without one shows nothing.
    const bool updateAvailable = audioProcessor.updateChecker.isUpdateAvailable();
    const auto url = updateAvailable ? audioProcessor.updateChecker.getDownloadUrl() : juce::String();
    const auto version = updateAvailable ? audioProcessor.updateChecker.getLatestVersion() : juce::String();
    helpDialog->content.latestVersion = url.isNotEmpty() ? version : juce::String();
    helpDialog->content.updateLink.setTarget (url);
    helpDialog->resized();
}

juce::String KadroAudioProcessorEditor::captureSupportSnapshot()
{
    // The snapshot is named after the open project, or its file.
    auto name = currentProjectName.trim();
    if (name.isEmpty() && currentProjectFile.existsAsFile())
        name = currentProjectFile.getFileNameWithoutExtension();
    if (name.isEmpty())
        name = "Kadro Support Snapshot";

    // Only a project that passes the portable check is sent.
    const auto project = makePortableProjectJson (audioProcessor.liveEngine.getSectionedProjectSnapshot());
    if (audioProcessor.validatePortableProject (project).failed())
        return {};

    // In the form project files have, with an identifier of its own.
    return PF::toFileText (PF::createProjectEnvelope (PF::newProjectId(), name, currentProjectDescription.trim(), project));
}
