/*
 * Builds the test song's state chunk in a fresh processor and writes it to, or reads it back from,
 * a Turtle preset bundle. makeSongStateChunk looks both patterns up in the factory library,
 * rejects any with ratchets, puts them in one section and saves the processor's state.
 * toLv2StateText and writePresetBundle carry that chunk into manifest.ttl and state.ttl, and
 * readStateText pulls the text back out.
 */
#include "realhost/TestSong.h"

#include "engine/PluginProcessor.h"

namespace KadroRealHost
{
namespace
{
const char* const songPatternNames[] = { "Four on the Floor", "Funky Drummer" };

// Linear search through the library by exact name; on success out holds the matching copy.
bool findFactoryPattern (const PatternEngine& engine, const juce::String& name, Kadro::PatternData& out)
{
    for (int i = 0; i < engine.getLibrarySize(); ++i)
        if (engine.getLibraryPatternCopy (i, out) && out.name == name)
            return true;
    return false;
}

// A ratchet shows as a '[' anywhere in an instrument's step string.
bool hasRatchets (const Kadro::PatternData& pattern)
{
    for (const auto& [row, steps] : pattern.instruments)
        if (steps.find ('[') != std::string::npos)
            return true;
    return false;
}

// Turtle string body: the state text is plain base-64 characters, but escape
// anyway so a changed alphabet can never break the file.
juce::String turtleEscaped (const juce::String& text)
{
    return text.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\n", "\\n").replace ("\r", "\\r");
}

// Writes a temporary file beside the target and then moves it over the target; false if either
// step fails.
bool writeText (const juce::File& file, const juce::String& text)
{
    juce::TemporaryFile temp (file);
    return temp.getFile().replaceWithText (text, false, false, "\n") && temp.overwriteTargetFileWithTemporary();
}
} // namespace

juce::MemoryBlock makeSongStateChunk (juce::String& error)
{
    KadroAudioProcessor processor;

    auto section = SongMode::makeDefaultSection ("Groove");
    // The default section's own patterns are dropped, so the sequence holds only the two listed
    // ones, in order.
    section.sequence.clear();
    for (const auto* name : songPatternNames)
    {
        Kadro::PatternData pattern;
        if (! findFactoryPattern (processor.liveEngine, name, pattern))
        {
            error = juce::String ("factory pattern missing: ") + name;
            return {};
        }
        if (hasRatchets (pattern))
        {
            error = juce::String ("factory pattern has ratchets, off the sixteenth grid: ") + name;
            return {};
        }
        pattern.repeatCount = 1;
        section.sequence.push_back (pattern);
    }

    SongMode::SectionedProject project;
    project.sections.push_back (section);
    // Installed before getStateInformation runs below, so the chunk it writes is taken after the
    // song is set.
    processor.liveEngine.setSectionedProject (project);

    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);
    return chunk;
}

juce::String toLv2StateText (const juce::MemoryBlock& chunk) { return chunk.toBase64Encoding(); }

bool writePresetBundle (const juce::File& bundleDir, const juce::String& label, const juce::String& stateText)
{
    if (! bundleDir.createDirectory())
        return false;

    const juce::String prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";

    // The manifest only names state.ttl as a preset and points the host to it; the label and state
    // live in state.ttl, where <> names that file itself.
    const auto manifest = prefixes + "<state.ttl>\n"
                          "\ta pset:Preset ;\n"
                          "\tlv2:appliesTo <" + pluginUri + "> ;\n"
                          "\trdfs:seeAlso <state.ttl> .\n";

    const auto state = prefixes + "<>\n"
                       "\ta pset:Preset ;\n"
                       "\tlv2:appliesTo <" + pluginUri + "> ;\n"
                       "\trdfs:label \"" + turtleEscaped (label) + "\" ;\n"
                       "\tstate:state [\n"
                       "\t\t<" + stateKeyUri + "> \"" + turtleEscaped (stateText) + "\"\n"
                       "\t] .\n";

    return writeText (bundleDir.getChildFile ("manifest.ttl"), manifest)
           && writeText (bundleDir.getChildFile ("state.ttl"), state);
}

// Takes the first double-quoted string after the first occurrence of the key, undoing no escapes:
// for <key> "abc" it returns abc, and it returns empty when the key or either quote is missing.
juce::String readStateText (const juce::File& bundleDir)
{
    const auto text = bundleDir.getChildFile ("state.ttl").loadFileAsString();
    const auto key = juce::String ("<") + stateKeyUri + ">";
    const auto at = text.indexOf (key);
    if (at < 0)
        return {};
    const auto open = text.indexOfChar (at + key.length(), '"');
    const auto close = open < 0 ? -1 : text.indexOfChar (open + 1, '"');
    return close < 0 ? juce::String() : text.substring (open + 1, close);
}
} // namespace KadroRealHost
