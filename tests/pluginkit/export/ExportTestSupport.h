#pragma once

#include "engine/PatternEngine.h"
#include "pluginkit/export/FileClipboard.h"
#include "pluginkit/export/FileClipboardService.h"
#include "pluginkit/export/MidiFileBuilder.h"
#include "pluginkit/services/ProgramLookup.h"
#include "tests/pluginkit/services/ServiceTestSupport.h"

#include <juce_events/juce_events.h>

#include <optional>
#include <string>

namespace KadroTest
{
// A fresh folder under the system's temporary folder, removed afterwards.
class ScopedTempFolder
{
public:
    ScopedTempFolder()
        : folder (juce::File ("/tmp").getChildFile ("kadro-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~ScopedTempFolder() { folder.deleteRecursively (false); }

    ScopedTempFolder (const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator= (const ScopedTempFolder&) = delete;

    const juce::File& get() const noexcept { return folder; }

private:
    juce::File folder;
};

// The default project's section as a MIDI file in the folder, as the export
// buttons build it.
inline juce::File buildMidiFile (const juce::File& folder, int row = MidiFileBuilder::allRows)
{
    PatternEngine engine;
    return MidiFileBuilder (engine).createMidiFile (folder, row, false);
}

// Ends the process's clipboard service as shut-down does, so that the next
// copy starts a fresh one (with a fresh X11 connection).
inline void resetClipboardService()
{
    delete mirale::LinuxClipboard::service;
}

// Copies the file and waits for its result on the message thread; empty when
// none came within the limit. `onMessageThread` tells where it arrived.
inline std::optional<mirale::FileClipboard::Result> copyAndWait (const juce::File& file, int limitMs = 10000,
                                                                  bool* onMessageThread = nullptr)
{
    auto result = std::make_shared<std::optional<mirale::FileClipboard::Result>>();
    auto messageThread = std::make_shared<bool> (false);

    mirale::FileClipboard::copyFile (file, nullptr, [result, messageThread] (mirale::FileClipboard::Result r)
    {
        *messageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        *result = r;
    });

    pumpUntil ([&] { return result->has_value(); }, limitMs);

    if (onMessageThread != nullptr)
        *onMessageThread = *messageThread;

    return *result;
}

// Runs a program (looked up on PATH) to its end within 15 s and returns its
// exit code (-1 when it could not run) and its standard output, byte for
// byte.
struct ProgramRun
{
    int exitCode = -1;
    std::string output;
};

inline ProgramRun runProgram (const juce::StringArray& arguments)
{
    juce::StringArray command { "timeout", "15" };
    command.addArray (arguments);

    juce::ChildProcess process;
    ProgramRun run;

    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return run;

    char buffer[4096];

    for (;;)
    {
        const auto count = process.readProcessOutput (buffer, (int) sizeof (buffer));

        if (count <= 0)
            break;

        run.output.append (buffer, (size_t) count);
    }

    process.waitForProcessToFinish (20000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

inline bool hasProgram (const char* name)
{
    return mirale::findProgramOnPath (name).isNotEmpty();
}
} // namespace KadroTest
