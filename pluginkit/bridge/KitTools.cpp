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
} // namespace

juce::Result KadroAudioProcessor::handleMcpProductResource (const juce::String& operation, const juce::var& payload,
                                                            juce::var& responsePayload, juce::String& errorCode,
                                                            bool& contentChanged)
{
    responsePayload = juce::var();
    errorCode.clear();
    contentChanged = false;

    const auto fail = [&] (const char* code, const juce::String& message, const juce::var& failPayload = {})
    {
        errorCode = code;
        responsePayload = failPayload;
        contentChanged = false;
        return juce::Result::fail (message);
    };

    // Kits changed on disk (by another instance, say) are picked up first, so
    // every tool sees the folder as it is now.
    {
        bool liveActiveChanged = false;
        bool playbackActiveChanged = false;
        const bool liveReloaded = liveEngine.refreshDeviceProfilesIfChanged (&liveActiveChanged, true);
        const bool playbackReloaded = playbackEngine.refreshDeviceProfilesIfChanged (&playbackActiveChanged, true);

        if (liveReloaded || playbackReloaded)
            notifyKitChanged (liveActiveChanged || playbackActiveChanged);

        adoptMissingKitIfInstalled();
    }

    // "profileId": a string, trimmed, not empty.
    juce::String profileId;
    const auto readProfileId = [&]
    {
        const auto value = valueOf (payload, "profileId");
        profileId = value.isString() ? value.toString().trim() : juce::String();
        return profileId.isNotEmpty();
    };

    const auto activeId = [this] { return liveEngine.getActiveDeviceProfileId(); };

    // Update and delete: "profileId" must name a user kit whose revision is
    // "expectedRevision". On success stored holds the engine's copy of the kit
    // and expectedRevision the revision as sent.
    const auto readChangedUserKit = [&] (const char* factoryMessage, std::optional<DeviceProfile>& stored,
                                         juce::String& expectedRevision)
    {
        if (! readProfileId())
            return fail ("INVALID_REQUEST", "profileId is required");

        stored = liveEngine.getDeviceProfileSnapshot (profileId);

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
    };

    // Create and update, once the kit is stored: reports the change and
    // answers with the kit as stored (the written kit if it cannot be read).
    const auto reportStoredKit = [&] (const juce::String& id, const DeviceProfile& written, bool activeKitChanged)
    {
        contentChanged = true;
        notifyMcpOutputProfileChanged (activeKitChanged);

        const auto stored = liveEngine.getDeviceProfileSnapshot (id).value_or (written);
        const auto active = activeId();
        responsePayload = makeChangeResult (active, makeOutputProfileRecord (stored, active), true);
        return juce::Result::ok();
    };

    //==========================================================================
    if (operation == "kadro_list_output_profiles")
    {
        const auto active = activeId();
        std::vector<DeviceProfile> kits;
        {
            const juce::SpinLock::ScopedLockType lock (liveEngine.engineLock);
            kits = liveEngine.profileManager.profiles;
        }

        juce::Array<juce::var> records;

        for (const auto& kit : kits)
            records.add (makeOutputProfileRecord (kit, active));

        responsePayload = makeObject();
        responsePayload.getDynamicObject()->setProperty ("activeProfileId", active);
        responsePayload.getDynamicObject()->setProperty ("profiles", records);
        return juce::Result::ok();
    }

    //==========================================================================
    if (operation == "kadro_get_output_profile")
    {
        if (! readProfileId())
            return fail ("INVALID_REQUEST", "profileId is required");

        const auto kit = liveEngine.getDeviceProfileSnapshot (profileId);

        if (! kit.has_value())
            return fail ("OUTPUT_PROFILE_NOT_FOUND", "Output profile does not exist");

        responsePayload = makeOutputProfileRecord (*kit, activeId());
        return juce::Result::ok();
    }

    //==========================================================================
    if (operation == "kadro_validate_output_profile")
    {
        responsePayload = makeOutputProfileValidationPayload (validateOutputProfileJson (valueOf (payload, "profile")));
        return juce::Result::ok();
    }

    //==========================================================================
    if (operation == "kadro_create_output_profile")
    {
        const auto profile = valueOf (payload, "profile");
        const auto errors = validateOutputProfileJson (profile);

        if (! errors.empty())
            return fail ("VALIDATION_FAILED", errors.front().message, makeOutputProfileValidationPayload (errors));

        const auto activateValue = valueOf (payload, "activate");

        if (hasKey (payload, "activate") && ! activateValue.isBool())
            return fail ("INVALID_REQUEST", "activate must be a boolean");

        const bool activate = hasKey (payload, "activate") && static_cast<bool> (activateValue);

        juce::String id;

        for (int attempt = 0; attempt < maxIdAttempts && id.isEmpty(); ++attempt)
        {
            const auto candidate = PatternEngine::makeNewUserProfileId();

            if (! liveEngine.getDeviceProfileSnapshot (candidate).has_value())
                id = candidate;
        }

        if (id.isEmpty())
            return fail ("OUTPUT_PROFILE_ID_CONFLICT", "Could not generate a unique output profile ID");

        const auto kit = makeOutputProfile (profile, id);

        if (! liveEngine.saveUserDeviceProfile (kit, {}, nullptr, false))
            return fail ("OUTPUT_PROFILE_WRITE_FAILED", "Could not save the output profile");

        playbackEngine.refreshDeviceProfilesIfChanged (nullptr, true);

        if (activate && ! activateDeviceProfile (id, false, false))
        {
            // Not half done: the kit that could not be switched on goes again.
            liveEngine.deleteUserDeviceProfile (id, {}, nullptr);
            playbackEngine.refreshDeviceProfilesIfChanged (nullptr, true);
            return fail ("OUTPUT_PROFILE_ACTIVATION_FAILED", "Profile was created but could not be activated");
        }

        return reportStoredKit (id, kit, activate);
    }

    //==========================================================================
    if (operation == "kadro_update_output_profile")
    {
        std::optional<DeviceProfile> stored;
        juce::String expectedRevision;

        if (const auto checked = readChangedUserKit ("Factory output profiles cannot be changed", stored, expectedRevision);
            checked.failed())
            return checked;

        const auto profile = valueOf (payload, "profile");
        const auto errors = validateOutputProfileJson (profile);

        if (! errors.empty())
            return fail ("VALIDATION_FAILED", errors.front().message, makeOutputProfileValidationPayload (errors));

        const auto kit = makeOutputProfile (profile, profileId);

        if (kit.getRevision() == stored->getRevision())
        {
            const auto active = activeId();
            responsePayload = makeChangeResult (active, makeOutputProfileRecord (*stored, active), false);
            return juce::Result::ok();
        }

        const bool wasActive = profileId == activeId();
        bool changedElsewhere = false;

        if (! liveEngine.saveUserDeviceProfile (kit, expectedRevision, &changedElsewhere, false))
        {
            if (changedElsewhere)
                return fail ("REVISION_CONFLICT", "Output profile changed after it was read");

            return fail ("OUTPUT_PROFILE_WRITE_FAILED", "Could not update the output profile");
        }

        playbackEngine.refreshDeviceProfilesIfChanged (nullptr, false);
        return reportStoredKit (profileId, kit, wasActive);
    }

    //==========================================================================
    if (operation == "kadro_delete_output_profile")
    {
        std::optional<DeviceProfile> stored;
        juce::String expectedRevision;

        if (const auto checked = readChangedUserKit ("Factory output profiles cannot be deleted", stored, expectedRevision);
            checked.failed())
            return checked;

        const bool wasActive = profileId == activeId();
        juce::String replacement;

        if (hasKey (payload, "replacementProfileId"))
        {
            const auto value = valueOf (payload, "replacementProfileId");

            if (! value.isString())
                return fail ("INVALID_REQUEST", "replacementProfileId must be a string");

            replacement = value.toString().trim();
        }

        if (replacement == profileId)
            return fail ("INVALID_REPLACEMENT_PROFILE", "Replacement profile must differ from the deleted profile");

        if (replacement.isNotEmpty() && ! liveEngine.getDeviceProfileSnapshot (replacement).has_value())
            return fail ("OUTPUT_PROFILE_NOT_FOUND", "Replacement output profile does not exist");

        if (wasActive)
        {
            if (replacement.isEmpty())
                return fail ("OUTPUT_PROFILE_REPLACEMENT_REQUIRED",
                             "This output profile is active; select a replacement before deleting it");

            if (! activateDeviceProfile (replacement, false, false))
                return fail ("OUTPUT_PROFILE_ACTIVATION_FAILED", "Could not activate the replacement output profile");
        }

        bool changedElsewhere = false;

        if (! liveEngine.deleteUserDeviceProfile (profileId, expectedRevision, &changedElsewhere))
        {
            // Not half done: the kit that stays goes back on.
            if (wasActive)
                activateDeviceProfile (profileId, false, false);

            if (changedElsewhere)
                return fail ("REVISION_CONFLICT", "Output profile changed after it was read");

            return fail ("OUTPUT_PROFILE_DELETE_FAILED", "Could not delete the output profile");
        }

        playbackEngine.refreshDeviceProfilesIfChanged (nullptr, true);
        contentChanged = true;
        notifyMcpOutputProfileChanged (wasActive);

        responsePayload = makeObject();
        auto* result = responsePayload.getDynamicObject();
        result->setProperty ("activeProfileId", activeId());
        result->setProperty ("profileId", profileId);
        result->setProperty ("deleted", true);
        result->setProperty ("contentChanged", true);
        return juce::Result::ok();
    }

    //==========================================================================
    if (operation == "kadro_set_active_output_profile")
    {
        if (! readProfileId())
            return fail ("INVALID_REQUEST", "profileId is required");

        if (! liveEngine.getDeviceProfileSnapshot (profileId).has_value())
            return fail ("OUTPUT_PROFILE_NOT_FOUND", "Output profile does not exist");

        const auto preserveValue = valueOf (payload, "preserveForRollback");
        const auto restoreValue = valueOf (payload, "restoreSavedNoteLayers");

        if ((hasKey (payload, "preserveForRollback") && ! preserveValue.isBool())
            || (hasKey (payload, "restoreSavedNoteLayers") && ! restoreValue.isBool()))
            return fail ("INVALID_REQUEST", "profile activation flags must be booleans");

        const bool preserveForRollback = preserveValue.isBool() && static_cast<bool> (preserveValue);
        const bool restoreSavedNoteLayers = restoreValue.isBool() && static_cast<bool> (restoreValue);

        const auto makeResult = [&] (bool changed)
        {
            responsePayload = makeObject();
            responsePayload.getDynamicObject()->setProperty ("activeProfileId", profileId);
            responsePayload.getDynamicObject()->setProperty ("contentChanged", changed);
        };

        if (profileId == activeId())
        {
            makeResult (false);
            return juce::Result::ok();
        }

        if (! activateDeviceProfile (profileId, preserveForRollback, restoreSavedNoteLayers))
            return fail ("OUTPUT_PROFILE_ACTIVATION_FAILED", "Could not activate the output profile");

        contentChanged = true;
        notifyMcpOutputProfileChanged (true);
        makeResult (true);
        return juce::Result::ok();
    }

    return fail ("UNSUPPORTED_OPERATION", "Unsupported Kadro output profile operation");
}
