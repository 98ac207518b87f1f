// The kit list: construction, rebuilding from the kit list, selection,
// layout and the keys of the two-column grid.

#include "kit-editor/DeviceProfileBrowser.h"

#include "ui/KadroUi.h"

#include <algorithm>

namespace
{
// Fill colours for a filter button's off and on states; the text colour is the same in both, so
// only the fill shows which category is chosen.
const juce::Colour filterButtonOff { 0xff24273a };
const juce::Colour filterButtonOn { 0xff343a50 };
const juce::Colour filterText { 0xffcad3f5 };
const juce::Colour quietText { 0xffa5adcb };
const juce::Colour scrollThumb { 0xff5b6078 };

constexpr int barHeight = 32;
constexpr int filterWidth = 270;
constexpr int searchGap = 14;
constexpr int listGap = 13;
// rowPitch is buttonHeight (28) plus a 6-pixel gap between rows. getLayout and getContentSize take
// that 6 off once, because the last row needs no gap below it.
constexpr int rowPitch = 34;
constexpr int buttonHeight = 28;
constexpr int columnGap = 8;
constexpr int scrollBarThickness = 8;

// Shift, Ctrl or Alt held: keyPressed leaves such keys to other handlers.
bool isModified (const juce::ModifierKeys& mods)
{
    return mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown();
}

bool isArrowKey (int code)
{
    return code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey || code == juce::KeyPress::upKey
           || code == juce::KeyPress::downKey;
}

// A kit passes only if its factory flag fits the category. Under All or Included, an older factory
// kit is also hidden unless it is currentProfileId. Every search token must then appear, ignoring
// case, in the name or vendor. With no tokens, all_of over the empty range is true, so the
// category alone decides. Example: tokens ["brush", "jazz"] list a kit named "Jazz Brushes" with
// any vendor.
bool isListed (const DeviceProfiles::DeviceProfile& kit, DeviceProfileBrowser::Category category,
               const juce::String& currentProfileId, const juce::StringArray& tokens)
{
    using Category = DeviceProfileBrowser::Category;

    if (category == Category::user && kit.isFactory)
        return false;
    if (category == Category::included && ! kit.isFactory)
        return false;

    // An older factory kit shows only while it is the kit in the editor.
    if (category != Category::user && kit.isFactory && kit.legacyFactory && kit.id != currentProfileId)
        return false;

    // The space between name and vendor keeps a token from matching across the join. Tokens never
    // contain whitespace, so with name "Kit" and vendor "Set", "tse" fails here but would match
    // "KitSet".
    const auto haystack = kit.name + " " + kit.vendor;
    return std::all_of (tokens.begin(), tokens.end(),
                        [&haystack] (const juce::String& token) { return haystack.containsIgnoreCase (token); });
}

// connectedEdges squares off the sides that touch a neighbour, so the three filter buttons read as
// one segmented bar.
void styleFilterButton (juce::TextButton& button, const juce::String& text, const juce::String& id,
                        const juce::String& tooltip, int connectedEdges)
{
    button.setButtonText (text);
    button.setComponentID (id);
    button.setTitle (text);
    button.setTooltip (tooltip);
    button.setWantsKeyboardFocus (true);
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    button.setColour (juce::TextButton::buttonColourId, filterButtonOff);
    button.setColour (juce::TextButton::buttonOnColourId, filterButtonOn);
    button.setColour (juce::TextButton::textColourOnId, filterText);
    button.setColour (juce::TextButton::textColourOffId, filterText);
    button.setConnectedEdges (connectedEdges);
}
} // namespace

