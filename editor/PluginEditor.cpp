// The editor's construction and teardown, the small reactions wired by the
// constructor, and the editor's access to the processor's editor state.

#include "editor/PluginEditor.h"

#include "editor/ChainNameOverlay.h"
#include "editor/ConfirmationOverlay.h"
#include "editor/ProjectDirtyOverlay.h"
#include "editor/detail/EditorGeometry.h"
#include "editor/detail/StatusLine.h"
#include "engine/PluginProcessor.h"
#include "kit-editor/KitEditorHooks.h"
#include "pluginkit/services/ServiceEndpoints.h"
#include "pluginkit/services/TelemetryHostContext.h"
#include "pluginkit/ui/MakerLinks.h"
#include "ui/KadroUi.h"

namespace
{
constexpr const char* welcomeDescription =
    "Kadro turns drum patterns into editable song sections. MIDI only. Place it before an instrument. Use ? for details.";

void setButtonColours (juce::Button& button, juce::Colour background, std::optional<juce::Colour> on, juce::Colour text)
{
    button.setColour (juce::TextButton::buttonColourId, background);
    if (on.has_value())
        button.setColour (juce::TextButton::buttonOnColourId, *on);
    button.setColour (juce::TextButton::textColourOnId, text);
    button.setColour (juce::TextButton::textColourOffId, text);
}

void setUpLabel (juce::Label& label, const juce::String& text, float height, bool bold, juce::Colour colour,
                 juce::Justification justification)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (height, bold ? juce::Font::bold : juce::Font::plain));
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (justification);
}
} // namespace

