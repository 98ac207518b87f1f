// The assistant bridge end to end: the built plug-in runs in the LV2 test
// host with its blocks going, and a test client in the role of the outside
// assistant finds it through its presence file, reads the project, sets a new
// one, hears it play, and undoes it.

#include "lv2host/HostTestSupport.h"
#include "lv2host/Lv2TestHost.h"
#include "support/McpTestClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace
{
constexpr const char* kadroUri = "urn:mirale:kadro";

using KadroTest::Json;
using KadroTest::Lv2TestHost;
using KadroTest::McpTestClient;
using KadroTest::MidiEvent;
using KadroTest::Transport;

using KadroTest::nowMs;

class BridgeEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scopedHome = std::make_unique<KadroTest::ScopedHome> ("kadro-lv2-bridge");
        home = scopedHome->path();

        host = std::make_unique<Lv2TestHost> (KADRO_LV2_BUNDLE_DIR);
        ASSERT_TRUE (host->instantiate (kadroUri));
        client = std::make_unique<McpTestClient> (McpTestClient::instancesDirectoryIn (home / ".config"));
    }

    void TearDown() override
    {
        host.reset();
        scopedHome.reset();
    }

    // Lets the plug-in run: one block, and time for its message thread.
    void pump()
    {
        played = host->run (1, 512, transport);
        for (const auto& e : played)
            heard.push_back (e);
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    std::optional<McpTestClient::Instance> waitForInstance()
    {
        for (int i = 0; i < KadroTest::patientPumps; ++i)
        {
            if (auto instance = client->findInstance (nowMs(), "Kadro"))
                return instance;
            pump();
        }
        return std::nullopt;
    }

    Json call (const McpTestClient::Instance& instance, Json request)
    {
        return client->call (instance, request, [this] { pump(); }, KadroTest::patientPumps).value_or (Json());
    }

    std::vector<MidiEvent> listen (int blocks)
    {
        heard.clear();
        for (int i = 0; i < blocks; ++i)
        {
            const auto out = host->run (1, 512, transport);
            heard.insert (heard.end(), out.begin(), out.end());
        }
        return heard;
    }

    static std::vector<MidiEvent> noteOns (const std::vector<MidiEvent>& events)
    {
        std::vector<MidiEvent> ons;
        for (const auto& e : events)
            if (e.bytes.size() == 3 && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0)
                ons.push_back (e);
        return ons;
    }

    std::filesystem::path home;
    std::unique_ptr<KadroTest::ScopedHome> scopedHome;
    std::unique_ptr<Lv2TestHost> host;
    std::unique_ptr<McpTestClient> client;
    Transport transport;
    std::vector<MidiEvent> played, heard;
};

TEST_F (BridgeEndToEnd, AnAssistantSetsAProjectThatPlaysAndUndoesIt)
{
    const auto instance = waitForInstance();
    ASSERT_TRUE (instance.has_value()) << "no presence file appeared";
    EXPECT_EQ ((*instance).presence["product"].asString(), "Kadro");

    // A fresh instance plays its empty pattern: nothing.
    EXPECT_TRUE (noteOns (listen (20)).empty());

    const auto current = call (*instance, client->makeRequest (*instance, "get_json", nowMs()));
    ASSERT_EQ (current["ok"], Json (true)) << KadroTest::writeJson (current);
    const auto revision = current["revision"].asInt();

    // The same project with a kick on every eighth note.
    auto project = current["project"];
    auto section = project["sections"].array.at (0);
    auto pattern = Json::makeObject();
    pattern.set ("name", "Eighths");
    auto rows = Json::makeObject();
    rows.set ("BD", "x.x.x.x.x.x.x.x.");
    pattern.set ("instruments", rows);
    section.set ("sequence", Json::makeArray ({ pattern }));
    auto sections = project["sections"];
    sections.array[0] = section;
    project.set ("sections", sections);

    auto set = client->makeRequest (*instance, "set_json", nowMs());
    set.set ("expectedRevision", (long long) revision);
    set.set ("changeId", "e2e-eighths");
    set.set ("project", project);
    const auto applied = call (*instance, set);
    ASSERT_EQ (applied["ok"], Json (true)) << KadroTest::writeJson (applied);

    // The next blocks play it: one kick every 12 000 frames at 120 BPM.
    const auto kicks = noteOns (listen (94)); // 48 128 frames
    ASSERT_GE (kicks.size(), 4u);
    for (size_t i = 1; i < kicks.size(); ++i)
    {
        EXPECT_EQ (kicks[i].bytes[1], kicks[0].bytes[1]);
        EXPECT_EQ (kicks[i].frame - kicks[i - 1].frame, 12000);
    }

    auto undo = client->makeRequest (*instance, "undo", nowMs());
    undo.set ("expectedRevision", applied["revision"]);
    undo.set ("changeId", "e2e-undo");
    const auto undone = call (*instance, undo);
    ASSERT_EQ (undone["ok"], Json (true)) << KadroTest::writeJson (undone);

    // The old (empty) project is back.
    listen (4);
    EXPECT_TRUE (noteOns (listen (60)).empty());
}

TEST_F (BridgeEndToEnd, TheInstanceFolderIsGoneAfterThePluginIsFreed)
{
    const auto instance = waitForInstance();
    ASSERT_TRUE (instance.has_value());
    ASSERT_TRUE (std::filesystem::exists (instance->directory));

    host->release();
    for (int i = 0; i < 100 && std::filesystem::exists (instance->directory); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_FALSE (std::filesystem::exists (instance->directory));
}
} // namespace
