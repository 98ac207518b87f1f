// The kit editor's geometry: the frame of both views as a pure function,
// the note chips inside a row's select button, the sound list, and the
// painting of the backdrop, the panel and the row cards.

#include "kit-editor/DeviceProfileOverlay.h"

#include "kit-editor/SoundListLayout.h"

#include <algorithm>

namespace
{
const juce::Colour backdrop { 0xd8070911 };
const juce::Colour panelFill { 0xff11111b };
const juce::Colour headerFill { 0xff181926 };
const juce::Colour panelOutline { 0xff5b6078 };
const juce::Colour cardFill { 0xff181926 };
const juce::Colour cardOutline { 0xff494d64 };

// Height of the header band painted in paint(); its lower 49 px are squared off there.
constexpr int headerHeight = 55;
// One status or prompt line; the sound list and the library browser give up this height.
constexpr int statusHeight = 26;
} // namespace

//==============================================================================
DeviceProfileOverlay::FrameLayout DeviceProfileOverlay::getFrameLayout (juce::Rectangle<int> bounds, View view,
                                                                        bool statusVisible, bool promptVisible)
{
    FrameLayout l;
    l.view = view;

    // Members the current view does not set keep FrameLayout's defaults, and applyFrameLayout
    // reads them only for the view that set them.
    const bool library = view == View::library;
    const int panelHeight = library ? libraryPanelHeight : kitEditorPanelHeight;
    // The panel is centred with integer division; bounds narrower than panelWidth put px left of
    // bounds.getX().
    const int px = bounds.getX() + (bounds.getWidth() - panelWidth) / 2;
    const int py = bounds.getY() + (bounds.getHeight() - panelHeight) / 2;

    l.panel = { px, py, panelWidth, panelHeight };
    l.closeButton = { px + 712, py + 14, 68, 27 };

    int top = 0;
    int height = 0;

    if (! library)
    {
        l.saveButton = { px + 628, py + 14, 76, 27 };
        l.redoButton = { px + 588, py + 14, 28, 27 };
        l.undoButton = { px + 556, py + 14, 28, 27 };
        l.titleLabel = { px + 20, py + 14, 536, 27 };
        l.nameFrame = { px + 20, py + 65, 760, 40 };
        l.kitNameEditor = { px + 32, py + 71, 728, 28 };
        top = py + 115;
        height = 381;
    }
    else
    {
        l.deleteButton = { px + 628, py + 14, 76, 27 };
        l.loadKitButton = { px + 524, py + 14, 88, 27 };
        l.editKitButton = { px + 432, py + 14, 84, 27 };
        l.newKitButton = { px + 328, py + 14, 96, 27 };
        l.titleLabel = { px + 20, py + 14, 308, 27 };
        top = py + 65;
        height = 345;
    }

    if (library)
    {
        if (statusVisible)
        {
            l.statusLabel = { px + 20, top + height - statusHeight, 760, statusHeight };
            // The status takes the bottom 26 px and the browser shrinks by 30, leaving a 4 px gap.
            // Example: height 345 becomes 315, and the status starts at top + 319.
            height -= 30;
        }

        l.browser = { px + 20, top, 760, height };
        return l;
    }

    l.octaveUpButton = { px + 756, py + 427, 24, 28 };
    l.octaveDownButton = { px + 756, py + 459, 24, 28 };
    l.auditionKeyboard = { px + 20, py + 418, 732, 78 };

    l.instrumentsPanel = { px + 20, py + 115, 300, 295 };
    l.soundsPanel = { px + 334, py + 115, 446, 295 };

    // The status line, the add prompt and the record instructions share one
    // slot at the bottom of the sounds panel; the sound list gives way.
    const int d = (promptVisible || statusVisible) ? statusHeight : 0;
    // With d = 26 the slot runs from py + 374 to py + 400 and the list is 173 px tall, ending
    // where the slot begins. With d = 0 the slot has no height and the list is 199 px tall.
    l.promptArea = { px + 348, py + 400 - d, 418, d };
    if (statusVisible)
        l.statusLabel = l.promptArea;

    l.recordProgressLabel = { px + 348, py + 125, 418, 16 };
    l.channelBox = { px + 712, py + 141, 54, 24 };
    l.channelLabel = { px + 348, py + 141, 356, 24 };
    l.variantsLabel = { px + 348, py + 173, 418, 24 };
    l.soundList = { px + 348, py + 201, 418, 199 - d };

    l.instrumentsLabel = { px + 30, py + 125, 280, 18 };
    for (int r = 0; r < numRows; ++r)
    {
        // Rows are 42 px apart with 38 px cards, so the gap is 4 px. Row 0 starts at py + 149 and
        // row 1 at py + 191; the buttons sit 3 px inside each card.
        const int y = py + 149 + 42 * r;
        l.rowCards[(size_t) r] = { px + 30, y, 280, 38 };
        l.rowAuditionButtons[(size_t) r] = { px + 276, y + 3, 29, 32 };
        l.rowSelectButtons[(size_t) r] = { px + 35, y + 3, 241, 32 };
    }

    return l;
}

