// Where everything in the window stands and how its backgrounds are painted.
// The geometry itself is EditorDetail::computeEditorGeometry; this applies it.

#include "editor/PluginEditor.h"

#include "editor/ChainNameOverlay.h"
#include "editor/ConfirmationOverlay.h"
#include "editor/ProjectDirtyOverlay.h"
#include "editor/detail/EditorGeometry.h"
#include "ui/KadroUi.h"

#include <cmath>

// Painting of the wrapper is handed to the editor's paintBackgrounds; with no editor attached, the
// wrapper draws nothing.
void KadroAudioProcessorEditor::ContentWrapper::paint (juce::Graphics& g)
{
    if (editor != nullptr)
        editor->paintBackgrounds (g);
}

// Every size change of the wrapper lays the children out again through the editor; with no editor
// attached, nothing moves.
void KadroAudioProcessorEditor::ContentWrapper::resized()
{
    if (editor != nullptr)
        editor->layoutChildren();
}

// A double-click on the corner returns the scaling control to its default scale; nothing happens
// if either the editor or its scaling control is missing.
void KadroAudioProcessorEditor::ScaleResetCorner::mouseDoubleClick (const juce::MouseEvent&)
{
    if (editor != nullptr && editor->editorScaling != nullptr)
        editor->editorScaling->resetToDefault();
}

//==============================================================================
void KadroAudioProcessorEditor::resized()
{
    // The scaling control follows a size the user or the host gave the
    // window; applying a scale may resize it again, and that nested call
    // skips this step.
    if (editorScaling != nullptr)
        editorScaling->handleEditorResized();

    // The content keeps its logical size and is only scaled.
    const float scale = (float) getWidth() / (float) EditorDetail::logicalWidth;
    // The wrapper always keeps the logical size, and the transform maps it onto the window. Only
    // the width sets the factor: a window twice the logical width gives a scale of 2.0 on both
    // axes.
    contentWrapper.setBounds (0, 0, EditorDetail::logicalWidth, EditorDetail::logicalHeight);
    contentWrapper.setTransform (juce::AffineTransform::scale (scale, scale));

    // The children are laid out in the content's logical size.
    layoutChildren();

    // The resize corner, in physical pixels.
    if (scaleResetCorner != nullptr)
    {
        // The corner is placed in the editor's own physical pixels, outside the wrapper's
        // transform, so it keeps one size at every scale.
        const int corner = EditorDetail::resizeCornerSize;
        scaleResetCorner->setBounds (getWidth() - corner, getHeight() - corner, corner, corner);
        // Raised without focus so it stays clickable above the scaled content.
        scaleResetCorner->toFront (false);
    }

    // A visible welcome stays in front of everything.
    if (welcomeDialog != nullptr && welcomeDialog->isVisible())
        welcomeDialog->toFront (true);
}