//==============================================================================
KadroAudioProcessorEditor::KadroAudioProcessorEditor (KadroAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      drumGrid (p)
{
    popupMenuHost.setAlwaysOnTop (true);
    popupMenuHost.setInterceptsMouseClicks (false, true);

    // Look and focus.
    setLookAndFeel (&editorButtonLookAndFeel);
    editorButtonLookAndFeel.setColour (juce::PopupMenu::backgroundColourId, KadroUi::bgMain);
    editorButtonLookAndFeel.setColour (juce::PopupMenu::textColourId, KadroUi::textPrimary);
    editorButtonLookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff215b63));
    editorButtonLookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xfff4f7ff));
    setWantsKeyboardFocus (true);
    keyboardFocusListener = std::make_unique<KeyboardFocusMouseListener> (this, [this] { return getOverlayHoldingKeys(); });
    addMouseListener (keyboardFocusListener.get(), true);
    unfocusedKeyRouter = std::make_unique<mirale::HostKeyHandOn::UnfocusedKeyRouter> (
        *this, [this] (const juce::KeyPress& key) { return keyPressed (key); });

    // Header captions.
    setUpLabel (makerLabel, "MIRALE", 14.0f, true, KadroUi::accentMain.withAlpha ((juce::uint8) 0xa8),
                juce::Justification::centredLeft);
    setUpLabel (productLabel, "KADRO", 20.0f, true, KadroUi::textPrimary, juce::Justification::centredLeft);
    addAndMakeVisible (makerLabel);
    addAndMakeVisible (productLabel);

    // The pattern browser, hidden until a flow opens it.
    presetSelectOverlay = std::make_unique<PresetSelectOverlay>();
    addChildComponent (*presetSelectOverlay);

    // The fill follows the "fillMode" parameter from the start.
    refreshFillModeButtonVisuals();

    // Rows with their export and mute buttons, the grid, export of all rows.
    buildRows();

    // The individual-export toggle.
    individualExportToggle = std::make_unique<juce::DrawableButton> ("IndividualExportToggle",
                                                                     juce::DrawableButton::ImageOnButtonBackground);
    individualExportToggle->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    individualExportToggle->setClickingTogglesState (false);
    listenForHover (*individualExportToggle);
    individualExportToggle->onClick = [this] { individualExportToggleClicked(); };
    refreshIndividualExportToggleVisuals();
    addAndMakeVisible (*individualExportToggle);

    // The help button.
    helpButton = std::make_unique<juce::TextButton> ("?");
    setButtonColours (*helpButton, KadroUi::bgPanel, KadroUi::bgControl, KadroUi::textPrimary);
    helpButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    helpButton->setTooltip ("Open Help & Privacy dialog");
    listenForHover (*helpButton);
    addAndMakeVisible (*helpButton);

    // The rows' note selectors from the active kit.
    for (auto* row : rowComponents)
        row->rebuildNoteSelector();

    // The kit button.
    deviceProfileButton.setComponentID ("deviceProfileButton");
    deviceProfileButton.setTitle ("MIDI kit library");
    deviceProfileButton.setTooltip ("Browse MIDI kits, load an output mapping, or choose Edit kit to modify it");
    deviceProfileButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setButtonColours (deviceProfileButton, KadroUi::bgControl, KadroUi::borderSoft, KadroUi::textPrimary);
    listenForHover (deviceProfileButton);
    addAndMakeVisible (deviceProfileButton);
    refreshDeviceProfileButton();
    deviceProfileButton.onClick = [this] { kitButtonClicked(); };

    // The kit library and kit editor.
    buildKitEditor();

    // Mute icons.
    refreshMuteButtonVisuals();

    // The status line.
    statusLabel.setText ({}, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, KadroUi::textSecondary);
    statusLabel.setFont (juce::Font (12.5f, juce::Font::plain));
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    statusLabel.setInterceptsMouseClicks (false, false);
    listenForHover (statusLabel);
    addAndMakeVisible (statusLabel);

    // The four section knobs.
    buildKnobs();

    // The tick (it cannot fire before the constructor returns).
    startTimer (33);

    // Section strip, Write, Revert, song row; the pending edit taken
    // over from the processor.
    buildSongViews();

    // Overlays, header buttons and dialogs.
    buildDialogs();
    buildJsonImport();
    wireProjectLibrary();
    wireDialogs();

    // Everything moves into the scaled content surface.
    moveChildrenIntoContent();

    // The ghost of a chain chip dragged onto the sections.
    buildPatternDrag();

    // The host may resize the window (the description the build writes
    // offers host resizing because of this); the base class adds no corner.
    setResizable (true, false);

    // The scaling control and the resize corner; activating sizes
    // the window from the stored scale. The build-time description run
    // reads and writes no settings.
    mirale::EditorScalingConfig scalingConfig;
    scalingConfig.baseWidth = EditorDetail::logicalWidth;
    scalingConfig.baseHeight = EditorDetail::logicalHeight;
    scalingConfig.minScale = 0.5;
    scalingConfig.maxScale = 2.0;
    scalingConfig.defaultScale = 1.0;
    scalingConfig.freeLogicalSize = false;
    scalingConfig.windowFill = KadroUi::bgMain;
    editorScaling = std::make_unique<mirale::EditorScaling> (*this,
                                                             audioProcessor.isOffline() ? juce::String() : "MIRALE/Kadro",
                                                             scalingConfig);
    projectsButton->copyAllExplicitColoursTo (*editorScaling);
    contentWrapper.addAndMakeVisible (*editorScaling);

    // The host's wrapper sizes the editor through the scaling control's
    // constrainer, which places it in the window; the corner uses its limits.
    setConstrainer (&editorScaling->getConstrainer());
    scaleResetCorner = std::make_unique<ScaleResetCorner> (this, &editorScaling->getConstrainer());
    scaleResetCorner->editor = this;
    addAndMakeVisible (*scaleResetCorner);

    editorScaling->activate();

    // The update notice follows the update checker.
    audioProcessor.updateChecker.addChangeListener (this);
    refreshUpdateStatus();

    if (! audioProcessor.isOffline())
    {
        // The help dialog's privacy toggle shows the stored consent.
        helpDialog->content.telemetryToggle.setToggleState (audioProcessor.telemetry.isTelemetryEnabled(),
                                                            juce::dontSendNotification);

        // The first-run welcome.
        welcomeDialog->setBounds (0, 0, EditorDetail::logicalWidth, EditorDetail::logicalHeight);
        if (welcomeDialog->showIfNeeded())
            layoutChildren();

        // The heartbeat on open, a moment later and only if the editor
        // is still there.
        juce::WeakReference<KadroAudioProcessorEditor> weakThis (this);
        juce::Timer::callAfterDelay (250, [weakThis]
        {
            if (auto* editor = weakThis.get())
                editor->audioProcessor.telemetry.sendHeartbeatOnOpenIfAllowed();
        });
    }

    // The project last saved or loaded in this instance is the clean
    // reference (the project as it is now for the instance's first window);
    // the project as it is now is the undo base.
    startOrTakeOverSavedProjectReference();
    resetPatternHistory();

    // Outside changes are measured from here.
    cachedProjectLoadGeneration = audioProcessor.projectLoadGeneration.load();
    cachedKitGeneration = audioProcessor.kitGeneration.load();

    // Opening the window changed nothing the host keeps; from now on the
    // user's changes are marked for it, and this editor's tick tells the host.
    changeNoticesHeld = false;
    ++audioProcessor.openEditors;
}

