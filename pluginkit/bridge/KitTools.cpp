// The assistant bridge's kit tools: list, read, validate, create, update,
// delete and activate kits (output profiles) on behalf of an assistant.
//
// They work against the live engine's kit list and the user kit folder and
// keep the playback engine on the same list. Kits are reported as records
// carrying their revision; update and delete must name the revision they
// read, which is checked against the engine's copy and once more against the
// stored file under the kit store's lock. Factory kits are read-only, and the
// active kit can only be deleted together with a replacement.
//
// Everything runs on the message thread, inside the bridge's tick. The engine
// locks are held only for single copies; records and JSON are built after.

#include "KitTools.h"

#include "engine/PluginProcessor.h"

#include "model/KitValidation.h"

#include <optional>
#include <vector>

namespace
{
using DeviceProfiles::DeviceProfile;

constexpr int maxIdAttempts = 4;

juce::var makeObject()
{
    return juce::var (new juce::DynamicObject());
}

bool hasKey (const juce::var& payload, const char* key)
{
    auto* object = payload.getDynamicObject();
    return object != nullptr && object->hasProperty (key);
}

juce::var valueOf (const juce::var& payload, const char* key)
{
    auto* object = payload.getDynamicObject();
    return object != nullptr ? object->getProperty (key) : juce::var();
}

// A kit as the tools report it: id, revision, flags and the kit JSON without
// its id, so the profile can be sent back unchanged to create or update.
juce::var makeOutputProfileRecord (const DeviceProfile& kit, const juce::String& activeId)
{
    auto profile = kit.toJson();

    if (auto* object = profile.getDynamicObject())
        object->removeProperty ("id");

    auto record = makeObject();
    auto* object = record.getDynamicObject();
    object->setProperty ("profileId", kit.id);
    object->setProperty ("revision", kit.getRevision());
    object->setProperty ("isFactory", kit.isFactory);
    object->setProperty ("isActive", kit.id == activeId);
    object->setProperty ("profile", profile);
    return record;
}

juce::var makeOutputProfileValidationPayload (const std::vector<OutputProfileValidationError>& errors)
{
    juce::Array<juce::var> list;

    for (const auto& error : errors)
    {
        auto entry = makeObject();
        entry.getDynamicObject()->setProperty ("path", error.path);
        entry.getDynamicObject()->setProperty ("message", error.message);
        list.add (entry);
    }

    auto payload = makeObject();
    payload.getDynamicObject()->setProperty ("valid", errors.empty());
    payload.getDynamicObject()->setProperty ("errors", list);
    return payload;
}

// A kit revision as a client may send it: 64 hexadecimal digits, either case.
bool isSha256Revision (const juce::var& value)
{
    if (! value.isString())
        return false;

    const auto text = value.toString();
    return text.length() == 64 && text.containsOnly ("0123456789abcdefABCDEF");
}

// The user kit built from a validated profile object under the given id.
DeviceProfile makeOutputProfile (const juce::var& profile, const juce::String& id)
{
    auto copy = profile.clone();

    if (auto* object = copy.getDynamicObject())
        object->setProperty ("id", id);

    auto kit = DeviceProfile::fromJson (copy);
    kit.id = id;
    kit.isFactory = false;
    kit.legacyFactory = false;
    return kit;
}

// The result payloads of the changing tools.
juce::var makeChangeResult (const juce::String& activeId, const juce::var& record, bool changed)
{
    auto result = makeObject();
    result.getDynamicObject()->setProperty ("activeProfileId", activeId);
    result.getDynamicObject()->setProperty ("profile", record);
    result.getDynamicObject()->setProperty ("contentChanged", changed);
    return result;
}

//==============================================================================
// One call of a kit tool: the request's payload, the processor it works on
// and what the tool answers. A failure sets the error code, replaces the
// answer's payload and clears contentChanged.
struct KitToolCall
{
    KadroAudioProcessor& processor;
    const juce::var& payload;
    juce::var& responsePayload;
    juce::String& errorCode;
    bool& contentChanged;

    // Set by readProfileId: "profileId" trimmed.
    juce::String profileId {};
    // Set by readChangedUserKit: the engine's copy of the kit and the
    // revision the request names.
    std::optional<DeviceProfile> stored {};
    juce::String expectedRevision {};

    juce::Result fail (const char* code, const juce::String& message, const juce::var& failPayload = {})
    {
        errorCode = code;
        responsePayload = failPayload;
        contentChanged = false;
        return juce::Result::fail (message);
    }

    PatternEngine& liveEngine() { return processor.liveEngine; }
    juce::String activeId() { return processor.liveEngine.getActiveDeviceProfileId(); }

