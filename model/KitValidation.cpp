/*
 * Checks a kit object and collects a JSON path and a fixed message for each problem found. If the
 * root is not an object, checking stops with one error. Otherwise name, vendor and description are
 * checked, and instruments must be an object or checking stops there. Each of the six required
 * rows then goes through checkRow, which checks notes, labels, default_index and channel. Keys
 * outside the six are reported last, so errors come in a fixed order: root, fields, instrument
 * count, rows BD to OH, unknown keys.
 */
#include "KitValidation.h"

#include "Limits.h"
#include "PortableProject.h"

#include <array>

namespace
{
// Root keys a kit may hold. The list is built on the first call and reused by every later check.
const juce::StringArray& profileProperties()
{
    static const juce::StringArray keys { "name", "vendor", "description", "instruments" };
    return keys;
}

// Keys a row mapping may hold. Any other key adds one "unsupported fields" error for the row, and
// its known keys are still checked.
const juce::StringArray& mappingProperties()
{
    static const juce::StringArray keys { "notes", "labels", "default_index", "channel" };
    return keys;
}

// The six rows a submitted kit must define, in the order they are checked.
const juce::StringArray& outputProfileInstruments()
{
    static const juce::StringArray keys { "BD", "SN", "D1", "D2", "CH", "OH" };
    return keys;
}

// Checks one required row and appends its problems under $.instruments.<key>. The caller has
// already made sure instruments holds a dynamic object. Only a missing row, or a row that is not
// an object, stops here after one error. Otherwise every field is checked, so one bad field does
// not hide the others.
void checkRow (std::vector<OutputProfileValidationError>& errors,
               const juce::var& instruments,
               const juce::String& key)
{
    const auto path = "$.instruments." + key;
    auto* instrumentsObject = instruments.getDynamicObject();

    if (! instrumentsObject->hasProperty (key))
    {
        addOutputProfileValidationError (errors, path, "instrument mapping is required");
        return;
    }

    const auto mapping = instrumentsObject->getProperty (key);
    if (! mapping.isObject() || mapping.getDynamicObject() == nullptr)
    {
        addOutputProfileValidationError (errors, path, "instrument mapping must be an object");
        return;
    }

    if (! hasOnlyPortableProperties (mapping, mappingProperties()))
        addOutputProfileValidationError (errors, path, "instrument mapping contains unsupported fields");

    // notes
    const auto notesVar = mapping.getProperty ("notes", {});
    const auto* notes = notesVar.getArray();
    // One error covers the list as a whole. The elements below are still checked one by one, even
    // when the list is too long.
    if (notes == nullptr || notes->isEmpty() || notes->size() > Kadro::Limits::noteCount)
        addOutputProfileValidationError (errors, path + ".notes", "notes must contain 1 to 128 unique MIDI notes from 0 to 127");

    if (notes != nullptr)
    {
        // Indexed by note value, which the range check has already limited to 0..127, so it fits
        // the 128 entries. A repeated note is reported at its second and later positions: [36, 38,
        // 36] flags notes[2] only.
        std::array<bool, Kadro::Limits::noteCount> seen {};
        for (int i = 0; i < notes->size(); ++i)
        {
            const auto elementPath = path + ".notes[" + juce::String (i) + "]";
            juce::int64 note = 0;
            if (! readPortableInteger (notes->getReference (i), note) || note < Kadro::Limits::minNote || note > Kadro::Limits::maxNote)
            {
                addOutputProfileValidationError (errors, elementPath, "MIDI note must be an integer from 0 to 127");
                continue;
            }

            auto& wasSeen = seen[static_cast<size_t> (note)];
            if (wasSeen)
                addOutputProfileValidationError (errors, elementPath, "MIDI notes must be unique within an instrument");
            wasSeen = true;
        }
    }

    // labels
    const auto labelsVar = mapping.getProperty ("labels", {});
    const auto* labels = labelsVar.getArray();
    // Without a notes array the counts can never match, so this error is always added. With 3
    // notes and 2 labels, it is added once.
    if (labels == nullptr || notes == nullptr || labels->size() != notes->size())
        addOutputProfileValidationError (errors, path + ".labels", "labels must contain one entry for each MIDI note");

    if (labels != nullptr)
    {
        for (int i = 0; i < labels->size(); ++i)
        {
            const auto& label = labels->getReference (i);
            const auto text = label.toString();
            // toString is taken before isString is tested, so a non-string label still fails. A
            // label of only spaces counts as empty.
            if (! label.isString() || text.trim().isEmpty() || utf8ByteCount (text) > 256)
                addOutputProfileValidationError (errors,
                                                 path + ".labels[" + juce::String (i) + "]",
                                                 "label must be a non-empty string of at most 256 bytes");
        }
    }

    // default_index
    juce::int64 defaultIndex = 0;
    // The index must fall inside the notes list. With 3 notes, 0 to 2 pass and 3 fails; with no
    // notes, or an empty list, every value fails.
    if (! readPortableInteger (mapping.getProperty ("default_index", {}), defaultIndex) || notes == nullptr
        || defaultIndex < 0 || defaultIndex >= notes->size())
        addOutputProfileValidationError (errors, path + ".default_index", "default_index must select an available MIDI note");

    // channel
    juce::int64 channel = 0;
    if (! readPortableInteger (mapping.getProperty ("channel", {}), channel) || channel < Kadro::Limits::minChannel || channel > Kadro::Limits::maxChannel)
        addOutputProfileValidationError (errors, path + ".channel", "channel must be an integer from 1 to 16");
}
} // namespace