DeviceProfileOverlay::RowChipLayout DeviceProfileOverlay::getRowChipLayout (int buttonWidth, const std::vector<int>& chipNotes,
                                                                            int currentNote)
{
    RowChipLayout layout;

    // Example for a 241 px button: countWidth is 50, room is 241 - 12 - 50 = 179, minus a 4 px gap
    // gives 175, and chips start at x = 60.
    const int countWidth = juce::jmin (50, buttonWidth - 12);
    layout.noteCountLabel = { 6, 18, countWidth, 14 };

    int room = buttonWidth - 12 - countWidth;
    const int firstGap = juce::jmin (4, room);
    room -= firstGap;
    int x = 6 + countWidth + firstGap;

    const int n = (int) chipNotes.size();
    // Each chip takes 28 px plus a 4 px gap, and the last chip needs no gap, hence room + 4.
    // Example: (175 + 4) / 32 = 5 chips.
    const int fit = (room + 4) / 32;
    // When the notes do not all fit, 30 px is kept for the overflow chip. Example: seven notes in
    // 175 px give (175 - 30) / 32 = 4 chips.
    const int shown = n <= fit ? n : juce::jmin (juce::jmax ((room - 30) / 32, 1), n);

    layout.shownNotes.assign (chipNotes.begin(), chipNotes.begin() + shown);

    // The default sound's chip always stays in view, in place of the last one.
    const auto isListed = [] (const std::vector<int>& notes, int note)
    { return std::find (notes.begin(), notes.end(), note) != notes.end(); };
    // Example: notes 36 to 48 in steps of 2 with current note 48 show 36, 38, 40, 48 and fold 42,
    // 44, 46 into the overflow chip.
    if (shown > 0 && isListed (chipNotes, currentNote) && ! isListed (layout.shownNotes, currentNote))
        layout.shownNotes.back() = currentNote;

    for (size_t i = 0; i < layout.shownNotes.size(); ++i)
    {
        // Widths shrink to what room is left and never go negative when the button is too narrow.
        const int width = juce::jmax (0, juce::jmin (28, room));
        layout.chipBounds.push_back ({ x, 18, width, 14 });
        room -= width;
        const int gap = juce::jmax (0, juce::jmin (4, room));
        room -= gap;
        x += width + gap;
    }

    // Hidden notes are found by comparison with shownNotes, so a note displaced by the default
    // note lands here.
    for (const int note : chipNotes)
        if (! isListed (layout.shownNotes, note))
            layout.hiddenNotes.push_back (note);

    // Example continued: after four chips room is 47 and x is 188, so the overflow chip is 30 px
    // wide at x = 188.
    if (n > shown)
        layout.overflowChip = { x, 18, juce::jmax (0, juce::jmin (30, room)), 14 };

    return layout;
}