    // "profileId": a string, trimmed, not empty.
    bool readProfileId()
    {
        const auto value = valueOf (payload, "profileId");
        profileId = value.isString() ? value.toString().trim() : juce::String();
        return profileId.isNotEmpty();
    }

    // Keeps the playback engine on the live engine's kit list after a kit
    // file was written or removed.
    void refreshPlaybackKits (bool activeMayHaveChanged)
    {
        processor.playbackEngine.refreshDeviceProfilesIfChanged (nullptr, activeMayHaveChanged);
    }

    // Update and delete: "profileId" must name a user kit whose revision is
    // "expectedRevision". On success stored holds the engine's copy of the kit
    // and expectedRevision the revision as sent.
    juce::Result readChangedUserKit (const char* factoryMessage)
    {
        if (! readProfileId())
            return fail ("INVALID_REQUEST", "profileId is required");

        stored = liveEngine().getDeviceProfileSnapshot (profileId);

        if (! stored.has_value())
            return fail ("OUTPUT_PROFILE_NOT_FOUND", "Output profile does not exist");

        if (stored->isFactory)
            return fail ("FACTORY_PROFILE_READ_ONLY", factoryMessage);

        const auto revision = valueOf (payload, "expectedRevision");

        if (! isSha256Revision (revision))
            return fail ("EXPECTED_REVISION_REQUIRED", "expectedRevision must be a SHA-256 revision");

        expectedRevision = revision.toString();

        if (! stored->getRevision().equalsIgnoreCase (expectedRevision))
            return fail ("REVISION_CONFLICT", "Output profile changed after it was read");

        return juce::Result::ok();
    }

