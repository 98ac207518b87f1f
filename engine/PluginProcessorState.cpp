// The plug-in state chunk: writing it for the host and applying one the host
// hands back.
//
// The chunk is an XML document with the root "KadroState" in JUCE's binary
// wrapping ("VC2!", a 32-bit little-endian text length, the UTF-8 text and a
// zero byte). Patterns, chains and projects travel as JSON texts in attributes
// named "jsonPayload"; the XML itself holds the selection, the parameter tree,
// the per-row kit routing and the reference to the project file last saved or
// loaded. Older versions wrote a few other records; the restore still reads
// them. Unwrapping and parsing a chunk the host hands back is
// StateChunkReader's.
//
// Both directions run on the thread the host calls the state interface from,
// while the audio thread keeps playing and the editor may be open. Each holds
// stateLock throughout, which a project apply holds too, so that a save never
// sees a restore or an apply half done and the two never change the song at
// once. The editor's members are read and written under editorStateLock,
// each time in one short hold that takes no other lock.

#include "engine/PluginProcessor.h"
#include "engine/StateChunkReader.h"

#include "model/DeviceProfile.h"
#include "model/JsonText.h"
#include "model/Limits.h"
#include "model/ProjectFile.h"

#include <algorithm>
#include <map>
#include <vector>

