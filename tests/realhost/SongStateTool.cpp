// Writes the test song as a preset bundle of Kadro (manifest.ttl, state.ttl):
//   kadro_song_state <bundle-folder>
// The processor that writes the state runs with HOME pointed at a scratch
// folder, so the user's patterns and kits neither take part nor change.

#include "realhost/TestSong.h"
#include "support/TempHome.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: kadro_song_state <bundle-folder>\n";
        return 2;
    }

    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));

    juce::ScopedJuceInitialiser_GUI juce;
    juce::MemoryBlock chunk;
    juce::String error;
    {
        KadroTest::ScopedTempHome home;
        chunk = KadroRealHost::makeSongStateChunk (error);
    }

    if (chunk.isEmpty())
    {
        std::cerr << "kadro_song_state: " << error << "\n";
        return 1;
    }

    if (! KadroRealHost::writePresetBundle (bundle, KadroRealHost::songPresetLabel,
                                            KadroRealHost::toLv2StateText (chunk)))
    {
        std::cerr << "kadro_song_state: cannot write " << bundle.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