// Builds the geometry from the scaling control's scale, or 1.0 without one, and places every child
// in logical coordinates. The panel rectangles it stores are what paintBackgrounds draws, so
// panels appear only after a first layout. It runs both from resized and from the wrapper's own
// resized.
void KadroAudioProcessorEditor::layoutChildren()
{
    const double scale = editorScaling != nullptr ? editorScaling->getScale() : 1.0;
    const auto g = EditorDetail::computeEditorGeometry (scale, editorScaling != nullptr);

    // Kept as members for paintBackgrounds; an empty rectangle there means the panel is not
    // painted.
    controlsPanelBounds = g.controlsPanel;
    gridPanelBounds = g.gridPanel;
    knobPanelBounds = g.knobPanel;
    outputsPanelBounds = g.outputsPanel;
    footerBounds = g.footer;
    statusBounds = g.status;

    // Header.
    makerLabel.setBounds (g.makerLabel);
    productLabel.setBounds (g.productLabel);
    if (projectsButton != nullptr) projectsButton->setBounds (g.projectsButton);
    if (jsonButton != nullptr)     jsonButton->setBounds (g.jsonButton);
    if (helpButton != nullptr)     helpButton->setBounds (g.helpButton);

    // Sections row.
    if (sectionStrip != nullptr)
    {
        sectionsLabel.setBounds (g.sectionsLabel);
        sectionStrip->setBounds (g.sectionStrip);
        autoAdvanceButton.setBounds (g.autoAdvanceButton);
        if (writeButton != nullptr)
            writeButton->setBounds (g.writeButton);
    }

    // Patterns row.
    if (songRow != nullptr)
    {
        patternsLabel.setBounds (g.patternsLabel);
        // Compared before setBounds, so this is true only when this call moves or resizes the
        // viewport, such as on the first layout.
        const bool viewportPlaced = songRowViewport.getBounds() != g.songRowViewport;
        songRowViewport.setBounds (g.songRowViewport);
        // The row's width follows the chain length and its height is fixed; the viewport scrolls
        // whatever exceeds its width.
        songRow->setSize (EditorDetail::songRowWidth ((int) songRow->chain.size()), SongRowComponent::rowHeight);

        // Chips selected before the row had its size scroll into view now.
        if (viewportPlaced && songRow->activeSlot >= 0)
            songRowViewport.setViewPosition (SongRowComponent::getViewXToShowSlot (songRow->activeSlot,
                                                                                   songRowViewport.getViewPositionX(),
                                                                                   songRowViewport.getViewWidth()),
                                             0);
        if (revertButton != nullptr)
            revertButton->setBounds (g.revertButton);
    }

    // Grid panel: the rows, with the export and the mute buttons sharing the
    // column at the right end.
    drumGrid.setBounds (g.drumGrid);
    // Each of the three button arrays is checked on its own, so an array with fewer entries than
    // numInstruments leaves the remaining rows without that button.
    for (int i = 0; i < Kadro::numInstruments; ++i)
    {
        const auto r = (size_t) i;
        if (i < rowComponents.size())
            rowComponents[i]->setBounds (g.rows[r]);

        if (i < rowExportButtons.size())
        {
            rowExportButtons[i]->setBounds (g.rowExportButtons[r]);
            // The export and mute buttons take the same column, and the flag shows exactly one of
            // each row's pair.
            rowExportButtons[i]->setVisible (showIndividualExports);
        }

        if (i < muteButtons.size())
        {
            muteButtons[i]->setBounds (g.muteButtons[r]);
            muteButtons[i]->setVisible (! showIndividualExports);
        }
    }

    // Knob panel.
    const std::pair<const EditorDetail::KnobGroup*, std::array<juce::Component*, 3>> knobs[] = {
        { &g.speed, { &speedLabel, &speedValueLabel, &speedSlider } },
        { &g.humanize, { &humanizeLabel, &humanizeValueLabel, &humanizeSlider } },
        { &g.drift, { &driftLabel, &driftValueLabel, &driftSlider } },
        { &g.chaos, { &chaosLabel, &chaosValueLabel, &chaosSlider } },
    };
    // Parts 0, 1 and 2 are the caption, value label and slider, in the order each entry lists
    // them.
    for (const auto& [group, parts] : knobs)
    {
        parts[0]->setBounds (group->caption);
        parts[1]->setBounds (group->value);
        parts[2]->setBounds (group->slider);
    }

    // Outputs panel.
    deviceProfileButton.setBounds (g.kitButton);
    if (individualExportToggle != nullptr) individualExportToggle->setBounds (g.individualExportToggle);
    if (allRowsExportButton != nullptr)    allRowsExportButton->setBounds (g.allRowsExportButton);

    // Footer.
    if (editorScaling != nullptr)
    {
        // Text-only mode is set again on every layout, before the control receives its footer
        // rectangle.
        editorScaling->setTextOnly (true);
        editorScaling->setBounds (g.scalingControl);
    }

    // The status line takes room (and clicks) only while it shows a text.
    statusLabel.setBounds ({});
    // Raised without focus so that, once it has a size, it lies above its siblings.
    statusLabel.toFront (false);

    // Visible overlays cover the content, raised in this order so the later
    // ones end on top and hold the keyboard focus.
    const juce::Rectangle<int> whole (0, 0, EditorDetail::logicalWidth, EditorDetail::logicalHeight);
    // Overlays that are hidden keep their old bounds. Each visible one is stretched over the whole
    // logical content and raised with focus, so the last visible one in the list ends up on top
    // with keyboard focus.
    for (auto* overlay : getOverlaysInRaisingOrder())
        if (overlay->isVisible())
        {
            overlay->setBounds (whole);
            overlay->toFront (true);
        }
}