//==============================================================================
DeviceProfileBrowser::DeviceProfileBrowser()
{
    // The edge flags assume All, My kits, Included from left to right, which is the order
    // getLayout gives them.
    styleFilterButton (allButton, "All", "kit-category-all", "Browse all saved and included kits",
                       juce::Button::ConnectedOnRight);
    styleFilterButton (userButton, "My kits", "kit-category-user", "Kits you have saved",
                       juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    styleFilterButton (includedButton, "Included", "kit-category-included", "Kits included with Kadro",
                       juce::Button::ConnectedOnLeft);
    // chooseCategory ignores a click on the category already shown.
    allButton.onClick = [this] { chooseCategory (Category::all); };
    userButton.onClick = [this] { chooseCategory (Category::user); };
    includedButton.onClick = [this] { chooseCategory (Category::included); };
    addAndMakeVisible (allButton);
    addAndMakeVisible (userButton);
    addAndMakeVisible (includedButton);

    KadroUiColours::applyTextEditorColours (searchEditor);
    searchEditor.setComponentID ("kit-search");
    searchEditor.setTitle ("Search kits");
    searchEditor.setMultiLine (false);
    searchEditor.setTextToShowWhenEmpty ("Search kits", quietText);
    searchEditor.setTooltip ("Search kit names or makers in the selected collection");
    searchEditor.setFont (juce::Font (14.0f));
    searchEditor.setIndents (10, 7);
    searchEditor.setColour (juce::CaretComponent::caretColourId, filterText);
    // With this listener, Escape, Return and the arrow keys typed in the field reach keyPressed
    // with the field as originatingComponent.
    searchEditor.addKeyListener (this);
    // Each edit rebuilds, reports the change and selects the first match. If the text filters out
    // the selected kit, the first remaining kit becomes selected and is reported.
    searchEditor.onTextChange = [this] { rebuildList (true, true); };
    // Return in the field chooses the selected kit, or the first kit when none is selected;
    // keyboard focus on a kit button is ignored here.
    searchEditor.onReturnKey = [this] { chooseFromReturn (true); };
    addAndMakeVisible (searchEditor);

    viewport.setComponentID ("kit-viewport");
    // listContent is a member, so the viewport is told not to delete it.
    viewport.setViewedComponent (&listContent, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (scrollBarThickness);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, scrollThumb);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (viewport);

    emptyLabel.setComponentID ("kit-empty");
    emptyLabel.setColour (juce::Label::textColourId, quietText);
    emptyLabel.setFont (juce::Font (14.0f));
    emptyLabel.setJustificationType (juce::Justification::centred);
    emptyLabel.setMinimumHorizontalScale (1.0f);
    // The label lies over the viewport and lets mouse clicks through to it.
    emptyLabel.setInterceptsMouseClicks (false, false);
    addChildComponent (emptyLabel);

    // profiles is still empty here, so this first build has no buttons. The label shows "No kits
    // available." until the owner fills profiles and rebuilds.
    showCategory();
    rebuildList (false, false);
}

DeviceProfileBrowser::~DeviceProfileBrowser()
{
    // Undoes the constructor's hookups: the field stops calling this listener and the viewport
    // lets go of listContent. The kit buttons, children of listContent with this as key listener,
    // are deleted here rather than left to member destruction.
    searchEditor.removeKeyListener (this);
    viewport.setViewedComponent (nullptr, false);
    kitButtons.clear();
}

void DeviceProfileBrowser::showCategory()
{
    // dontSendNotification keeps these toggles from firing onClick.
    allButton.setToggleState (category == Category::all, juce::dontSendNotification);
    userButton.setToggleState (category == Category::user, juce::dontSendNotification);
    includedButton.setToggleState (category == Category::included, juce::dontSendNotification);
}

void DeviceProfileBrowser::chooseCategory (Category newCategory)
{
    if (newCategory == category)
        return;

    category = newCategory;
    showCategory();
    // The rebuild reports a changed selection but does not pick the first kit. A selected kit
    // outside the new category leaves nothing selected, and an empty id is reported.
    rebuildList (true, false);
}

//==============================================================================
juce::String DeviceProfileBrowser::kitTooltip (const DeviceProfiles::DeviceProfile& kit)
{
    // Empty parts are skipped. Example: a user kit "Rock" with no vendor and description "Loud"
    // gives "My kit\nRock\nLoud".
    auto tip = juce::String (kit.isFactory ? "Included kit" : "My kit") + "\n" + kit.name;
    if (kit.vendor.isNotEmpty())
        tip << "\n" << kit.vendor;
    if (kit.description.isNotEmpty())
        tip << "\n" << kit.description;
    return tip;
}

juce::String DeviceProfileBrowser::kitTitle (const juce::String& name, bool included, bool selected)
{
    // Example: ("Rock", false, true) gives "Rock, My kits, selected kit".
    return name + (included ? ", Included" : ", My kits") + (selected ? ", selected kit" : ", select kit");
}

void DeviceProfileBrowser::refreshTitle (KitButton& button)
{
    // Reads the toggle state, so it must run after every setToggleState on a kit button;
    // setSelectedProfile does that.
    button.setTitle (kitTitle (button.getButtonText(), button.isIncluded, button.getToggleState()));
}

void DeviceProfileBrowser::refreshFavorite (KitButton& button)
{
    const bool isFavorite = button.profileId == startupFavoriteId;
    auto& star = button.favoriteButton;
    star.setToggleState (isFavorite, juce::dontSendNotification);
    star.setTitle ((isFavorite ? "Clear startup favorite: " : "Use at startup: ") + button.getButtonText());
    star.setTooltip (isFavorite ? "Startup kit. Click to return to General MIDI for new instances."
                                : "Use this kit when opening a new Kadro instance.");
    star.repaint();
}

void DeviceProfileBrowser::setStartupFavoriteId (const juce::String& kitId)
{
    // Existing stars are updated here; rebuildList reads the stored id for new buttons, so this
    // may be called before or after a rebuild.
    startupFavoriteId = kitId;
    for (auto* button : kitButtons)
        refreshFavorite (*button);
}

void DeviceProfileBrowser::rebuildList (bool notifySelection, bool selectFirstIfNone)
{
    // Kept to restore the selection on the new buttons and to decide whether a change is reported.
    const auto previousId = selectedProfileId;
    // Deletes every kit button, which also takes them off listContent.
    kitButtons.clear();

    const auto searchText = searchEditor.getText().trim();
    juce::StringArray tokens;
    tokens.addTokens (searchText, " \n\r\t", "");

    // Pointers into profiles, valid because profiles is not changed while the list is built.
    std::vector<const DeviceProfiles::DeviceProfile*> listed;
    for (const auto& kit : profiles)
        if (isListed (kit, category, currentProfileId, tokens))
            listed.push_back (&kit);

    // "All" shows the user's own kits first, each group in its own order.
    if (category == Category::all)
        std::stable_sort (listed.begin(), listed.end(), [] (const auto* a, const auto* b)
                          { return ! a->isFactory && b->isFactory; });

    for (const auto* kit : listed)
    {
        // The initial toggle is only a start; setSelectedProfile below sets the final state and
        // the titles again.
        auto* button = kitButtons.add (new KitButton (*kit, kit->id == selectedProfileId));
        button->setTooltip (kitTooltip (*kit));
        refreshTitle (*button);
        refreshFavorite (*button);

        // The callbacks carry their own copy of the id: the receiver may
        // rebuild the list, which deletes this button and its callbacks.
        const auto id = kit->id;
        button->onFavoriteClicked = [this, id] { favoriteClicked (id); };
        button->onClick = [this, id] { kitClicked (id); };
        button->onDoubleClicked = [this, id] { kitDoubleClicked (id); };
        button->onMenuRequested = [this, id] (juce::Rectangle<int> area) { kitMenuRequested (id, area); };

        // Arrows, Return and Escape pressed on a focused kit button reach keyPressed with that
        // button as originator.
        button->addKeyListener (this);
        listContent.addAndMakeVisible (button);
    }

    // The text is always set but shown only when no kit is listed. A non-empty search wins over
    // the category message.
    if (searchText.isNotEmpty())
        emptyLabel.setText ("No matching kits.\nTry another name or maker.", juce::dontSendNotification);
    else if (category == Category::included)
        emptyLabel.setText ("No included kits available.", juce::dontSendNotification);
    else if (category == Category::user)
        emptyLabel.setText ("No saved kits yet.\nCreate a kit to learn your own MIDI notes.", juce::dontSendNotification);
    else
        emptyLabel.setText ("No kits available.", juce::dontSendNotification);
    emptyLabel.setVisible (kitButtons.isEmpty());

    // If the previous kit is no longer listed, nothing is selected and selectedIndex becomes -1.
    setSelectedProfile (previousId);
    if (selectFirstIfNone && selectedProfileId.isEmpty() && ! kitButtons.isEmpty())
        setSelectedProfile (kitButtons.getFirst()->profileId);

    // Every rebuild scrolls back to the top.
    layoutKitButtons();
    viewport.setViewPosition (0, 0);

    // Example: the search hides selected kit "a" and the first match is "b"; with both flags set,
    // "b" is reported. The callback and the id are copied because the receiver may rebuild the
    // list again.
    if (notifySelection && selectedProfileId != previousId)
        if (auto callback = onSelectionChanged)
            callback (juce::String (selectedProfileId));
}

void DeviceProfileBrowser::setSelectedProfile (juce::String kitId)
{
    // Cleared first, so an empty or unlisted id leaves nothing selected. With duplicate ids, each
    // matching button is toggled on and selectedIndex ends on the last of them.
    selectedProfileId.clear();
    selectedIndex = -1;

    for (int i = 0; i < kitButtons.size(); ++i)
    {
        auto* button = kitButtons.getUnchecked (i);
        const bool on = kitId.isNotEmpty() && kitId == button->profileId;
        button->setToggleState (on, juce::dontSendNotification);
        refreshTitle (*button);

        if (on)
        {
            selectedProfileId = kitId;
            selectedIndex = i;
        }
    }
}

//==============================================================================
void DeviceProfileBrowser::kitClicked (juce::String kitId)
{
    // Every click is reported, even on the kit already selected.
    setSelectedProfile (kitId);
    if (auto callback = onSelectionChanged)
        callback (kitId);
}

void DeviceProfileBrowser::kitDoubleClicked (juce::String kitId)
{
    // A double click also selects the kit, but it fires only onKitChosen, not onSelectionChanged.
    setSelectedProfile (kitId);
    if (auto callback = onKitChosen)
        callback (kitId);
}

void DeviceProfileBrowser::kitMenuRequested (juce::String kitId, juce::Rectangle<int> screenArea)
{
    if (auto callback = onKitMenuRequested)
        callback (kitId, screenArea);
}

void DeviceProfileBrowser::favoriteClicked (juce::String kitId)
{
    // The star of the current favourite sends an empty string to clear it. The browser does not
    // change startupFavoriteId itself; the owner is expected to call setStartupFavoriteId.
    if (auto callback = onStartupFavoriteChanged)
        callback (kitId == startupFavoriteId ? juce::String() : kitId);
}

//==============================================================================
DeviceProfileBrowser::Layout DeviceProfileBrowser::getLayout (int width, int height)
{
    // Example 800 x 300: bar 32; filters min(400, 270) = 270, so 90 each; search from x 284, 516
    // wide. below 13; rows (300 - 32 - 13 + 6) / 34 = 7; viewport at y 45, 800 x 232. The empty
    // label is that area inset by 16: (16, 61, 768, 200).
    Layout layout;
    const int w = juce::jmax (0, width);
    const int h = juce::jmax (0, height);

    const int bar = juce::jmin (h, barHeight);
    // Filters take at most half the width. The last button gets the rounding remainder: 100 wide
    // gives 33, 33 and 34.
    const int filters = juce::jmin (w / 2, filterWidth);
    const int each = filters / 3;
    layout.allButton = { 0, 0, each, bar };
    layout.userButton = { each, 0, each, bar };
    layout.includedButton = { 2 * each, 0, filters - 2 * each, bar };

    // The gaps are clamped to the space left, so the search and viewport sizes never go negative.
    const int gap = juce::jmin (w - filters, searchGap);
    layout.search = { filters + gap, 0, w - filters - gap, bar };

    const int below = juce::jmin (h - bar, listGap);
    // The +6 adds back the gap the last row does not need. The viewport always holds whole rows,
    // so no row is cut off at the bottom.
    const int rows = juce::jmax (0, (h - bar - below + 6) / rowPitch);
    layout.viewport = { 0, bar + below, w, juce::jmax (0, rows * rowPitch - 6) };

    const auto& v = layout.viewport;
    layout.emptyLabel = { v.getX() + 16, v.getY() + 16, juce::jmax (0, v.getWidth() - 32), juce::jmax (0, v.getHeight() - 32) };
    return layout;
}

juce::Rectangle<int> DeviceProfileBrowser::getContentSize (int viewportWidth, int kitCount)
{
    // The width leaves room for the scroll bar plus 2 pixels. The height covers ceil(kitCount / 2)
    // rows: 5 kits give 3 * 34 - 6 = 96, and 0 kits give 0.
    return { 0, 0, juce::jmax (0, viewportWidth - scrollBarThickness - 2),
             juce::jmax (0, ((kitCount + 1) / 2) * rowPitch - 6) };
}

juce::Rectangle<int> DeviceProfileBrowser::getKitButtonBounds (int contentWidth, int index)
{
    // Index even puts the button in the left column, odd in the right. Example: contentWidth 790
    // gives column 391, and index 3 gets (399, 34, 391, 28).
    const int column = juce::jmax (1, (contentWidth - columnGap) / 2);
    return { (index % 2) * (column + columnGap), (index / 2) * rowPitch, column, buttonHeight };
}

// Example with n = 5 (rows 0 1 / 2 3 / 4): Left from 3 gives 2, and Right from 4 gives 4 because
// there is no 5. Up from 1 gives 1. Down from 3 gives 4 through the half-row case, and Down from 4
// stays 4. Returning d means no move.
int DeviceProfileBrowser::arrowTarget (int keyCode, int d, int n)
{
    if (keyCode == juce::KeyPress::leftKey && d % 2 == 1)
        return d - 1;
    if (keyCode == juce::KeyPress::rightKey && d % 2 == 0 && d + 1 < n)
        return d + 1;
    if (keyCode == juce::KeyPress::upKey && d > 1)
        return d - 2;
    if (keyCode == juce::KeyPress::downKey)
    {
        if (d + 2 < n)
            return d + 2;
        if (d % 2 == 1 && d + 1 < n)
            return d + 1; // the single kit of a last, half-filled row
    }
    return d;
}

void DeviceProfileBrowser::resized()
{
    const auto layout = getLayout (getWidth(), getHeight());
    allButton.setBounds (layout.allButton);
    userButton.setBounds (layout.userButton);
    includedButton.setBounds (layout.includedButton);
    searchEditor.setBounds (layout.search);
    viewport.setBounds (layout.viewport);
    emptyLabel.setBounds (layout.emptyLabel);
    // The content width depends on the viewport width, so the kit buttons are placed again.
    layoutKitButtons();
}

void DeviceProfileBrowser::layoutKitButtons()
{
    // Sized from the viewport's outer width, less the scroll bar room, whether or not the bar is
    // shown.
    const auto content = getContentSize (viewport.getWidth(), kitButtons.size());
    listContent.setSize (content.getWidth(), content.getHeight());

    for (int i = 0; i < kitButtons.size(); ++i)
        kitButtons.getUnchecked (i)->setBounds (getKitButtonBounds (content.getWidth(), i));
}

//==============================================================================
int DeviceProfileBrowser::focusedKitButtonIndex() const
{
    for (int i = 0; i < kitButtons.size(); ++i)
        if (kitButtons.getUnchecked (i)->hasKeyboardFocus (true))
            return i;
    return -1;
}

bool DeviceProfileBrowser::keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent)
{
    const int code = key.getKeyCode();
    const bool fromSearch = originatingComponent == &searchEditor;

    // Escape is the owner's (it closes the library); the search field would
    // otherwise take it and do nothing with it.
    if (code == juce::KeyPress::escapeKey && ! isModified (key.getModifiers()))
    {
        if (auto escape = onEscapePressed)
        {
            escape();
            return true;
        }
        // Without onEscapePressed the key is not used, so other handlers may take it.
        return false;
    }

    if (code == juce::KeyPress::returnKey)
    {
        if (isModified (key.getModifiers()) || fromSearch)
            return false; // the search field's own Return action applies

        chooseFromReturn (false);
        return true;
    }

    // Keys other than Escape, Return and the arrows are left to the field and the buttons.
    if (! isArrowKey (code))
        return false;

    if (isModified (key.getModifiers()))
        return false;

    // With no kits, arrows are still consumed and nothing moves.
    if (kitButtons.isEmpty())
        return true;

    // Moves from the focused button, else from the selected one. With neither, start is -1 and
    // target 0, so the first kit is selected.
    int start = focusedKitButtonIndex();
    if (start < 0)
        start = selectedIndex;

    const int target = start < 0 ? 0 : arrowTarget (code, start, kitButtons.size());
    if (target != start)
        moveSelection (target, fromSearch);

    return true;
}

