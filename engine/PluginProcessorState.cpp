// The plug-in state chunk: writing it for the host and applying one the host
// hands back.
//
// The chunk is an XML document with the root "KadroState" in JUCE's binary
// wrapping ("VC2!", a 32-bit little-endian text length, the UTF-8 text and a
// zero byte). Patterns, chains and projects travel as JSON texts in attributes
// named "jsonPayload"; the XML itself holds the selection, the parameter tree
// and the per-row kit routing. Older versions wrote a few other records; the
// restore still reads them.
//
// Both directions run on the thread the host calls the state interface from,
// while the audio thread keeps playing and the editor may be open. Each holds
// stateLock throughout, which a project apply holds too, so that a save never
// sees a restore or an apply half done and the two never change the song at
// once. The editor's members are read and written under editorStateLock,
// each time in one short hold that takes no other lock.

#include "engine/PluginProcessor.h"
#include "engine/StatePayloadAttributes.h"

#include "model/DeviceProfile.h"
#include "model/JsonText.h"
#include "model/Limits.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

namespace
{
using Kadro::Instrument;

constexpr const char* stateRootTag = "KadroState";
constexpr const char* payloadAttribute = "jsonPayload";
constexpr const char* defaultKitId = "gm_standard";

constexpr juce::uint32 xmlChunkMagic = 0x21324356; // "VC2!" read little-endian

// JUCE's XML parser recurses once per nesting level. Every level it enters
// ends its start tag with a '>' of the text, so limiting the number of '>'
// characters bounds how deep it can go. A written state holds a few dozen.
constexpr int maxXmlTagEnds = 1024;


bool hasTag (const juce::XmlElement& element, const char* name)
{
    return element.getTagName().equalsIgnoreCase (name);
}

// First child element of that name, compared without regard to case.
const juce::XmlElement* findChild (const juce::XmlElement& parent, const juce::String& name)
{
    for (auto* child = parent.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (child->getTagName().equalsIgnoreCase (name))
            return child;
    return nullptr;
}

template <typename Visit>
void forEachChildNamed (const juce::XmlElement* parent, const char* name, Visit&& visit)
{
    if (parent == nullptr)
        return;
    for (auto* child = parent->getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (hasTag (*child, name))
            visit (*child);
}

bool isRow (int value) { return value >= 0 && value < Kadro::numInstruments; }

//==============================================================================
// The text as UTF-8 that JUCE's strings can hold safely: every byte that does
// not start a well-formed sequence (overlong forms, surrogates and values
// beyond U+10FFFF included) becomes U+FFFD. JUCE copies some strings byte for
// byte after sizing them by their decoded characters, which overruns the
// copy for malformed text.
std::string toWellFormedUtf8 (const char* text, size_t size)
{
    std::string out;
    out.reserve (size);

    for (size_t i = 0; i < size;)
    {
        const auto lead = (unsigned char) text[i];
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x06 ? 2 : (lead >> 4) == 0x0E ? 3 : (lead >> 3) == 0x1E ? 4 : 0;

        bool wellFormed = length > 0 && i + length <= size;
        juce::uint32 codePoint = length == 1 ? lead : length == 2 ? (lead & 0x1Fu) : length == 3 ? (lead & 0x0Fu) : (lead & 0x07u);

        for (size_t k = 1; wellFormed && k < length; ++k)
        {
            const auto next = (unsigned char) text[i + k];
            wellFormed = (next & 0xC0) == 0x80;
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }

        const juce::uint32 smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        wellFormed = wellFormed && codePoint >= smallest[length] && codePoint <= 0x10FFFF
                     && ! (codePoint >= 0xD800 && codePoint <= 0xDFFF);

        if (wellFormed)
        {
            out.append (text + i, length);
            i += length;
        }
        else
        {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }

    return out;
}

// One numeric character reference ("&#65;", "&#x41;") at the start of the
// text: its length in bytes, and its value when it is a well-formed
// reference to a character (-1 otherwise, also for 0).
struct CharacterReference
{
    size_t length = 0;
    long value = -1;
};

CharacterReference readCharacterReference (const std::string& text, size_t at)
{
    size_t i = at + 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex)
        ++i;

    long value = 0;
    bool wellFormed = true;
    size_t digits = 0;
    for (; i < text.size() && std::isalnum ((unsigned char) text[i]); ++i, ++digits)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[i]);
        if (digit < 0 || (! hex && digit > 9))
            wellFormed = false;
        else if (value <= 0x10FFFF)
            value = value * (hex ? 16 : 10) + digit;
    }

    wellFormed = wellFormed && digits > 0 && i < text.size() && text[i] == ';' && value > 0 && value <= 0x10FFFF;
    if (i < text.size() && text[i] == ';')
        ++i;

    return { i - at, wellFormed ? value : -1 };
}

// JUCE's parser turns a numeric character reference to no character (zero,
// beyond U+10FFFF, a lone surrogate half) into text its strings cannot hold.
// Each such reference becomes U+FFFD; two references that form a surrogate
// pair (JUCE's JSON reader keeps escaped pairs as two halves, which its XML
// writer then writes as two references) become the character they encode.
std::string withSafeCharacterReferences (const std::string& text)
{
    const auto isHigh = [] (long v) { return v >= 0xD800 && v <= 0xDBFF; };
    const auto isLow = [] (long v) { return v >= 0xDC00 && v <= 0xDFFF; };

    std::string out;
    out.reserve (text.size());

    size_t copied = 0;
    for (auto at = text.find ("&#"); at != std::string::npos; at = text.find ("&#", copied))
    {
        out.append (text, copied, at - copied);
        const auto first = readCharacterReference (text, at);
        copied = at + first.length;

        long value = first.value;
        if (isHigh (value) && text.compare (copied, 2, "&#") == 0)
        {
            const auto second = readCharacterReference (text, copied);
            if (isLow (second.value))
            {
                value = 0x10000 + ((value - 0xD800) << 10) + (second.value - 0xDC00);
                copied += second.length;
            }
        }

        if (value < 0 || isHigh (value) || isLow (value))
            value = 0xFFFD;

        out += "&#" + std::to_string (value) + ";";
    }

    out.append (text, copied, std::string::npos);
    return out;
}

// True when "<?" appears anywhere but in a leading XML declaration. JUCE's
// parser loops for ever on a processing instruction followed by text inside
// an element.
bool hasProcessingInstructionAfterDeclaration (const std::string& text)
{
    auto from = text.find_first_not_of (" \t\r\n");
    if (from != std::string::npos && text.compare (from, 5, "<?xml") == 0)
    {
        const auto end = text.find ("?>", from + 5);
        if (end == std::string::npos)
            return false; // JUCE refuses the header itself
        from = end + 2;
    }
    else
    {
        from = 0;
    }
    return text.find ("<?", from) != std::string::npos;
}

// Unwraps the chunk and parses its XML. Returns null for anything that is not
// a state chunk. Beyond JUCE's own checks the text is refused when it holds a
// document type declaration (JUCE expands the entities it declares without
// any limit), a processing instruction after the declaration, or more '>'
// characters than any state has (the parser's recursion depth). It is cut at
// its first zero byte, made well-formed UTF-8 with safe character references
// and given a trailing blank so that the parser never reads past its end.
std::unique_ptr<juce::XmlElement> parseStateChunk (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != xmlChunkMagic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return {};

    const auto available = (size_t) juce::jmin (length, sizeInBytes - 8);
    const auto* text = bytes + 8;
    const auto* firstZero = static_cast<const char*> (std::memchr (text, 0, available));
    const auto usable = firstZero != nullptr ? (size_t) (firstZero - text) : available;

    if (std::count (text, text + usable, '>') > maxXmlTagEnds)
        return {};

    auto buffer = withSafeCharacterReferences (toWellFormedUtf8 (text, usable));
    if (hasProcessingInstructionAfterDeclaration (buffer))
        return {};

    // The JSON payloads are decoded in one pass rather than by JUCE's reader,
    // which takes quadratic time over their many character references.
    StatePayloadAttributes payloads;
    payloads.extract (buffer, payloadAttribute);
    buffer += ' ';

    const auto xmlText = juce::String::fromUTF8 (buffer.data(), (int) buffer.size());
    if (xmlText.containsIgnoreCase ("<!DOCTYPE"))
        return {};

    auto document = juce::parseXML (xmlText);
    if (document != nullptr)
        payloads.restore (*document, payloadAttribute);
    return document;
}

// Every "jsonPayload" in the document, root first and then depth first, must
// hold valid chance lists wherever it holds objects. Payloads that are not
// JSON, or neither an object nor an array, pass.
bool payloadsPassChanceCheck (const juce::XmlElement& root)
{
    std::vector<const juce::XmlElement*> pending { &root };

    while (! pending.empty())
    {
        const auto* element = pending.back();
        pending.pop_back();

        if (element->hasAttribute (payloadAttribute))
        {
            juce::var parsed;
            if (Kadro::JsonText::parse (element->getStringAttribute (payloadAttribute), parsed)
                && (parsed.isObject() || parsed.isArray())
                && Kadro::PatternData::validateProbabilityTree (parsed).failed())
                return false;
        }

        std::vector<const juce::XmlElement*> children;
        for (auto* child = element->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            children.push_back (child);
        pending.insert (pending.end(), children.rbegin(), children.rend());
    }

    return true;
}

// A number as JUCE reads integers (leading white space, an optional minus,
// then the leading decimal digits; nothing readable gives 0), but wide and
// saturating: JUCE's own reading wraps around in 32 bits, so that
// "99999999999999999999" reads as -1, and negating its smallest value is
// undefined behaviour.
juce::int64 readWideInteger (const juce::String& text)
{
    constexpr juce::uint64 limit = (juce::uint64) std::numeric_limits<juce::int64>::max();

    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative)
        ++p;

    juce::uint64 magnitude = 0;
    for (auto c = p.getAndAdvance(); c >= '0' && c <= '9'; c = p.getAndAdvance())
    {
        const auto digit = (juce::uint64) (c - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }

    return negative ? -(juce::int64) magnitude : (juce::int64) magnitude;
}

// An integer attribute read wide and clamped into [low, high]; the default
// when the element does not have it.
int readIntAttribute (const juce::XmlElement& element, const char* name, int defaultValue,
                      int low = std::numeric_limits<int>::min(), int high = std::numeric_limits<int>::max())
{
    if (! element.hasAttribute (name))
        return defaultValue;
    return (int) juce::jlimit<juce::int64> (low, high, readWideInteger (element.getStringAttribute (name)));
}

// True when the first character after leading white space is 1, t, T, y or Y.
bool readFlag (const juce::String& text)
{
    const auto first = text.trimStart()[0];
    return first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
}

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

// What a restore reads into the editor's members; committed in one go.
struct RestoredSelection
{
    juce::String sectionName;
    int patternIndex = -1;
    int slotIndex = 0;
    bool dirty = false;
    std::optional<SongMode::SectionedProject> baseline;
};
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
    {
        const juce::ScopedLock lock (editorStateLock);
        patternIndex = selectedPatternIndex;
        slotIndex = selectedSongSlotIndex;
        dirty = patternBufferDirty;
        if (dirty)
            baseline = dirtyProjectBaseline;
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

    copyXmlToBinary (root, destData);
}

//==============================================================================
void KadroAudioProcessor::restoreStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock exchange (stateLock);

    // No kit editor preview survives a restore, whatever the data holds.
    clearRowPreviewNotes();

    const auto document = parseStateChunk (data, sizeInBytes);
    if (document == nullptr || ! hasTag (*document, stateRootTag) || ! payloadsPassChanceCheck (*document))
        return;

    const auto& root = *document;

    RestoredSelection selection;
    selection.sectionName = root.getStringAttribute ("selectedSection");
    selection.patternIndex = readIntAttribute (root, "selectedPatternIndex", -1);
    selection.slotIndex = readIntAttribute (root, "selectedSongSlotIndex", 0);
    selection.dirty = readFlag (root.getStringAttribute ("patternBufferDirty"));

    liveEngine.octaveOffset.store (readIntAttribute (root, "octaveOffset", 0, Kadro::Limits::minOctave, Kadro::Limits::maxOctave));

    // Parameters: the saved tree, or the attributes of the oldest versions.
    const auto treeType = parameterState.state.getType();
    if (const auto* savedParameters = findChild (root, treeType.toString()))
    {
        parameterState.replaceState (makeParameterTree (*savedParameters, treeType));
    }
    else
    {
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

    // The kit comes with its default layers; the saved layers follow below.
    const auto requestedKit = root.getStringAttribute ("deviceProfileId", defaultKitId);
    const bool kitInstalled = liveEngine.trySetActiveDeviceProfile (requestedKit, false, false);
    liveEngine.setFillModeEnabled (false);

    const auto restoredLive = readPatternPayload (findChild (root, "LivePattern"));
    const auto restoredFillBase = readPatternPayload (findChild (root, "FillBasePattern"));

    // Note layers: per row one flag per candidate note, with the candidates'
    // note numbers (older versions saved only the flags).
    PatternEngine::NoteLayerMap layers;
    PatternEngine::NoteListMap candidates;
    std::map<Instrument, int> legacyMappings;

    if (const auto* noteLayers = findChild (root, "NoteLayers"))
    {
        const auto activeKit = liveEngine.getActiveDeviceProfileId();

        forEachChildNamed (noteLayers, "Instrument", [&] (const juce::XmlElement& element)
        {
            const int id = readIntAttribute (element, "id", -1);
            if (! isRow (id))
                return;

            const auto row = (Instrument) id;
            auto flags = parseFlags (element.getStringAttribute ("flags"));

            if (element.hasAttribute ("candidateNotes"))
            {
                auto& notes = candidates[row];
                notes.clear();
                for (const auto& piece : juce::StringArray::fromTokens (element.getStringAttribute ("candidateNotes"), ",", ""))
                    notes.push_back (parseCandidateNote (piece));
            }
            else
            {
                const auto layered = (size_t) std::count (flags.begin(), flags.end(), true);
                bool derived = false;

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
                        derived = true;
                    }
                }

                if (! derived)
                {
                    const auto& legacyOrders = DeviceProfiles::legacyFactoryNoteOrder();
                    const auto order = legacyOrders.find (activeKit);
                    if (order != legacyOrders.end())
                        candidates[row] = order->second[(size_t) id];
                    else
                        candidates.erase (row);
                }
            }

            layers[row] = std::move (flags);
        });
    }
    else if (! restoredLive.has_value())
    {
        forEachChildNamed (findChild (root, "MidiMappings"), "Mapping", [&] (const juce::XmlElement& element)
        {
            const int id = readIntAttribute (element, "instrument", -1);
            if (isRow (id))
                legacyMappings[(Instrument) id] = readIntAttribute (element, "note", 0);
        });
    }

