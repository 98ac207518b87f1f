// Another process keeps the per-user settings lock (a host stopped while
// saving its settings) while the LV2 host opens the plug-in's window. The
// window reads the settings without that lock, so it opens at once at the
// stored scale; a scale chosen meanwhile leaves the file untouched, holds up
// the host's UI thread for the lock's time limit once rather than on every
// try, and is written once the holder lets go.

#include "lv2host/HostTestSupport.h"
#include "lv2host/Lv2TestHost.h"
#include "lv2host/Lv2UiHost.h"
#include "support/ChildRun.h"
#include "support/LockWaitCounter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/inotify.h>
#include <unistd.h>

namespace
{
using namespace KadroTest;

constexpr const char* pluginUri = "urn:mirale:kadro";

std::filesystem::path configFolder (const std::filesystem::path& home)
{
    return home / ".config";
}

std::filesystem::path settingsFile (const std::filesystem::path& home)
{
    return configFolder (home) / "MIRALE" / "Kadro" / "settings.json";
}

std::string contentOf (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The name under which every process locks that settings file:
// "mirale-settings-" and, in lower-case hex, the 64-bit hash (x 101 plus the
// code point, from 0) of its full path.
std::string settingsLockName (const std::filesystem::path& file)
{
    uint64_t hash = 0;
    for (const unsigned char c : file.string())
        hash = hash * 101 + c;
    char hex[17];
    std::snprintf (hex, sizeof (hex), "%llx", (unsigned long long) hash);
    return std::string ("mirale-settings-") + hex;
}

// Counts the times any process opens one file of a folder, which is what
// taking a lock file starts with; reading the counter drains the events.
class OpenWatch
{
public:
    OpenWatch (const std::filesystem::path& folder, std::string fileName) : name (std::move (fileName))
    {
        fd = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0)
            ::inotify_add_watch (fd, folder.c_str(), IN_OPEN);
    }

    ~OpenWatch()
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool isWatching() const noexcept { return fd >= 0; }

    int opens()
    {
        alignas (inotify_event) char buffer[4096];

        for (;;)
        {
            const auto n = ::read (fd, buffer, sizeof (buffer));
            if (n <= 0)
                break;

            for (ssize_t at = 0; at < n;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
                if (event->len > 0 && name == event->name)
                    ++count;
                at += (ssize_t) (sizeof (inotify_event) + event->len);
            }
        }
        return count;
    }

private:
    std::string name;
    int fd = -1;
    int count = 0;
};

TEST (SettingsLockHeldElsewhere, TheWindowOpensWithoutTheLockAndAChangeWaitsOnceAndLandsLater)
{
    std::string error;
    if (! usePrivateXServer (error))
        GTEST_SKIP() << error;

    ScopedHome home { "kadro-lv2-settings-lock-home" };
    const auto settings = settingsFile (home.path());
    std::filesystem::create_directories (settings.parent_path());
    std::ofstream (settings) << R"({"telemetry": {"welcome_version": "2026-08-26"}, "ui": {"scale": 1.25}})";
    const auto before = contentOf (settings);

    const auto lockFolder = configFolder (home.path()) / "MIRALE" / "locks";
    std::filesystem::create_directories (lockFolder);
    std::filesystem::permissions (lockFolder, std::filesystem::perms::owner_all);
    const auto lockFile = lockFolder / settingsLockName (settings);

    ChildHolding holder ([&]
    {
        const int fd = ::open (lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        struct flock region {};
        region.l_type = F_WRLCK;
        region.l_whence = SEEK_SET;
        return fd >= 0 && ::fcntl (fd, F_SETLK, &region) == 0;   // kept until the child ends
    });
    ASSERT_TRUE (holder.holds());

    OpenWatch lockTries (lockFolder, lockFile.filename().string());
    ASSERT_TRUE (lockTries.isWatching()) << std::strerror (errno);

    Lv2TestHost host (KADRO_LV2_BUNDLE_DIR);
    ASSERT_TRUE (host.instantiate (pluginUri));
    Lv2UiHost ui (host);

    // Every read of the opening (the scale, the welcome, the consent) comes
    // from the file as it is, and none of them touched the lock.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE (ui.open()) << ui.error();
    const auto openMs = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
    ::testing::Test::RecordProperty ("windowOpenedMs", (int) openMs);
    EXPECT_EQ (lockTries.opens(), 0) << "opening the window took the settings lock";
    EXPECT_EQ (ui.width(), 1200) << "the window did not open at the stored 125 %";
    EXPECT_EQ (ui.height(), 648);

    // Dragged to 1440 x 777 the editor takes 150 %, and its settings write
    // finds the lock kept. The host's UI thread is held up (many lock waits
    // within one turn of its loop) by the first try only; the later tries,
    // one every few hundred milliseconds, pass at once.
    ASSERT_TRUE (ui.click (8, 8)) << "xdotool: install the Debian package xdotool";
    ui.dragFrameTo (1440, 777);

    constexpr std::size_t waitsOfAHeldUpTurn = 20; // a wait for the lock polls it every 10 ms
    int heldUpTurns = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);

    while (lockTries.opens() < 4 && std::chrono::steady_clock::now() < deadline)
    {
        const ScopedLockWaitCount waits;
        ui.idle (10);
        if (waits.count() >= waitsOfAHeldUpTurn)
            ++heldUpTurns;
    }

    ASSERT_GE (lockTries.opens(), 4) << "the scale was not written, or not tried again";
    if (ScopedLockWaitCount::isAvailable())
        EXPECT_EQ (heldUpTurns, 1) << "turns of the host's loop held up by the settings lock";

    // Nothing written, not even in part; no temporary file beside it.
    EXPECT_EQ (contentOf (settings), before);
    EXPECT_EQ (std::distance (std::filesystem::directory_iterator (settings.parent_path()),
                              std::filesystem::directory_iterator()), 1);

    // Once the holder lets go, the pending scale is written, with the rest.
    EXPECT_TRUE (holder.release().ran);
    EXPECT_TRUE (ui.idleUntil ([&] { return contentOf (settings).find (R"("scale": 1.5)") != std::string::npos; }))
        << contentOf (settings);
    EXPECT_NE (contentOf (settings).find (R"("welcome_version": "2026-08-26")"), std::string::npos);
    ui.close();
}
} // namespace
