#pragma once

// Runs an outside program for a real-host test: its own process group, a
// chosen environment, output into files, and always a bounded end: every
// wait has a time limit, and the destructor ends whatever is still running
// (SIGTERM to the group, then SIGKILL).

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace KadroRealHost
{
// Whether a program of this name is an executable file in a folder of PATH
// (a child process cannot report that its program is missing).
bool isOnPath (const std::string& program);

// The environment of this process with changes: a value sets a variable, an
// empty value removes it.
std::vector<std::string> environmentWith (const std::map<std::string, std::string>& changes);

class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess() { stop (2.0); }

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    // Starts args[0] (looked up on PATH) with the environment. Its standard
    // output and error go to outputPath; its standard input is a pipe that
    // stays open until closeInput() when keepInputOpen, else /dev/null.
    bool start (const std::vector<std::string>& args, const std::vector<std::string>& environment,
                const std::string& outputPath, bool keepInputOpen = false);

    bool isRunning();
    void closeInput();

    // Waits up to the time limit for the program to end. Returns its exit
    // code, 128 + the signal that ended it, or -1 when it still runs.
    int wait (double seconds);

    // Ends the program and its process group: SIGTERM, up to graceSeconds,
    // then SIGKILL. Returns the exit code as wait() does.
    int stop (double graceSeconds);

private:
    pid_t pid = -1;
    int inputFd = -1;
    int exitCode = -1;
};

// Runs a program to its end within the time limit (then ends it). Returns the
// exit code, or -1 when it had to be ended.
int runProgram (const std::vector<std::string>& args, const std::vector<std::string>& environment,
                const std::string& outputPath, double seconds);

// The text of a file (empty when unreadable).
std::string readFile (const std::string& path);
} // namespace KadroRealHost
