#pragma once

#include <functional>
#include <string>
#include <vector>

namespace KadroTest
{
// Runs a piece of a test in a forked child of the test process, for what the
// test process itself must not do, such as running as another user. The
// child runs `prepare` and then `body`, hands the text `body` returns back
// through a pipe and ends without running the process's exit handlers. Only
// the calling thread exists in the child, so the body should keep to plain
// file and model work (no windows, no message loop).
struct ChildOutcome
{
    bool ran = false;       // the child ran the body and ended normally
    std::string text;       // what the body returned
    std::string problem;    // why it did not run, when it did not
};

ChildOutcome runInChild (const std::function<bool()>& prepare, const std::function<std::string()>& body);

// Runs `count` children at once, so that their bodies really overlap: each
// runs `prepare`, then waits until every child has prepared, and then runs
// `body` with its index (0 to count - 1). Each outcome as runInChild gives it.
// The bodies' texts are read one child after the other: keep them short.
std::vector<ChildOutcome> runInChildrenTogether (int count, const std::function<bool()>& prepare,
                                                 const std::function<std::string (int index)>& body);

// A forked child that runs `take` (taking a lock, say) and keeps what it
// took until release() or the object's end, so that the test can go on while
// another process holds something. The child ends without running the
// process's exit handlers.
class ChildHolding
{
public:
    explicit ChildHolding (const std::function<bool()>& take);
    ~ChildHolding();

    // Whether `take` succeeded in the child (false when no child ran).
    bool holds() const noexcept { return taken; }

    // Lets the child end and waits for it; how it went as runInChild says.
    ChildOutcome release();

    ChildHolding (const ChildHolding&) = delete;
    ChildHolding& operator= (const ChildHolding&) = delete;

private:
    int pid = -1;
    int output = -1;
    std::string problem;
    int releaseEnd = -1;
    bool taken = false;
};

// A user id of no account on the machine, for "another user" in tests.
constexpr unsigned int throwawayUserId = 54321;

// In the child: makes sure it runs as a user without root's powers over
// file permissions; a root process becomes the throwaway user and group.
// False when that failed.
bool becomeNonRootUser();

} // namespace KadroTest
