// The library side of the kit editor: opening the library, keeping the kit
// list and the library selection in step with the kit store, the kit menu,
// loading or editing a kit, new kits from a template, the start-up kit file
// that new instances read, and the overlay's own tooltip window.

#include "kit-editor/DeviceProfileOverlay.h"

#include "model/DeviceProfileManager.h"
#include "model/UserFolders.h"
#include "pluginkit/services/SafeFileWriter.h"
#include "pluginkit/ui/PopupMenuPlacement.h"

#include <cerrno>
#include <sys/stat.h>

namespace
{
// Linear search by id. The returned pointer points into the given vector, so it is valid only
// until that vector is reassigned or resized (rebuildProfileList reassigns profiles). Returns null
// when no kit has the id.
const DeviceProfiles::DeviceProfile* findKit (const std::vector<DeviceProfiles::DeviceProfile>& kits, const juce::String& id)
{
    for (const auto& kit : kits)
        if (kit.id == id)
            return &kit;
    return nullptr;
}

// The comparison depends on order, so the same kits in a different order count as different. Only
// id, factory flag and revision are compared. Example: [a rev1, b rev1] against [a rev2, b rev1]
// returns true at index 0, while a change that leaves the revision as it was returns false.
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

// Menu handlers and chooseKit call this right after reselecting a kit, so they act only on a kit
// that is still in the store and still listed in the browser.
bool DeviceProfileOverlay::isLibrarySelectionCurrent() const
{
    return librarySelection.has_value() && browser.selectedProfileId == librarySelection->id;
}

// Reads the kit store through getProfiles when that hook is set; otherwise it reuses the cached
// list. currentProfileId is filled only when it is empty, so a current kit that is already set
// survives every rebuild.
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
    // This must run before the move below, which empties fresh. The browser is rebuilt only when
    // ids, factory flags or revisions differ, so an ordinary click on a row leaves the list as it
    // is.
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

    // Cleared first so that a kit missing from the store leaves no selection behind.
    // librarySelection holds a copy rather than a pointer because profiles can be replaced later.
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

    // The active id is read before recording is cancelled and the list is rebuilt. If the store
    // still has that kit, a copy of it is loaded into the editor; otherwise the loaded kit stays
    // as it was.
    const auto activeId = callbacks.getActiveProfileId != nullptr ? callbacks.getActiveProfileId() : juce::String();
    cancelRecording (false);

    rebuildProfileList();

    if (const auto* active = findKit (profiles, activeId))
        loadProfile (DeviceProfiles::DeviceProfile (*active));

    setView (View::kitEditor);
    setVisible (true);

    // A fresh manager reads the favourite from disk. When no favourite is stored, the browser
    // marks "gm_standard".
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

    // Reselecting through selectLibraryProfile reads the store again. librarySelection becomes a
    // copy of the loaded kit, or is cleared if the loaded kit is not in the store or not listed.
    selectLibraryProfile (loadedProfile.id);

    setView (View::library);
    // Focus is taken only when the search field is actually on screen.
    if (browser.searchEditor.isShowing())
        browser.searchEditor.grabKeyboardFocus();
}

// Item ids 1 to 3 are the values makeKitMenuHandler acts on; 0 means the menu was dismissed.
// Delete is disabled for factory kits and when nothing is selected.
juce::PopupMenu DeviceProfileOverlay::buildKitMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addItem (1, "Load");
    menu.addItem (2, "Edit");
    menu.addItem (3, "Delete", librarySelection.has_value() && ! librarySelection->isFactory);
    return menu;
}

// The handler runs after the menu closes, so it holds a weak pointer and a copy of the id. It does
// nothing if the overlay was deleted, hidden or moved out of the library. It reselects the kit
// before acting, so Load, Edit or Delete apply only to a kit that is still listed.
std::function<void (int)> DeviceProfileOverlay::makeKitMenuHandler (const juce::String& kitId)
{
    juce::Component::SafePointer<DeviceProfileOverlay> self (this);
    return [self, kitId] (int result)
    {
        if (result == 0 || self == nullptr || ! self->isVisible() || self->view != View::library)
            return;

        self->selectLibraryProfile (kitId);
        if (! self->isLibrarySelectionCurrent())
            return;

        if (result == 1)
            self->chooseKit (kitId, false);
        else if (result == 2)
            self->chooseKit (kitId, true);
        else if (result == 3)
            self->deleteSelectedProfile();
    };
}

void DeviceProfileOverlay::showKitContextMenu (juce::String kitId, juce::Rectangle<int> screenArea)
{
    // The clicked row becomes the selection before the menu is built, because buildKitMenu reads
    // that selection to decide whether Delete is enabled.
    selectLibraryProfile (kitId);
    if (! isLibrarySelectionCurrent())
        return;

    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (this)
                             .withTargetScreenArea (screenArea)
                             .withMinimumWidth (140);
    buildKitMenu().showMenuAsync (mirale::PopupMenuPlacement::placeWithinEditor (options), makeKitMenuHandler (kitId));
}