KadroAudioProcessorEditor::~KadroAudioProcessorEditor()
{
    // Changes marked from now on reach the host through the bridge's tick.
    --audioProcessor.openEditors;

    // A MIDI save in progress calls back nothing any more.
    midiSaveController.cancel();

    // The focus listener and the key router, then the look-and-feel.
    removeMouseListener (keyboardFocusListener.get());
    unfocusedKeyRouter.reset();
    setLookAndFeel (nullptr);

    // The overlays, the kit editor first (it cancels auditions and row
    // preview notes on its way out).
    deviceProfileOverlay.reset();
    presetSelectOverlay.reset();
    projectDirtyOverlay.reset();
    projectLibraryOverlay.reset();
    songJsonOverlay.reset();
    confirmationOverlay.reset();
    sectionStrip.reset();

    // The tick; then the editor stops listening to the mouse of the
    // status line and of every other control it took hover hints from, so
    // no event reaches it while its members go.
    stopTimer();
    for (auto& source : hoverSources)
        if (source != nullptr)
            source->removeMouseListener (this);
    audioProcessor.updateChecker.removeChangeListener (this);

    // The dialogs and header buttons, before the components they point at.
    helpDialog.reset();
    allRowsExportButton.reset();
    individualExportToggle.reset();
    helpButton.reset();
    speedSlider.setLookAndFeel (nullptr);

    // The rest in reverse declaration order: the scaling control first
    // (it writes a pending scale), after the corner and the editor let go of
    // its constrainer; the song row before its viewport.
    scaleResetCorner.reset();
    setConstrainer (nullptr);
    editorScaling.reset();
    songRowViewport.setViewedComponent (nullptr, false);
    songRow.reset();
}

//==============================================================================
void KadroAudioProcessorEditor::buildRows()
{
    const auto hint = [this] (const juce::String& text) { hoverHintText = text; };

    for (int i = 0; i < Kadro::numInstruments; ++i)
    {
        // The row's caption and note selector.
        auto* row = rowComponents.add (new InstrumentRowComponent ((Kadro::Instrument) i, audioProcessor.liveEngine));
        row->onMappingChanged = [this] { commitViewEdit(); };
        addAndMakeVisible (row);

        // Its export button, hidden while the mute buttons show.
        auto* exportButton = rowExportButtons.add (new RowExportButton (audioProcessor, i, hint));
        addChildComponent (exportButton);
        exportButton->setVisible (showIndividualExports);

        // Its mute button bound to the row's mute parameter.
        auto* mute = muteButtons.add (new juce::DrawableButton ("Mute", juce::DrawableButton::ImageOnButtonBackground));
        mute->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        mute->setClickingTogglesState (true);
        if (audioProcessor.parameterState.getParameter (KadroAudioProcessor::muteParameterIds[(size_t) i]) != nullptr)
            muteAttachments.add (new juce::AudioProcessorValueTreeState::ButtonAttachment (
                audioProcessor.parameterState, KadroAudioProcessor::muteParameterIds[(size_t) i], *mute));
        listenForHover (*mute);
        addAndMakeVisible (mute);
    }

    // The grid.
    addAndMakeVisible (drumGrid);
    listenForHover (drumGrid);
    drumGrid.onEdited = [this] { commitViewEdit(); };
    drumGrid.onHintChanged = hint;

    // The export of all rows.
    allRowsExportButton = std::make_unique<RowExportButton> (audioProcessor, -2, hint);
    addAndMakeVisible (*allRowsExportButton);
}

