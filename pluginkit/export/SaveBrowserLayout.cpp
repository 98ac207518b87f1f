// Where the save browser's parts go, and what it paints itself.
#include "SaveBrowser.h"

#include <cmath>

namespace mirale
{
namespace
{
constexpr int headerHeight = 48;
constexpr int rowHeight = 32;
constexpr int statusHeight = 52;
constexpr int listMargin = 6;
constexpr int promptHeight = 230;
constexpr int promptButtonWidth = 104;
} // namespace

// A pure function of its arguments, so it can be checked without a window. At 720 by 520 with no
// status it gives the sidebar 20,60,150,356, the path field 194,60,452,32, Up at 652, the list
// frame 194,100,506,356 and the name field 194,468,506,32.
SaveBrowser::Layout SaveBrowser::getLayout (int width, int height, float titleWidth, bool hasStatus,
                                            int scrollBarThickness, PromptMode mode)
{
    Layout layout;
    juce::Rectangle<int> area (0, 0, juce::jmax (0, width), juce::jmax (0, height));

    // Header band with the title and, beside it, the caller's description.
    layout.header = area.removeFromTop (headerHeight);
    juce::Rectangle<int> headerRow (20, 8, juce::jmax (0, width - 40), rowHeight);
    // The title is as wide as its text plus 10, rounded up and never wider than the row. With a
    // text width of 120.3 it gets 131, and the description starts at 163.
    layout.titleLabel = headerRow.removeFromLeft (juce::jmin ((int) std::ceil (titleWidth) + 10, juce::jmax (0, width - 40)));
    headerRow.removeFromLeft (12);
    layout.descriptionLabel = headerRow;

    auto body = area;
    body.removeFromTop (12);
    body.removeFromBottom (20);
    body.removeFromLeft (20);
    body.removeFromRight (20);

    // Left column: the sidebar above Cancel and Save.
    auto left = body.removeFromLeft (sidebarWidth);
    body.removeFromLeft (24);
    // Cancel and Save are narrowed to the width of the sidebar's content, so they line up with the
    // sidebar buttons next to the scroll bar.
    const auto contentWidth = juce::jmax (0, sidebarWidth - scrollBarThickness);
    auto buttons = left.removeFromBottom (72);
    layout.cancelButton = buttons.removeFromTop (rowHeight).withWidth (contentWidth);
    layout.saveButton = buttons.removeFromBottom (rowHeight).withWidth (contentWidth);
    left.removeFromBottom (12);
    layout.sidebar = left;

    // Main column: path row, file list, status line, name field.
    auto main = body;
    layout.nameField = main.removeFromBottom (rowHeight);

    // Without a status the label's rectangle stays empty, so the label gets zero bounds and the
    // list grows into the space.
    if (hasStatus)
    {
        main.removeFromBottom (8);
        layout.statusLabel = main.removeFromBottom (statusHeight);
    }

    main.removeFromBottom (12);

    auto pathRow = main.removeFromTop (rowHeight);
    layout.upButton = pathRow.removeFromRight (48);
    pathRow.removeFromRight (6);
    layout.pathField = pathRow;
    main.removeFromTop (8);

    layout.listFrame = main;
    layout.fileList = main.reduced (listMargin);

    // The prompt panel, centred; its children in its own coordinates.
    const auto margin = juce::jmin (width / 12, 55);
    // At 720 by 520 the margin is min(60, 55) = 55, so the panel is 55,145,610,230.
    layout.promptPanel = { margin, (height - promptHeight) / 2, juce::jmax (0, width - 2 * margin), promptHeight };

    juce::Rectangle<int> inner (20, 20, juce::jmax (0, layout.promptPanel.getWidth() - 40), promptHeight - 40);
    layout.promptHeading = inner.removeFromTop (30);
    inner.removeFromTop (10);
    // The replace prompt has no name field, so its message gets 90 pixels and the field's
    // rectangle below it goes unused.
    layout.promptMessage = inner.removeFromTop (mode == PromptMode::newFolder ? 40 : 90);
    layout.folderNameField = inner.removeFromTop (rowHeight);

    // Capped by what is left. In the replace prompt only 28 of the 190 pixels remain below the
    // message and field, so its buttons are 28 high; the new-folder prompt has room for a full 32.
    auto promptButtons = inner.removeFromBottom (juce::jmin (rowHeight, inner.getHeight()));
    layout.promptAcceptButton = promptButtons.removeFromRight (promptButtonWidth);
    promptButtons.removeFromRight (10);
    layout.promptBackButton = promptButtons.removeFromRight (promptButtonWidth);

    return layout;
}

// The rows are at fixed offsets. With two recent folders their buttons are at 144 and 176 and the
// content is 204 high; with none the height is 118 and recentLabel stays empty.
SaveBrowser::SidebarLayout SaveBrowser::getSidebarLayout (int contentWidth, int recentCount)
{
    SidebarLayout layout;
    layout.newFolderButton = { 0, 0, contentWidth, 32 };
    layout.locationsLabel = { 0, 40, contentWidth, 18 };
    layout.locationButtons.add ({ 0, 58, contentWidth, 28 });
    layout.locationButtons.add ({ 0, 90, contentWidth, 28 });
    layout.contentHeight = 118;

    if (recentCount > 0)
    {
        layout.recentLabel = { 0, 126, contentWidth, 18 };

        for (int i = 0; i < recentCount; ++i)
            layout.locationButtons.add ({ 0, 144 + 32 * i, contentWidth, 28 });

        layout.contentHeight = layout.locationButtons.getLast().getBottom();
    }

    return layout;
}

//==============================================================================
void SaveBrowser::resized()
{
    // The title's text is measured so that getLayout can fit the title to it and give the rest of
    // the row to the description.
    const auto titleWidth = titleLabel.getFont().getStringWidthFloat (titleLabel.getText());
    const auto layout = getLayout (getWidth(), getHeight(), titleWidth, statusLabel.getText().isNotEmpty(),
                                   sidebar.getScrollBarThickness(), promptMode);

    titleLabel.setBounds (layout.titleLabel);
    descriptionLabel.setBounds (layout.descriptionLabel);
    sidebar.setBounds (layout.sidebar);
    cancelButton.setBounds (layout.cancelButton);
    saveButton.setBounds (layout.saveButton);
    pathField.setBounds (layout.pathField);
    upButton.setBounds (layout.upButton);
    nameField.setBounds (layout.nameField);
    statusLabel.setBounds (layout.statusLabel);
    listFrame = layout.listFrame;
    fileList.setBounds (layout.fileList);

    const auto contentWidth = juce::jmax (0, sidebarWidth - sidebar.getScrollBarThickness());
    // Every button after Home and Documents is a recent folder, so the returned rectangles match
    // locationButtons one for one.
    const auto side = getSidebarLayout (contentWidth, locationButtons.size() - 2);
    newFolderButton.setBounds (side.newFolderButton);
    locationsLabel.setBounds (side.locationsLabel);
    recentLabel.setBounds (side.recentLabel);

    for (int i = 0; i < locationButtons.size(); ++i)
        locationButtons[i]->setBounds (side.locationButtons[i]);

    // This height decides whether the sidebar scrolls. With seven recent folders the content is
    // 364 high, more than the 356 of the default sidebar.
    sidebarContent.setSize (contentWidth, side.contentHeight);

    // The prompt's bounds are set even while it is hidden. The message height depends on
    // promptMode, so resized has to run again whenever the mode changes.
    promptPanel.setBounds (layout.promptPanel);
    promptHeading.setBounds (layout.promptHeading);
    promptMessage.setBounds (layout.promptMessage);
    folderNameField.setBounds (layout.folderNameField);
    promptAcceptButton.setBounds (layout.promptAcceptButton);
    promptBackButton.setBounds (layout.promptBackButton);
}

void SaveBrowser::paint (juce::Graphics& g)
{
    g.fillAll (presentation.background);

    g.setColour (presentation.header);
    g.fillRect (0, 0, getWidth(), headerHeight);

    g.setColour (presentation.border.withAlpha (0.45f));
    // The line runs through the middle of the 24-pixel gap after the sidebar (x 182 at default
    // size), from the sidebar's top to the name field's bottom.
    g.drawVerticalLine (sidebar.getRight() + 12, (float) sidebar.getY(), (float) nameField.getBottom());

    // Shifting by half a pixel and shrinking by one puts the 1-pixel outline on pixel centres
    // inside the frame. For example, 194,100,506,356 becomes 194.5,100.5,505,355.
    const auto frame = listFrame.toFloat().translated (0.5f, 0.5f);
    const juce::Rectangle<float> shape (frame.getX(), frame.getY(),
                                        juce::jmax (0.0f, frame.getWidth() - 1.0f), juce::jmax (0.0f, frame.getHeight() - 1.0f));
    g.setColour (presentation.fieldBackground);
    g.fillRoundedRectangle (shape, 6.0f);
    g.setColour (presentation.border);
    g.drawRoundedRectangle (shape, 6.0f, 1.0f);
}
} // namespace mirale
