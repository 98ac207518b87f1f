// The plug-in in a host that does everything at once: one thread runs blocks,
// one saves and restores the state in a loop (mostly the state it has just
// saved, now and then an older one), and an assistant client commits new
// songs through the bridge meanwhile. Run under ThreadSanitizer in CI.
//
// Every state saved must be consistent: its live pattern is a pattern of its
// active section, and its selected section is that section. A commit either
// goes in or is refused as a revision conflict (a restore changed the song
// first); it never fails half way, and is never rolled back over a restore.

#include "lv2host/HostTestSupport.h"
#include "lv2host/Lv2TestHost.h"
#include "support/McpTestClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr const char* kadroUri = "urn:mirale:kadro";

using KadroTest::Json;
using KadroTest::Lv2TestHost;
using KadroTest::McpTestClient;
using KadroTest::nowMs;

// A song of three sections whose every pattern has a name of its own
// (song k, section i, pattern j), with section k % 3 active.
Json songNumber (int k)
{
    auto sections = Json::makeArray();
    for (int i = 0; i < 3; ++i)
    {
        auto sequence = Json::makeArray();
        for (int j = 0; j < 2; ++j)
        {
            auto rows = Json::makeObject();
            rows.set ("BD", (i + j) % 2 == 0 ? "x...x...x...x..." : "x.x.x.x.x.x.x.x.");
            rows.set ("SN", "....x.......x...");
            auto pattern = Json::makeObject();
            pattern.set ("name", "P" + std::to_string (k) + "-" + std::to_string (i) + "-" + std::to_string (j));
            pattern.set ("instruments", rows);
            sequence.array.push_back (pattern);
        }
        auto section = Json::makeObject();
        section.set ("name", "S" + std::to_string (k) + "-" + std::to_string (i));
        section.set ("speed", 2);
        section.set ("humanize", 0);
        section.set ("drift", 0);
        section.set ("chaos", 0);
        section.set ("sequence", sequence);
        sections.array.push_back (section);
    }
    auto project = Json::makeObject();
    project.set ("activeSectionIndex", k % 3);
    project.set ("sectionPlaybackMode", "loopSection");
    project.set ("sections", sections);
    return project;
}

// What is wrong with a saved state text (empty when nothing is).
std::string inconsistencyOf (const std::string& stateText)
{
    const auto xml = KadroTest::unwrapStateText (stateText);
    if (xml.empty())
        return "not a state text";

    const auto selected = KadroTest::xmlAttribute (xml, "KadroState", "selectedSection");
    const auto projectText = KadroTest::xmlAttribute (xml, "SectionedProject", "jsonPayload");
    const auto liveText = KadroTest::xmlAttribute (xml, "LivePattern", "jsonPayload");
    Json project, live;
    if (! selected || ! projectText || ! liveText || ! KadroTest::parseJson (*projectText, project)
        || ! KadroTest::parseJson (*liveText, live))
        return "a part is missing";

    const auto& sections = project["sections"].array;
    const auto active = project["activeSectionIndex"].asInt();
    if (active < 0 || (size_t) active >= sections.size())
        return "no active section";

    const auto& section = sections[(size_t) active];
    if (section["name"].asString() != *selected)
        return "selected section \"" + *selected + "\" is not the active section \"" + section["name"].asString() + "\"";

    for (const auto& pattern : section["sequence"].array)
        if (pattern["name"] == live["name"])
            return {};
    return "live pattern \"" + live["name"].asString() + "\" is not in the active section \"" + section["name"].asString() + "\"";
}

TEST (HostThreads, BlocksStateAndAssistantCommitsAtOnce)
{
    KadroTest::ScopedHome home ("kadro-lv2-threads");
    Lv2TestHost host (KADRO_LV2_BUNDLE_DIR);
    ASSERT_TRUE (host.instantiate (kadroUri));
    McpTestClient client (McpTestClient::instancesDirectoryIn (home.path() / ".config"));

    std::atomic<bool> stop { false };
    KadroTest::Transport transport;

    std::thread audio ([&]
    {
        while (! stop.load())
        {
            host.run (1, 256, transport);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    const auto idle = [] { std::this_thread::sleep_for (std::chrono::milliseconds (10)); };

    std::optional<McpTestClient::Instance> instance;
    for (int i = 0; i < 3000 && ! instance; ++i, idle())
        instance = client.findInstance (nowMs(), "Kadro");
    if (! instance)
    {
        stop.store (true);
        audio.join();
        FAIL() << "no presence file appeared";
    }

    // Commits a song: reads the revision, then sets the song against it.
    const auto commit = [&] (int k) -> Json
    {
        const auto current = client.call (*instance, client.makeRequest (*instance, "get_json", nowMs()), idle, 3000);
        if (! current || (*current)["ok"] != Json (true))
            return current.value_or (Json());
        auto set = client.makeRequest (*instance, "set_json", nowMs());
        set.set ("expectedRevision", (*current)["revision"]);
        set.set ("changeId", "threads-" + std::to_string (k) + "-" + std::to_string (nowMs()));
        set.set ("project", songNumber (k));
        return client.call (*instance, set, idle, 3000).value_or (Json());
    };

    // A consistent song to start from: every state saved from here on is one.
    const auto first = commit (0);
    ASSERT_EQ (first["ok"], Json (true)) << KadroTest::writeJson (first);

    std::mutex problemsLock;
    std::vector<std::string> problems;
    std::atomic<int> statesChecked { 0 }, restores { 0 };

    std::thread stateThread ([&]
    {
        std::vector<std::string> saved;
        for (int i = 0; ! stop.load(); ++i)
        {
            const auto text = host.savedProperties()[KadroTest::stateStringProperty];
            if (const auto problem = inconsistencyOf (text); ! problem.empty())
            {
                const std::lock_guard<std::mutex> lock (problemsLock);
                problems.push_back (problem);
            }
            ++statesChecked;
            saved.push_back (text);
            if (saved.size() > 16)
                saved.erase (saved.begin());

            // Mostly the state just saved; every tenth time an older one.
            const auto& again = i % 10 == 9 ? saved.front() : saved.back();
            if (host.restoreStateProperty (KadroTest::stateStringProperty, again) != 0)
            {
                const std::lock_guard<std::mutex> lock (problemsLock);
                problems.push_back ("a saved state was refused");
            }
            ++restores;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    // Commits until ten went in (or time is up): each either goes in or meets
    // a restore's change as a revision conflict.
    int committed = 0, conflicts = 0;
    std::vector<std::string> failures;
    const auto deadline = nowMs() + 120000;
    for (int k = 1; committed < 10 && nowMs() < deadline; ++k)
    {
        const auto response = commit (k);
        if (response["ok"] == Json (true))
            ++committed;
        else if (response["errorCode"].asString() == "REVISION_CONFLICT")
            ++conflicts;
        else
            failures.push_back (KadroTest::writeJson (response));
    }

    stop.store (true);
    stateThread.join();
    audio.join();

    EXPECT_EQ (committed, 10) << conflicts << " conflicts";
    EXPECT_TRUE (failures.empty()) << failures.front();
    EXPECT_TRUE (problems.empty()) << problems.size() << " inconsistent of " << statesChecked.load() << ": " << problems.front();
    EXPECT_GT (statesChecked.load(), 20);
    EXPECT_GT (restores.load(), 20);
    EXPECT_TRUE (inconsistencyOf (host.savedProperties()[KadroTest::stateStringProperty]).empty());
}
} // namespace