//==============================================================================
void DeviceProfileOverlay::paint (juce::Graphics& g)
{
    // These lines repeat getFrameLayout's panel arithmetic, so the painted panel and the placed
    // controls line up only while both stay the same.
    const auto bounds = getLocalBounds();
    const bool library = view == View::library;
    const int panelHeight = library ? libraryPanelHeight : kitEditorPanelHeight;
    const int px = bounds.getX() + (bounds.getWidth() - panelWidth) / 2;
    const int py = bounds.getY() + (bounds.getHeight() - panelHeight) / 2;

    g.fillAll (backdrop);

    g.setColour (panelFill);
    g.fillRoundedRectangle (juce::Rectangle<int> (px, py, panelWidth, panelHeight).toFloat(), 6.0f);

    // The header band, its lower corners square.
    g.setColour (headerFill);
    g.fillRoundedRectangle (juce::Rectangle<int> (px, py, panelWidth, headerHeight).toFloat(), 6.0f);
    // The square fill starting 6 px down covers the lower rounded corners of the band above.
    g.fillRect (px, py + 6, panelWidth, headerHeight - 6);

    g.setColour (panelOutline);
    g.drawRoundedRectangle ((float) px + 0.5f, (float) py + 0.5f, (float) panelWidth - 1.0f,
                            (float) juce::jmax (panelHeight - 1, 0), 6.0f, 1.0f);

    if (library)
        return;

    g.setColour (panelOutline);
    g.drawRoundedRectangle (nameFrameBounds.toFloat(), 6.0f, 1.0f);

    g.setColour (cardFill);
    g.fillRoundedRectangle (soundsPanelBounds.toFloat(), 4.0f);
    g.fillRoundedRectangle (instrumentsPanelBounds.toFloat(), 4.0f);

    for (int r = 0; r < numRows; ++r)
    {
        const auto card = rowCardBounds[(size_t) r].toFloat();
        const auto colour = instrumentColour (r);
        const bool selected = r == selectedRow;

        // A selected card is filled with its row colour at alpha 0x21 (about 13 percent) and
        // outlined in full colour.
        g.setColour (selected ? colour.withAlpha ((juce::uint8) 0x21) : cardFill);
        g.fillRoundedRectangle (card, 5.0f);
        g.setColour (selected ? colour : cardOutline);
        g.drawRoundedRectangle (card, 5.0f, 1.0f);
    }
}

//==============================================================================
void DeviceProfileOverlay::resized()
{
    // Both visibility flags are read here, so a change to the status or prompt visibility takes
    // effect only through a new layout pass.
    applyFrameLayout (getFrameLayout (getLocalBounds(), view, statusLabel.isVisible(), addPromptLabel.isVisible()));
}

void DeviceProfileOverlay::applyFrameLayout (const FrameLayout& l)
{
    closeButton.setBounds (l.closeButton);
    saveButton.setBounds (l.saveButton);
    titleLabel.setBounds (l.titleLabel);
    nameFrameBounds = l.nameFrame;
    kitNameEditor.setBounds (l.kitNameEditor);
    statusLabel.setBounds (l.statusLabel);

    // The library view returns early, so kit-editor controls keep whatever bounds they had before.
    if (l.view == View::library)
    {
        deleteButton.setBounds (l.deleteButton);
        loadKitButton.setBounds (l.loadKitButton);
        editKitButton.setBounds (l.editKitButton);
        newKitButton.setBounds (l.newKitButton);
        browser.setBounds (l.browser);
        return;
    }

    redoButton.setBounds (l.redoButton);
    undoButton.setBounds (l.undoButton);
    octaveUpButton.setBounds (l.octaveUpButton);
    octaveDownButton.setBounds (l.octaveDownButton);

    // Moving the keyboard changes which key is under the pointer, so the hover is cleared.
    if (auditionKeyboard.getBounds() != l.auditionKeyboard)
    {
        auditionKeyboard.setBounds (l.auditionKeyboard);
        clearHover();
    }
    // The key width is set after the bounds, and only when it differs.
    if (auditionKeyboard.getKeyWidth() != auditionKeyWidth)
        auditionKeyboard.setKeyWidth (auditionKeyWidth);

    instrumentsPanelBounds = l.instrumentsPanel;
    soundsPanelBounds = l.soundsPanel;

    recordInstructionsLabel.setBounds (l.promptArea);
    addPromptLabel.setBounds (l.promptArea);
    recordProgressLabel.setBounds (l.recordProgressLabel);
    // Only the selected row's channel box is placed; the other rows' boxes keep their previous
    // bounds.
    if (juce::isPositiveAndBelow (selectedRow, numRows))
        rows[(size_t) selectedRow].channelBox.setBounds (l.channelBox);
    channelLabel.setBounds (l.channelLabel);
    variantsLabel.setBounds (l.variantsLabel);
    // A list scrolled to its end stays at its end when the status or prompt
    // line takes room from it, so the add-sound row stays whole.
    const bool atEnd = soundList.getViewPositionY() > 0
                       && soundList.getViewPositionY() + soundList.getHeight() >= soundListContent.getHeight();
    // Example: 400 px of content in a 199 px view scrolled to 201 counts as at the end. When the
    // view shrinks to 173 px it moves to 227. An unscrolled list stays at the top.
    soundList.setBounds (l.soundList);
    layoutSoundList();
    if (atEnd)
        soundList.setViewPosition (0, juce::jmax (0, soundListContent.getHeight() - soundList.getHeight()));

    instrumentsLabel.setBounds (l.instrumentsLabel);
    for (int r = 0; r < numRows; ++r)
    {
        auto& row = rows[(size_t) r];
        rowCardBounds[(size_t) r] = l.rowCards[(size_t) r];
        row.auditionButton.setBounds (l.rowAuditionButtons[(size_t) r]);
        row.selectButton.setBounds (l.rowSelectButtons[(size_t) r]);
        // Chips are placed after the select button, because their layout depends on that button's
        // width.
        layoutRowChips (row);
    }
}

