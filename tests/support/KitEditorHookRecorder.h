#pragma once

#include "kit-editor/DeviceProfileOverlayCallbacks.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace KadroTest
{
// A stand-in for the kit editor's owner: fills every hook of the record
// with one that notes its name (and arguments where they matter) and
// answers from the fields below.
struct KitEditorHookRecorder
{
    struct Call
    {
        juce::String hook;
        int a = 0, b = 0, c = 0;
        juce::String text;
    };

    std::vector<Call> calls;

    std::vector<DeviceProfiles::DeviceProfile> profiles;
    juce::String activeId { "gm_standard" };
    juce::Result activateResult = juce::Result::ok();
    std::uint64_t nextToken = 1;
    std::optional<int> learnedNote;
    bool auditionAccepted = true;
    bool hostPlaying = false;
    HostMidiNoteActivity::Snapshot activity {};

    // Questions: each is noted (title and message); it is answered at once
    // with confirmationAnswer, or kept in pendingAnswer when holdAnswers is
    // set, for the test to answer later.
    int confirmationAnswer = 0;
    bool holdAnswers = false;
    std::function<void (int)> pendingAnswer;
    juce::String lastMessage;

    // What saveProfile and deleteProfile answer. A successful save gives a
    // new kit the id savedId (and the same name).
    juce::Result saveResult = juce::Result::ok();
    juce::Result deleteResult = juce::Result::ok();
    bool reportChangedElsewhere = false;
    juce::String savedId { "user_saved" };
    std::vector<DeviceProfiles::DeviceProfile> savedKits;

    KitEditorHookRecorder()
    {
        activity.lastNote = -1;
        activity.lastSequence = 0;
        std::fill (std::begin (activity.held), std::end (activity.held), false);
        std::fill (std::begin (activity.noteOnCounts), std::end (activity.noteOnCounts), 0);
    }

    int count (const juce::String& hook) const
    {
        return (int) std::count_if (calls.begin(), calls.end(), [&hook] (const Call& c) { return c.hook == hook; });
    }

    void forget() { calls.clear(); }

    // The record; its hooks refer to this recorder, which must outlive it.
    DeviceProfileOverlayCallbacks make()
    {
        DeviceProfileOverlayCallbacks h;
        h.getProfiles = [this] { note ("getProfiles"); return profiles; };
        h.getActiveProfileId = [this] { note ("getActiveProfileId"); return activeId; };
        h.saveProfile = [this] (DeviceProfiles::DeviceProfile& kit, bool createNew, const juce::String&, bool& changed)
        {
            calls.push_back ({ "saveProfile", createNew ? 1 : 0, 0, 0, kit.id });
            savedKits.push_back (kit);
            changed = saveResult.failed() && reportChangedElsewhere;
            if (saveResult.wasOk() && createNew)
                kit.id = savedId;
            return saveResult;
        };
        h.deleteProfile = [this] (const juce::String& id, const juce::String&, bool& changed)
        {
            changed = deleteResult.failed() && reportChangedElsewhere;
            calls.push_back ({ "deleteProfile", 0, 0, 0, id });
            return deleteResult;
        };
        h.showConfirmation = [this] (const juce::MessageBoxOptions& options, std::function<void (int)> result)
        {
            calls.push_back ({ "showConfirmation", 0, 0, 0, options.getTitle() });
            lastMessage = options.getMessage();
            if (holdAnswers)
                pendingAnswer = std::move (result);
            else if (result != nullptr)
                result (confirmationAnswer);
        };
        h.beginNoteLearn = [this] { note ("beginNoteLearn"); return nextToken++; };
        h.cancelNoteLearn = [this] (std::uint64_t token) { calls.push_back ({ "cancelNoteLearn", (int) token }); };
        h.pollLearnedNote = [this] (std::uint64_t token)
        {
            calls.push_back ({ "pollLearnedNote", (int) token });
            auto note = learnedNote;
            learnedNote.reset();
            return note;
        };
        h.activateProfile = [this] (const juce::String& id)
        {
            calls.push_back ({ "activateProfile", 0, 0, 0, id });
            return activateResult;
        };
        h.queueAuditionNote = [this] (int n, int ch) { calls.push_back ({ "queueAuditionNote", n, ch }); return auditionAccepted; };
        h.cancelAuditions = [this] { note ("cancelAuditions"); };
        h.setRowPreviewNote = [this] (int row, int n, int ch) { calls.push_back ({ "setRowPreviewNote", row, n, ch }); };
        h.clearRowPreviewNotes = [this] { note ("clearRowPreviewNotes"); };
        h.isHostPlaying = [this] { note ("isHostPlaying"); return hostPlaying; };
        h.pressAuditionKey = [this] (int n, int ch) { calls.push_back ({ "pressAuditionKey", n, ch }); return auditionAccepted; };
        h.releaseAuditionKey = [this] { note ("releaseAuditionKey"); };
        h.getHostNoteActivity = [this] { note ("getHostNoteActivity"); return activity; };
        return h;
    }

private:
    void note (const char* hook) { calls.push_back ({ hook }); }
};
} // namespace KadroTest
