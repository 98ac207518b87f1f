#include "FileClipboard.h"
#include "FileClipboardService.h"
#include "pluginkit/services/ProgramLookup.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mirale
{
namespace
{
const char* const missingFileText = "The MIDI file is missing or empty.";
const char* const noDisplayText = "Cannot connect to the X11 clipboard (DISPLAY).";
const char* const wlCopyNotStartedText = "Could not start wl-copy; install wl-clipboard in the DAW environment.";
const char* const wlCopyTimedOutText = "wl-copy timed out.";

bool isUsableFile (const juce::File& file)
{
    return file.existsAsFile() && file.getSize() > 0;
}

bool isEnvironmentSet (const char* name)
{
    const auto* value = std::getenv (name);
    return value != nullptr && *value != 0;
}

FileClipboard::Result failure (const char* backend, const juce::String& error)
{
    return { false, backend, error };
}
} // namespace

//==============================================================================
juce::String FileClipboard::Result::message (const juce::String& label) const
{
    if (ok)
        return label + " MIDI file copied to clipboard.";

    return "Could not copy " + label + " MIDI file. " + error + " Use Save to Disk.";
}

void FileClipboard::copyFile (const juce::File& file, juce::Component*, Callback callback)
{
    if (! isUsableFile (file))
    {
        LinuxClipboard::complete (failure ("validation", missingFileText), std::move (callback));
        return;
    }

    LinuxClipboard::getOrCreate().addJob ({ file, std::move (callback) });
}

juce::String FileClipboard::fileUri (const juce::File& file)
{
    return juce::URL (file).toString (false);
}

//==============================================================================
LinuxClipboard* LinuxClipboard::service = nullptr;

LinuxClipboard& LinuxClipboard::getOrCreate()
{
    if (service == nullptr)
    {
        service = new LinuxClipboard();
        service->startThread();
    }

    return *service;
}

LinuxClipboard::LinuxClipboard() : juce::Thread ("Mirale file clipboard") {}

LinuxClipboard::~LinuxClipboard()
{
    // No time limit: the thread ends after at most one wl-copy run or one
    // hand-over to a clipboard manager (its waits for the X server give up
    // when asked to stop, and the hand-over has a time limit of its own).
    signalThreadShouldExit();
    notify();
    stopThread (-1);

    if (service == this)
        service = nullptr;

    const juce::ScopedLock sl (queueLock);
    jobs.clear();
}

void LinuxClipboard::addJob (Job job)
{
    {
        const juce::ScopedLock sl (queueLock);
        jobs.push_back (std::move (job));
    }

    notify();
}

void LinuxClipboard::complete (const FileClipboard::Result& result, FileClipboard::Callback callback)
{
    juce::Logger::writeToLog ("MIDI file clipboard [" + result.backend + "]: "
                              + (result.ok ? juce::String ("file published") : result.error));

    if (callback != nullptr)
        juce::MessageManager::callAsync ([callback = std::move (callback), result] { callback (result); });
}

void LinuxClipboard::run()
{
    for (;;)
    {
        if (threadShouldExit())
        {
            if (connection != nullptr)
                handOverAtShutdown();

            return;
        }

        // A bounded round, so that a job or the request to stop waits at most
        // one round however many X11 requests keep coming.
        const bool moreToAnswer = connection != nullptr && answerX11Events();

        std::optional<Job> job;

        {
            const juce::ScopedLock sl (queueLock);

            if (! jobs.empty())
            {
                job = std::move (jobs.front());
                jobs.pop_front();
            }
        }

        // One job per round: the last one to run owns the clipboard.
        if (job.has_value())
            complete (publish (job->file), std::move (job->callback));

        if (! moreToAnswer)
            wait (10);
    }
}

FileClipboard::Result LinuxClipboard::publish (const juce::File& file)
{
    if (! isUsableFile (file))
        return failure ("Linux", missingFileText);

    // The way is chosen again for every file: an X11 connection of an earlier
    // file is reused, a broken one is set up anew.
    if (connection != nullptr && ! isX11Usable())
        disconnectX11();

    if (connection == nullptr && isEnvironmentSet ("DISPLAY"))
        connectX11();

    if (connection != nullptr)
        return takeX11Clipboard (file);

    if (isEnvironmentSet ("WAYLAND_DISPLAY"))
        return runWlCopy (FileClipboard::fileUri (file));

    return failure ("Linux", noDisplayText);
}

// Runs "wl-copy --type text/uri-list -- <uri>\r\n" and waits for it up to
// its time limit. Started with posix_spawn rather than juce::ChildProcess:
// the program is looked up first so that a missing one is reported as such,
// a death by a signal is reported as a failure (the toolkit reads it as exit
// code 0), a killed program is reaped, and wl-copy, which stays behind to
// serve the clipboard, inherits none of the host's open files.
FileClipboard::Result LinuxClipboard::runWlCopy (const juce::String& uri)
{
    const auto program = findProgramOnPath ("wl-copy");

    if (program.isEmpty())
        return failure ("Wayland wl-copy", wlCopyNotStartedText);

    const std::string path = program.toStdString();
    std::string arguments[] = { "wl-copy", "--type", "text/uri-list", "--", (uri + "\r\n").toStdString() };
    char* argv[] = { arguments[0].data(), arguments[1].data(), arguments[2].data(),
                     arguments[3].data(), arguments[4].data(), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
   #if defined (__GLIBC__) && __GLIBC_PREREQ (2, 34)
    posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);
   #endif

    pid_t child = 0;
    const int spawnError = ::posix_spawn (&child, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy (&actions);

    if (spawnError != 0)
        return failure ("Wayland wl-copy", wlCopyNotStartedText);

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) wlCopyTimeoutMs;

    for (;;)
    {
        int status = 0;
        const auto finished = ::waitpid (child, &status, WNOHANG);

        if (finished == child)
        {
            const int code = WIFEXITED (status) ? WEXITSTATUS (status)
                                                : (WIFSIGNALED (status) ? 128 + WTERMSIG (status) : 1);

            if (code == 0)
                return { true, "Wayland wl-copy", {} };

            return failure ("Wayland wl-copy", "wl-copy failed (exit " + juce::String (code)
                                                   + "); check wl-clipboard and the Wayland session.");
        }

        // A host that ignores SIGCHLD has the child reaped for it and its
        // status is lost: the program ran and ended, as far as we can tell.
        if (finished < 0 && errno != EINTR)
            return { true, "Wayland wl-copy", {} };

        if (juce::Time::getMillisecondCounter() >= end)
        {
            ::kill (child, SIGKILL);

            while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}

            return failure ("Wayland wl-copy", wlCopyTimedOutText);
        }

        juce::Thread::sleep (5);
    }
}
} // namespace mirale