    // Create and update, once the kit is stored: reports the change and
    // answers with the kit as stored (the written kit if it cannot be read).
    juce::Result reportStoredKit (const juce::String& id, const DeviceProfile& written, bool activeKitChanged)
    {
        contentChanged = true;
        processor.notifyMcpOutputProfileChanged (activeKitChanged);

        const auto asStored = liveEngine().getDeviceProfileSnapshot (id).value_or (written);
        const auto active = activeId();
        responsePayload = makeChangeResult (active, makeOutputProfileRecord (asStored, active), true);
        return juce::Result::ok();
    }
};

// Kits changed on disk (by another instance, say) are picked up first, so
// every tool sees the folder as it is now.
void refreshKitsFromDisk (KadroAudioProcessor& processor)
{
    bool liveActiveChanged = false;
    bool playbackActiveChanged = false;
    const bool liveReloaded = processor.liveEngine.refreshDeviceProfilesIfChanged (&liveActiveChanged, true);
    const bool playbackReloaded = processor.playbackEngine.refreshDeviceProfilesIfChanged (&playbackActiveChanged, true);

    if (liveReloaded || playbackReloaded)
        processor.notifyKitChanged (liveActiveChanged || playbackActiveChanged);

    processor.adoptMissingKitIfInstalled();
}

//==============================================================================
juce::Result listOutputProfiles (KitToolCall& call)
{
    const auto active = call.activeId();
    std::vector<DeviceProfile> kits;
    {
        const juce::SpinLock::ScopedLockType lock (call.liveEngine().engineLock);
        kits = call.liveEngine().profileManager.profiles;
    }

    juce::Array<juce::var> records;

    for (const auto& kit : kits)
        records.add (makeOutputProfileRecord (kit, active));

    call.responsePayload = makeObject();
    call.responsePayload.getDynamicObject()->setProperty ("activeProfileId", active);
    call.responsePayload.getDynamicObject()->setProperty ("profiles", records);
    return juce::Result::ok();
}

juce::Result getOutputProfile (KitToolCall& call)
{
    if (! call.readProfileId())
        return call.fail ("INVALID_REQUEST", "profileId is required");

    const auto kit = call.liveEngine().getDeviceProfileSnapshot (call.profileId);

    if (! kit.has_value())
        return call.fail ("OUTPUT_PROFILE_NOT_FOUND", "Output profile does not exist");

    call.responsePayload = makeOutputProfileRecord (*kit, call.activeId());
    return juce::Result::ok();
}

juce::Result validateOutputProfile (KitToolCall& call)
{
    call.responsePayload = makeOutputProfileValidationPayload (validateOutputProfileJson (valueOf (call.payload, "profile")));
    return juce::Result::ok();
}

// A fresh user kit id that names no kit yet; empty when every try was taken.
juce::String makeUnusedUserKitId (PatternEngine& engine)
{
    for (int attempt = 0; attempt < maxIdAttempts; ++attempt)
    {
        const auto candidate = PatternEngine::makeNewUserProfileId();

        if (! engine.getDeviceProfileSnapshot (candidate).has_value())
            return candidate;
    }

    return {};
}

juce::Result createOutputProfile (KitToolCall& call)
{
    const auto profile = valueOf (call.payload, "profile");
    const auto errors = validateOutputProfileJson (profile);

    if (! errors.empty())
        return call.fail ("VALIDATION_FAILED", errors.front().message, makeOutputProfileValidationPayload (errors));

    const auto activateValue = valueOf (call.payload, "activate");

    if (hasKey (call.payload, "activate") && ! activateValue.isBool())
        return call.fail ("INVALID_REQUEST", "activate must be a boolean");

    const bool activate = hasKey (call.payload, "activate") && static_cast<bool> (activateValue);
    const auto id = makeUnusedUserKitId (call.liveEngine());

    if (id.isEmpty())
        return call.fail ("OUTPUT_PROFILE_ID_CONFLICT", "Could not generate a unique output profile ID");

    const auto kit = makeOutputProfile (profile, id);

    if (! call.liveEngine().saveUserDeviceProfile (kit, {}, nullptr, false))
        return call.fail ("OUTPUT_PROFILE_WRITE_FAILED", "Could not save the output profile");

    call.refreshPlaybackKits (true);

    if (activate && ! call.processor.activateDeviceProfile (id, false, false))
    {
        // Not half done: the kit that could not be switched on goes again.
        call.liveEngine().deleteUserDeviceProfile (id, {}, nullptr);
        call.refreshPlaybackKits (true);
        return call.fail ("OUTPUT_PROFILE_ACTIVATION_FAILED", "Profile was created but could not be activated");
    }

    return call.reportStoredKit (id, kit, activate);
}

juce::Result updateOutputProfile (KitToolCall& call)
{
    if (const auto checked = call.readChangedUserKit ("Factory output profiles cannot be changed"); checked.failed())
        return checked;

    const auto profile = valueOf (call.payload, "profile");
    const auto errors = validateOutputProfileJson (profile);

    if (! errors.empty())
        return call.fail ("VALIDATION_FAILED", errors.front().message, makeOutputProfileValidationPayload (errors));

    const auto kit = makeOutputProfile (profile, call.profileId);

    if (kit.getRevision() == call.stored->getRevision())
    {
        const auto active = call.activeId();
        call.responsePayload = makeChangeResult (active, makeOutputProfileRecord (*call.stored, active), false);
        return juce::Result::ok();
    }

    const bool wasActive = call.profileId == call.activeId();
    bool changedElsewhere = false;

    if (! call.liveEngine().saveUserDeviceProfile (kit, call.expectedRevision, &changedElsewhere, false))
    {
        if (changedElsewhere)
            return call.fail ("REVISION_CONFLICT", "Output profile changed after it was read");

        return call.fail ("OUTPUT_PROFILE_WRITE_FAILED", "Could not update the output profile");
    }

    call.refreshPlaybackKits (false);
    return call.reportStoredKit (call.profileId, kit, wasActive);
}

// Delete: the optional "replacementProfileId", trimmed; it must be another
// kit that exists.
juce::Result readReplacementKit (KitToolCall& call, juce::String& replacement)
{
    if (hasKey (call.payload, "replacementProfileId"))
    {
        const auto value = valueOf (call.payload, "replacementProfileId");

        if (! value.isString())
            return call.fail ("INVALID_REQUEST", "replacementProfileId must be a string");

        replacement = value.toString().trim();
    }

    if (replacement == call.profileId)
        return call.fail ("INVALID_REPLACEMENT_PROFILE", "Replacement profile must differ from the deleted profile");

    if (replacement.isNotEmpty() && ! call.liveEngine().getDeviceProfileSnapshot (replacement).has_value())
        return call.fail ("OUTPUT_PROFILE_NOT_FOUND", "Replacement output profile does not exist");

    return juce::Result::ok();
}

juce::Result deleteOutputProfile (KitToolCall& call)
{
    if (const auto checked = call.readChangedUserKit ("Factory output profiles cannot be deleted"); checked.failed())
        return checked;

    const bool wasActive = call.profileId == call.activeId();
    juce::String replacement;

    if (const auto checked = readReplacementKit (call, replacement); checked.failed())
        return checked;

    if (wasActive)
    {
        if (replacement.isEmpty())
            return call.fail ("OUTPUT_PROFILE_REPLACEMENT_REQUIRED",
                              "This output profile is active; select a replacement before deleting it");

        if (! call.processor.activateDeviceProfile (replacement, false, false))
            return call.fail ("OUTPUT_PROFILE_ACTIVATION_FAILED", "Could not activate the replacement output profile");
    }

    bool changedElsewhere = false;

    if (! call.liveEngine().deleteUserDeviceProfile (call.profileId, call.expectedRevision, &changedElsewhere))
    {
        // Not half done: the kit that stays goes back on.
        if (wasActive)
            call.processor.activateDeviceProfile (call.profileId, false, false);

        if (changedElsewhere)
            return call.fail ("REVISION_CONFLICT", "Output profile changed after it was read");

        return call.fail ("OUTPUT_PROFILE_DELETE_FAILED", "Could not delete the output profile");
    }

    call.refreshPlaybackKits (true);
    call.contentChanged = true;
    call.processor.notifyMcpOutputProfileChanged (wasActive);

    call.responsePayload = makeObject();
    auto* result = call.responsePayload.getDynamicObject();
    result->setProperty ("activeProfileId", call.activeId());
    result->setProperty ("profileId", call.profileId);
    result->setProperty ("deleted", true);
    result->setProperty ("contentChanged", true);
    return juce::Result::ok();
}

juce::Result setActiveOutputProfile (KitToolCall& call)
{
    if (! call.readProfileId())
        return call.fail ("INVALID_REQUEST", "profileId is required");

    if (! call.liveEngine().getDeviceProfileSnapshot (call.profileId).has_value())
        return call.fail ("OUTPUT_PROFILE_NOT_FOUND", "Output profile does not exist");

    const auto preserveValue = valueOf (call.payload, "preserveForRollback");
    const auto restoreValue = valueOf (call.payload, "restoreSavedNoteLayers");

    if ((hasKey (call.payload, "preserveForRollback") && ! preserveValue.isBool())
        || (hasKey (call.payload, "restoreSavedNoteLayers") && ! restoreValue.isBool()))
        return call.fail ("INVALID_REQUEST", "profile activation flags must be booleans");

    const bool preserveForRollback = preserveValue.isBool() && static_cast<bool> (preserveValue);
    const bool restoreSavedNoteLayers = restoreValue.isBool() && static_cast<bool> (restoreValue);

    const auto answer = [&call] (bool changed)
    {
        call.responsePayload = makeObject();
        call.responsePayload.getDynamicObject()->setProperty ("activeProfileId", call.profileId);
        call.responsePayload.getDynamicObject()->setProperty ("contentChanged", changed);
        return juce::Result::ok();
    };

    if (call.profileId == call.activeId())
        return answer (false);

    if (! call.processor.activateDeviceProfile (call.profileId, preserveForRollback, restoreSavedNoteLayers))
        return call.fail ("OUTPUT_PROFILE_ACTIVATION_FAILED", "Could not activate the output profile");

    call.contentChanged = true;
    call.processor.notifyMcpOutputProfileChanged (true);
    return answer (true);
}

// The kit tools by the operation name an assistant sends, and whether each
// changes kits. The bridge's dispatch reads its kit tools from this table.
struct KitTool
{
    const char* operation;
    bool changesKits;
    juce::Result (*handle) (KitToolCall&);
};

constexpr KitTool kitTools[] = {
    { "kadro_list_output_profiles", false, listOutputProfiles },
    { "kadro_get_output_profile", false, getOutputProfile },
    { "kadro_validate_output_profile", false, validateOutputProfile },
    { "kadro_create_output_profile", true, createOutputProfile },
    { "kadro_update_output_profile", true, updateOutputProfile },
    { "kadro_delete_output_profile", true, deleteOutputProfile },
    { "kadro_set_active_output_profile", true, setActiveOutputProfile },
};
} // namespace

std::vector<mirale::KitToolOperation> mirale::getKitToolOperations()
{
    std::vector<KitToolOperation> operations;

    for (const auto& tool : kitTools)
        operations.push_back ({ tool.operation, tool.changesKits });

    return operations;
}

juce::Result KadroAudioProcessor::handleMcpProductResource (const juce::String& operation, const juce::var& payload,
                                                            juce::var& responsePayload, juce::String& errorCode,
                                                            bool& contentChanged)
{
    responsePayload = juce::var();
    errorCode.clear();
    contentChanged = false;

    refreshKitsFromDisk (*this);

    KitToolCall call { *this, payload, responsePayload, errorCode, contentChanged };

    for (const auto& tool : kitTools)
        if (operation == tool.operation)
            return tool.handle (call);

    return call.fail ("UNSUPPORTED_OPERATION", "Unsupported Kadro output profile operation");
}
