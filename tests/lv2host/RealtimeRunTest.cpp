// The audio thread stays real-time through a whole song. The built plug-in
// runs in the LV2 test host, which counts what happens inside each run()
// call on the thread that makes it: heap allocations and frees, calls of the
// host's URID map, and the times the thread found a lock held or waited.
// Meanwhile the song changes the way it does in a session: sections and
// chain slots change, an assistant sets a new project and switches the kit,
// the host loops back and changes the tempo.

#include "lv2host/HostTestSupport.h"
#include "lv2host/Lv2TestHost.h"
#include "lv2host/SongStateText.h"
#include "support/AllocationCounter.h"
#include "support/HangGuard.h"
#include "support/LockWaitCounter.h"
#include "support/McpTestClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <thread>

namespace
{
constexpr const char* kadroUri = "urn:mirale:kadro";
constexpr int blockSize = 128;
constexpr double sampleRate = 48000.0;

using KadroTest::Json;
using KadroTest::Lv2TestHost;
using KadroTest::McpTestClient;
using KadroTest::MidiEvent;
using KadroTest::Transport;
using KadroTest::nowMs;
namespace Songs = KadroTest::Songs;

Songs::Pattern pattern (std::string name, std::vector<std::pair<std::string, std::string>> rows, int repeatCount = 1,
                        std::vector<std::pair<std::string, std::vector<int>>> chances = {})
{
    return { std::move (name), std::move (rows), std::move (chances), repeatCount };
}

// Three sections of four patterns each: ratchets and fill figures, chances,
// patterns of 1 and 2 passes, and section repeats (a portable project's rows
// hold 16 steps). 20 + 40 + 24 = 84 beats.
std::vector<Songs::Section> denseSong()
{
    const std::vector<int> halfChance (16, 50);
    return {
        { "Intro",
          { pattern ("Intro A", { { "BD", "a...x...a...x..." }, { "CH", "x.x.x.x.x.x.x.x." } }),
            pattern ("Intro B", { { "BD", "a..x..a..x..a..x" }, { "SN", "....x.......x..." } }, 2),
            pattern ("Intro C", { { "BD", "a.x.[axg].3.x..x...." }, { "OH", "..x...x...x...4." } }, 1,
                     { { "OH", std::vector<int> (16, 60) } }),
            pattern ("Intro Fill", { { "SN", "....x..g....[xgx][gax]9." }, { "CH", "xxxxxxxxxxxxxxxx" } }) },
          1 },
        { "Groove",
          { pattern ("Groove A", { { "BD", "a.x.a.x.a.x.a.x." }, { "SN", "....a.......a..." }, { "CH", "xgxgxgxgxgxgxgxg" } }, 1,
                     { { "CH", halfChance } }),
            pattern ("Groove B", { { "BD", "a...a...a...a..." }, { "D1", "..x...x...x...x." } }, 2),
            pattern ("Groove C", { { "D2", "x...x...x...x..." }, { "OH", "..3...3...3...3." } }),
            pattern ("Groove Fill", { { "SN", "x.x.x.x.[xx][xg][ag][gg]5678" }, { "BD", "a..............." } }) },
          2 },
        { "Outro",
          { pattern ("Outro A", { { "BD", "a......x........" }, { "CH", "x.x.x.x.x.x.x.x." } }, 2),
            pattern ("Outro B", { { "SN", "....x..g....x..g" }, { "OH", "x..............." } }),
            pattern ("Outro C", { { "BD", "a.a.a.a.a.a.a.a." } }),
            pattern ("Outro Fill", { { "SN", "..[xgx]..[gxg]..[axa].9....." } }, 1, { { "SN", std::vector<int> (16, 80) } }) },
          1 },
    };
}

class RealtimeRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = std::make_unique<KadroTest::ScopedHome> ("kadro-lv2-realtime");
        host = std::make_unique<Lv2TestHost> (KADRO_LV2_BUNDLE_DIR, sampleRate);
        ASSERT_TRUE (host->instantiate (kadroUri));