// Null overlays are skipped, and the fixed order decides stacking: the confirmation overlay, last
// in the list, ends up above all others when visible.
std::vector<juce::Component*> KadroAudioProcessorEditor::getOverlaysInRaisingOrder() const
{
    std::vector<juce::Component*> overlays;
    for (auto* overlay : std::initializer_list<juce::Component*> { songJsonOverlay.get(), projectLibraryOverlay.get(),
                                                                   projectDirtyOverlay.get(), presetSelectOverlay.get(), helpDialog.get(),
                                                                   supportDialog.get(), welcomeDialog.get(),
                                                                   deviceProfileOverlay.get(), chainNameOverlay.get(),
                                                                   confirmationOverlay.get() })
        if (overlay != nullptr)
            overlays.push_back (overlay);
    return overlays;
}

void KadroAudioProcessorEditor::paintBackgrounds (juce::Graphics& g)
{
    // The main background is filled first, and the panels are drawn over it.
    g.fillAll (KadroUi::bgMain);

    // Translucent versions of the panel and border colours, so the main background shows through
    // the panels.
    const auto panelFill = KadroUi::bgPanel.withAlpha ((juce::uint8) 0x85);
    const auto panelOutline = KadroUi::borderSoft.withAlpha ((juce::uint8) 0xd1);

    for (const auto& panel : { controlsPanelBounds, gridPanelBounds, knobPanelBounds, outputsPanelBounds, footerBounds })
    {
        // A panel of zero or negative size, as before the first layout, is skipped.
        if (panel.getWidth() <= 0 || panel.getHeight() <= 0)
            continue;

        // Shifting by half a pixel and shrinking by one puts the 1-pixel outline on pixel centres
        // inside the panel: x 10 and width 100 give a rectangle from 10.5 with width 99.
        const juce::Rectangle<float> r ((float) panel.getX() + 0.5f, (float) panel.getY() + 0.5f,
                                        (float) juce::jmax (panel.getWidth() - 1, 0),
                                        (float) juce::jmax (panel.getHeight() - 1, 0));
        g.setColour (panelFill);
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (panelOutline);
        g.drawRoundedRectangle (r, 6.0f, 1.0f);
    }

    // Separators exactly on the boundaries between the instrument rows.
    if (gridPanelBounds.getWidth() > 0 && gridPanelBounds.getHeight() > 0)
    {
        g.setColour (juce::Colour (0x575b6078));
        // Six pixels of margin are taken off the top and bottom, and the rest is split into six
        // rows: a height of 312 gives 50 per row, with separators at y + 56, y + 106 and so on.
        const float rowHeight = (float) juce::jmax (gridPanelBounds.getHeight() - 12, 0) / 6.0f;
        const int left = gridPanelBounds.getX() + 1;
        const int right = left + juce::jmax (gridPanelBounds.getWidth() - 2, 0);
        for (int j = 1; j < Kadro::numInstruments; ++j)
        {
            // Each boundary is rounded on its own, so fractional row heights do not add up to
            // drift.
            const int y = gridPanelBounds.getY() + 6 + (int) std::round ((float) j * rowHeight);
            if (right > left)
                g.fillRect (left, y, right - left, 1);
        }
    }

    if (outputsPanelBounds.getWidth() > 0 && outputsPanelBounds.getHeight() > 0)
    {
        const auto& p = outputsPanelBounds;
        g.setColour (KadroUi::textPrimary.withAlpha ((juce::uint8) 0xb8));
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        // The caption is inset 10 pixels at each side and 7 from the top, and its height is capped
        // at 18.
        g.drawText ("Outputs",
                    juce::Rectangle<int> (p.getX() + 10, p.getY() + 7, juce::jmax (p.getWidth() - 20, 0),
                                          juce::jmin (juce::jmax (p.getHeight() - 14, 0), 18)),
                    juce::Justification::centredLeft, false);
    }
}
