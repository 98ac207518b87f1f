/*
 * Starts and supervises outside programs for the tests. isOnPath checks PATH before a launch,
 * environmentWith builds the child's environment, and ChildProcess forks the child into its own
 * process group with stdout and stderr going to one file. wait polls waitpid every 10 ms until a
 * deadline and caches the exit code; once the child is reaped it clears pid, so later waits and
 * stops just return that code. stop signals the whole group with SIGTERM and then SIGKILL.
 * runProgram chains start, wait and stop, and readFile returns a log's text.
 */
#include "realhost/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The process's own environment, which environmentWith copies from.
extern char** environ;

namespace KadroRealHost
{
bool isOnPath (const std::string& program)
{
    const char* path = std::getenv ("PATH");
    // An unset PATH gives no folders, so the result is false; empty entries are skipped rather
    // than read as the current folder.
    std::istringstream folders (path != nullptr ? path : "");
    for (std::string folder; std::getline (folders, folder, ':');)
        if (! folder.empty() && ::access ((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

std::vector<std::string> environmentWith (const std::map<std::string, std::string>& changes)
{
    std::vector<std::string> result;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    {
        const std::string entry = *e;
        const auto name = entry.substr (0, entry.find ('='));
        // Named variables are dropped here and added back below only with a non-empty value, so {
        // "WAYLAND_DISPLAY", "" } leaves it unset.
        if (changes.count (name) == 0)
            result.push_back (entry);
    }
    for (const auto& [name, value] : changes)
        if (! value.empty())
            result.push_back (name + "=" + value);
    return result;
}

bool ChildProcess::start (const std::vector<std::string>& args, const std::vector<std::string>& environment,
                          const std::string& outputPath, bool keepInputOpen)
{
    // A second start is refused while a child is still tracked.
    if (pid > 0 || args.empty())
        return false;

    int inputPipe[2] = { -1, -1 };
    // O_CLOEXEC keeps both pipe ends out of the program; only the dup2 copy on stdin survives
    // exec.
    if (keepInputOpen && ::pipe2 (inputPipe, O_CLOEXEC) != 0)
        return false;

    // Everything the child needs is prepared before the fork.
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);
    for (const auto& e : environment)
        envp.push_back (const_cast<char*> (e.c_str()));
    envp.push_back (nullptr);

    // O_TRUNC gives each run a log that starts empty.
    const int output = ::open (outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int nullInput = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
    if (output < 0 || nullInput < 0)
    {
        for (int fd : { output, nullInput, inputPipe[0], inputPipe[1] })
            if (fd >= 0)
                ::close (fd);
        return false;
    }

    const pid_t child = ::fork();
    // In the child, setpgid makes it a group leader so stop can signal the group; 127 reports an
    // exec that failed.
    if (child == 0)
    {
        ::setpgid (0, 0);
        ::dup2 (keepInputOpen ? inputPipe[0] : nullInput, STDIN_FILENO);
        ::dup2 (output, STDOUT_FILENO);
        ::dup2 (output, STDERR_FILENO);
        ::execvpe (argv[0], argv.data(), envp.data());
        ::_exit (127);
    }

    ::close (output);
    ::close (nullInput);
    if (keepInputOpen)
        ::close (inputPipe[0]);

    if (child < 0)
    {
        if (keepInputOpen)
            ::close (inputPipe[1]);
        return false;
    }

    ::setpgid (child, child); // also here, so the group exists whichever runs first
    pid = child;
    inputFd = keepInputOpen ? inputPipe[1] : -1;
    exitCode = -1;
    return true;
}

// A zero wait polls once; a reaped child has pid cleared, so the result is false.
bool ChildProcess::isRunning() { return wait (0.0) == -1 && pid > 0; }

void ChildProcess::closeInput()
{
    if (inputFd >= 0)
        ::close (inputFd);
    inputFd = -1;
}

int ChildProcess::wait (double seconds)
{
    if (pid <= 0)
        return exitCode;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    for (;;)
    {
        int status = 0;
        const pid_t done = ::waitpid (pid, &status, WNOHANG);
        if (done == pid)
        {
            // A child ended by a signal reports 128 + the signal, e.g. SIGKILL (9) gives 137.
            exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            pid = -1;
            closeInput();
            return exitCode;
        }
        if (done < 0)
        {
            pid = -1; // not our child any more
            closeInput();
            return exitCode;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

int ChildProcess::stop (double graceSeconds)
{
    // Closing stdin first lets a program reading it see end-of-file before any signal.
    closeInput();
    if (pid <= 0)
        return exitCode;

    // The whole group, so helpers the program started end too; only while
    // the program is not yet reaped, so the group is surely ours.
    const pid_t group = pid;
    ::kill (-group, SIGTERM);
    // Still running after the grace period.
    if (wait (graceSeconds) == -1 && pid > 0)
    {
        ::kill (-group, SIGKILL);
        wait (5.0);
    }
    return exitCode;
}

int runProgram (const std::vector<std::string>& args, const std::vector<std::string>& environment,
                const std::string& outputPath, double seconds)
{
    ChildProcess child;
    if (! child.start (args, environment, outputPath))
        return -1;
    const int code = child.wait (seconds);
    // On a timeout, stop ends the child, but the function still returns -1 and not the signal's
    // code.
    if (code == -1)
        child.stop (2.0);
    return code;
}

std::string readFile (const std::string& path)
{
    // An unreadable path leaves rdbuf null; streaming that fails and the result is empty.
    std::ifstream in (path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace KadroRealHost
