// Save, delete, the unsaved-changes question and Close. Each question goes
// through the showConfirmation hook and answers later; every answer holds
// its own copies (kit, id, revision) and a weak reference to the overlay.

#include "kit-editor/DeviceProfileOverlay.h"

namespace
{
juce::String quoted (const juce::String& name)
{
    return "\"" + name + "\"";
}

// Without a showConfirmation hook the answer is 0. Every caller here treats 0 as no, so nothing is
// saved, deleted or discarded.
void ask (const DeviceProfileOverlay::Callbacks& callbacks, juce::MessageBoxOptions options, std::function<void (int)> answer)
{
    if (auto show = callbacks.showConfirmation)
        show (options, std::move (answer));
    else if (answer != nullptr)
        answer (0);
}
} // namespace

void DeviceProfileOverlay::save (bool createNew)
{
    cancelRecording (true);
    if (editingVariant >= 0)
        renameVariant (editingVariant);

    // A factory kit cannot be overwritten; only a save with createNew continues.
    if (! createNew && loadedProfile.isFactory)
        return;

    // With no new kit and a form that matches its saved state, there is nothing to save.
    if (! isNewKit && formState() == savedFormState)
        return;

    // Every row must pass validation; the first row that fails aborts the save.
    for (int r = 0; r < numRows; ++r)
        if (! storeRowFields (r, true))
            return;

    auto kit = draftProfile;
    kit.name = kitNameEditor.getText().trim();

    // Each row's default sound takes its note, name and channel from the row editors. An empty
    // name falls back to the instrument name, and an empty row gets note 60 first.
    for (int r = 0; r < numRows; ++r)
    {
        const auto instrument = static_cast<Kadro::Instrument> (r);
        auto& row = rows[(size_t) r];
        auto& mapping = kit.instruments[instrument];
        if (mapping.notes.empty())
            mapping.notes.push_back ({ 60, {}, true });
        mapping.defaultIndex = juce::jlimit (0, (int) mapping.notes.size() - 1, mapping.defaultIndex);

        auto& sound = mapping.notes[(size_t) mapping.defaultIndex];
        sound.note = row.noteEditor.getText().trim().getIntValue();
        const auto typed = row.nameEditor.getText().trim();
        sound.name = typed.isNotEmpty() ? typed.toStdString() : Kadro::InstrumentNames.at (instrument);
        mapping.channel = row.channelBox.getSelectedId();
    }

    // The revision that was loaded is passed to the save hook as the expected revision, so a kit
    // changed elsewhere can be refused.
    const auto revision = loadedRevision;

    if (createNew)
    {
        persistProfile (kit, true, revision);
        return;
    }

    juce::Component::SafePointer<DeviceProfileOverlay> self (this);
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::QuestionIcon)
                             .withTitle ("Overwrite kit?")
                             .withMessage ("Save changes to " + quoted (loadedProfile.name) + "? This will overwrite the existing kit.")
                             .withButton ("Save")
                             .withButton ("Cancel")
                             .withAssociatedComponent (this);

    ask (callbacks, options, [self, kit, revision] (int answer)
    {
        if (self == nullptr || answer != 1)
            return;

        // The question is answered later. If another kit was loaded, or this kit was reloaded at a
        // new revision meanwhile, the save is dropped and the edits stay.
        if (self->loadedProfile.id != kit.id || self->loadedRevision != revision)
        {
            self->showStatus ("The kit changed while Save was open. Your edits are still here.", true);
            return;
        }

        self->persistProfile (kit, false, revision);
    });
}

void DeviceProfileOverlay::persistProfile (DeviceProfiles::DeviceProfile kit, bool createNew, const juce::String& expectedRevision)
{
    if (callbacks.saveProfile == nullptr)
        return;

    // The hook sets changedElsewhere to report a conflict; a fixed message then replaces the
    // hook's own error.
    bool changedElsewhere = false;
    const auto result = callbacks.saveProfile (kit, createNew, expectedRevision, changedElsewhere);

    if (result.failed())
    {
        showStatus (changedElsewhere ? juce::String ("The kit changed elsewhere. Your edits are still here.")
                                     : result.getErrorMessage(),
                    true);
        return;
    }

    juce::Component::SafePointer<DeviceProfileOverlay> self (this);
    loadProfile (kit);
    rebuildProfileList();
    if (auto changed = onProfilesChanged)
        changed();
    // onProfilesChanged may delete the overlay, so it is checked before the library is reopened.
    if (self == nullptr)
        return;

    // openLibrary reloads the active kit and shows the library; the saved kit is then selected and
    // scrolled into view.
    openLibrary();
    selectLibraryProfile (kit.id);
    browser.scrollToSelected();

    showStatus ((createNew ? "Created and activated: " : "Saved: ") + kit.name, false);
}