        // Every run() from here on counts.
        host->resetRunStatistics();
    }

    void TearDown() override
    {
        host.reset();
        home.reset();
    }

    void connectClient()
    {
        client = std::make_unique<McpTestClient> (McpTestClient::instancesDirectoryIn (home->path() / ".config"));
        for (int i = 0; i < KadroTest::patientPumps && ! instance.has_value(); ++i)
        {
            instance = client->findInstance (nowMs(), "Kadro");
            if (! instance.has_value())
                pump();
        }
        ASSERT_TRUE (instance.has_value()) << "no presence file appeared";
    }

    // Rolls the song on: blocks, and a moment for the plug-in's message thread.
    void pump()
    {
        roll (8);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    void roll (int blocks)
    {
        for (const auto& e : host->run (blocks, blockSize, transport))
            if (e.bytes.size() == 3 && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0)
                noteOns.push_back (e);
    }

    void rollBeats (double beats) { roll ((int) std::ceil (beats * 60.0 / transport.beatsPerMinute * sampleRate / blockSize)); }

    Json call (const std::string& operation, const std::function<void (Json&)>& fill = {})
    {
        auto request = client->makeRequest (*instance, operation, nowMs());
        if (fill)
            fill (request);
        return client->call (*instance, request, [this] { pump(); }, KadroTest::patientPumps).value_or (Json());
    }

    std::unique_ptr<KadroTest::ScopedHome> home;
    std::unique_ptr<Lv2TestHost> host;
    std::unique_ptr<McpTestClient> client;
    std::optional<McpTestClient::Instance> instance;
    Transport transport;
    std::vector<MidiEvent> noteOns;
};

std::set<int> notesOfChannel (const std::vector<MidiEvent>& ons, int channel)
{
    std::set<int> notes;
    for (const auto& e : ons)
        if ((e.bytes[0] & 0x0F) == channel - 1)
            notes.insert (e.bytes[1]);
    return notes;
}

TEST_F (RealtimeRun, AWholeSongOfChangesRunsWithoutAllocatingMappingOrWaiting)
{
    if (! KadroTest::ScopedAllocationCount::isAvailable() || ! KadroTest::ScopedLockWaitCount::isAvailable())
        GTEST_SKIP() << "the counters are off in sanitizer builds";

    Songs::StateOptions options;
    options.parameters = { { "speed", 2.0f }, { "humanize", 0.5f }, { "drift", 0.4f }, { "chaos", 0.3f }, { "fillMode", 1.0f } };
    ASSERT_EQ (host->restoreStateProperty (KadroTest::stateStringProperty, Songs::stateText (denseSong(), true, options)), 0);

    // Auto-Advance: the Section parameter's last step.
    host->setParameter ("activeChainSlot", 1.0f);
    connectClient();

    rollBeats (16.0);

    // An assistant switches the kit while the song rolls...
    const auto switched = call ("kadro_set_active_output_profile", [] (Json& r)
                                { r.set ("payload", Json::makeObject().set ("profileId", "bitwig_drum_machine")); });
    ASSERT_EQ (switched["ok"], Json (true)) << KadroTest::writeJson (switched);
    const auto ofSwitch = noteOns.size();
    rollBeats (8.0);
    const std::vector<MidiEvent> afterSwitch (noteOns.begin() + (long) ofSwitch, noteOns.end());

    // ...and sets a project with another second section.
    const auto current = call ("get_json");
    ASSERT_EQ (current["ok"], Json (true)) << KadroTest::writeJson (current);
    auto project = current["project"];
    auto sections = project["sections"];
    auto groove = sections.array.at (1);
    auto sequence = groove["sequence"];
    auto first = sequence.array.at (0);
    auto rows = Json::makeObject();
    rows.set ("BD", "a.a.a.a.a.a.a.a.");
    rows.set ("SN", "....a.[xgx]....a....");
    rows.set ("CH", "x.x.x.x.x.x.x.x.");
    first.set ("instruments", rows);
    sequence.array[0] = first;
    groove.set ("sequence", sequence);
    sections.array[1] = groove;
    project.set ("sections", sections);
    const auto applied = call ("set_json", [&] (Json& r)
                               {
                                   r.set ("expectedRevision", current["revision"]);
                                   r.set ("changeId", "realtime-set");
                                   r.set ("project", project);
                               });
    ASSERT_EQ (applied["ok"], Json (true)) << KadroTest::writeJson (applied);

    rollBeats (12.0);

    // The host loops back to beat 4, then plays on at another tempo.
    host->locate ((int64_t) host->frameAtBeat (4.0));
    rollBeats (12.0);
    transport.beatsPerMinute = 133.0;
    rollBeats (16.0);

    const auto& stats = host->runStatistics();
    // At least the song's own blocks (48 beats at 120 and 16 at 133); how
    // many more the waits for answers add depends on the machine's speed.
    EXPECT_GE (stats.runs, 9000 + 2707);
    EXPECT_GT (noteOns.size(), 150u);
    EXPECT_EQ (stats.allocations, 0) << "in " << stats.runsThatAllocatedOrFreed << " of " << stats.runs << " run() calls";
    EXPECT_EQ (stats.frees, 0) << "in " << stats.runsThatAllocatedOrFreed << " of " << stats.runs << " run() calls";
    EXPECT_EQ (stats.mapCalls, 0);
    EXPECT_EQ (stats.lockWaits, 0) << "in " << stats.runsThatWaited << " of " << stats.runs << " run() calls";

    // The changes were heard: the other kit plays other notes.
    EXPECT_FALSE (afterSwitch.empty());
    EXPECT_NE (notesOfChannel (afterSwitch, 10), std::set<int> ({ 36, 38, 42, 46, 43, 47 }));
}
} // namespace

