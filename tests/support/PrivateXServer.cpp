/*
 * Finds Xvfb on the PATH, starts it on a display number derived from the process id, and waits
 * until it reports that it accepts connections. If the server does not come up, the next number is
 * tried. WindowManagerStartup makes a private temporary folder and builds an openbox command whose
 * start-up step creates a marker file in it. A test polls hasStarted until the mark appears, and
 * the destructor removes the mark and the folder.
 */
#include "support/PrivateXServer.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KadroTest
{
namespace
{
// Returns the first PATH entry holding a regular, executable file of that name, or an empty string
// when none does. An unset PATH falls back to "/usr/bin:/bin", and empty or relative entries are
// skipped.
std::string findProgram (const char* name)
{
    const char* path = std::getenv ("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";

    // The `<=` also visits an empty entry after a trailing colon, and setting start to size()+1
    // ends the loop after the last entry.
    for (size_t start = 0; start <= folders.size();)
    {
        const auto end = folders.find (':', start);
        const auto folder = folders.substr (start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? folders.size() + 1 : end + 1;

        if (folder.empty() || folder[0] != '/')
            continue;

        const auto file = folder + "/" + name;
        struct stat info {};
        if (::stat (file.c_str(), &info) == 0 && S_ISREG (info.st_mode) && ::access (file.c_str(), X_OK) == 0)
            return file;
    }
    return {};
}

// Starts the server on one display number; -1 when the number is taken or
// the server does not come up within 10 s.
pid_t launchOn (const std::string& program, int number, const std::string& screen)
{
    int fds[2];
    if (::pipe (fds) != 0)
        return -1;

    const auto displayName = ":" + std::to_string (number);
    const auto fdText = std::to_string (fds[1]);
    // The pipe's write end is passed by number to -displayfd, so the server writes its readiness
    // line into this process's pipe.
    const char* const argv[] = { program.c_str(), displayName.c_str(), "-displayfd", fdText.c_str(),
                                 "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                                 "-extension", "GLX", "-noreset", nullptr };

    const pid_t pid = ::fork();

    if (pid == 0)
    {
        // The server ends with this process, however it ends.
        ::prctl (PR_SET_PDEATHSIG, SIGTERM);
        const int devNull = ::open ("/dev/null", O_RDWR);
        ::dup2 (devNull, 0);
        ::dup2 (devNull, 1);
        ::dup2 (devNull, 2);

        // Every inherited descriptor other than the pipe's write end is closed, so the server
        // keeps nothing else open.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != fds[1])
                ::close (fd);

        ::execv (argv[0], const_cast<char* const*> (argv));
        ::_exit (127);
    }

    ::close (fds[1]);

    if (pid < 0)
    {
        ::close (fds[0]);
        return -1;
    }

    // The server writes its display number and a newline once it accepts
    // connections, and ends at once when the number is taken.
    std::string written;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    while (written.empty() || written.back() != '\n')
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        pollfd waitFor { fds[0], POLLIN, 0 };
        char c = 0;

        // Reading is one byte at a time until the newline. It stops at the deadline, on a poll
        // timeout or error, or at end of file, which is what happens when a server refused the
        // number exits.
        if (left <= 0 || ::poll (&waitFor, 1, (int) left) <= 0 || ::read (fds[0], &c, 1) != 1)
            break;

        written += c;
    }

    ::close (fds[0]);

    // For number 1234, exactly "1234\n" is expected. Anything else means the launch failed, so the
    // child is terminated and reaped.
    if (written != std::to_string (number) + "\n")
    {
        ::kill (pid, SIGTERM);
        ::waitpid (pid, nullptr, 0);
        return -1;
    }
    return pid;
}
} // namespace

bool isXvfbInstalled()
{
    return ! findProgram ("Xvfb").empty();
}

PrivateXServer startPrivateXServer (int screenWidth, int screenHeight)
{
    const auto program = findProgram ("Xvfb");
    if (program.empty())
        return {};

    const auto screen = std::to_string (screenWidth) + "x" + std::to_string (screenHeight) + "x24";
    // For pid 54321 the first number is 1000 + 14321 = 15321, and numbers 15321 to 15370 are
    // tried.
    const int first = 1000 + (int) (::getpid() % 20000);

    for (int number = first; number < first + 50; ++number)
        if (const auto pid = launchOn (program, number, screen); pid > 0)
            return { pid, ":" + std::to_string (number) };

    return {};
}

WindowManagerStartup::WindowManagerStartup()
{
    // The folder's name goes into the command quoted: a TMPDIR with a quote
    // in it is passed over.
    const char* tmp = std::getenv ("TMPDIR");
    // A TMPDIR that is relative or holds a quote is ignored in favour of /tmp.
    const std::string base = tmp != nullptr && tmp[0] == '/' && std::string (tmp).find ('\'') == std::string::npos ? tmp : "/tmp";
    std::string pattern = base + "/kadro-wm-XXXXXX";

    // If mkdtemp fails, folder stays empty, so command() returns nothing and hasStarted() is
    // false.
    if (::mkdtemp (pattern.data()) != nullptr)
        folder = pattern;
}

WindowManagerStartup::~WindowManagerStartup()
{
    if (! folder.empty())
    {
        ::unlink ((folder + "/started").c_str());
        ::rmdir (folder.c_str());
    }
}

std::vector<std::string> WindowManagerStartup::command() const
{
    if (folder.empty())
        return {};

    // openbox splits the command as a shell would, without running one.
    return { "openbox", "--sm-disable", "--startup", "touch '" + folder + "/started'" };
}

bool WindowManagerStartup::hasStarted() const
{
    return ! folder.empty() && ::access ((folder + "/started").c_str(), F_OK) == 0;
}
} // namespace KadroTest
