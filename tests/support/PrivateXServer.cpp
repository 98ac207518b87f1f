#include "PrivateXServer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <string>
#include <thread>

extern char** environ;

namespace KadroTest
{
namespace
{
std::string findOnPath (const std::string& program)
{
    const auto* path = std::getenv ("PATH");
    std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;

    while (start <= folders.size())
    {
        const auto end = folders.find (':', start);
        const auto folder = folders.substr (start, end == std::string::npos ? std::string::npos : end - start);
        const auto candidate = folder + "/" + program;

        if (! folder.empty() && ::access (candidate.c_str(), X_OK) == 0)
            return candidate;

        if (end == std::string::npos)
            break;

        start = end + 1;
    }

    return {};
}

bool waitForExit (pid_t pid, int limitMs)
{
    for (int waited = 0; waited <= limitMs; waited += 10)
    {
        int status = 0;

        if (::waitpid (pid, &status, WNOHANG) != 0)
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    return false;
}
} // namespace

PrivateXServer::PrivateXServer()
{
    const auto program = findOnPath ("Xvfb");

    if (program.empty())
        return;

    int pipeEnds[2] = { -1, -1 };

    if (::pipe (pipeEnds) != 0)
        return;

    ::fcntl (pipeEnds[0], F_SETFD, FD_CLOEXEC);

    // Xvfb takes the first free display number and writes it to the pipe
    // once it accepts connections.
    const auto writeEnd = std::to_string (pipeEnds[1]);
    std::string args[] = { "Xvfb", "-displayfd", writeEnd, "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset" };
    char* argv[] = { args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(),
                     args[5].data(), args[6].data(), args[7].data(), args[8].data(), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    const bool spawned = ::posix_spawn (&pid, program.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeEnds[1]);

    if (! spawned)
    {
        pid = -1;
        ::close (pipeEnds[0]);
        return;
    }

    std::string number;
    pollfd reader { pipeEnds[0], POLLIN, 0 };

    while (::poll (&reader, 1, 10000) > 0)
    {
        char c = 0;

        if (::read (pipeEnds[0], &c, 1) != 1 || c == '\n')
            break;

        number += c;
    }

    ::close (pipeEnds[0]);

    if (number.empty())
        return;

    // Make sure a client gets in before the server is handed out.
    const auto candidate = ":" + number;

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        auto* connection = xcb_connect (candidate.c_str(), nullptr);
        const bool ok = connection != nullptr && xcb_connection_has_error (connection) == 0;

        if (connection != nullptr)
            xcb_disconnect (connection);

        if (ok)
        {
            name = candidate;
            return;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

PrivateXServer::~PrivateXServer()
{
    if (pid <= 0)
        return;

    ::kill (pid, SIGTERM);

    if (! waitForExit (pid, 5000))
    {
        ::kill (pid, SIGKILL);
        waitForExit (pid, 5000);
    }
}
} // namespace KadroTest