namespace
{
// The largest project a portable project holds: 32 sections of 16 patterns,
// every pattern with six rows.
std::vector<Songs::Section> largestSong()
{
    const char* const rows[] = { "BD", "SN", "D1", "D2", "CH", "OH" };
    std::vector<Songs::Section> sections;
    for (int s = 0; s < 32; ++s)
    {
        Songs::Section section { "Section " + std::to_string (s + 1), {}, 1 + s % 3 };
        for (int p = 0; p < 16; ++p)
        {
            Songs::Pattern pattern { "Pattern " + std::to_string (s) + "." + std::to_string (p), {}, {}, 1 + (s + p) % 2 };
            for (int r = 0; r < 6; ++r)
            {
                std::string steps (16, '.');
                for (int i = (s + p + r) % 4; i < 16; i += 3)
                    steps[(size_t) i] = "axg"[(size_t) (i + r) % 3];
                pattern.rows.emplace_back (rows[r], steps);
            }
            pattern.chances.push_back ({ "CH", std::vector<int> (16, 40 + 5 * (p % 8)) });
            section.patterns.push_back (std::move (pattern));
        }
        sections.push_back (std::move (section));
    }
    return sections;
}
} // namespace

// An assistant reads the largest project over and over (and once sets it)
// and the host saves the state again and again, while blocks run flat out:
// the audio thread never meets a lock that the bridge or the state writer
// holds while it copies or writes the project.
TEST_F (RealtimeRun, BlocksNeverWaitWhileAnAssistantFloodsTheProjectReads)
{
    if (! KadroTest::ScopedAllocationCount::isAvailable() || ! KadroTest::ScopedLockWaitCount::isAvailable())
        GTEST_SKIP() << "the counters are off in sanitizer builds";

    ASSERT_EQ (host->restoreStateProperty (KadroTest::stateStringProperty, Songs::stateText (largestSong(), true)), 0);
    host->setParameter ("activeChainSlot", 1.0f);
    connectClient();
    host->resetRunStatistics();

    std::atomic<bool> done { false };
    std::atomic<int> answered { 0 }, failed { 0 };
    std::string setError;

    // The assistant: get_json requests, 32 at a time (what the bridge takes
    // per tick), 64 of them, a set_json of the project read, then 32 more.
    std::thread assistant ([&]
    {
        const auto flood = [&] (int count)
        {
            for (int sent = 0; sent < count;)
            {
                std::vector<std::string> ids;
                for (int i = 0; i < 32 && sent < count; ++i, ++sent)
                    ids.push_back (client->sendRequest (*instance, client->makeRequest (*instance, "get_json", nowMs())));

                for (const auto& id : ids)
                {
                    const auto response = client->waitForResponse (*instance, id, []
                                                                   { std::this_thread::sleep_for (std::chrono::milliseconds (2)); },
                                                                   5000);
                    if (response.has_value() && (*response)["ok"] == Json (true))
                        ++answered;
                    else
                        ++failed;
                }
            }
        };

        flood (64);

        auto read = client->makeRequest (*instance, "get_json", nowMs());
        const auto current = client->call (*instance, read, []
                                           { std::this_thread::sleep_for (std::chrono::milliseconds (2)); }, 5000);
        if (current.has_value())
        {
            auto set = client->makeRequest (*instance, "set_json", nowMs());
            set.set ("expectedRevision", (*current)["revision"]);
            set.set ("changeId", "flood-set");
            set.set ("project", (*current)["project"]);
            const auto applied = client->call (*instance, set, []
                                               { std::this_thread::sleep_for (std::chrono::milliseconds (2)); }, 5000);
            if (! applied.has_value() || (*applied)["ok"] != Json (true))
                setError = applied.has_value() ? KadroTest::writeJson (*applied) : "no answer";
        }

        flood (32);
        done = true;
    });

    // The host's state thread.
    std::atomic<int> saves { 0 };
    std::thread saver ([&]
    {
        while (! done)
            if (! host->savedProperties().empty())
                ++saves;
    });

    // The audio thread: 128-frame blocks, one after the other.
    while (! done)
        roll (16);
    assistant.join();
    saver.join();

    const auto& stats = host->runStatistics();
    EXPECT_EQ (answered.load(), 96);
    EXPECT_EQ (failed.load(), 0);
    EXPECT_TRUE (setError.empty()) << setError;
    EXPECT_GT (stats.runs, 1000);
    EXPECT_GT (saves.load(), 10);
    EXPECT_EQ (stats.lockWaits, 0) << "in " << stats.runsThatWaited << " of " << stats.runs << " run() calls";
    EXPECT_EQ (stats.allocations + stats.frees, 0) << "in " << stats.runsThatAllocatedOrFreed << " of " << stats.runs;
    EXPECT_FALSE (noteOns.empty());
}