void DeviceProfileOverlay::layoutRowChips (Row& row)
{
    // Every chip is hidden first, so a chip whose note is no longer shown cannot stay visible at
    // old bounds.
    for (auto& chip : row.noteChips)
        if (chip != nullptr)
            chip->setVisible (false);

    const auto layout = getRowChipLayout (row.selectButton.getWidth(), row.chipNotes, row.currentNote);
    row.noteCountLabel.setBounds (layout.noteCountLabel);

    for (size_t i = 0; i < layout.shownNotes.size(); ++i)
    {
        const int note = layout.shownNotes[i];
        if (juce::isPositiveAndBelow (note, 128))
            if (auto& chip = row.noteChips[(size_t) note])
            {
                chip->setBounds (layout.chipBounds[i]);
                chip->setVisible (true);
            }
    }

    // The overflow chip's visibility follows the hidden count, not n > shown. With no hidden
    // notes, its text and bounds are left as they were.
    const int hidden = (int) layout.hiddenNotes.size();
    row.overflowChip.setVisible (hidden > 0);
    if (hidden == 0)
        return;

    juce::StringArray notes;
    for (const int note : layout.hiddenNotes)
        notes.add (juce::String (note));

    // Example: three hidden notes give "+3" and the title "3 more MIDI notes".
    row.overflowChip.setText ("+" + juce::String (hidden), juce::dontSendNotification);
    row.overflowChip.setTitle (juce::String (hidden) + " more MIDI notes");
    row.overflowChip.setDescription ("MIDI notes: " + notes.joinIntoString (", ") + ".");
    row.overflowChip.setTooltip ("Select this instrument to explore " + juce::String (hidden) + " more notes");
    row.overflowChip.setBounds (layout.overflowChip);
}

void DeviceProfileOverlay::layoutSoundList()
{
    const int count = selectedRowSoundCount();
    const auto layout = SoundListLayout::compute (soundList.getWidth(), count);

    soundListContent.setSize (layout.content.getWidth(), layout.content.getHeight());
    addSoundRow.setBounds (layout.addSoundRow);

    // Only pairs present in both the layout and variantControls are placed; extra controls keep
    // their old bounds.
    for (size_t j = 0; j < layout.cards.size() && j < variantControls.size(); ++j)
    {
        auto& controls = *variantControls[j];
        const auto& card = layout.cards[j];
        controls.card.setBounds (card.card);
        controls.selectButton.setBounds (card.selectButton);
        controls.auditionButton.setBounds (card.auditionButton);
        controls.recordButton.setBounds (card.recordButton);
        controls.removeButton.setBounds (card.removeButton);
        controls.midiChip.setBounds (card.chip);
        controls.identityLabel.setBounds (card.name);
        controls.nameEditor.setBounds (card.name);
    }
}
