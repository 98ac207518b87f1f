/*
 * Runs test code in forked child processes and returns what each child wrote, using pipes both for
 * output and for synchronisation. startChild forks, and finishChild reads the child's output to
 * its end and then reaps it, turning exit codes into a ChildOutcome. runInChildrenTogether holds
 * all children at a barrier until each has prepared, and ChildHolding keeps one child waiting
 * until release. Both barriers rely on a read returning end-of-file only once every write end is
 * closed, so each side closes the ends it does not use.
 */
#include "support/ChildRun.h"

#include <cstring>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KadroTest
{
namespace
{
// Loops over partial writes and retries on EINTR; false on an error or a zero-byte write.
bool writeAll (int fd, const char* data, size_t size)
{
    size_t done = 0;

    while (done < size)
    {
        const auto n = ::write (fd, data + done, size - done);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            return false;

        done += (size_t) n;
    }

    return true;
}

// In a child: says through reportEnd whether it is ready, then waits until
// the pipe of waitEnd is closed by the parent, the last holder of its write
// end.
void reportAndWaitForClose (int reportEnd, int waitEnd, bool ready)
{
    const char state = ready ? '1' : '0';
    writeAll (reportEnd, &state, 1);
    char ignored = 0;

    while (::read (waitEnd, &ignored, 1) != 0)
        if (errno != EINTR)
            break;
}

// A forked child and the pipe its body's text comes back through.
struct StartedChild
{
    pid_t pid = -1;
    int output = -1;
    std::string problem;
};

// Forks a child that runs `prepare`, then `beforeBody` (given whether the
// preparation worked), then `body`; descriptors in closeInChild are closed
// in the child first.
StartedChild startChild (const std::function<bool()>& prepare, const std::function<void (bool prepared)>& beforeBody,
                         const std::function<std::string()>& body, const std::vector<int>& closeInChild)
{
    StartedChild started;
    int fds[2];

    if (::pipe (fds) != 0)
    {
        started.problem = std::string ("pipe: ") + std::strerror (errno);
        return started;
    }

    const auto pid = ::fork();

    if (pid < 0)
    {
        started.problem = std::string ("fork: ") + std::strerror (errno);
        ::close (fds[0]);
        ::close (fds[1]);
        return started;
    }

    if (pid == 0)
    {
        ::close (fds[0]);

        // The parent's barrier ends are closed here, since a copy left open in the child would
        // keep those pipes from ever reaching end-of-file.
        for (const auto fd : closeInChild)
            ::close (fd);

        const bool prepared = prepare == nullptr || prepare();

        if (beforeBody != nullptr)
            beforeBody (prepared);

        // Exit code 3 is what finishChild reports as a failed preparation; _exit skips the atexit
        // handlers and static destructors inherited from the parent.
        if (! prepared)
            ::_exit (3);

        const auto text = body();

        if (! writeAll (fds[1], text.data(), text.size()))
            ::_exit (4);

        ::close (fds[1]);
        ::_exit (0);
    }

    ::close (fds[1]);
    // The parent has closed its write copy, so the read in finishChild ends when the child exits.
    started.pid = pid;
    started.output = fds[0];
    return started;
}

ChildOutcome finishChild (StartedChild& child)
{
    ChildOutcome outcome;

    if (child.pid < 0)
    {
        outcome.problem = child.problem;
        return outcome;
    }

    char buffer[4096];

    // All output is read before waitpid, so a child blocked on a full pipe can still finish.
    for (;;)
    {
        const auto n = ::read (child.output, buffer, sizeof (buffer));

        if (n > 0)
            outcome.text.append (buffer, (size_t) n);
        else if (n == 0 || errno != EINTR)
            break;
    }

    ::close (child.output);

    int status = 0;
    while (::waitpid (child.pid, &status, 0) < 0 && errno == EINTR) {}

    // Only exit 0 is a run; exit 4 (a failed write of the output) and signals fall into the
    // abnormal case with the raw status.
    if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        outcome.ran = true;
    else if (WIFEXITED (status) && WEXITSTATUS (status) == 3)
        outcome.problem = "the child could not be prepared";
    else
        outcome.problem = "the child ended abnormally (status " + std::to_string (status) + ")";

    return outcome;
}
} // namespace

ChildOutcome runInChild (const std::function<bool()>& prepare, const std::function<std::string()>& body)
{
    auto child = startChild (prepare, nullptr, body, {});
    return finishChild (child);
}

std::vector<ChildOutcome> runInChildrenTogether (int count, const std::function<bool()>& prepare,
                                                 const std::function<std::string (int index)>& body)
{
    std::vector<ChildOutcome> outcomes ((size_t) count);
    int ready[2], go[2];

    if (::pipe (ready) != 0 || ::pipe (go) != 0)
    {
        for (auto& outcome : outcomes)
            outcome.problem = std::string ("pipe: ") + std::strerror (errno);
        return outcomes;
    }

    // Each child says it is ready, then waits until the go pipe is closed.
    const auto waitAtBarrier = [&] (bool prepared) { reportAndWaitForClose (ready[1], go[0], prepared); };

    std::vector<StartedChild> children;

    for (int i = 0; i < count; ++i)
        children.push_back (startChild (prepare, waitAtBarrier, [&body, i] { return body (i); }, { ready[0], go[1] }));

    ::close (ready[1]);
    ::close (go[0]);

    // Every child that started has reached the barrier (or ended).
    int started = 0;
    // Counts the children whose fork worked; with count 3 and one failed fork, the barrier below
    // waits for 2 reports.
    for (const auto& child : children)
        started += child.pid > 0 ? 1 : 0;

    for (int arrived = 0; arrived < started;)
    {
        char state = 0;
        const auto n = ::read (ready[0], &state, 1);

        // Stops early at end-of-file, when no child is left to report.
        if (n == 1)
            ++arrived;
        else if (n == 0 || errno != EINTR)
            break;
    }

    ::close (go[1]);
    ::close (ready[0]);

    // Closing go[1] above released the waiting children together; each is now read and reaped in
    // index order.
    for (size_t i = 0; i < children.size(); ++i)
        outcomes[i] = finishChild (children[i]);

    return outcomes;
}

// Forks a child that runs take and then waits, and blocks until the child reports whether take
// worked.
ChildHolding::ChildHolding (const std::function<bool()>& take)
{
    int held[2], release[2];

    if (::pipe (held) != 0)
    {
        problem = std::string ("pipe: ") + std::strerror (errno);
        return;
    }

    if (::pipe (release) != 0)
    {
        problem = std::string ("pipe: ") + std::strerror (errno);
        ::close (held[0]);
        ::close (held[1]);
        return;
    }

    // The child says whether it took what it should, then waits until the
    // release pipe is closed.
    const auto holdUntilReleased = [&] (bool took) { reportAndWaitForClose (held[1], release[0], took); };

    const auto started = startChild (take, holdUntilReleased, [] { return std::string(); }, { held[0], release[1] });
    pid = started.pid;
    output = started.output;
    problem = started.problem;
    ::close (held[1]);
    ::close (release[0]);
    releaseEnd = release[1];

    char state = 0;
    ssize_t n = 0;
    while ((n = ::read (held[0], &state, 1)) < 0 && errno == EINTR) {}
    ::close (held[0]);
    // If the fork failed or the child ended early, the read sees end-of-file and taken stays
    // false.
    taken = n == 1 && state == '1';
}

ChildHolding::~ChildHolding()
{
    release();
}

// Closing the release pipe lets the child exit with empty output; a second call finds pid -1 and
// only returns an outcome carrying the stored problem.
ChildOutcome ChildHolding::release()
{
    if (releaseEnd >= 0)
    {
        ::close (releaseEnd);
        releaseEnd = -1;
    }

    StartedChild started { pid, output, problem };
    pid = -1;
    output = -1;
    return finishChild (started);
}

// Does nothing when not root; otherwise drops supplementary groups and sets the group before the
// user, since a process that is no longer root may not change its group, then checks the effective
// user.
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
