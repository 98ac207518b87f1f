/*
 * Turns the owner's exported project, and any submitted candidate, into canonical snapshots
 * identified by a SHA-256 of their canonical text. canonicalise sorts object keys and folds whole
 * doubles into 64-bit integers, so equal content always gives the same text and hash.
 * refreshCurrentSnapshot keeps the shared currentSnapshot in step with the export, raising its
 * numeric revision only when the hash changes. applySnapshot puts a candidate, re-exports, and
 * compares the new hash with the one expected; on a failed apply, a failed export or a mismatch it
 * puts the previous snapshot back and checks that too.
 */
#include "McpPluginBridge.h"

#include "model/JsonText.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mirale
{
namespace
{
constexpr double largestFiniteDouble = 1.7976931348623157e308;
// Exactly 2^63; int64 holds values up to 2^63 - 1, so the range check below excludes this bound
// itself.
constexpr double twoToThe63 = 9223372036854775808.0;

// Builds a canonical copy of input into output, recursing with depth counting the enclosing arrays
// and objects. It stops at the first failure, leaving output unset.
juce::Result canonicalise (const juce::var& input, juce::var& output, int depth)
{
    if (input.isUndefined() || input.isMethod() || input.isBinaryData())
        return juce::Result::fail ("Project contains a non-JSON value");

    if (input.isDouble())
    {
        const auto value = static_cast<double> (input);

        // Written as a negated <= so that NaN, for which every comparison is false, is rejected
        // along with both infinities.
        if (! (std::abs (value) <= largestFiniteDouble))
            return juce::Result::fail ("Project contains a non-finite number");

        // Example: 3.0 becomes int64 3, so it hashes like a literal 3; 2.5 and 1e300 stay doubles
        // because they fail the trunc test or the range test.
        if (value == std::trunc (value) && value >= -twoToThe63 && value < twoToThe63)
            output = juce::var (static_cast<juce::int64> (value));
        else
            output = value;

        return juce::Result::ok();
    }

    if (auto* array = input.getArray())
    {
        // Checked before the elements are looked at, so an array at the limit fails even when it
        // is empty.
        if (depth >= McpPluginBridge::maxJsonNestingDepth)
            return juce::Result::fail ("Project is nested too deeply");

        juce::Array<juce::var> elements;
        elements.ensureStorageAllocated (array->size());

        for (const auto& element : *array)
        {
            juce::var canonicalElement;
            const auto result = canonicalise (element, canonicalElement, depth + 1);

            if (result.failed())
                return result;

            elements.add (canonicalElement);
        }

        output = juce::var (elements);
        return juce::Result::ok();
    }

    // Strings, booleans, integers and void are already canonical and are copied as they are.
    if (! input.isObject())
    {
        output = input;
        return juce::Result::ok();
    }

    auto* object = input.getDynamicObject();

    // Only DynamicObject-backed objects can be read as JSON; any other object kind is refused.
    if (object == nullptr)
        return juce::Result::fail ("Project contains an unsupported object");

    if (depth >= McpPluginBridge::maxJsonNestingDepth)
        return juce::Result::fail ("Project is nested too deeply");

    const auto& properties = object->getProperties();
    std::vector<juce::String> names;
    names.reserve (static_cast<size_t> (properties.size()));

    for (int i = 0; i < properties.size(); ++i)
        names.push_back (properties.getName (i).toString());

    // Sorting makes key order independent of insertion order; without it the same project could
    // produce two different texts and hashes.
    std::sort (names.begin(), names.end());

    auto* sorted = new juce::DynamicObject();
    juce::var sortedValue (sorted);

    for (const auto& name : names)
    {
        juce::var canonicalValue;
        const auto result = canonicalise (properties[juce::Identifier (name)], canonicalValue, depth + 1);

        if (result.failed())
            return result;

        sorted->setProperty (name, canonicalValue);
    }

    output = sortedValue;
    return juce::Result::ok();
}
} // namespace

juce::Result McpPluginBridge::canonicaliseJson (const juce::var& input, juce::var& output)
{
    return canonicalise (input, output, 0);
}

juce::String McpPluginBridge::makeCanonicalText (const juce::var& canonical)
{
    return Kadro::JsonText::toMultiLine (canonical);
}

juce::String McpPluginBridge::makeContentRevision (const juce::String& canonicalText)
{
    // The hash covers the UTF-8 bytes of the text and is given as lowercase hex, the form that
    // contentRevision strings are compared in.
    return juce::SHA256 (canonicalText.toRawUTF8(), canonicalText.getNumBytesAsUTF8()).toHexString().toLowerCase();
}

//==============================================================================
McpPluginBridge::CodedResult McpPluginBridge::readSnapshot (Snapshot& out) const
{
    // With no exportJson set the result is void, which fails the object test below.
    const auto exported = config.exportJson ? config.exportJson() : juce::var();

    if (exported.getDynamicObject() == nullptr)
        return CodedResult::fail ("EXPORT_FAILED", "exportJson must return a JSON object");

    juce::var canonical;
    const auto result = canonicaliseJson (exported, canonical);

    if (result.failed())
        return CodedResult::fail ("EXPORT_FAILED", result.getErrorMessage());

    out.json = canonical;
    out.canonicalText = makeCanonicalText (canonical);

    // The size test needs the finished text, so it comes after the text is built, and the hash is
    // left uncomputed when the test fails.
    if (static_cast<juce::int64> (out.canonicalText.getNumBytesAsUTF8()) > maxCanonicalTextBytes)
        return CodedResult::fail ("MESSAGE_TOO_LARGE", "Exported project exceeds the 4 MB limit");

    out.contentRevision = makeContentRevision (out.canonicalText);
    return CodedResult::ok();
}

McpPluginBridge::CodedResult McpPluginBridge::refreshCurrentSnapshot()
{
    Snapshot fresh;
    const auto read = readSnapshot (fresh);

    if (read.failed())
        return read;

    // The first successful read (no content hash yet) sets revision 1. Unchanged content keeps the
    // revision, and a new hash raises it by one: at revision 4 a changed export gives 5, an
    // identical one stays 4.
    auto revision = currentSnapshot.revision;

    if (currentSnapshot.contentRevision.isEmpty())
    {
        revision = 1;
    }
    else if (fresh.contentRevision != currentSnapshot.contentRevision)
    {
        // Refuses to wrap past the int64 maximum rather than producing a negative revision.
        if (currentSnapshot.revision == std::numeric_limits<juce::int64>::max())
            return CodedResult::fail ("EXPORT_FAILED", "MCP project revision is exhausted");

        revision = currentSnapshot.revision + 1;
    }

    // Only these four fields are replaced; any other field of currentSnapshot keeps the value it
    // had.
    currentSnapshot.json = fresh.json;
    currentSnapshot.canonicalText = fresh.canonicalText;
    currentSnapshot.contentRevision = fresh.contentRevision;
    currentSnapshot.revision = revision;
    return CodedResult::ok();
}

McpPluginBridge::CodedResult McpPluginBridge::makeCandidateSnapshot (const juce::var& project, Snapshot& out) const
{
    if (project.getDynamicObject() == nullptr)
        return CodedResult::fail ("INVALID_PROJECT", "Project must be a JSON object");

    juce::var canonical;
    const auto result = canonicaliseJson (project, canonical);

    if (result.failed())
        return CodedResult::fail ("INVALID_PROJECT", result.getErrorMessage());

    out.json = canonical;
    out.canonicalText = makeCanonicalText (canonical);

    if (static_cast<juce::int64> (out.canonicalText.getNumBytesAsUTF8()) > maxCanonicalTextBytes)
        return CodedResult::fail ("MESSAGE_TOO_LARGE", "Project exceeds the 4 MB limit");

    out.contentRevision = makeContentRevision (out.canonicalText);
    return CodedResult::ok();
}

juce::String McpPluginBridge::expectedContentRevision (const Snapshot& candidate) const
{
    // The owner may normalise a project on apply (defaults filled in or left
    // out); the export after a faithful apply then shows that form, not the
    // document as submitted. Without the owner's canonicaliser, or when it
    // refuses the candidate, the candidate itself is what export must show.
    if (auto canonicalize = config.canonicalizeCandidate)
    {
        juce::var exportForm;

        // The owner's canonicaliser receives a clone, so whatever it does to its argument does not
        // reach candidate.json. Its result counts only when it succeeds, is an object,
        // canonicalises and stays within the size limit.
        if (canonicalize (candidate.json.clone(), exportForm).wasOk() && exportForm.getDynamicObject() != nullptr)
        {
            juce::var canonical;

            if (canonicaliseJson (exportForm, canonical).wasOk())
            {
                const auto text = makeCanonicalText (canonical);

                if (static_cast<juce::int64> (text.getNumBytesAsUTF8()) <= maxCanonicalTextBytes)
                    return makeContentRevision (text);
            }
        }
    }

    return candidate.contentRevision;
}

//==============================================================================
McpPluginBridge::Snapshot McpPluginBridge::captureCurrent() const
{
    // The full project is captured only when it can also be restored, so putProject never holds a
    // form it cannot put back.
    auto snapshot = currentSnapshot;

    if (config.captureProject && config.restoreProject)
        snapshot.fullProject = config.captureProject();

    return snapshot;
}

juce::Result McpPluginBridge::putProject (const Snapshot& snapshot)
{
    // A captured full form takes precedence; otherwise the canonical JSON is applied, as a clone.
    if (! snapshot.fullProject.isVoid() && config.restoreProject)
        return config.restoreProject (snapshot.fullProject);

    return config.applyJson (snapshot.json.clone());
}

bool McpPluginBridge::restoreAndVerify (const Snapshot& previous)
{
    // The refresh runs even when the apply failed, so currentSnapshot always reflects what the
    // owner now exports.
    const auto applied = putProject (previous);
    const auto refreshed = refreshCurrentSnapshot();

    return applied.wasOk() && refreshed.wasOk() && currentSnapshot.contentRevision == previous.contentRevision;
}

juce::Result McpPluginBridge::applySnapshot (const Snapshot& candidate, const Snapshot& previous, Snapshot& applied,
                                             juce::String& errorCode, juce::String& errorMessage)
{
    const auto fail = [&] (const juce::String& code, const juce::String& message)
    {
        errorCode = code;
        errorMessage = message;
        return juce::Result::fail (message);
    };

    // A project put back in its full form must show exactly its own export
    // again; a submitted one the form the owner gives it.
    const bool restoresFullForm = ! candidate.fullProject.isVoid() && config.restoreProject != nullptr;
    // A full-form restore must reproduce the candidate's own hash; a submitted project must match
    // the owner's normalised form of it.
    const auto expectedRevision = restoresFullForm ? candidate.contentRevision : expectedContentRevision (candidate);
    const auto applyResult = putProject (candidate);
    // Exported even after a failed apply, to learn whether the project was left untouched.
    const auto exportResult = refreshCurrentSnapshot();

    if (applyResult.failed())
    {
        const auto message = applyResult.getErrorMessage();

        // The apply failed but the export still shows the previous content: nothing changed, so
        // nothing needs restoring.
        if (exportResult.wasOk() && currentSnapshot.contentRevision == previous.contentRevision)
            return fail ("APPLY_FAILED", message.isNotEmpty() ? message : juce::String ("Could not apply project"));

        if (restoreAndVerify (previous))
            return fail ("APPLY_FAILED", message.isNotEmpty() ? message : juce::String ("Could not apply project"));

        return fail ("ROLLBACK_FAILED", "Apply failed and the previous project could not be restored: "
                                            + (message.isNotEmpty() ? message : juce::String ("Unknown apply error")));
    }

    // Applied, but the new state cannot be read: the previous project is restored, since the
    // result is unknown.
    if (exportResult.failed())
    {
        if (restoreAndVerify (previous))
            return fail ("EXPORT_FAILED", exportResult.getErrorMessage());

        return fail ("ROLLBACK_FAILED", "Project applied, but its state could not be verified or restored");
    }

    // On success applied receives currentSnapshot, which carries the revision that
    // refreshCurrentSnapshot raised.
    if (currentSnapshot.contentRevision == expectedRevision)
    {
        applied = currentSnapshot;
        return juce::Result::ok();
    }

    // The export differs from what was expected: the previous project is put back, and
    // ROLLBACK_FAILED is reported if that cannot be verified either.
    if (restoreAndVerify (previous))
        return fail ("APPLY_MISMATCH", "Applied project differs from the validated candidate");

    return fail ("ROLLBACK_FAILED", "Applied project differed from the candidate and rollback failed");
}
} // namespace mirale
