// The library side of the kit editor: opening the library, keeping the kit
// list and the library selection in step with the kit store, and the
// overlay's own tooltip window. The kit choice (Load, Edit, the context
// menu), new kits and the start-up favourite come with the library actions.

#include "kit-editor/DeviceProfileOverlay.h"

#include "model/DeviceProfileManager.h"

namespace
{
const DeviceProfiles::DeviceProfile* findKit (const std::vector<DeviceProfiles::DeviceProfile>& kits, const juce::String& id)
{
    for (const auto& kit : kits)
        if (kit.id == id)
            return &kit;
    return nullptr;
}

bool differs (const std::vector<DeviceProfiles::DeviceProfile>& a, const std::vector<DeviceProfiles::DeviceProfile>& b)
{
    if (a.size() != b.size())
        return true;

    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].isFactory != b[i].isFactory || a[i].getRevision() != b[i].getRevision())
            return true;

    return false;
}
} // namespace

bool DeviceProfileOverlay::isLibrarySelectionCurrent() const
{
    return librarySelection.has_value() && browser.selectedProfileId == librarySelection->id;
}

void DeviceProfileOverlay::rebuildProfileList()
{
    if (callbacks.getProfiles != nullptr)
        profiles = callbacks.getProfiles();

    browser.profiles = profiles;
    browser.selectedProfileId = librarySelection.has_value() ? librarySelection->id : juce::String();
    if (browser.currentProfileId.isEmpty())
        browser.currentProfileId = browser.selectedProfileId;
    browser.rebuildList (false, false);
}

void DeviceProfileOverlay::selectLibraryProfile (juce::String kitId)
{
    // Every selection reads the kit store again: a kit saved meanwhile by
    // another instance or the assistant bridge shows up at once.
    auto fresh = callbacks.getProfiles != nullptr ? callbacks.getProfiles() : profiles;
    const bool changed = differs (fresh, profiles);
    profiles = std::move (fresh);

    if (changed)
    {
        browser.profiles = profiles;
        browser.selectedProfileId = kitId;
        if (browser.currentProfileId.isEmpty())
            browser.currentProfileId = kitId;
        browser.rebuildList (false, false);
    }

    librarySelection.reset();
    if (const auto* kit = findKit (profiles, kitId))
        librarySelection = *kit;

    browser.setSelectedProfile (librarySelection.has_value() ? librarySelection->id : juce::String());

    // Not listed under the current filter or search: nothing is selected.
    if (browser.selectedProfileId.isEmpty() && librarySelection.has_value())
        librarySelection.reset();

    showStatus ({}, false);
    updateGuide();
}

void DeviceProfileOverlay::openLibrary()
{
    clearHover();
    clearRowPreviews();
    resetHostNoteFeedback();
    selectedRow = 0;

    const auto activeId = callbacks.getActiveProfileId != nullptr ? callbacks.getActiveProfileId() : juce::String();
    cancelRecording (false);

    rebuildProfileList();

    if (const auto* active = findKit (profiles, activeId))
        loadProfile (DeviceProfiles::DeviceProfile (*active));

    setView (View::kitEditor);
    setVisible (true);

    const DeviceProfiles::DeviceProfileManager store;
    const auto favourite = store.getStartupFavoriteId();
    browser.setStartupFavoriteId (favourite.isNotEmpty() ? favourite : juce::String ("gm_standard"));

    // The library always opens on "All" with an empty search and the loaded
    // kit selected.
    browser.category = DeviceProfileBrowser::Category::all;
    browser.searchEditor.setText ({}, false);
    browser.selectedProfileId = loadedProfile.id;
    browser.currentProfileId = loadedProfile.id;
    browser.showCategory();
    browser.rebuildList (false, false);
    browser.viewport.setViewPosition (0, 0);
    browser.setVisible (true);

    selectLibraryProfile (loadedProfile.id);

    setView (View::library);
    if (browser.searchEditor.isShowing())
        browser.searchEditor.grabKeyboardFocus();
}

void DeviceProfileOverlay::showKitContextMenu (juce::String, juce::Rectangle<int>)
{
    // The kit menu (Load, Edit, Delete) comes with the library actions.
}

void DeviceProfileOverlay::chooseKit (const juce::String&, bool)
{
    // Loading or editing the chosen kit comes with the library actions.
}

void DeviceProfileOverlay::createKit()
{
    // New kits come with the library actions.
}

void DeviceProfileOverlay::saveStartupFavorite (const juce::String&)
{
    // Writing the start-up kit file comes with the library actions.
}

//==============================================================================
DeviceProfileOverlay::KitTooltipWindow::KitTooltipWindow (DeviceProfileOverlay& owner)
    : juce::TooltipWindow (&owner, 500), overlay (owner)
{
}

DeviceProfileOverlay::KitTooltipWindow::~KitTooltipWindow()
{
    setLookAndFeel (nullptr);
}

juce::String DeviceProfileOverlay::KitTooltipWindow::getTipFor (juce::Component& component)
{
    if (! overlay.isShowing() || overlay.view != View::kitEditor)
        return {};

    const auto id = component.getComponentID();
    if (id != "profile-undo" && id != "profile-redo" && id != "profile-save-draft")
        return {};

    if (! juce::Process::isForegroundProcess() || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return {};

    if (auto* client = dynamic_cast<juce::TooltipClient*> (&component))
        if (! component.isCurrentlyBlockedByAnotherModalComponent())
            return client->getTooltip();

    return {};
}
