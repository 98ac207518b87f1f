/*
 * Opens a link or an existing absolute path with the desktop opener, and checks web links for a
 * narrow character set. open() first filters the target, resolves the opener's full path through
 * findProgramOnPath while still in this process, and only then hands off to spawnDetached, which
 * forks twice so the opener ends up detached from the host. isSafeWebUrl is separate from open():
 * it checks only https links, using a character whitelist and a host test.
 */
#include "DesktopOpener.h"
#include "ProgramLookup.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to execve so the opener inherits the host's environment, such as its display and session
// variables.
extern char** environ;

namespace mirale::DesktopOpener
{
namespace
{
bool isUrlSafeCharacter (juce::juce_wchar c) noexcept
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;

    switch (c)
    {
        case '-': case '.': case '_': case '~': case ':': case '/': case '?': case '#':
        case '[': case ']': case '@': case '!': case '&': case '(': case ')': case '*':
        case '+': case ',': case ';': case '=': case '%':
            return true;
        default:
            return false;
    }
}

bool hasControlOrSpace (const juce::String& text) noexcept
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c <= 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029)
            return true;
    }

    return false;
}

bool isOpenableLink (const juce::String& target)
{
    if (target.length() > 4096 || hasControlOrSpace (target))
        return false;

    const auto lower = target.toLowerCase();

    if (lower.startsWith ("https://") || lower.startsWith ("http://"))
    {
        const auto rest = target.fromFirstOccurrenceOf ("://", false, false);
        return rest.isNotEmpty() && ! rest.startsWithChar ('/');
    }

    // "mailto:" is seven characters long, so the length test requires at least one character after
    // it.
    return lower.startsWith ("mailto:") && target.length() > 7;
}

bool isOpenablePath (const juce::String& target)
{
    // Only absolute paths pass; exists() is true for folders as well as files.
    if (! target.startsWithChar ('/') || target.containsChar ('\n') || target.containsChar ('\r'))
        return false;

    const juce::File file (target);
    return file.exists();
}

// Starts `program target` as a grandchild that nobody has to reap: the
// intermediate child exits at once and is collected here, so no zombie stays
// behind in the host process.
bool spawnDetached (const juce::String& program, const juce::String& target)
{
    const std::string programPath = program.toStdString();
    const std::string argument = target.toStdString();
    const std::string name = openerProgram;
    // argv[0] is the bare program name, while execve is given the resolved full path.
    char* const argv[] = { const_cast<char*> (name.c_str()), const_cast<char*> (argument.c_str()), nullptr };

    const pid_t child = ::fork();

    if (child < 0)
        return false;

    if (child == 0)
    {
        // Only async-signal-safe calls from here on: the host has other threads.
       #if defined (__GLIBC__) && __GLIBC_PREREQ (2, 34)
        const pid_t grandchild = ::_Fork();
       #else
        // Runs in the intermediate child, whose only job is to start the grandchild and exit.
        const pid_t grandchild = ::fork();
       #endif

        if (grandchild == 0)
        {
            ::setsid();

            // Points stdin, stdout and stderr at /dev/null so the opener neither reads nor writes
            // the host's streams.
            const int devNull = ::open ("/dev/null", O_RDWR);

            if (devNull >= 0)
            {
                ::dup2 (devNull, 0);
                ::dup2 (devNull, 1);
                ::dup2 (devNull, 2);

                // If open returned 0, 1 or 2, that descriptor is now one of the standard streams
                // and must stay open.
                if (devNull > 2)
                    ::close (devNull);
            }

            ::execve (programPath.c_str(), argv, environ);
            ::_exit (127);
        }

        ::_exit (grandchild < 0 ? 1 : 0);
    }

    int status = 0;

    while (::waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            return false;

    // Success means only that the intermediate child exited with 0, that is, the grandchild was
    // forked; an exec failure in the grandchild (exit 127) is never seen here.
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
} // namespace

bool isSafeWebUrl (const juce::String& url)
{
    if (url.isEmpty() || url.length() > 2048)
        return false;

    if (! url.substring (0, 8).equalsIgnoreCase ("https://"))
        return false;

    for (auto p = url.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isUrlSafeCharacter (*p))
            return false;

    // The authority (between "//" and the next "/", "?" or "#") must name a
    // host.
    auto authority = url.substring (8);
    const auto end = authority.indexOfAnyOf ("/?#");

    if (end >= 0)
        authority = authority.substring (0, end);

    const auto host = authority.fromLastOccurrenceOf ("@", false, false).upToFirstOccurrenceOf (":", false, false);
    return host.isNotEmpty() && ! host.startsWithChar ('-') && ! host.startsWithChar ('.');
}

bool open (const juce::String& target)
{
    // A target starting with '-' could be taken by the opener as an option, so it is refused
    // before any other test.
    if (target.isEmpty() || target.startsWithChar ('-'))
        return false;

    if (! isOpenableLink (target) && ! isOpenablePath (target))
        return false;

    // Found before forking, so the child only calls functions that are safe
    // between fork and exec.
    const auto program = findProgramOnPath (openerProgram);

    if (program.isEmpty())
        return false;

    return spawnDetached (program, target);
}
} // namespace mirale::DesktopOpener
