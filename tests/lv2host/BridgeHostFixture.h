#pragma once

// The built plug-in running in the LV2 test host in a private HOME, with a
// test client in the role of the outside assistant that has found the
// instance through its presence file. A test may fill the configuration
// folder before the plug-in is loaded (prepareHome).

#include "lv2host/HostTestSupport.h"
#include "lv2host/Lv2TestHost.h"
#include "support/McpTestClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace KadroTest
{
class BridgeHostFixture : public ::testing::Test
{
protected:
    static constexpr const char* kadroUri = "urn:mirale:kadro";

    void SetUp() override
    {
        scopedHome = std::make_unique<ScopedHome> ("kadro-lv2-bridge-host");
        home = scopedHome->path();
        prepareHome (home / ".config");

        host = std::make_unique<Lv2TestHost> (KADRO_LV2_BUNDLE_DIR);
        ASSERT_TRUE (host->instantiate (kadroUri));
        client = std::make_unique<McpTestClient> (McpTestClient::instancesDirectoryIn (home / ".config"));

        instance = waitForInstance();
        ASSERT_TRUE (instance.has_value()) << "no presence file appeared";
    }

    void TearDown() override
    {
        host.reset();
        scopedHome.reset();
    }

    // Called before the plug-in is loaded, with the configuration folder.
    virtual void prepareHome (const std::filesystem::path& /*configFolder*/) {}

    // Lets the plug-in run: one block, and time for its message thread.
    void pump()
    {
        host->run (1, 512, transport);
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    // Pumps until the condition holds, at most maxPumps times.
    template <typename Condition>
    bool pumpUntil (Condition&& condition, int maxPumps = patientPumps)
    {
        for (int i = 0; i < maxPumps; ++i)
        {
            if (condition())
                return true;
            pump();
        }
        return condition();
    }

    std::optional<McpTestClient::Instance> waitForInstance()
    {
        std::optional<McpTestClient::Instance> found;
        pumpUntil ([&] { return (found = client->findInstance (nowMs(), "Kadro")).has_value(); });
        return found;
    }

    Json request (const std::string& operation) { return client->makeRequest (*instance, operation, nowMs()); }

    Json call (const Json& r, int maxPumps = patientPumps)
    {
        return client->call (*instance, r, [this] { pump(); }, maxPumps).value_or (Json());
    }

    Json tool (const std::string& operation, const Json& payload)
    {
        auto r = request (operation);
        r.set ("payload", payload);
        return call (r);
    }

    Json transactionStep (const std::string& operation, const std::string& transactionId)
    {
        auto r = request (operation);
        r.set ("transactionId", transactionId);
        return call (r);
    }

    Json status() { return call (request ("get_transaction_status"))["payload"]; }

    static void writeFile (const std::filesystem::path& path, const std::string& bytes)
    {
        std::filesystem::create_directories (path.parent_path());
        std::ofstream stream (path, std::ios::binary | std::ios::trunc);
        stream.write (bytes.data(), (std::streamsize) bytes.size());
    }

    // The text of a user kit file: every row with two notes (36 + 2 x row
    // and the next one) on one channel.
    static std::string kitFileText (const std::string& id, const std::string& name, const std::string& description = {},
                                    int channel = 5)
    {
        static const char* const rows[] = { "BD", "SN", "D1", "D2", "CH", "OH" };
        auto profile = Json::makeObject();
        profile.set ("id", id);
        profile.set ("name", name);
        profile.set ("vendor", "Tests");
        profile.set ("description", description);
        auto instruments = Json::makeObject();
        for (int row = 0; row < 6; ++row)
        {
            auto mapping = Json::makeObject();
            mapping.set ("notes", Json::makeArray ({ 36 + 2 * row, 37 + 2 * row }));
            mapping.set ("labels", Json::makeArray ({ "Main", "Other" }));
            mapping.set ("default_index", 0);
            mapping.set ("channel", channel);
            instruments.set (rows[row], mapping);
        }
        profile.set ("instruments", instruments);
        return writeJson (profile);
    }

    // <config>/MIRALE/Kadro/profiles.
    static std::filesystem::path kitFolderIn (const std::filesystem::path& configFolder)
    {
        return configFolder / "MIRALE" / "Kadro" / "profiles";
    }

    std::filesystem::path home;
    std::unique_ptr<ScopedHome> scopedHome;
    std::unique_ptr<Lv2TestHost> host;
    std::unique_ptr<McpTestClient> client;
    std::optional<McpTestClient::Instance> instance;
    Transport transport;
};
} // namespace KadroTest
