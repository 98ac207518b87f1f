#include "lv2host/Lv2TestHost.h"
#include "support/ProcessMemory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr const char* kadroUri = "urn:mirale:kadro";

using KadroTest::Lv2TestHost;
using KadroTest::MidiEvent;
using KadroTest::Transport;


TEST (Lv2Bundle, DescribesAMidiPluginNamedKadro)
{
    Lv2TestHost host (KADRO_LV2_BUNDLE_DIR);
    ASSERT_NE (host.findPlugin (kadroUri), nullptr);
    EXPECT_EQ (host.pluginName (kadroUri), "Kadro");
    EXPECT_EQ (host.pluginClassUri (kadroUri), "http://lv2plug.in/ns/lv2core#MIDIPlugin");
}

TEST (Lv2Bundle, PassesIncomingMidiThroughUnchanged)
{
    Lv2TestHost host (KADRO_LV2_BUNDLE_DIR);
    ASSERT_TRUE (host.instantiate (kadroUri));

    // Stopped transport: the plug-in plays nothing itself, so what comes out
    // is exactly what went in, at the same frames, across block boundaries.
    Transport stopped;
    stopped.rolling = false;

    const std::vector<MidiEvent> input {
        { 10, { 0x90, 60, 100 } },
        { 255, { 0xB0, 7, 90 } },
        { 256, { 0x80, 60, 0 } },
        { 700, { 0xE0, 0x00, 0x40 } },
        { 1023, { 0x99, 36, 127 } },
    };

    const auto output = host.run (4, 256, stopped, input);
    EXPECT_EQ (output, input);

    // Rolling, a fresh instance plays its empty pattern: still only the input.
    auto shifted = input;
    for (auto& event : shifted)
        event.frame += 1024;
    EXPECT_EQ (host.run (4, 256, Transport {}, shifted), shifted);
}

TEST (Lv2Bundle, StateSavesAndRestores)
{
    Lv2TestHost host (KADRO_LV2_BUNDLE_DIR);
    ASSERT_TRUE (host.instantiate (kadroUri));
    host.run (2, 512, Transport {});

    const auto saved = host.saveState();
    ASSERT_FALSE (saved.empty());
    EXPECT_FALSE (host.savedProperties().empty());

    Lv2TestHost other (KADRO_LV2_BUNDLE_DIR);
    ASSERT_TRUE (other.instantiate (kadroUri));
    ASSERT_TRUE (other.restoreState (saved));
    EXPECT_EQ (other.savedProperties(), host.savedProperties());
}

TEST (Lv2Bundle, InstantiatesAndFreesRepeatedly)
{
    Lv2TestHost host (KADRO_LV2_BUNDLE_DIR);

    const auto cycle = [&host]
    {
        ASSERT_TRUE (host.instantiate (kadroUri));
        host.run (1, 64, Transport {});
        host.release();
    };

    for (int i = 0; i < 10; ++i)
        cycle();
    const auto before = KadroTest::residentKilobytes();

    for (int i = 0; i < 100; ++i)
        cycle();

    // A leak of even a few kilobytes per instance would show over 100 cycles
    // on top of the warmed-up allocator; allow for allocator noise.
    EXPECT_LT (KadroTest::residentKilobytes() - before, 16 * 1024);
}

// JUCE writes the bundle's description at build time by loading the plug-in
// in its helper program, which builds the processor and its editor. That run
// must not write into the builder's home folder.
TEST (Lv2Bundle, DescriptionRunLeavesHomeUntouched)
{
    namespace fs = std::filesystem;
    const auto scratch = fs::temp_directory_path() / ("kadro-dump-" + std::to_string (::getpid()));
    const auto home = scratch / "home";
    const auto bundle = scratch / "Kadro.lv2";
    fs::remove_all (scratch);
    fs::create_directories (home);
    fs::create_directories (bundle);
    const auto library = bundle / fs::path (KADRO_LV2_BINARY).filename();
    fs::copy_file (KADRO_LV2_BINARY, library);

    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        ::setenv ("HOME", home.c_str(), 1);
        std::freopen ("/dev/null", "w", stdout);
        ::execl (KADRO_LV2_HELPER, KADRO_LV2_HELPER, library.c_str(), (char*) nullptr);
        ::_exit (127);
    }

    int status = 0;
    ::waitpid (child, &status, 0);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0);
    EXPECT_TRUE (fs::exists (bundle / "dsp.ttl"));

    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator (home))
        written.push_back (entry.path().string());
    EXPECT_TRUE (written.empty()) << "first file written: " << (written.empty() ? "" : written.front());

    fs::remove_all (scratch);
}
} // namespace