void KadroAudioProcessorEditor::buildKitEditor()
{
    KitEditorHooks::EditorSide editorSide;
    editorSide.resetPatternHistory = [this] { resetPatternHistory(); };

    // The kit editor's questions go to the confirmation box (built later;
    // without it they are answered "cancel" at once).
    editorSide.showConfirmation = [this] (const juce::MessageBoxOptions& options, std::function<void (int)> result)
    {
        if (confirmationOverlay != nullptr)
            confirmationOverlay->openMessage (options, std::move (result));
        else if (result != nullptr)
            result (0);
    };

    deviceProfileOverlay = std::make_unique<DeviceProfileOverlay> (KitEditorHooks::makeCallbacks (audioProcessor, std::move (editorSide)));
    addChildComponent (*deviceProfileOverlay);

    // A saved kit: the kit button's name, the rows' note choices and the
    // grid follow.
    deviceProfileOverlay->onProfilesChanged = [this]
    {
        refreshDeviceProfileButton();
        for (auto* row : rowComponents)
        {
            row->rebuildNoteSelector();
            row->repaint();
        }
        drumGrid.repaint();
    };
}

void KadroAudioProcessorEditor::buildSongViews()
{
    // The sections row.
    setUpLabel (sectionsLabel, "SECTIONS", 9.0f, false, juce::Colour (0x4cffffff), juce::Justification::centredRight);
    addAndMakeVisible (sectionsLabel);

    autoAdvanceButton.setTooltip ("Auto-Advance section playback");
    listenForHover (autoAdvanceButton);
    addAndMakeVisible (autoAdvanceButton);
    autoAdvanceButton.onClick = [this] { autoAdvanceClicked(); };

    sectionStrip = std::make_unique<SectionStripComponent>();
    addAndMakeVisible (*sectionStrip);
    wireSectionStripActions();

    // Write and Revert.
    writeButton = std::make_unique<juce::TextButton> ("Write");
    setButtonColours (*writeButton, KadroUi::buttonPrimaryBg, KadroUi::buttonPrimaryHover, KadroUi::buttonPrimaryText);
    writeButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    listenForHover (*writeButton);
    addAndMakeVisible (*writeButton);
    writeButton->onClick = [this] { writePatternBufferToChainSlot(); };

    revertButton = std::make_unique<juce::TextButton> ("Revert");
    setButtonColours (*revertButton, KadroUi::bgPanel, KadroUi::bgControl, KadroUi::accentWarning);
    revertButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    listenForHover (*revertButton);
    addAndMakeVisible (*revertButton);
    revertButton->onClick = [this] { revertPatternBufferToChainSlot(); };

    // The patterns caption.
    setUpLabel (patternsLabel, "PATTERNS", 9.0f, false, juce::Colour (0x4cffffff), juce::Justification::centredRight);
    listenForHover (patternsLabel);
    addAndMakeVisible (patternsLabel);

    // The song row in its horizontal scroller.
    songRow = std::make_unique<SongRowComponent>();
    songRowViewport.setViewedComponent (songRow.get(), false);
    songRowViewport.setScrollBarsShown (false, true, false, false);
    songRowViewport.setScrollBarThickness (6);
    songRowViewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::never);
    addAndMakeVisible (songRowViewport);
    songRow->setVisible (true);
    wireSongRowActions();

    // The chain of the active section, the selected slot shown.
    syncSongRowFromEngine();

    // A pending edit kept by the processor goes on in this editor.
    pendingEditBaseline = getProcessorBaseline();
    if (pendingEditBaseline.has_value() && isBufferDirty())
        refreshProjectDirtyStateFromCurrentView();
    else
        refreshPatternBufferControls();
}