void DeviceProfileOverlay::chooseKit (const juce::String& kitId, bool edit)
{
    cancelRecording (true);

    // Editing takes a shortcut only when the kit is at once the loaded kit, the library selection
    // and the active kit, and its stored revision still equals the revision that was loaded. In
    // that case there is no discard question and no reload.
    if (edit && kitId == loadedProfile.id && isLibrarySelectionCurrent()
        && kitId == (callbacks.getActiveProfileId != nullptr ? callbacks.getActiveProfileId() : juce::String())
        && librarySelection->getRevision() == loadedRevision)
    {
        // The unchanged active kit is already in the editor, edits and all.
        setView (View::kitEditor);
        return;
    }

    juce::Component::SafePointer<DeviceProfileOverlay> self (this);
    const auto id = kitId;
    // confirmDiscard runs this at once when nothing is unsaved, or later once the user chooses
    // Discard Changes, so the overlay may already be gone.
    confirmDiscard ([self, id, edit]
    {
        if (self == nullptr)
            return;

        auto& o = *self;
        if (! edit)
        {
            // Load activates the kit through the hook before anything else. A missing hook or a
            // failed activation stops here and leaves the editor untouched.
            if (o.callbacks.activateProfile == nullptr)
            {
                o.showStatus ("Could not activate the kit.", true);
                return;
            }

            const auto result = o.callbacks.activateProfile (id);
            // Checked again after the hook returns, because o would dangle if the hook deleted the
            // overlay.
            if (self == nullptr)
                return;
            if (result.failed())
            {
                o.showStatus (result.getErrorMessage(), true);
                return;
            }
        }

        o.selectedRow = 0;
        o.cancelRecording (false);
        o.rebuildProfileList();

        // If the kit has vanished from the store, the current draft stays in the editor.
        if (const auto* kit = findKit (o.profiles, id))
            o.loadProfile (DeviceProfiles::DeviceProfile (*kit));
        else
            o.showStatus ("This kit no longer exists. Your edits are still visible.", true);

        if (edit)
        {
            o.setView (View::kitEditor);
            return;
        }

        o.setVisible (false);
        // The callback is copied into a local, so the call does not rely on the overlay's member
        // surviving it.
        if (auto changed = o.onProfilesChanged)
            changed();
    });
}

void DeviceProfileOverlay::createKit()
{
    cancelRecording (true);

    // In the library with a valid selection, the selected kit is the template; otherwise it is the
    // loaded kit. It is copied now because the discard question may be answered later.
    const auto kitTemplate = view == View::library && isLibrarySelectionCurrent() ? *librarySelection : loadedProfile;

    juce::Component::SafePointer<DeviceProfileOverlay> self (this);
    confirmDiscard ([self, kitTemplate]
    {
        if (self == nullptr)
            return;

        auto kit = kitTemplate;
        kit.name = "New kit";

        // Each row ends up with at least one note: an empty row gets note 60. defaultIndex is
        // clamped into range, so with 3 notes, 7 becomes 2 and -1 becomes 0. The default sound is
        // then renamed after the instrument.
        for (int r = 0; r < numRows; ++r)
        {
            const auto instrument = static_cast<Kadro::Instrument> (r);
            const auto rowName = Kadro::InstrumentNames.at (instrument);
            auto& mapping = kit.instruments[instrument];
            if (mapping.notes.empty())
                mapping.notes.push_back ({ 60, rowName, true });
            mapping.defaultIndex = juce::jlimit (0, (int) mapping.notes.size() - 1, mapping.defaultIndex);
            mapping.notes[(size_t) mapping.defaultIndex].name = rowName;
        }

        auto& o = *self;
        o.selectedRow = 0;
        o.loadProfile (kit);
        // Set after loadProfile. save() uses this flag to treat a new kit as having changes even
        // when the form matches its saved state.
        o.isNewKit = true;
        o.setView (View::kitEditor);

        // The name field is focused with its text selected, so typing replaces "New kit".
        if (o.kitNameEditor.isShowing())
        {
            o.kitNameEditor.grabKeyboardFocus();
            o.kitNameEditor.selectAll();
        }
    });
}

void DeviceProfileOverlay::saveStartupFavorite (const juce::String& kitId)
{
    const auto id = kitId;
    const DeviceProfiles::DeviceProfileManager store;

    // An empty id clears the favourite and is written as-is. A non-empty id must still exist in
    // the store as read by a fresh manager.
    if (id.isNotEmpty() && findKit (store.profiles, id) == nullptr)
    {
        showStatus ("This kit is no longer available.", true);
        return;
    }

    if (! writeStartupFavoriteFile (id))
    {
        showStatus ("Could not save the startup favorite.", true);
        return;
    }

    // The value is read back from disk rather than reusing id, so the browser shows whatever the
    // file now holds.
    const auto favourite = store.getStartupFavoriteId();
    browser.setStartupFavoriteId (favourite.isNotEmpty() ? favourite : juce::String ("gm_standard"));
    showStatus (id.isNotEmpty() ? "Startup favorite saved for new Kadro instances." : "New instances will use General MIDI.", false);
}

bool DeviceProfileOverlay::writeStartupFavoriteFile (const juce::String& kitId)
{
    // The kit folder is made private (0700) and must be a real folder; the
    // file is written whole (0600) through the system's one file writer,
    // which refuses a link at the folder or at the file.
    const auto folder = DeviceProfiles::DeviceProfileManager::getUserProfileDirectory();
    struct stat info {};
    // lstat does not follow links. A missing folder (ENOENT) is created and examined again; any
    // other lstat error, or a failed create, returns false.
    if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0)
    {
        if (errno != ENOENT || Kadro::UserFolders::createFolder (folder).failed())
            return false;
        if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0)
            return false;
    }

    if (S_ISLNK (info.st_mode) || ! S_ISDIR (info.st_mode))
        return false;
    if (::chmod (folder.getFullPathName().toRawUTF8(), 0700) != 0)
        return false;

    const auto target = DeviceProfiles::DeviceProfileManager::getStartupFavoriteFile();
    // A missing file is accepted because the writer creates it; only an existing link at the file
    // path is refused.
    if (::lstat (target.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode))
        return false;

    return mirale::SafeFileWriter::writeText (target, kitId, mirale::SafeFileWriter::Options::privateFile()).ok();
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
    // A tip appears only in the kit editor view, and only for the undo, redo and save-draft
    // controls. It needs the app in the foreground, no mouse button held and no modal component
    // blocking. An empty string shows no tip.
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
