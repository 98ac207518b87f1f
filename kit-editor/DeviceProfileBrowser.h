#pragma once

#include "model/DeviceProfile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The kit list of the kit editor's library view: a three-way collection
// filter ("All", "My kits", "Included"), a search field and a scrolling
// two-column grid with one button per kit, each with a star that marks the
// start-up favourite. The owner writes the kit list and the ids, calls
// rebuildList and reacts to the five callbacks.
//
// Every rebuild deletes all kit buttons, and any callback may rebuild the
// list (a kit saved meanwhile by another instance or the assistant bridge),
// so kit ids leave the list as copies and no button is touched after it has
// called out.
//
// Files: DeviceProfileBrowser.cpp (construction, rebuilding, selection,
// layout, keys), DeviceProfileBrowserButtons.cpp (the kit, star and filter
// buttons). Message thread only.
class DeviceProfileBrowser : public juce::Component,
                             private juce::KeyListener
{
public:
    enum class Category
    {
        all = 0,
        user = 1,     // "My kits": kits without the factory flag
        included = 2  // kits with the factory flag
    };

    // The normal text-button look plus a focus ring.
    class FocusButton : public juce::TextButton
    {
    public:
        FocusButton() = default;
        ~FocusButton() override;

        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    // The start-up star at the right end of a kit button; toggled on when
    // its kit is the start-up favourite.
    class FavoriteButton : public juce::TextButton
    {
    public:
        FavoriteButton() = default;
        ~FavoriteButton() override;

        bool keyPressed (const juce::KeyPress&) override;
        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    // One kit; toggled on when it is the selected kit.
    class KitButton : public juce::TextButton
    {
    public:
        KitButton (const DeviceProfiles::DeviceProfile& kit, bool selected);
        ~KitButton() override;

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void focusGained (FocusChangeType) override;
        void focusLost (FocusChangeType) override;
        void focusOfChildComponentChanged (FocusChangeType) override;
        void resized() override;
        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        // Where the star goes inside a kit button of the given size.
        static juce::Rectangle<int> favoriteBounds (int width, int height);

        std::function<void()> onFavoriteClicked;
        std::function<void()> onDoubleClicked;
        std::function<void (juce::Rectangle<int> screenArea)> onMenuRequested;
        FavoriteButton favoriteButton;
        juce::String profileId;
        bool isIncluded = false;

    private:
        bool ignoreNextRelease = false;
    };

    DeviceProfileBrowser();
    ~DeviceProfileBrowser() override;

    // Recreates all kit buttons from profiles, the category and the search
    // text; notifySelection reports a changed selection, selectFirstIfNone
    // selects the first kit when the selected one is not listed.
    void rebuildList (bool notifySelection, bool selectFirstIfNone);

    // Selects the button of the kit with this id, or none.
    void setSelectedProfile (juce::String kitId);

    // Scrolls the list, by the least amount, so that the first button of
    // the selected kit is fully in view; nothing when none is selected.
    void scrollToSelected();

    // Lights the star of this kit.
    void setStartupFavoriteId (const juce::String& kitId);

    // Toggles the filter buttons to match category.
    void showCategory();

    void resized() override;

    //==========================================================================
    // Geometry, pure: the browser's parts for a size and a number of kits.
    struct Layout
    {
        juce::Rectangle<int> allButton, userButton, includedButton, search, viewport, emptyLabel;
    };
    static Layout getLayout (int width, int height);
    static juce::Rectangle<int> getContentSize (int viewportWidth, int kitCount);
    static juce::Rectangle<int> getKitButtonBounds (int contentWidth, int index);

    // Where an arrow key moves from index d among n kit buttons (two columns).
    static int arrowTarget (int keyCode, int d, int n);

    // The tooltip and the accessible title of a kit button.
    static juce::String kitTooltip (const DeviceProfiles::DeviceProfile& kit);
    static juce::String kitTitle (const juce::String& name, bool included, bool selected);

    //==========================================================================
    std::function<void (const juce::String&)> onStartupFavoriteChanged;
    std::function<void (const juce::String&)> onSelectionChanged;
    std::function<void (const juce::String&)> onKitChosen;
    std::function<void (const juce::String&, juce::Rectangle<int>)> onKitMenuRequested;
    // A plain Escape in the search field or on a kit button; the key counts
    // as used when this is set.
    std::function<void()> onEscapePressed;

    std::vector<DeviceProfiles::DeviceProfile> profiles;
    juce::String selectedProfileId;
    juce::String currentProfileId;
    int selectedIndex = -1;
    Category category = Category::all;
    FocusButton allButton, userButton, includedButton;
    juce::String startupFavoriteId { "gm_standard" };
    juce::TextEditor searchEditor;
    juce::Component listContent;
    juce::Viewport viewport;
    juce::OwnedArray<KitButton> kitButtons;
    juce::Label emptyLabel;

private:
    bool keyPressed (const juce::KeyPress&, juce::Component* originatingComponent) override;

    void chooseCategory (Category newCategory);
    void refreshFavorite (KitButton& button);
    void refreshTitle (KitButton& button);
    void layoutKitButtons();
    int focusedKitButtonIndex() const;
    void chooseFromReturn (bool fromSearch);
    void moveSelection (int target, bool fromSearch);
    void scrollToShow (const juce::Component& button);

    // Copies of the kit id handed out by the buttons' callbacks.
    void kitClicked (juce::String kitId);
    void kitDoubleClicked (juce::String kitId);
    void kitMenuRequested (juce::String kitId, juce::Rectangle<int> screenArea);
    void favoriteClicked (juce::String kitId);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceProfileBrowser)
};
