// libFuzzer target: arbitrary bytes given to the plug-in's state restore, the
// way a host hands back a saved state.
//
// An input that begins with the chunk's magic "VC2!" goes in as it is; any
// other input is taken as the XML text and wrapped in a well-formed chunk
// around it, so the fuzzer spends its time past the wrapping. Every input
// starts from the same instance state (a fresh instance's chunk is restored
// first).
//
// Besides memory errors, the target aborts when the state the instance
// writes afterwards is not a complete chunk, or when that state does not
// settle: after one more restore and write (which may still normalise what an
// older form brought in, such as a pattern row under an older key that gains
// its note layer once read back), restoring and writing again must give the
// same bytes.

#include "engine/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace
{
struct World
{
    World()
    {
        // A home of its own: the instance reads and writes its configuration
        // folder below it.
        char pattern[] = "/tmp/kadro-fuzz-state-home-XXXXXX";
        if (const char* made = ::mkdtemp (pattern))
            ::setenv ("HOME", made, 1);

        processor = std::make_unique<KadroAudioProcessor>();
        processor->getStateInformation (freshState);
    }

    ~World()
    {
        processor.reset();
        juce::File (juce::String (std::getenv ("HOME"))).deleteRecursively (false);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<KadroAudioProcessor> processor;
    juce::MemoryBlock freshState;
};

void require (bool condition)
{
    if (! condition)
        std::abort();
}

void restore (KadroAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// "VC2!", the text length, the text and a zero byte, nothing more.
bool isCompleteChunk (const juce::MemoryBlock& block)
{
    if (block.getSize() <= 9)
        return false;

    const auto* bytes = static_cast<const char*> (block.getData());
    juce::uint32 length = 0;
    std::memcpy (&length, bytes + 4, 4);

    return std::memcmp (bytes, "VC2!", 4) == 0
        && (size_t) juce::ByteOrder::swapIfBigEndian (length) + 9 == block.getSize()
        && bytes[block.getSize() - 1] == 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static World world;
    auto& processor = *world.processor;

    restore (processor, world.freshState);

    juce::MemoryBlock chunk;
    if (size >= 4 && std::memcmp (data, "VC2!", 4) == 0)
    {
        chunk.append (data, size);
    }
    else
    {
        juce::MemoryOutputStream out (chunk, false);
        out.write ("VC2!", 4);
        out.writeInt ((int) size);
        out.write (data, size);
        out.writeByte (0);
    }

    restore (processor, chunk);

    juce::MemoryBlock written;
    processor.getStateInformation (written);
    require (isCompleteChunk (written));

    juce::MemoryBlock settled;
    restore (processor, written);
    processor.getStateInformation (settled);
    require (isCompleteChunk (settled));

    juce::MemoryBlock writtenAgain;
    restore (processor, settled);
    processor.getStateInformation (writtenAgain);
    require (writtenAgain == settled);

    return 0;
}
