#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The pattern browser: a full-window overlay in which the user picks one
// pattern, to fill or replace a chain slot, append to a chain or give a
// section its pattern. A dimmed backdrop with a centred panel: the title, a
// "Recent" toggle, a search box and "Close" in the header, the categories on
// the left and a two-column grid of pattern buttons on the right. User
// patterns carry a "USER" badge and offer "Rename" and "Delete" on a right
// click; a change asked for there that could not be made is told in a notice
// bar beside the label over the pattern list.
//
// The browser owns no pattern data and never touches the engine: its owner
// fills it with categories, entries and the recent list, opens it, and hears
// the outcome through the three callbacks. It is built once, shown and
// hidden, and keeps its search text, category and Recent state while hidden.
// Message thread only.
//
// Files: PresetSelectOverlay.cpp (opening, lists, keys, choosing, menus),
// PresetSelectOverlayLook.cpp (geometry, painting, colours and the buttons'
// look).
class PresetSelectOverlay : public juce::Component,
                            private juce::KeyListener
{
public:
    // One pickable pattern.
    struct PatternEntry
    {
        int globalIndex = -1;     // index in the engine's library; initEmptyIndex for "Init / Empty"
        juce::String name;        // shown on the button
        juce::String sectionName; // the category it is listed under (recent entries: its own category)
        bool isUser = false;      // a user pattern: badge and right-click menu
    };

    // One category.
    struct Section
    {
        juce::String name;
        std::vector<PatternEntry> entries; // in display order
    };

    // The library index that stands for the "Init / Empty" entry.
    static constexpr int initEmptyIndex = -2;

    // Draws the category and pattern buttons: a rounded face with an outline
    // and, for the selected one, an accent bar at its left edge.
    class BrowserButtonLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        // Colour ids the look reads from each button, besides the text
        // button's own fill and text colours. A fully transparent accent
        // bar colour means no bar and the plain text font.
        enum ColourIds
        {
            outlineColourId = 0x2002301,
            accentBarColourId = 0x2002302
        };

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;
    };

    // A pattern's button. A right press on a user pattern opens its menu and
    // swallows the release; a right button never chooses a pattern.
    class PatternButton : public juce::TextButton
    {
    public:
        bool isUser = false;
        std::function<void()> onRightClick; // set for user patterns only
        bool swallowMouseUp = false;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    // Where everything goes in an overlay of the given size (local
    // coordinates). Pure.
    struct Layout
    {
        juce::Rectangle<int> panel, header, title;
        juce::Rectangle<int> closeButton, searchBox, recentButton;
        juce::Rectangle<int> categoryLabel, patternLabel;
        juce::Rectangle<int> categoryList, patternList;
        // The notice bar, in the label row right of the pattern list's
        // label, and its text within it.
        juce::Rectangle<int> notice, noticeText;
    };
    static Layout getLayout (int width, int height);

    // Category button i and pattern button j inside their lists, for a list
    // viewport of the given width; the content heights for n buttons.
    static juce::Rectangle<int> getCategoryButtonBounds (int index, int viewportWidth);
    static juce::Rectangle<int> getPatternButtonBounds (int row, int viewportWidth);
    static int getCategoryContentHeight (int count, int viewportHeight);
    static int getPatternContentHeight (int count, int viewportHeight);

    // The vertical scroll position that centres an item (top y, height h) in
    // a viewport of the given height over content of the given height.
    static int getCentredScrollY (int itemY, int itemHeight, int viewportHeight, int contentHeight);

    // Colours (ARGB).
    static constexpr juce::uint32 backdropColour = 0xd8070911;
    static constexpr juce::uint32 panelColour = 0xff11111b;
    static constexpr juce::uint32 headerColour = 0xff181926;
    static constexpr juce::uint32 panelOutlineColour = 0xff5b6078;
    static constexpr juce::uint32 titleColour = 0xffcad3f5;
    static constexpr juce::uint32 labelColour = 0xffa5adcb;
    static constexpr juce::uint32 searchHintColour = 0xff8087a2;
    static constexpr juce::uint32 badgeColour = 0xff8aadf4;

    // The colours of a category or pattern button in one role.
    struct ButtonColours
    {
        juce::uint32 fill, text, outline, accentBar;
    };
    static constexpr ButtonColours selectedColours { 0xff343a50, 0xfff4f7ff, 0xff8bd5ca, 0xff8bd5ca };
    static constexpr ButtonColours currentColours { 0xff2b3042, 0xff8bd5ca, 0xff5b6078, 0x00000000 };
    static constexpr ButtonColours normalColours { 0xff24273a, 0xffcad3f5, 0xff30364a, 0x00000000 };

    PresetSelectOverlay();
    ~PresetSelectOverlay() override;

    BrowserButtonLookAndFeel buttonLookAndFeel;

    // A pattern was chosen; the browser has hidden itself already, so the
    // call may open it again (or rebuild it) with other content.
    std::function<void (int globalIndex)> onPatternChosen;
    // "Delete" or "Rename" was picked in a user pattern's menu; the browser
    // stays open and the call may reopen it.
    std::function<void (int globalIndex)> onDeleteUserPattern;
    std::function<void (int globalIndex)> onRenameUserPattern;

    juce::TextButton closeButton, recentButton;
    juce::TextEditor searchBox;
    juce::LookAndFeel_V4 menuLookAndFeel;
    juce::Viewport categoryViewport, patternViewport;
    juce::Component categoryContent, patternContent;
    juce::OwnedArray<juce::TextButton> sectionButtons;
    juce::OwnedArray<juce::TextButton> patternButtons; // each a PatternButton
    juce::Label emptyLabel;

    // Filled by the owner at each opening.
    std::vector<Section> sections;
    std::vector<PatternEntry> recentEntries;

    // The entries shown, row by row (copies, so the owner may replace its
    // lists at any time).
    std::vector<PatternEntry> visibleEntries;

    juce::String title { "Select Pattern" };
    int selectedSectionIndex = -1; // category whose patterns are listed
    int currentSectionIndex = -1;  // first category holding the current pattern
    int currentGlobalIndex = -1;   // the pattern the editor view holds
    int highlightedGlobalIndex = -1;
    int highlightedRow = -1;
    bool showingRecent = false;

    // Opens the browser with fresh content: the lists, the current pattern
    // and the title, then the view that the search text and the last visit
    // decide, focus in the search box. The owner assigns the callbacks and
    // gives the bounds first.
    void open (std::vector<Section> newSections, std::vector<PatternEntry> newRecentEntries,
               int newCurrentGlobalIndex, const juce::String& newTitle);

    void rebuildSectionButtons();
    void rebuildPatternButtons();
    void updateSectionButtonColours();
    void updatePatternButtonColours();
    void updateRecentButtonColours();

    // Clicks on category button i, the Recent button.
    void selectCategory (int index);
    void showRecent();

    // Shows category i as the owner asks for it after changing the lists:
    // as a click on its button, with the category list scrolled to it.
    void showCategory (int index);

    // Return: chooses the highlighted entry (hides, then onPatternChosen).
    void chooseHighlighted();
    // Down (+1) and Up (-1).
    void moveHighlight (int direction);

    // The user pattern menu: "Rename" (1) and "Delete" (2), and its result
    // handler, which holds only a weak reference to the browser.
    static constexpr int renameItemId = 1;
    static constexpr int deleteItemId = 2;
    juce::PopupMenu buildUserPatternMenu();
    std::function<void (int)> makeUserPatternMenuHandler (int globalIndex);
    void showUserPatternMenu (int globalIndex);

    // Why a change asked for from the browser (a user pattern's "Delete")
    // was not made, as the owner words it: shown in the notice bar until the
    // browser is opened again or "Rename" or "Delete" is chosen again. Empty:
    // no bar.
    juce::String notice;
    void showNotice (const juce::String& text);
    static juce::Font getNoticeFont();

    // The text a pattern button shows for an entry in the current view.
    juce::String getButtonText (const PatternEntry& entry) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    bool keyPressed (const juce::KeyPress&, juce::Component* originatingComponent) override;

    void searchTextChanged();
    void choosePattern (int globalIndex);
    int findFirstRow (int globalIndex) const;
    void centreHighlightedRow();
    void centreSelectedCategory();
    void layoutSectionButtons();
    void layoutPatternButtons();
    static void applyButtonColours (juce::Button&, const ButtonColours&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSelectOverlay)
};