    PatternEngine::ChannelMap channels;
    forEachChildNamed (findChild (root, "MidiChannels"), "Channel", [&] (const juce::XmlElement& element)
    {
        const int id = readIntAttribute (element, "instrument", -1);
        const int channel = readIntAttribute (element, "channel", 1);
        if (isRow (id) && Kadro::Limits::isChannel (channel))
            channels[(Instrument) id] = channel;
    });

    // Divisions are not applied any more; a state that has them clears the
    // engine's divisions.
    bool hasClockDivisions = false;
    forEachChildNamed (findChild (root, "ClockDivisions"), "Division", [&] (const juce::XmlElement& element)
    {
        hasClockDivisions = hasClockDivisions || isRow (readIntAttribute (element, "instrument", -1));
    });

    std::optional<SongMode::SectionedProject> savedProject;
    if (const auto* element = findChild (root, "SectionedProject"))
    {
        const auto text = element->getStringAttribute (payloadAttribute);
        SongMode::SectionedProject project;
        juce::String error;
        if (text.isNotEmpty() && project.fromJsonString (text, error))
            savedProject = std::move (project);
    }

    SongMode::SongChain chain;
    bool chainRead = false;
    if (const auto* element = findChild (root, "SongChain"))
    {
        const auto text = element->getStringAttribute (payloadAttribute);
        if (text.isNotEmpty())
        {
            juce::String error;
            chainRead = chain.fromJsonString (text, error);
        }
        else
        {
            // Older versions stored the chain as library pattern numbers.
            int considered = 0;
            forEachChildNamed (element, "Step", [&] (const juce::XmlElement& step)
            {
                if (considered++ >= Kadro::Limits::maxChainLength)
                    return;

                Kadro::PatternData pattern;
                if (! liveEngine.getLibraryPatternCopy (readIntAttribute (step, "patternIndex", -1), pattern))
                    return;

                if ((int) chain.sequence.size() < Kadro::Limits::maxChainLength
                    && (chain.sequence.empty() || ! (chain.sequence.back() == pattern)))
                    chain.sequence.push_back (std::move (pattern));
            });
            chainRead = true;
        }
    }

