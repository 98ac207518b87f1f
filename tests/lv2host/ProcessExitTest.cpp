// A host process that exits while the plug-in is still alive (idle, or with
// an audio thread still running blocks) must end cleanly every time: the
// plug-in's threads (its message thread with the assistant bridge, the update
// check, the heartbeat) are stopped before the process tears down the
// libraries they use.

#include "lv2host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace
{
struct Outcome
{
    int status = -1;
    std::string errors;
};

Outcome runExitingHost (const std::string& mode, int waitMs, const std::filesystem::path& errorFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);

    const std::string program = KADRO_LV2_EXITING_HOST;
    const std::string wait = std::to_string (waitMs);
    std::vector<char*> argv { const_cast<char*> (program.c_str()), const_cast<char*> (KADRO_LV2_BUNDLE_DIR),
                              const_cast<char*> (mode.c_str()), const_cast<char*> (wait.c_str()), nullptr };

    Outcome outcome;
    pid_t pid = 0;
    if (posix_spawn (&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0)
        waitpid (pid, &outcome.status, 0);
    posix_spawn_file_actions_destroy (&actions);

    std::ifstream errors (errorFile);
    std::stringstream text;
    text << errors.rdbuf();
    outcome.errors = text.str();
    return outcome;
}

TEST (ProcessExit, AHostExitingWithTheInstanceAliveEndsCleanlyFiftyTimesInARow)
{
    KadroTest::ScopedHome home ("kadro-lv2-exit");
    const auto errorFile = home.path() / "stderr.txt";

    // The first runs of a fresh home also start the update check.
    for (int run = 0; run < 50; ++run)
    {
        const std::string mode = run % 2 == 0 ? "idle" : "playing";
        const int waitMs = (run * 7) % 60;
        SCOPED_TRACE ("run " + std::to_string (run) + ": " + mode + ", exit after " + std::to_string (waitMs) + " ms");

        const auto outcome = runExitingHost (mode, waitMs, errorFile);
        ASSERT_TRUE (WIFEXITED (outcome.status)) << "ended by signal " << WTERMSIG (outcome.status) << "\n" << outcome.errors;
        ASSERT_EQ (WEXITSTATUS (outcome.status), 0) << outcome.errors;
    }

    // A host that frees the instance before it exits ends cleanly too.
    const auto freed = runExitingHost ("freed", 10, errorFile);
    EXPECT_TRUE (WIFEXITED (freed.status) && WEXITSTATUS (freed.status) == 0) << freed.errors;
}
} // namespace
