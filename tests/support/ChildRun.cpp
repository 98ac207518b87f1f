#include "support/ChildRun.h"

#include <cstring>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KadroTest
{
ChildOutcome runInChild (const std::function<bool()>& prepare, const std::function<std::string()>& body)
{
    ChildOutcome outcome;
    int fds[2];

    if (::pipe (fds) != 0)
    {
        outcome.problem = std::string ("pipe: ") + std::strerror (errno);
        return outcome;
    }

    const auto pid = ::fork();

    if (pid < 0)
    {
        outcome.problem = std::string ("fork: ") + std::strerror (errno);
        ::close (fds[0]);
        ::close (fds[1]);
        return outcome;
    }

    if (pid == 0)
    {
        ::close (fds[0]);

        if (prepare != nullptr && ! prepare())
            ::_exit (3);

        const auto text = body();
        size_t done = 0;

        while (done < text.size())
        {
            const auto n = ::write (fds[1], text.data() + done, text.size() - done);

            if (n <= 0)
                ::_exit (4);

            done += (size_t) n;
        }

        ::close (fds[1]);
        ::_exit (0);
    }

    ::close (fds[1]);
    char buffer[4096];

    for (;;)
    {
        const auto n = ::read (fds[0], buffer, sizeof (buffer));

        if (n > 0)
            outcome.text.append (buffer, (size_t) n);
        else if (n == 0 || errno != EINTR)
            break;
    }

    ::close (fds[0]);

    int status = 0;
    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}

    if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        outcome.ran = true;
    else if (WIFEXITED (status) && WEXITSTATUS (status) == 3)
        outcome.problem = "the child could not be prepared";
    else
        outcome.problem = "the child ended abnormally (status " + std::to_string (status) + ")";

    return outcome;
}

bool becomeNonRootUser()
{
    if (::geteuid() != 0)
        return true;

    return ::setgroups (0, nullptr) == 0
        && ::setgid ((gid_t) throwawayUserId) == 0
        && ::setuid ((uid_t) throwawayUserId) == 0
        && ::geteuid() == (uid_t) throwawayUserId;
}

} // namespace KadroTest
