// Plug-in instances in several host processes change the one user patterns
// file: each change is a read, an edit and a write of the whole file, taken
// in turn with the others under the file's lock, so no change is lost. The
// processes here are forked children of the test, held at a barrier until
// all are ready so that their changes really overlap.

#include "editor/detail/UserPatternList.h"
#include "model/PatternLibrary.h"
#include "pluginkit/services/UserProcessLock.h"
#include "support/ChildRun.h"
#include "support/TempHome.h"
#include "support/TestBuilders.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <set>
#include <thread>
#include <vector>

namespace
{
Kadro::PatternData userPattern (const std::string& name)
{
    return KadroTest::makePattern (name, { { Kadro::Instrument::BD, "x..." } }).category ("User");
}

// A change that adds (or replaces) the named pattern, as the editor's Save
// Pattern does (a new key goes to the end of the list), and notes that it ran.
std::function<bool (Kadro::UserPatternsFile&)> adding (const std::string& name, bool* ran = nullptr)
{
    return [name, ran] (Kadro::UserPatternsFile& file)
    {
        if (ran != nullptr)
            *ran = true;
        EditorDetail::saveIntoUserPatterns (file, userPattern (name));
        return true;
    };
}

std::string numbered (const std::string& prefix, int index, int i)
{
    return prefix + std::to_string (index) + "-" + std::to_string (i);
}

// Saves count patterns, one change each; the names whose change failed.
std::string saveNumbered (const std::string& prefix, int index, int count)
{
    std::string failures;
    for (int i = 0; i < count; ++i)
        if (Kadro::changeUserPatternsFile (adding (numbered (prefix, index, i))) != Kadro::UserPatternsChange::done)
            failures += numbered (prefix, index, i) + " ";
    return failures;
}

std::set<std::string> namesOnDisk()
{
    std::set<std::string> names;
    for (const auto& pattern : Kadro::readUserPatternsFromDisk().patterns)
        names.insert (pattern.name);
    return names;
}

// Two processes save 50 patterns each, as the editor's Save Pattern does
// (a new key goes to the end of the list), all at once.
TEST (UserPatternsAcrossProcesses, SavesMadeAtOnceAreAllKept)
{
    KadroTest::ScopedTempHome home;
    ASSERT_TRUE (Kadro::saveUserPatternsToDisk ({ userPattern ("Kept") }));

    constexpr int processes = 2;
    constexpr int savesEach = 50;

    const auto outcomes = KadroTest::runInChildrenTogether (processes, nullptr, [] (int index)
    {
        return saveNumbered ("P", index, savesEach);
    });

    for (const auto& outcome : outcomes)
    {
        EXPECT_TRUE (outcome.ran) << outcome.problem;
        EXPECT_EQ (outcome.text, "") << "saves that failed";
    }

    std::set<std::string> expected { "Kept" };
    for (int index = 0; index < processes; ++index)
        for (int i = 0; i < savesEach; ++i)
            expected.insert (numbered ("P", index, i));

    const auto names = namesOnDisk();
    EXPECT_EQ (names.size(), (size_t) processes * savesEach + 1);
    EXPECT_EQ (names, expected);
}

// While another process holds the file's lock beyond the wait, a change
// fails as busy and leaves the file as it was; once the lock is free the
// change is made.
TEST (UserPatternsAcrossProcesses, AChangeWaitsForTheLockAndGivesUpAsBusy)
{
    KadroTest::ScopedTempHome home;
    ASSERT_TRUE (Kadro::saveUserPatternsToDisk ({ userPattern ("Kept") }));
    const auto before = getUserPatternsFile().loadFileAsString();

    int held[2], release[2];
    ASSERT_EQ (::pipe (held), 0);
    ASSERT_EQ (::pipe (release), 0);

    // The lock's holder: takes it, says so, and keeps it until told.
    const auto holder = ::fork();
    ASSERT_GE (holder, 0);
    if (holder == 0)
    {
        ::close (held[0]);
        ::close (release[1]);
        mirale::UserProcessLock lock (Kadro::userPatternsLockName);
        const char state = lock.enter (60000) ? '1' : '0';
        [[maybe_unused]] const auto written = ::write (held[1], &state, 1);
        char ignored = 0;
        while (::read (release[0], &ignored, 1) < 0 && errno == EINTR) {}
        ::_exit (0);
    }
    ::close (held[1]);
    ::close (release[0]);

    char state = 0;
    ASSERT_EQ (::read (held[0], &state, 1), 1);
    ASSERT_EQ (state, '1');

    bool changeRan = false;
    const auto addOne = adding ("Added", &changeRan);

    EXPECT_EQ (Kadro::changeUserPatternsFile (addOne, 50), Kadro::UserPatternsChange::busy);
    EXPECT_FALSE (changeRan) << "nothing is read or edited without the lock";
    EXPECT_EQ (getUserPatternsFile().loadFileAsString(), before);

    ::close (release[1]);
    int status = 0;
    ::waitpid (holder, &status, 0);
    ::close (held[0]);

    EXPECT_EQ (Kadro::changeUserPatternsFile (addOne, 50), Kadro::UserPatternsChange::done);
    EXPECT_EQ (namesOnDisk(), (std::set<std::string> { "Kept", "Added" }));
}

// Two plug-in instances in one host process: their threads take turns at
// the file too (the per-user lock keeps out only other processes).
TEST (UserPatternsInOneProcess, SavesFromTwoThreadsAreAllKept)
{
    KadroTest::ScopedTempHome home;

    constexpr int threads = 2;
    constexpr int savesEach = 50;
    std::vector<std::string> failures (threads);
    std::promise<void> go;
    const auto started = go.get_future().share();

    std::vector<std::thread> savers;
    for (int index = 0; index < threads; ++index)
        savers.emplace_back ([index, started, &failures]
        {
            started.wait();
            failures[(size_t) index] = saveNumbered ("T", index, savesEach);
        });
    go.set_value();
    for (auto& saver : savers)
        saver.join();

    for (const auto& failed : failures)
        EXPECT_EQ (failed, "") << "saves that failed";
    EXPECT_EQ (namesOnDisk().size(), (size_t) threads * savesEach);
}

// A thread whose change is still running keeps another thread's change out:
// that one gives up as busy after its wait, without reading the file, and
// goes through once the first is done.
TEST (UserPatternsInOneProcess, AChangeWaitsForAnotherThreadsChangeAndGivesUpAsBusy)
{
    KadroTest::ScopedTempHome home;

    std::promise<void> inside, release;
    auto finished = release.get_future();
    std::thread holder ([&inside, &finished]
    {
        Kadro::changeUserPatternsFile ([&inside, &finished] (Kadro::UserPatternsFile& file)
        {
            inside.set_value();
            finished.wait();
            EditorDetail::saveIntoUserPatterns (file, userPattern ("First"));
            return true;
        });
    });
    inside.get_future().wait();

    bool changeRan = false;
    const auto addOne = adding ("Added", &changeRan);
    EXPECT_EQ (Kadro::changeUserPatternsFile (addOne, 50), Kadro::UserPatternsChange::busy);
    EXPECT_FALSE (changeRan);

    release.set_value();
    holder.join();
    EXPECT_EQ (Kadro::changeUserPatternsFile (addOne, 50), Kadro::UserPatternsChange::done);
    EXPECT_EQ (namesOnDisk(), (std::set<std::string> { "First", "Added" }));
}

// The outcomes besides success: a file that cannot be used is never written,
// and a change with nothing to do writes nothing.
TEST (UserPatternsAcrossProcesses, UnusableFilesAndEmptyChangesAreNotWritten)
{
    KadroTest::ScopedTempHome home;
    const auto file = getUserPatternsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("{ not a list"));

    const auto addOne = adding ("Added");
    EXPECT_EQ (Kadro::changeUserPatternsFile (addOne), Kadro::UserPatternsChange::unusable);
    EXPECT_FALSE (Kadro::saveUserPatternsToDisk ({ userPattern ("Kept") }));
    EXPECT_EQ (file.loadFileAsString(), "{ not a list");

    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (Kadro::saveUserPatternsToDisk ({ userPattern ("Kept") }));
    const auto before = file.loadFileAsString();
    const auto removeMissing = [] (Kadro::UserPatternsFile& f) { return EditorDetail::removeUserPatterns (f, "Missing", "User") > 0; };
    EXPECT_EQ (Kadro::changeUserPatternsFile (removeMissing), Kadro::UserPatternsChange::unchanged);
    EXPECT_EQ (file.loadFileAsString(), before);
}
} // namespace