namespace
{
using Kadro::Instrument;
using Kadro::StateChunk::findChild;
using Kadro::StateChunk::forEachChildNamed;
using Kadro::StateChunk::hasTag;
using Kadro::StateChunk::payloadAttribute;
using Kadro::StateChunk::readFlag;
using Kadro::StateChunk::readIntAttribute;
using Kadro::StateChunk::readWideInteger;

constexpr const char* stateRootTag = "KadroState";
constexpr const char* defaultKitId = "gm_standard";
constexpr const char* savedProjectTag = "SavedProject";

bool isRow (int value) { return value >= 0 && value < Kadro::numInstruments; }

std::optional<Kadro::PatternData> readPatternPayload (const juce::XmlElement* element)
{
    if (element == nullptr)
        return std::nullopt;

    juce::var parsed;
    if (! Kadro::JsonText::parse (element->getStringAttribute (payloadAttribute), parsed)
        || parsed.getDynamicObject() == nullptr)
        return std::nullopt;

    return Kadro::PatternData::fromJson (parsed);
}

std::vector<bool> parseFlags (const juce::String& text)
{
    std::vector<bool> flags;
    for (const auto& piece : juce::StringArray::fromTokens (text, ",", ""))
        flags.push_back (readWideInteger (piece) != 0);
    return flags;
}

// A candidate note piece: decimal digits only, at most 127; -1 otherwise.
int parseCandidateNote (const juce::String& piece)
{
    const auto trimmed = piece.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789"))
        return -1;

    const auto digits = trimmed.trimCharactersAtStart ("0");
    if (digits.length() > 3)
        return -1;

    const int note = digits.getIntValue();
    return note <= Kadro::Limits::maxNote ? note : -1;
}

template <typename Values>
juce::String joinWithCommas (const Values& values)
{
    juce::StringArray pieces;
    for (const auto value : values)
        pieces.add (juce::String ((int) value));
    return pieces.joinIntoString (",");
}

void addPayloadChild (juce::XmlElement& root, const char* name, const juce::String& json)
{
    root.createNewChildElement (name)->setAttribute (payloadAttribute, json);
}

// Notes a pattern routes to, row by row: its note layers, then its mappings.
void appendPatternNotes (PatternEngine::NoteListMap& notes, const Kadro::PatternData& pattern)
{
    for (const auto& [row, layered] : pattern.noteLayers)
        notes[row].insert (notes[row].end(), layered.begin(), layered.end());
    for (const auto& [row, note] : pattern.noteMappings)
        notes[row].push_back (note);
}

void appendProjectNotes (PatternEngine::NoteListMap& notes, const SongMode::SectionedProject& project)
{
    for (const auto& section : project.sections)
        for (const auto& pattern : section.sequence)
            appendPatternNotes (notes, pattern);
}

// Parameter values that are not finite numbers would reach the audio thread
// as NaN; such a value is dropped so the parameter takes its default.
juce::ValueTree makeParameterTree (const juce::XmlElement& saved, const juce::Identifier& type)
{
    auto loaded = juce::ValueTree::fromXml (saved);
    juce::ValueTree tree (type);
    if (! loaded.isValid())
        return tree;

    tree.copyPropertiesAndChildrenFrom (loaded, nullptr);

    static const juce::Identifier valueProperty ("value");
    for (auto child : tree)
        if (child.hasProperty (valueProperty)
            && ! std::isfinite (child.getProperty (valueProperty).toString().getDoubleValue()))
            child.removeProperty (valueProperty, nullptr);

    return tree;
}

//==============================================================================
// The steps of a restore. Each reads one part of the document or applies
// one part of what was read; restoreStateInformation runs them in order.

// What a restore reads into the editor's members; committed in one go.
struct RestoredSelection
{
    juce::String sectionName;
    int patternIndex = -1;
    int slotIndex = 0;
    bool dirty = false;
    std::optional<SongMode::SectionedProject> baseline;
};

RestoredSelection readSelection (const juce::XmlElement& root)
{
    RestoredSelection selection;
    selection.sectionName = root.getStringAttribute ("selectedSection");
    selection.patternIndex = readIntAttribute (root, "selectedPatternIndex", -1);
    selection.slotIndex = readIntAttribute (root, "selectedSongSlotIndex", 0);
    selection.dirty = readFlag (root.getStringAttribute ("patternBufferDirty"));
    return selection;
}

// Parameters: the saved tree, or the attributes of the oldest versions.
void restoreParameters (const juce::XmlElement& root, juce::AudioProcessorValueTreeState& parameterState)
{
    const auto treeType = parameterState.state.getType();
    if (const auto* savedParameters = findChild (root, treeType.toString()))
    {
        parameterState.replaceState (makeParameterTree (*savedParameters, treeType));
        return;
    }

    for (const auto& [attribute, id] : { std::pair<const char*, const char*> { "humanize", "humanize" },
                                         std::pair<const char*, const char*> { "analogueDrift", "drift" },
                                         std::pair<const char*, const char*> { "chaos", "chaos" } })
    {
        if (! root.hasAttribute (attribute))
            continue;
        // Normalised values: anything beyond 0-1 is clamped before it is
        // narrowed (a double beyond the float range has no float value).
        const auto value = root.getDoubleAttribute (attribute);
        if (auto* parameter = parameterState.getParameter (id); parameter != nullptr && std::isfinite (value))
            parameter->setValueNotifyingHost ((float) juce::jlimit (0.0, 1.0, value));
    }
}

// The live pattern and the fill base the state holds, each when readable.
struct RestoredPatterns
{
    std::optional<Kadro::PatternData> live;
    std::optional<Kadro::PatternData> fillBase;
};

// The per-row routing the state holds.
struct RestoredRouting
{
    PatternEngine::NoteLayerMap layers;
    PatternEngine::NoteListMap candidates;
    std::map<Instrument, int> legacyMappings; // one note per row (the oldest versions)
    PatternEngine::ChannelMap channels;
    bool hasClockDivisions = false;
};

// The candidate notes of a row that older versions saved with its flags
// only: the restored live pattern's notes for the row when there are as many
// as layered flags (which then all stay on); otherwise the kit's candidate
// order of those versions, or none.
void deriveCandidateNotes (Instrument row, std::vector<bool>& flags, const std::optional<Kadro::PatternData>& restoredLive,
                           const juce::String& activeKit, PatternEngine::NoteListMap& candidates)
{
    const auto layered = (size_t) std::count (flags.begin(), flags.end(), true);

    if (layered > 0 && restoredLive.has_value())
    {
        std::vector<int> notes;
        if (const auto found = restoredLive->noteLayers.find (row); found != restoredLive->noteLayers.end())
            notes = found->second;
        else if (const auto mapped = restoredLive->noteMappings.find (row); mapped != restoredLive->noteMappings.end())
            notes = { mapped->second };

        if (! notes.empty() && notes.size() == layered)
        {
            candidates[row] = std::move (notes);
            flags.assign (layered, true);
            return;
        }
    }

    const auto& legacyOrders = DeviceProfiles::legacyFactoryNoteOrder();
    const auto order = legacyOrders.find (activeKit);
    if (order != legacyOrders.end())
        candidates[row] = order->second[(size_t) row];
    else
        candidates.erase (row);
}

// Note layers: per row one flag per candidate note, with the candidates'
// note numbers (older versions saved only the flags).
void readNoteLayers (const juce::XmlElement& noteLayers, const juce::String& activeKit,
                     const std::optional<Kadro::PatternData>& restoredLive, RestoredRouting& routing)
{
    forEachChildNamed (&noteLayers, "Instrument", [&] (const juce::XmlElement& element)
    {
        const int id = readIntAttribute (element, "id", -1);
        if (! isRow (id))
            return;

        const auto row = (Instrument) id;
        auto flags = parseFlags (element.getStringAttribute ("flags"));

        if (element.hasAttribute ("candidateNotes"))
        {
            auto& notes = routing.candidates[row];
            notes.clear();
            for (const auto& piece : juce::StringArray::fromTokens (element.getStringAttribute ("candidateNotes"), ",", ""))
                notes.push_back (parseCandidateNote (piece));
        }
        else
        {
            deriveCandidateNotes (row, flags, restoredLive, activeKit, routing.candidates);
        }

        routing.layers[row] = std::move (flags);
    });
}

RestoredRouting readRouting (const juce::XmlElement& root, const juce::String& activeKit,
                             const std::optional<Kadro::PatternData>& restoredLive)
{
    RestoredRouting routing;

    if (const auto* noteLayers = findChild (root, "NoteLayers"))
    {
        readNoteLayers (*noteLayers, activeKit, restoredLive, routing);
    }
    else if (! restoredLive.has_value())
    {
        forEachChildNamed (findChild (root, "MidiMappings"), "Mapping", [&] (const juce::XmlElement& element)
        {
            const int id = readIntAttribute (element, "instrument", -1);
            if (isRow (id))
                routing.legacyMappings[(Instrument) id] = readIntAttribute (element, "note", 0);
        });
    }

    forEachChildNamed (findChild (root, "MidiChannels"), "Channel", [&] (const juce::XmlElement& element)
    {
        const int id = readIntAttribute (element, "instrument", -1);
        const int channel = readIntAttribute (element, "channel", 1);
        if (isRow (id) && Kadro::Limits::isChannel (channel))
            routing.channels[(Instrument) id] = channel;
    });

    // Divisions are not applied any more; a state that has them clears the
    // engine's divisions.
    forEachChildNamed (findChild (root, "ClockDivisions"), "Division", [&] (const juce::XmlElement& element)
    {
        routing.hasClockDivisions = routing.hasClockDivisions || isRow (readIntAttribute (element, "instrument", -1));
    });

    return routing;
}

// A project payload of the child of that name, when it reads.
std::optional<SongMode::SectionedProject> readProjectPayload (const juce::XmlElement* element)
{
    if (element == nullptr)
        return std::nullopt;

    const auto text = element->getStringAttribute (payloadAttribute);
    SongMode::SectionedProject project;
    juce::String error;
    if (text.isEmpty() || ! project.fromJsonString (text, error))
        return std::nullopt;
    return project;
}

// The chain the state holds, and whether it was read.
struct RestoredChain
{
    SongMode::SongChain chain;
    bool read = false;
};

RestoredChain readChain (const juce::XmlElement& root, const PatternEngine& liveEngine)
{
    RestoredChain restored;
    const auto* element = findChild (root, "SongChain");
    if (element == nullptr)
        return restored;

    const auto text = element->getStringAttribute (payloadAttribute);
    if (text.isNotEmpty())
    {
        juce::String error;
        restored.read = restored.chain.fromJsonString (text, error);
        return restored;
    }

    // Older versions stored the chain as library pattern numbers.
    auto& sequence = restored.chain.sequence;
    int considered = 0;
    forEachChildNamed (element, "Step", [&] (const juce::XmlElement& step)
    {
        if (considered++ >= Kadro::Limits::maxChainLength)
            return;

        Kadro::PatternData pattern;
        if (! liveEngine.getLibraryPatternCopy (readIntAttribute (step, "patternIndex", -1), pattern))
            return;

        if ((int) sequence.size() < Kadro::Limits::maxChainLength && (sequence.empty() || ! (sequence.back() == pattern)))
            sequence.push_back (std::move (pattern));
    });
    restored.read = true;
    return restored;
}

// The pattern put wherever a chain would otherwise be empty.
Kadro::PatternData makeFallbackPattern (const std::optional<Kadro::PatternData>& restoredLive, const PatternEngine& liveEngine,
                                        int patternIndex)
{
    Kadro::PatternData fallback;
    if (restoredLive.has_value())
        fallback = *restoredLive;
    else if (! liveEngine.getLibraryPatternCopy (patternIndex, fallback))
        fallback = liveEngine.getCurrentPatternSnapshot();
    if (fallback.name.empty())
        fallback.name = "Init";
    if (fallback.section.empty())
        fallback.section = "Basic Patterns";
    return fallback;
}

// The song: the saved project, or for older states one section made of the
// saved chain (or of the fallback pattern alone, which selects slot 0). Every
// section ends up named and with at least one pattern.
SongMode::SectionedProject makeRestoredProject (const juce::XmlElement& root, const PatternEngine& liveEngine,
                                                const Kadro::PatternData& fallback, RestoredSelection& selection)
{
    SongMode::SectionedProject project;
    if (auto saved = readProjectPayload (findChild (root, "SectionedProject")))
    {
        project = std::move (*saved);
    }
    else
    {
        const auto chain = readChain (root, liveEngine);

        // Named as the project reader would name it (trimmed), so that the
        // state written next reads back the same.
        const auto name = selection.sectionName.trim();
        auto section = SongMode::makeDefaultSection (name.isNotEmpty() ? name : juce::String ("Section 1"));
        if (chain.read && ! chain.chain.sequence.empty())
        {
            section.sequence = chain.chain.sequence;
        }
        else
        {
            section.sequence = { fallback };
            selection.slotIndex = 0;
        }

        project.sections = { std::move (section) };
        project.activeSectionIndex = 0;
        project.playbackMode = SongMode::loopSectionMode;
    }

    project.normalize();
    for (size_t i = 0; i < project.sections.size(); ++i)
    {
        auto& section = project.sections[i];
        if (section.name.trim().isEmpty())
            section.name = "Section " + juce::String ((int) i + 1);
        if (section.sequence.empty())
            section.sequence = { fallback };
    }
    return project;
}

// The pending edit's baseline: only with the flag set, and only a project
// with at least one section.
std::optional<SongMode::SectionedProject> readDirtyBaseline (const juce::XmlElement& root, bool dirty)
{
    if (! dirty)
        return std::nullopt;

    auto baseline = readProjectPayload (findChild (root, "DirtyProjectBaseline"));
    if (baseline.has_value() && baseline->sections.empty())
        return std::nullopt;
    return baseline;
}

// Notes the saved song routes to stay selectable in factory kits that do not
// list them ("Saved MIDI" candidates), in both engines: the candidates, the
// notes of the project, of the baseline, of the live pattern and the fill
// base, and the one-note mappings of the oldest versions.
PatternEngine::NoteListMap collectSavedNotes (const RestoredRouting& routing, const SongMode::SectionedProject& project,
                                              const RestoredSelection& selection, const RestoredPatterns& patterns)
{
    auto savedNotes = routing.candidates;
    appendProjectNotes (savedNotes, project);
    if (selection.baseline.has_value())
        appendProjectNotes (savedNotes, *selection.baseline);
    if (patterns.live.has_value())
        appendPatternNotes (savedNotes, *patterns.live);
    if (patterns.fillBase.has_value())
        appendPatternNotes (savedNotes, *patterns.fillBase);
    for (const auto& [row, note] : routing.legacyMappings)
        savedNotes[row].push_back (note);
    return savedNotes;
}

// The selected chain slot brought into the active section's chain: -1
// without a section or with an empty chain, 0 when it lies outside.
int slotInActiveChain (PatternEngine& liveEngine, int slot)
{
    int chainLength = -1;
    {
        const juce::SpinLock::ScopedLockType lock (liveEngine.engineLock);
        auto normalised = liveEngine.sectionedProject;
        normalised.normalize();
        if (! normalised.sections.empty())
            chainLength = (int) normalised.sections[(size_t) normalised.activeSectionIndex].sequence.size();
    }

    if (chainLength < 0)
        return -1;
    if (slot < 0 || slot >= chainLength)
        return chainLength == 0 ? -1 : 0;
    return slot;
}

// The steps the grid marks as edited compare the live pattern with its edit
// baseline: the library pattern the selection names, or with a pending edit
// the selected slot as the pending edit's baseline project holds it
// (sections matched by index, as the editor matches them), so the marks come
// back as they were when the state was saved.
std::optional<Kadro::PatternData> liveBaselineOf (const RestoredSelection& selection, const PatternEngine& liveEngine,
                                                  const std::optional<Kadro::PatternData>& libraryPattern)
{
    if (selection.baseline.has_value() && selection.slotIndex >= 0)
    {
        const auto& sections = selection.baseline->sections;
        const int active = liveEngine.getActiveProjectSectionIndex();
        if (active >= 0 && active < (int) sections.size())
        {
            const auto& chain = sections[(size_t) active].sequence;
            if (selection.slotIndex < (int) chain.size())
                return chain[(size_t) selection.slotIndex];
        }
    }
    return libraryPattern;
}

// The saved-project reference the state holds. A state without a readable one
// stands for a song never saved as a project, clean as a new instance starts.
Kadro::SavedProjectReference readSavedProjectReference (const juce::XmlElement& root, const juce::String& emptyProjectText)
{
    if (const auto* element = findChild (root, savedProjectTag))
        if (auto reference = Kadro::SavedProjectReference::readFrom (*element, Kadro::ProjectFile::getProjectDirectory()))
            return std::move (*reference);
    return Kadro::SavedProjectReference::unsaved (emptyProjectText);
}

// The routing laid over the engine: note layers with their candidates,
// channels, and the divisions cleared when the state still has them.
void applyRouting (PatternEngine& liveEngine, const RestoredRouting& routing)
{
    if (! routing.layers.empty())
        liveEngine.restoreNoteLayerMap (routing.layers, routing.candidates);
    if (! routing.channels.empty())
        liveEngine.setMidiChannelMap (routing.channels);
    if (routing.hasClockDivisions)
        liveEngine.setClockDivisionMap ({});
}
// The live pattern: the fill base while the fill is wanted, else the saved
// live pattern, else (the oldest states) the selected library pattern with
// the routing those states held. A fill that is wanted is switched on again;
// when it cannot be, its parameter goes off.
void restoreLivePattern (PatternEngine& liveEngine, juce::AudioProcessorValueTreeState& parameterState, bool fillWanted,
                         const RestoredSelection& selection, const RestoredPatterns& patterns, const RestoredRouting& routing)
{
    Kadro::PatternData libraryEntry;
    std::optional<Kadro::PatternData> libraryPattern;
    if (liveEngine.getLibraryPatternCopy (selection.patternIndex, libraryEntry))
        libraryPattern = std::move (libraryEntry);

    const auto liveBaseline = liveBaselineOf (selection, liveEngine, libraryPattern);

    const auto switchFillOn = [&]
    {
        if (! liveEngine.setFillModeEnabled (true))
            if (auto* parameter = parameterState.getParameter ("fillMode"))
                parameter->setValueNotifyingHost (0.0f);
    };

    if (fillWanted && patterns.fillBase.has_value())
    {
        liveEngine.restoreLivePattern (*patterns.fillBase, liveBaseline, selection.patternIndex);
        switchFillOn();
    }
    else if (patterns.live.has_value())
    {
        liveEngine.restoreLivePattern (*patterns.live, liveBaseline, selection.patternIndex);
        if (fillWanted)
            switchFillOn();
    }
    else
    {
        if (libraryPattern.has_value())
        {
            {
                const juce::SpinLock::ScopedLockType lock (liveEngine.engineLock);
                liveEngine.applyPatternStateLocked (*libraryPattern, std::nullopt, selection.patternIndex, true);
            }
            liveEngine.notifyPlaybackChanged();
        }
        if (! routing.layers.empty())
            liveEngine.restoreNoteLayerMap (routing.layers, routing.candidates);
        for (const auto& [row, note] : routing.legacyMappings)
            liveEngine.setMidiMapping (row, note);
        if (routing.hasClockDivisions)
            liveEngine.setClockDivisionMap ({});
        if (fillWanted)
            switchFillOn();
    }
}
} // namespace