void KadroAudioProcessorEditor::buildDialogs()
{
    // Overlays, hidden until opened.
    songJsonOverlay = std::make_unique<SongJsonOverlay>();
    addChildComponent (*songJsonOverlay);
    projectLibraryOverlay = std::make_unique<ProjectLibraryOverlay>();
    addChildComponent (*projectLibraryOverlay);
    projectDirtyOverlay = std::make_unique<ProjectDirtyOverlay>();
    addChildComponent (*projectDirtyOverlay);
    chainNameOverlay = std::make_unique<ChainNameOverlay>();
    addChildComponent (*chainNameOverlay);
    confirmationOverlay = std::make_unique<ConfirmationOverlay>();
    addChildComponent (*confirmationOverlay);

    // The header buttons.
    jsonButton = std::make_unique<juce::TextButton> ("{}");
    setButtonColours (*jsonButton, KadroUi::bgPanel, std::nullopt, KadroUi::textPrimary);
    jsonButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    listenForHover (*jsonButton);
    addAndMakeVisible (*jsonButton);

    projectsButton = std::make_unique<juce::TextButton> ("Projects");
    setButtonColours (*projectsButton, KadroUi::bgPanel, std::nullopt, KadroUi::textPrimary);
    projectsButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    listenForHover (*projectsButton);
    addAndMakeVisible (*projectsButton);

    // The help and privacy dialog with this instance's assistant id.
    helpDialog = std::make_unique<HelpComponent>();
    const auto instanceId = audioProcessor.mcpBridge != nullptr ? audioProcessor.mcpBridge->getInstanceId() : juce::String();
    helpDialog->content.instanceId = instanceId;
    helpDialog->content.instanceIdLabel.setText (instanceId, juce::dontSendNotification);
    helpDialog->content.copyIdButton.setEnabled (instanceId.isNotEmpty());
    helpDialog->onClose = [this] { helpDialog->setVisible (false); };
    addChildComponent (*helpDialog);

    // The support form; closing it returns to the help dialog.
    mirale::SupportDialog::Config supportConfig;
    supportConfig.product = "kadro";
    supportConfig.productName = "Kadro";
    supportConfig.version = JucePlugin_VersionString;
    supportConfig.format = mirale::telemetryFormatName (juce::PluginHostType::getPluginLoadedAs());
    supportConfig.includeProjectLabel = "Include current project JSON";
    supportConfig.endpointUrl = mirale::ServiceEndpoints::supportUrl();
    supportDialog = std::make_unique<mirale::SupportDialog> (std::move (supportConfig));
    supportDialog->onClose = [this]
    {
        if (helpDialog != nullptr)
        {
            helpDialog->setVisible (true);
            helpDialog->toFront (true);
        }
    };
    addChildComponent (*supportDialog);

    // The first-run welcome.
    welcomeDialog = std::make_unique<mirale::WelcomeDialog> (
        audioProcessor.telemetry, mirale::WelcomeDialog::Config { welcomeDescription, mirale::MakerLinks::termsPage() });
    addChildComponent (*welcomeDialog);
}

void KadroAudioProcessorEditor::moveChildrenIntoContent()
{
    contentWrapper.editor = this;
    addAndMakeVisible (contentWrapper);

    // Front-most first, each put in front of the ones moved before it: the
    // content's stacking order is the reverse of the editor's. Nothing in the
    // window overlaps but the overlays, which the layout raises when shown.
    for (int i = getNumChildComponents(); --i >= 0;)
    {
        auto* child = getChildComponent (i);
        if (child == &contentWrapper)
            continue;

        const bool wasVisible = child->isVisible();
        removeChildComponent (child);
        contentWrapper.addChildComponent (child);
        child->setVisible (wasVisible);
    }

    contentWrapper.addAndMakeVisible (popupMenuHost);
}

void KadroAudioProcessorEditor::listenForHover (juce::Component& component)
{
    component.addMouseListener (this, false);
    hoverSources.add (&component);
}

//==============================================================================
void KadroAudioProcessorEditor::mouseExit (const juce::MouseEvent&)
{
    hoverHintText.clear();
}

void KadroAudioProcessorEditor::mouseDown (const juce::MouseEvent&) {}

void KadroAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (KadroUi::bgMain);
}

void KadroAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster* broadcaster)
{
    if (broadcaster == &audioProcessor.updateChecker)
        refreshUpdateStatus();
}

void KadroAudioProcessorEditor::kitButtonClicked()
{
    if (deviceProfileOverlay == nullptr || deviceProfileOverlay->isVisible())
        return;

    deviceProfileOverlay->openLibrary();
    deviceProfileOverlay->setBounds (0, 0, EditorDetail::logicalWidth, EditorDetail::logicalHeight);
    deviceProfileOverlay->toFront (true);

    if (auto* search = deviceProfileOverlay->findChildWithID ("kit-search"))
        search->grabKeyboardFocus();
    else
        for (auto* child : deviceProfileOverlay->getChildren())
            if (auto* found = child->findChildWithID ("kit-search"))
            {
                found->grabKeyboardFocus();
                break;
            }
}