void DeviceProfileBrowser::chooseFromReturn (bool fromSearch)
{
    if (kitButtons.isEmpty())
        return;

    int index = fromSearch ? -1 : focusedKitButtonIndex();
    if (index < 0)
        index = selectedIndex;
    // Covers -1 and an index beyond the rebuilt list; the first kit is used then.
    if (! juce::isPositiveAndBelow (index, kitButtons.size()))
        index = 0;

    // Takes the same path as a double click: select, then onKitChosen.
    kitDoubleClicked (kitButtons.getUnchecked (index)->profileId);
}

void DeviceProfileBrowser::moveSelection (int target, bool fromSearch)
{
    // OwnedArray's operator[] gives nullptr for an index out of range.
    const auto* button = kitButtons[target];
    if (button == nullptr)
        return;

    // A copy of the button's component ID (which holds the kit id), noted before the callback so
    // the button can be found again if the list is rebuilt.
    const auto notedId = button->getComponentID();
    const auto kitId = button->profileId;

    setSelectedProfile (kitId);

    // Tells whether the callback deleted the browser itself.
    juce::Component::SafePointer<DeviceProfileBrowser> self (this);
    if (auto callback = onSelectionChanged)
        callback (kitId);
    if (self == nullptr)
        return;

    // The callback may have rebuilt the list: look the button up again.
    KitButton* selected = nullptr;
    for (auto* candidate : kitButtons)
        if (candidate->getComponentID() == notedId)
            selected = candidate;

    // The kit left the list in the rebuild; nothing more to do.
    if (selected == nullptr)
        return;

    // Applied again so the looked-up button, possibly new, is the one toggled on.
    setSelectedProfile (selected->profileId);

    // A key from the search field leaves focus in the field, so typing goes on.
    if (! fromSearch && selected->isShowing())
        selected->grabKeyboardFocus();

    scrollToShow (*selected);
}

void DeviceProfileBrowser::scrollToSelected()
{
    if (selectedProfileId.isEmpty())
        return;

    for (auto* button : kitButtons)
        if (button->profileId == selectedProfileId)
        {
            scrollToShow (*button);
            return;
        }
}

void DeviceProfileBrowser::scrollToShow (const juce::Component& button)
{
    // Kit buttons are placed in listContent coordinates, the same ones as the view area. Example:
    // view 0 to 232, button 238 to 266 gives view position 266 - 232 = 34.
    const auto view = viewport.getViewArea();
    const int top = button.getY();
    const int bottom = button.getBottom();

    if (top < view.getY())
        viewport.setViewPosition (view.getX(), top);
    else if (bottom > view.getBottom())
        viewport.setViewPosition (view.getX(), bottom - view.getHeight());
}