//==============================================================================
void KadroAudioProcessor::getStateInformation (juce::MemoryBlock& destData) { writeStateInformation (destData); }

void KadroAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreStateInformation (data, sizeInBytes);
    projectLoadGeneration.fetch_add (1);

    // The host set this state itself: changes marked before it are gone.
    stateChangePending.store (false);
}

//==============================================================================
void KadroAudioProcessor::writeStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock exchange (stateLock);

    int patternIndex = -1;
    int slotIndex = 0;
    bool dirty = false;
    std::optional<SongMode::SectionedProject> baseline;
    std::optional<SavedProjectReference> reference;
    {
        const juce::ScopedLock lock (editorStateLock);
        patternIndex = selectedPatternIndex;
        slotIndex = selectedSongSlotIndex;
        dirty = patternBufferDirty;
        if (dirty)
            baseline = dirtyProjectBaseline;
        reference = savedProjectReference;
    }

    // Everything of the engine in one go, so that the song, the live pattern
    // and the selected section agree with each other.
    const auto engine = liveEngine.getStateSnapshot();

    juce::XmlElement root (stateRootTag);
    root.setAttribute ("selectedSection", engine.activeSectionName);
    root.setAttribute ("selectedPatternIndex", patternIndex);
    root.setAttribute ("selectedSongSlotIndex", slotIndex);
    root.setAttribute ("patternBufferDirty", dirty ? "1" : "0");
    root.setAttribute ("octaveOffset", engine.octaveOffset);

    // copyState flushes the parameter values into the tree and copies it
    // under the tree's own lock.
    const auto parameters = parameterState.copyState();
    if (parameters.isValid())
        if (auto xml = parameters.createXml())
            root.addChildElement (xml.release());

    root.setAttribute ("deviceProfileId", getSavedKitId (engine.kitId));

    addPayloadChild (root, "LivePattern", Kadro::JsonText::toMultiLine (engine.livePattern.toJson (true)));

    if (dirty && baseline.has_value())
        addPayloadChild (root, "DirtyProjectBaseline", baseline->toJsonString (true));

    if (engine.fillBase.has_value())
        addPayloadChild (root, "FillBasePattern", Kadro::JsonText::toMultiLine (engine.fillBase->toJson (true)));

    const auto& candidates = engine.candidateNotes;
    auto* noteLayers = root.createNewChildElement ("NoteLayers");
    for (const auto& [row, flags] : engine.noteLayers)
    {
        auto* instrument = noteLayers->createNewChildElement ("Instrument");
        instrument->setAttribute ("id", (int) row);
        instrument->setAttribute ("flags", joinWithCommas (flags));
        const auto notes = candidates.find (row);
        instrument->setAttribute ("candidateNotes", notes != candidates.end() ? joinWithCommas (notes->second) : juce::String());
    }

    auto* channels = root.createNewChildElement ("MidiChannels");
    for (const auto& [row, channel] : engine.channels)
    {
        auto* element = channels->createNewChildElement ("Channel");
        element->setAttribute ("instrument", (int) row);
        element->setAttribute ("channel", channel);
    }

    // Clock divisions are no longer stored; the element stays so that older
    // versions find it.
    root.createNewChildElement ("ClockDivisions");

    addPayloadChild (root, "SectionedProject", engine.project.toJsonString (true));
    addPayloadChild (root, "SongChain", engine.chain.toJsonString (true));

    // The project file last saved or loaded and the song's clean point, unless
    // the reference is what a state without one stands for (older versions
    // neither write nor read it).
    if (reference.has_value() && ! reference->isUnsaved (emptyProjectText))
        reference->writeTo (*root.createNewChildElement (savedProjectTag));

    copyXmlToBinary (root, destData);
}

