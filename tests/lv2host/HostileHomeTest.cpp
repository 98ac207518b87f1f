// The built plug-in loaded into the LV2 test host with a configuration folder
// that a hostile neighbour or an unlucky user left behind: it loads, runs and
// leaves what it cannot use alone.

#include "lv2host/HostTestSupport.h"
#include "lv2host/Lv2TestHost.h"
#include "support/HangGuard.h"
#include "support/ProcessMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr const char* kadroUri = "urn:mirale:kadro";

namespace fs = std::filesystem;
using KadroTest::Lv2TestHost;
using KadroTest::Transport;
using KadroTest::residentKilobytes;

// The file type of a path itself (links not followed), or 0 when missing.
mode_t typeOf (const fs::path& path)
{
    struct stat info {};
    return ::lstat (path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// Instantiates the plug-in (a hang ends the test process), lets it run for
// a while with its message thread going, and frees it again.
void loadRunAndFree (const char* what)
{
    Lv2TestHost host (KADRO_LV2_BUNDLE_DIR);
    bool instantiated = false;
    KadroTest::runWithHangGuard (what, [&] { instantiated = host.instantiate (kadroUri); });
    ASSERT_TRUE (instantiated) << what;

    Transport transport;
    KadroTest::runWithHangGuard (what, [&]
    {
        for (int i = 0; i < 20; ++i)
        {
            host.run (1, 512, transport);
            ::usleep (20000);
        }
        host.release();
    });
}
} // namespace

// A settings file (or the older update-check file) that is a FIFO, or a link
// to /dev/zero: instantiate returns, memory stays bounded, and the file is
// left exactly as it was (it reads as unreadable and is never replaced).
TEST (HostileHome, SpecialSettingsFilesNeitherHangNorFloodTheHost)
{
    struct Case
    {
        const char* label;
        const char* fileName;
        bool fifo; // else a link to /dev/zero
    };

    const Case cases[] = {
        { "settings.json is a FIFO", "settings.json", true },
        { "settings.json links to /dev/zero", "settings.json", false },
        { "update-check.json is a FIFO", "update-check.json", true },
        { "update-check.json links to /dev/zero", "update-check.json", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        KadroTest::ScopedHome home ("kadro-lv2-hostile");
        const auto folder = home.path() / ".config" / "MIRALE" / "Kadro";
        fs::create_directories (folder);
        const auto target = folder / c.fileName;

        if (c.fifo)
            ASSERT_EQ (::mkfifo (target.c_str(), 0600), 0);
        else
            fs::create_symlink ("/dev/zero", target);

        const auto memoryBefore = residentKilobytes();
        loadRunAndFree (c.label);

        // Reading /dev/zero to the end would take gigabytes; a bounded read
        // takes next to nothing.
        EXPECT_LT (residentKilobytes() - memoryBefore, 512 * 1024);

        EXPECT_EQ (typeOf (target), c.fifo ? S_IFIFO : S_IFLNK);
        if (! c.fifo)
            EXPECT_EQ (fs::read_symlink (target), fs::path ("/dev/zero"));
    }
}

// The user patterns file, read while the plug-in is constructed, is a FIFO,
// a link to an endless device or a file of 300 MB: instantiate returns (a
// FIFO made it wait for ever), memory stays bounded (a device link grew it by
// gigabytes), the plug-in runs, and the file is left exactly as it was.
TEST (HostileHome, SpecialUserPatternsFilesNeitherHangNorFloodTheHost)
{
    enum class Kind
    {
        fifo,
        devZero,
        devUrandom,
        large
    };
    const std::pair<const char*, Kind> cases[] = {
        { "user_patterns.json is a FIFO", Kind::fifo },
        { "user_patterns.json links to /dev/zero", Kind::devZero },
        { "user_patterns.json links to /dev/urandom", Kind::devUrandom },
        { "user_patterns.json holds 300 MB", Kind::large },
    };
    constexpr std::uintmax_t largeSize = 300u * 1024u * 1024u;

    for (const auto& [label, kind] : cases)
    {
        SCOPED_TRACE (label);
        KadroTest::ScopedHome home ("kadro-lv2-hostile-patterns");
        const auto folder = home.path() / ".config" / "MIRALE" / "Kadro";
        fs::create_directories (folder);
        const auto target = folder / "user_patterns.json";

        switch (kind)
        {
            case Kind::fifo:
                ASSERT_EQ (::mkfifo (target.c_str(), 0600), 0);
                break;
            case Kind::devZero:
                fs::create_symlink ("/dev/zero", target);
                break;
            case Kind::devUrandom:
                fs::create_symlink ("/dev/urandom", target);
                break;
            case Kind::large:
                std::ofstream (target).close();
                fs::resize_file (target, largeSize); // sparse: no disk space used
                break;
        }

        const auto memoryBefore = residentKilobytes();
        loadRunAndFree (label);

        EXPECT_LT (residentKilobytes() - memoryBefore, 256 * 1024);

        switch (kind)
        {
            case Kind::fifo:
                EXPECT_EQ (typeOf (target), S_IFIFO);
                break;
            case Kind::devZero:
            case Kind::devUrandom:
                EXPECT_EQ (typeOf (target), S_IFLNK);
                EXPECT_EQ (fs::read_symlink (target), fs::path (kind == Kind::devZero ? "/dev/zero" : "/dev/urandom"));
                break;
            case Kind::large:
                EXPECT_EQ (typeOf (target), S_IFREG);
                EXPECT_EQ (fs::file_size (target), largeSize);
                break;
        }
        for (const auto& entry : fs::directory_iterator (folder))
            if (entry.path() != target)
                EXPECT_EQ (entry.path().filename().string().find ("user_patterns"), std::string::npos)
                    << "left beside it: " << entry.path();
    }
}

// HOME names a folder that does not exist: the plug-in loads and plays, but
// creates nothing there (no home, no configuration folder, no bridge folder).
TEST (HostileHome, AHomeThatDoesNotExistIsNotCreated)
{
    KadroTest::ScopedHome home ("kadro-lv2-nohome");
    const auto missing = home.path() / "gone" / "home";
    ::setenv ("HOME", missing.c_str(), 1);

    // The desktop's settings cache (dconf), which a desktop library of the
    // test session may touch now and then, gets a folder of its own: only
    // what the plug-in makes is looked at.
    const auto cache = home.path() / "cache";
    fs::create_directories (cache);
    const char* previousCache = std::getenv ("XDG_CACHE_HOME");
    const std::string keptCache = previousCache != nullptr ? previousCache : "";
    ::setenv ("XDG_CACHE_HOME", cache.c_str(), 1);

    loadRunAndFree ("instantiate with a missing home");

    if (previousCache != nullptr)
        ::setenv ("XDG_CACHE_HOME", keptCache.c_str(), 1);
    else
        ::unsetenv ("XDG_CACHE_HOME");

    EXPECT_FALSE (fs::exists (home.path() / "gone"));
    if (fs::exists (home.path() / "gone"))
        for (const auto& entry : fs::recursive_directory_iterator (home.path() / "gone"))
            ADD_FAILURE() << "created: " << entry.path();
}