void KadroAudioProcessorEditor::refreshUpdateStatus()
{
    const bool updateAvailable = audioProcessor.updateChecker.isUpdateAvailable();

    if (helpButton != nullptr)
    {
        if (updateAvailable)
        {
            helpButton->setButtonText ("!");
            setButtonColours (*helpButton, KadroUi::bgUpdate, KadroUi::bgUpdateHover, KadroUi::textUpdate);
            helpButton->setTooltip ("Update available - open Help & Privacy");
        }
        else
        {
            helpButton->setButtonText ("?");
            setButtonColours (*helpButton, KadroUi::bgPanel, KadroUi::bgControl, KadroUi::textPrimary);
            helpButton->setTooltip ("Open Help & Privacy dialog");
        }
    }

    fillHelpUpdateNotice();

    statusLabel.setInterceptsMouseClicks (false, false);
    statusLabel.setMouseCursor (juce::MouseCursor::NormalCursor);
    statusLabel.setTooltip ({});
}

void KadroAudioProcessorEditor::showStatus (const juce::String& text, juce::Colour colour)
{
    statusExpiryMs = nowMs() + EditorDetail::statusDurationMs;
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, colour);
}

//==============================================================================
// The processor's editor state.

template <typename Value>
void KadroAudioProcessorEditor::storeEditorState (Value& field, Value value)
{
    bool changed = false;
    {
        const juce::ScopedLock lock (audioProcessor.editorStateLock);
        changed = std::exchange (field, value) != value;
    }

    if (changed)
        noteUserChange();
}

bool KadroAudioProcessorEditor::isBufferDirty() const
{
    const juce::ScopedLock lock (audioProcessor.editorStateLock);
    return audioProcessor.patternBufferDirty;
}

void KadroAudioProcessorEditor::setBufferDirtyFlag (bool dirty)
{
    storeEditorState (audioProcessor.patternBufferDirty, dirty);
}

int KadroAudioProcessorEditor::getSelectedSlot() const
{
    const juce::ScopedLock lock (audioProcessor.editorStateLock);
    return audioProcessor.selectedSongSlotIndex;
}

void KadroAudioProcessorEditor::setSelectedSlot (int slot)
{
    storeEditorState (audioProcessor.selectedSongSlotIndex, slot);
}

void KadroAudioProcessorEditor::setSelectedPatternIndex (int index)
{
    storeEditorState (audioProcessor.selectedPatternIndex, index);
}

// No change is marked: the saved state takes the selected section's name
// from the engine's active section, whose change is marked where it is made.
void KadroAudioProcessorEditor::setSelectedSection (const juce::String& name)
{
    const juce::ScopedLock lock (audioProcessor.editorStateLock);
    audioProcessor.selectedSectionName = name;
}

std::optional<SongMode::SectionedProject> KadroAudioProcessorEditor::getProcessorBaseline() const
{
    const juce::ScopedLock lock (audioProcessor.editorStateLock);
    return audioProcessor.dirtyProjectBaseline;
}

void KadroAudioProcessorEditor::mirrorBaselineToProcessor()
{
    // Copied outside the lock; the lock only covers the hand-over. A
    // baseline is taken or dropped with a change of the pending edit; while
    // an edit goes on it stays the same.
    auto mirror = pendingEditBaseline;
    bool changed = false;
    {
        const juce::ScopedLock lock (audioProcessor.editorStateLock);
        changed = audioProcessor.dirtyProjectBaseline.has_value() != mirror.has_value();
        audioProcessor.dirtyProjectBaseline = std::move (mirror);
    }

    if (changed)
        noteUserChange();
}

void KadroAudioProcessorEditor::forcePlaybackReload()
{
    audioProcessor.playingSlotIndex.store (-1);
}

void KadroAudioProcessorEditor::noteUserChange()
{
    if (! changeNoticesHeld)
        audioProcessor.markStateChanged();
}

juce::uint32 KadroAudioProcessorEditor::nowMs() const
{
    return millisecondClock != nullptr ? millisecondClock() : juce::Time::getMillisecondCounter();
}

float KadroAudioProcessorEditor::parameterValue (const char* id, float fallback) const
{
    if (auto* value = audioProcessor.parameterState.getRawParameterValue (id))
        return value->load();
    return fallback;
}

void KadroAudioProcessorEditor::setParameterNotifyingHost (const char* id, float normalisedValue)
{
    if (auto* parameter = audioProcessor.parameterState.getParameter (id))
        parameter->setValueNotifyingHost (normalisedValue);
}