void addOutputProfileValidationError (std::vector<OutputProfileValidationError>& errors,
                                      const juce::String& path,
                                      const juce::String& message)
{
    errors.push_back ({ path, message });
}

std::vector<OutputProfileValidationError> validateOutputProfileJson (const juce::var& profile)
{
    std::vector<OutputProfileValidationError> errors;

    auto* object = profile.getDynamicObject();
    if (! profile.isObject() || object == nullptr)
    {
        addOutputProfileValidationError (errors, "$", "Profile must be a JSON object");
        return errors;
    }

    if (! hasOnlyPortableProperties (profile, profileProperties()))
        addOutputProfileValidationError (errors, "$", "Profile contains unsupported fields");

    const auto name = object->getProperty ("name");
    {
        const auto text = name.toString();
        // The name must also equal its own trim: " Kit" fails and "Kit" passes.
        if (! name.isString() || text.trim().isEmpty() || text.trim() != text || utf8ByteCount (text) > 256)
            addOutputProfileValidationError (errors, "$.name", "name must be a trimmed string from 1 to 256 bytes");
    }

    const auto vendor = object->getProperty ("vendor");
    // Unlike name, an empty vendor passes.
    if (! vendor.isString() || utf8ByteCount (vendor.toString()) > 256)
        addOutputProfileValidationError (errors, "$.vendor", "vendor must be a string of at most 256 bytes");

    const auto description = object->getProperty ("description");
    if (! description.isString() || utf8ByteCount (description.toString()) > 2048)
        addOutputProfileValidationError (errors, "$.description", "description must be a string of at most 2048 bytes");

    const auto instruments = object->getProperty ("instruments");
    auto* instrumentsObject = instruments.getDynamicObject();
    if (! instruments.isObject() || instrumentsObject == nullptr)
    {
        addOutputProfileValidationError (errors, "$.instruments", "instruments must be an object");
        return errors;
    }

    // This count check and the per-key checks overlap. A kit with BD missing and an extra XX key
    // still has six keys, so it gets no count error here but does get a missing-BD error and an
    // unsupported-key error.
    if (instrumentsObject->getProperties().size() != 6)
        addOutputProfileValidationError (errors, "$.instruments", "instruments must contain exactly BD, SN, D1, D2, CH, and OH");

    for (const auto& key : outputProfileInstruments())
        checkRow (errors, instruments, key);

    // Unknown keys are reported in the object's own key order.
    for (const auto& property : instrumentsObject->getProperties())
    {
        const auto key = property.name.toString();
        if (! outputProfileInstruments().contains (key))
            addOutputProfileValidationError (errors, "$.instruments." + key, "unsupported instrument key");
    }

    return errors;
}