    // The pattern put wherever a chain would otherwise be empty.
    Kadro::PatternData fallback;
    if (restoredLive.has_value())
        fallback = *restoredLive;
    else if (! liveEngine.getLibraryPatternCopy (selection.patternIndex, fallback))
        fallback = liveEngine.getCurrentPatternSnapshot();
    if (fallback.name.empty())
        fallback.name = "Init";
    if (fallback.section.empty())
        fallback.section = "Basic Patterns";

    SongMode::SectionedProject project;
    if (savedProject.has_value())
    {
        project = std::move (*savedProject);
    }
    else
    {
        // Named as the project reader would name it (trimmed), so that the
        // state written next reads back the same.
        const auto name = selection.sectionName.trim();
        auto section = SongMode::makeDefaultSection (name.isNotEmpty() ? name : juce::String ("Section 1"));
        if (chainRead && ! chain.sequence.empty())
        {
            section.sequence = chain.sequence;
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

    if (selection.dirty)
    {
        if (const auto* element = findChild (root, "DirtyProjectBaseline"))
        {
            const auto text = element->getStringAttribute (payloadAttribute);
            SongMode::SectionedProject baseline;
            juce::String error;
            if (text.isNotEmpty() && baseline.fromJsonString (text, error) && ! baseline.sections.empty())
                selection.baseline = std::move (baseline);
        }
    }

    // Notes the saved song routes to stay selectable in factory kits that do
    // not list them ("Saved MIDI" candidates), in both engines.
    auto savedNotes = candidates;
    appendProjectNotes (savedNotes, project);
    if (selection.baseline.has_value())
        appendProjectNotes (savedNotes, *selection.baseline);
    if (restoredLive.has_value())
        appendPatternNotes (savedNotes, *restoredLive);
    if (restoredFillBase.has_value())
        appendPatternNotes (savedNotes, *restoredFillBase);
    for (const auto& [row, note] : legacyMappings)
        savedNotes[row].push_back (note);

    liveEngine.retainSavedFactoryNotes (savedNotes);
    playbackEngine.trySetActiveDeviceProfile (liveEngine.getActiveDeviceProfileId(), false, false);
    playbackEngine.retainSavedFactoryNotes (savedNotes);

    liveEngine.setSectionedProject (project);
    selection.sectionName = liveEngine.getProjectSectionName (liveEngine.getActiveProjectSectionIndex());

    if (! channels.empty())
        liveEngine.setMidiChannelMap (channels);

    // The selected chain slot must lie in the active section's chain.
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
            selection.slotIndex = -1;
        else if (selection.slotIndex < 0 || selection.slotIndex >= chainLength)
            selection.slotIndex = chainLength == 0 ? -1 : 0;
    }

    if (sectionParameter != nullptr)
        sectionParameter->setValue (sectionParameter->getValueForIndex (juce::jmax (0, liveEngine.getActiveProjectSectionIndex())));

    playingSectionIndex.store (-1);
    playingSlotIndex.store (-1);

    // The live pattern, with the fill switched on again when the host
    // parameter asks for it.
    Kadro::PatternData libraryEntry;
    std::optional<Kadro::PatternData> libraryPattern;
    if (liveEngine.getLibraryPatternCopy (selection.patternIndex, libraryEntry))
        libraryPattern = std::move (libraryEntry);

    // The steps the grid marks as edited compare the live pattern with its
    // edit baseline. With a pending edit that baseline is the selected slot
    // as the pending edit's baseline project holds it (sections matched by
    // index, as the editor matches them), so the marks come back as they
    // were when the state was saved.
    auto liveBaseline = libraryPattern;
    if (selection.baseline.has_value() && selection.slotIndex >= 0)
    {
        const auto& sections = selection.baseline->sections;
        const int active = liveEngine.getActiveProjectSectionIndex();
        if (active >= 0 && active < (int) sections.size())
        {
            const auto& chain = sections[(size_t) active].sequence;
            if (selection.slotIndex < (int) chain.size())
                liveBaseline = chain[(size_t) selection.slotIndex];
        }
    }

    const bool fillWanted = fillModeValue != nullptr && fillModeValue->load() > 0.5f;
    const auto switchFillOn = [this]
    {
        if (! liveEngine.setFillModeEnabled (true))
            if (auto* parameter = parameterState.getParameter ("fillMode"))
                parameter->setValueNotifyingHost (0.0f);
    };

    if (fillWanted && restoredFillBase.has_value())
    {
        liveEngine.restoreLivePattern (*restoredFillBase, liveBaseline, selection.patternIndex);
        switchFillOn();
    }
    else if (restoredLive.has_value())
    {
        liveEngine.restoreLivePattern (*restoredLive, liveBaseline, selection.patternIndex);
        if (fillWanted)
            switchFillOn();
    }
    else
    {
        if (libraryPattern.has_value())
        {
            const juce::SpinLock::ScopedLockType lock (liveEngine.engineLock);
            liveEngine.applyPatternStateLocked (*libraryPattern, std::nullopt, selection.patternIndex, true);
        }
        if (libraryPattern.has_value())
            liveEngine.notifyPlaybackChanged();
        if (! layers.empty())
            liveEngine.restoreNoteLayerMap (layers, candidates);
        for (const auto& [row, note] : legacyMappings)
            liveEngine.setMidiMapping (row, note);
        if (hasClockDivisions)
            liveEngine.setClockDivisionMap ({});
        if (fillWanted)
            switchFillOn();
    }

    // The saved routing is laid over whatever the live pattern brought.
    if (! layers.empty())
        liveEngine.restoreNoteLayerMap (layers, candidates);
    if (! channels.empty())
        liveEngine.setMidiChannelMap (channels);
    if (hasClockDivisions)
        liveEngine.setClockDivisionMap ({});

    // A kit the state names but that is not installed stays the song's kit:
    // saved again as long as it is missing, taken once it appears.
    rememberMissingKit (kitInstalled || ! DeviceProfiles::isValidProfileId (requestedKit)
                            ? std::nullopt
                            : std::optional<MissingKit> (MissingKit { requestedKit, layers, candidates, channels }));

    const juce::ScopedLock lock (editorStateLock);
    selectedSectionName = selection.sectionName;
    selectedPatternIndex = selection.patternIndex;
    selectedSongSlotIndex = selection.slotIndex;
    patternBufferDirty = selection.dirty;
    dirtyProjectBaseline = std::move (selection.baseline);
}