//==============================================================================
void KadroAudioProcessor::restoreStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock exchange (stateLock);

    // No kit editor preview survives a restore, whatever the data holds.
    clearRowPreviewNotes();

    const auto document = Kadro::StateChunk::parseStateChunk (data, sizeInBytes);
    if (document == nullptr || ! hasTag (*document, stateRootTag) || ! Kadro::StateChunk::payloadsPassChanceCheck (*document))
        return;

    // Everything is read first, in an order that lets later readings use
    // the kit and the library patterns the earlier ones set up.
    const auto& root = *document;
    auto selection = readSelection (root);
    liveEngine.octaveOffset.store (readIntAttribute (root, "octaveOffset", 0, Kadro::Limits::minOctave, Kadro::Limits::maxOctave));
    restoreParameters (root, parameterState);

    // The kit comes with its default layers; the saved layers follow below.
    const auto requestedKit = root.getStringAttribute ("deviceProfileId", defaultKitId);
    const bool kitInstalled = liveEngine.trySetActiveDeviceProfile (requestedKit, false, false);
    liveEngine.setFillModeEnabled (false);

    const RestoredPatterns patterns { readPatternPayload (findChild (root, "LivePattern")),
                                      readPatternPayload (findChild (root, "FillBasePattern")) };
    const auto routing = readRouting (root, liveEngine.getActiveDeviceProfileId(), patterns.live);
    const auto fallback = makeFallbackPattern (patterns.live, liveEngine, selection.patternIndex);
    const auto project = makeRestoredProject (root, liveEngine, fallback, selection);
    selection.baseline = readDirtyBaseline (root, selection.dirty);
    auto reference = readSavedProjectReference (root, emptyProjectText);

    // Then applied: the saved notes to both engines, the song, the selection
    // within it and the routing.
    const auto savedNotes = collectSavedNotes (routing, project, selection, patterns);
    liveEngine.retainSavedFactoryNotes (savedNotes);
    playbackEngine.trySetActiveDeviceProfile (liveEngine.getActiveDeviceProfileId(), false, false);
    playbackEngine.retainSavedFactoryNotes (savedNotes);

    liveEngine.setSectionedProject (project);
    selection.sectionName = liveEngine.getProjectSectionName (liveEngine.getActiveProjectSectionIndex());

    if (! routing.channels.empty())
        liveEngine.setMidiChannelMap (routing.channels);

    selection.slotIndex = slotInActiveChain (liveEngine, selection.slotIndex);

    // The host does not keep the Section parameter, so it comes back from the
    // song: on its Auto-Advance step (the last) when the song advances
    // through its sections, on the active section when one repeats. The
    // host is not told: the value is what it was when the state was saved.
    if (sectionParameter != nullptr)
    {
        const int step = project.playbackMode == SongMode::advanceSectionsMode
                             ? liveEngine.getProjectSectionCount()
                             : juce::jmax (0, liveEngine.getActiveProjectSectionIndex());
        sectionParameter->setValue (sectionParameter->getValueForIndex (step));
    }

    playingSectionIndex.store (-1);
    playingSlotIndex.store (-1);

    const bool fillWanted = fillModeValue != nullptr && fillModeValue->load() > 0.5f;
    restoreLivePattern (liveEngine, parameterState, fillWanted, selection, patterns, routing);

    // The saved routing is laid over whatever the live pattern brought.
    applyRouting (liveEngine, routing);

    // A kit the state names but that is not installed stays the song's kit:
    // saved again as long as it is missing, taken once it appears.
    rememberMissingKit (kitInstalled || ! DeviceProfiles::isValidProfileId (requestedKit)
                            ? std::nullopt
                            : std::optional<MissingKit> (MissingKit { requestedKit, routing.layers, routing.candidates,
                                                                      routing.channels }));

    const juce::ScopedLock lock (editorStateLock);
    selectedSectionName = selection.sectionName;
    selectedPatternIndex = selection.patternIndex;
    selectedSongSlotIndex = selection.slotIndex;
    patternBufferDirty = selection.dirty;
    dirtyProjectBaseline = std::move (selection.baseline);
    savedProjectReference = std::move (reference);
}
