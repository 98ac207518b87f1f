/*
 * Runs one user-driven save of an in-memory MIDI file at a time, with every piece of user
 * interface reached through Backend hooks. The controller owns a shared State: start picks a
 * folder and name and opens browse, select rejects folders and asks before replacing, write stores
 * the bytes, and recover either shows the failure with a fresh choice callback or ends the save.
 * finish and abandon both close the backend and drop the data, but only finish calls the result
 * callback. Callbacks handed to hooks hold a weak State pointer plus generation numbers, so calls
 * from an earlier step or save are ignored.
 */
#include "MidiFileSaveController.h"

#include "LinuxMidiSaveDialog.h"
#include "MidiExportHistory.h"
#include "MidiSaveFileWrite.h"

namespace mirale
{
//==============================================================================
juce::String MidiFileSaveController::Result::message (const juce::String& label) const
{
    // Only the failed status falls through to build the error sentence below.
    switch (status)
    {
        case Status::saved:
            return label + " MIDI saved to " + file.getFullPathName();

        case Status::cancelled:
            return {};

        case Status::failed:
            break;
    }

    auto text = "Could not save " + label + " MIDI";

    // An empty file, as for empty data, leaves out the " to <path>" part.
    if (file != juce::File())
        text << " to " << file.getFullPathName();

    return text + ". " + error;
}

//==============================================================================
// The state of the save in progress, shared by the controller and referenced
// weakly by every callback handed to a hook. Both counters move on at every
// start and end of a save, and the choice counter also at every choice and
// answered question, so callbacks of an earlier step recognise themselves as
// stale.
struct MidiFileSaveController::State : public juce::ComponentListener,
                                       public std::enable_shared_from_this<State>
{
    using Status = Result::Status;

    explicit State (Backend backendToUse) : backend (std::move (backendToUse)) {}

    ~State() override { abandon(); }

    // Deleting the parent ends the save without a result, because finish would skip the callback
    // for a missing parent anyway.
    void componentBeingDeleted (juce::Component&) override { abandon(); }

    //==========================================================================
    void start (juce::Component& parentComponent, juce::MemoryBlock bytes, const juce::String& suggestedName,
                const juce::String& label, Presentation presentation, std::function<void (Result)> resultCallback)
    {
        // Any running save is ended silently before the new one takes over the shared fields.
        abandon();

        parent = &parentComponent;
        parentComponent.addComponentListener (this);
        active = true;
        data = std::move (bytes);
        callback = std::move (resultCallback);

        // The parent is already watched, so finish sees it as existing and reports the failure
        // through the callback.
        if (data.isEmpty())
        {
            finish ({ Status::failed, {}, emptyDataError });
            return;
        }

        auto folder = backend.initialDirectory != nullptr
                          ? backend.initialDirectory()
                          : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

        // This also covers a hook or documents folder that returns a file or a missing path.
        if (! folder.isDirectory())
            folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

        auto name = juce::File::createLegalFileName (suggestedName);

        if (name.isEmpty())
            name = "Export.mid";

        // The extension is forced even on the suggestion, so "Kick" is offered as "Kick.mid".
        const auto suggestedFile = withMidiExtension (fileNamedIn (folder, name));

        if (presentation.title.isEmpty())
            presentation.title = label;

        // Created before the hook is called, so it carries the generation numbers of this step.
        auto onChosen = selectionCallback();

        // Called last: the hook may answer from inside the call.
        if (backend.browseWithPresentation != nullptr)
            backend.browseWithPresentation (parentComponent, suggestedFile, presentation, std::move (onChosen));
        else
            backend.browse (parentComponent, suggestedFile, "Save " + label + " MIDI", std::move (onChosen));
    }

    // A chosen-file callback for the current step of the running save. A
    // file choice counts only from the newest callback; giving up (an empty
    // file) from any callback of the running save.
    std::function<void (juce::File)> selectionCallback()
    {
        return [weak = weak_from_this(), choice = choiceGeneration, saveId = saveGeneration] (juce::File chosen)
        {
            const auto self = weak.lock();

            // Any end of the save bumps saveGeneration, so callbacks of a finished or abandoned
            // save stop here.
            if (self == nullptr || ! self->active || self->parent == nullptr || self->saveGeneration != saveId)
                return;

            // A cancel from an older dialog of the same save is still honoured, but an old file
            // choice is not.
            if (chosen != juce::File() && self->choiceGeneration != choice)
                return;

            self->select (chosen);
        };
    }

    void select (juce::File chosen)
    {
        // Moving the choice counter makes every earlier choice callback stale before any new
        // dialog is opened.
        ++choiceGeneration;

        if (chosen == juce::File())
        {
            finish ({ Status::cancelled, {}, {} });
            return;
        }

        if (chosen.isDirectory())
        {
            recover ({ Status::failed, chosen, directoryError });
            return;
        }

        // The extension is applied after the folder test, so a choice like "x" can still name a
        // folder "x.mid", which the next test catches.
        const auto target = withMidiExtension (chosen);

        if (target.isDirectory())
        {
            recover ({ Status::failed, target, directoryError });
            return;
        }

        if (! target.exists())
        {
            write (target);
            return;
        }

        auto answer = [weak = weak_from_this(), choice = choiceGeneration, target] (bool replace)
        {
            const auto self = weak.lock();

            // No save id is needed here: endSave also bumps choiceGeneration, so an answer for an
            // ended save fails this test.
            if (self == nullptr || ! self->active || self->choiceGeneration != choice || self->parent == nullptr)
                return;

            // Bumped before acting so a second answer from the same question is ignored.
            ++self->choiceGeneration;

            if (replace)
                self->write (target);
            else
                self->recover ({ Status::cancelled, {}, {} });
        };

        backend.confirmReplace (*parent, target, std::move (answer));
    }

    void recover (Result result)
    {
        // Without presentFailure a failure or declined replacement ends the save; with it the user
        // gets a new choice callback and the save stays running.
        if (backend.presentFailure != nullptr)
            backend.presentFailure (result, selectionCallback());
        else
            finish (std::move (result));
    }

    void write (const juce::File& target)
    {
        // An empty error string means the write succeeded.
        const auto error = writeMidiFileSafely (target, data);

        if (error.isNotEmpty())
        {
            recover ({ Status::failed, target, error });
            return;
        }

        if (backend.recordSave != nullptr)
            backend.recordSave (target);

        finish ({ Status::saved, target, {} });
    }

    //==========================================================================
    // Ends the running save with a result; the callback runs last, and only
    // while the parent still exists.
    void finish (Result result)
    {
        // The callback is taken out and the state reset before it runs, so the callback may start
        // a new save without its own state being overwritten.
        auto pending = std::move (callback);
        callback = nullptr;
        endSave();

        const bool parentExisted = stopWatchingParent();

        if (backend.close != nullptr)
            backend.close();

        data.reset();

        // A result is delivered only if the parent was still alive when watching stopped.
        if (parentExisted && pending != nullptr)
            pending (std::move (result));
    }

    // Ends the running save without calling its callback. Also runs when
    // nothing is running: the backend's close must then do nothing.
    void abandon()
    {
        endSave();
        callback = nullptr;
        stopWatchingParent();

        if (backend.close != nullptr)
            backend.close();

        data.reset();
    }

    void endSave()
    {
        ++choiceGeneration;
        ++saveGeneration;
        active = false;
    }

    // Stops listening to the parent; returns whether it still existed.
    bool stopWatchingParent()
    {
        // SafePointer becomes null once the component is deleted, so no listener removal is
        // attempted on a dead parent.
        auto* watched = parent.getComponent();
        parent = nullptr;

        if (watched != nullptr)
            watched->removeComponentListener (this);

        return watched != nullptr;
    }

    //==========================================================================
    Backend backend;
    juce::Component::SafePointer<juce::Component> parent;
    juce::MemoryBlock data;
    std::function<void (Result)> callback;
    // Both counters only grow; a callback compares them with the values it captured.
    std::uint64_t choiceGeneration = 0;
    std::uint64_t saveGeneration = 0;
    bool active = false;
};

//==============================================================================
namespace
{
// browse or browseWithPresentation, confirmReplace and close are required, because start, select
// and finish call them without checking for null.
bool isUsable (const MidiFileSaveController::Backend& backend)
{
    return (backend.browse != nullptr || backend.browseWithPresentation != nullptr)
        && backend.confirmReplace != nullptr
        && backend.close != nullptr;
}
} // namespace

// A Backend missing any required hook is replaced whole by the built-in Linux backend; its
// optional hooks are not merged.
MidiFileSaveController::MidiFileSaveController (Backend backend)
    : state (std::make_shared<State> (isUsable (backend)
                                          ? std::move (backend)
                                          : createLinuxMidiSaveBackend (MidiExportHistory { SettingsStore ("Mirale/MidiExport", juce::File()) })))
{
}

MidiFileSaveController::~MidiFileSaveController()
{
    cancel();
}

void MidiFileSaveController::save (juce::Component& parent, juce::MemoryBlock data, const juce::String& suggestedName,
                                   const juce::String& label, Presentation presentation,
                                   std::function<void (Result)> callback)
{
    // Keeps the state alive even if a hook destroys the controller.
    const auto keepAlive = state;
    // A hook may answer synchronously and destroy the controller; the local copy keeps State alive
    // until start returns.
    keepAlive->start (parent, std::move (data), suggestedName, label, std::move (presentation), std::move (callback));
}

void MidiFileSaveController::save (juce::Component& parent, juce::MemoryBlock data, const juce::String& suggestedName,
                                   const juce::String& label, std::function<void (Result)> callback)
{
    save (parent, std::move (data), suggestedName, label, Presentation {}, std::move (callback));
}

void MidiFileSaveController::cancel()
{
    const auto keepAlive = state;
    // Same keep-alive as in save, since close may run user-interface code.
    keepAlive->abandon();
}
} // namespace mirale