void DeviceProfileOverlay::deleteSelectedProfile()
{
    // In the library the target is the current selection; in the editor it is the loaded kit.
    // Factory kits, kits with an empty id and no target at all are never deleted.
    std::optional<DeviceProfiles::DeviceProfile> target;
    if (view == View::library)
    {
        if (isLibrarySelectionCurrent())
            target = *librarySelection;
    }
    else
    {
        target = loadedProfile;
    }

    if (! target.has_value() || target->isFactory || target->id.isEmpty())
        return;

    cancelRecording (true);

    const auto id = target->id;
    const auto revision = target->getRevision();

    auto message = "Delete " + quoted (target->name) + "? This cannot be undone.";
    if (id == loadedProfile.id && isDirty())
        message += "\nUnsaved edits to this kit will also be discarded.";

    juce::Component::SafePointer<DeviceProfileOverlay> self (this);
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::WarningIcon)
                             .withTitle ("Delete kit?")
                             .withMessage (message)
                             .withButton ("Delete")
                             .withButton ("Cancel")
                             .withAssociatedComponent (this);

    ask (callbacks, options, [self, id, revision] (int answer)
    {
        if (self == nullptr || answer != 1 || self->callbacks.deleteProfile == nullptr)
            return;

        auto& o = *self;
        bool changedElsewhere = false;
        // The revision copied when the question was asked lets the hook refuse a kit that has
        // changed since. Here changedElsewhere is not read; the hook's error message is shown
        // instead.
        const auto result = o.callbacks.deleteProfile (id, revision, changedElsewhere);
        if (self == nullptr)
            return;
        if (result.failed())
        {
            o.showStatus (result.getErrorMessage(), true);
            return;
        }

        o.librarySelection.reset();

        // When the loaded kit is deleted, the active kit is loaded in its place if the store lists
        // it; otherwise the editor keeps showing the deleted kit.
        if (id == o.loadedProfile.id)
        {
            const auto activeId = o.callbacks.getActiveProfileId != nullptr ? o.callbacks.getActiveProfileId() : juce::String();
            o.cancelRecording (false);
            o.rebuildProfileList();

            for (const auto& kit : o.profiles)
                if (kit.id == activeId)
                {
                    o.loadProfile (DeviceProfiles::DeviceProfile (kit));
                    break;
                }
        }
        else
        {
            o.rebuildProfileList();
        }

        o.browser.setSelectedProfile ({});
        o.showStatus ("Kit deleted.", false);
        if (auto changed = o.onProfilesChanged)
            changed();
    });
}

void DeviceProfileOverlay::confirmDiscard (std::function<void()> action)
{
    // A pending rename is committed before the comparison, so a half-typed name counts as an
    // unsaved change.
    if (editingVariant >= 0)
        renameVariant (editingVariant);

    // Nothing unsaved: the action runs at once. Otherwise it runs only for Discard Changes, the
    // first button, which answers 1.
    if (formState() == savedFormState)
    {
        if (action != nullptr)
            action();
        return;
    }

    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::QuestionIcon)
                             .withTitle ("Unsaved kit changes")
                             .withMessage ("Discard your changes to " + quoted (loadedProfile.name) + "?")
                             .withButton ("Discard Changes")
                             .withButton ("Keep Editing")
                             .withAssociatedComponent (this);

    ask (callbacks, options, [action = std::move (action)] (int answer)
    {
        if (answer == 1 && action != nullptr)
            action();
    });
}

void DeviceProfileOverlay::closeClicked()
{
    cancelRecording (true);

    // Closing from the library only hides the overlay. Closing from the editor asks about unsaved
    // changes, then returns to the library with the loaded kit selected.
    if (view == View::library)
    {
        setVisible (false);
        return;
    }

    juce::Component::SafePointer<DeviceProfileOverlay> self (this);
    const auto loadedId = loadedProfile.id;
    confirmDiscard ([self, loadedId]
    {
        if (self == nullptr)
            return;

        self->openLibrary();
        self->selectLibraryProfile (loadedId);
        self->browser.scrollToSelected();
    });
}