// A host that reports tempos of a million to ten billion BPM, its positions
// racing ahead to match: the plug-in plays at its tempo limit, so every
// run() stays as short as at an ordinary tempo, emits no more events than a
// block's reserved storage allows, and allocates nothing. (Before the limit,
// one 256-frame block at 1e10 BPM took seconds and allocated without bound;
// the hang guard tells such a stall from a failure.)
TEST_F (RealtimeRun, AbsurdTemposRunBoundedBlocksWithoutAllocating)
{
    if (! KadroTest::ScopedAllocationCount::isAvailable())
        GTEST_SKIP() << "the counters are off in sanitizer builds";

    Songs::StateOptions options;
    options.parameters = { { "humanize", 0.5f }, { "drift", 0.4f }, { "chaos", 0.3f } };
    ASSERT_EQ (host->restoreStateProperty (KadroTest::stateStringProperty, Songs::stateText (denseSong(), true, options)), 0);
    host->setParameter ("activeChainSlot", 1.0f);

    // Up to two events (an end and a start) per trigger, and the end of every
    // held note.
    constexpr size_t eventCap = 2 * 8192 + 16 * 128;

    for (const double bpm : { 1.0e6, 1.0e9, 1.0e10 })
    {
        KadroTest::runWithHangGuard ("run() at an absurd tempo", [&]
        {
            transport.beatsPerMinute = bpm;
            host->resetRunStatistics();
            size_t notes = 0, mostEvents = 0;
            for (int block = 0; block < 400; ++block)
            {
                const auto events = host->run (1, 256, transport);
                mostEvents = std::max (mostEvents, events.size());
                for (const auto& e : events)
                    notes += e.bytes.size() == 3 && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0 ? 1 : 0;
            }

            const auto& stats = host->runStatistics();
            EXPECT_EQ (stats.runs, 400) << bpm << " BPM";
            EXPECT_EQ (stats.allocations + stats.frees, 0) << bpm << " BPM, in " << stats.runsThatAllocatedOrFreed << " runs";
            EXPECT_LE (mostEvents, eventCap) << bpm << " BPM";
            EXPECT_GT (notes, 0u) << bpm << " BPM: the song still plays";
        }, std::chrono::seconds (120));
    }
}
