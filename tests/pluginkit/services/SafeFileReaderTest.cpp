/*
 * Tests the bounded file reader. Reader::read fills a block with a file's bytes and returns a
 * Result whose failure says why it did not, with links either refused or followed, and
 * setReadObserver installs a process-wide callback that is told each read's path. The cases build
 * every kind of directory entry in a fresh temporary folder and run each read through the
 * HangGuard helper, because a FIFO or a device could block a read. They then check that a failed
 * read leaves the caller's block empty.
 */
#include "pluginkit/services/SafeFileReader.h"

#include "support/HangGuard.h"
#include "support/HostileFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

namespace
{
namespace Reader = mirale::SafeFileReader;
using Reader::Failure;
using Reader::Links;

// Creates a uniquely named folder under the system temp directory and deletes it, with everything
// inside, when the test ends, so tests never see each other's files.
class ScopedFolder
{
public:
    ScopedFolder()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kadro-reader-" + juce::Uuid().toString());
        folder.createDirectory();
    }
    ~ScopedFolder() { folder.deleteRecursively (false); }

    juce::File folder;
};

// The byte limit passed to every read; the cases sit around it at 10 bytes, exactly 100 bytes and
// 101 bytes.
constexpr juce::int64 limit = 100;

// Fills the block with a repeating a to z pattern, so a read with the right length but shifted
// bytes still fails the comparison; for example, index 27 holds 'b'.
juce::MemoryBlock bytesOfSize (size_t size)
{
    juce::MemoryBlock block (size);
    for (size_t i = 0; i < size; ++i)
        static_cast<char*> (block.getData())[i] = static_cast<char> ('a' + i % 26);
    return block;
}

std::mutex observedMutex;
// Paths reported to the observer; they are read and written only while observedMutex is held.
juce::StringArray observedPaths;

// The callback given to setReadObserver; it appends each reported path.
void observe (const juce::String& path)
{
    const std::lock_guard<std::mutex> lock (observedMutex);
    observedPaths.add (path);
}
} // namespace

// Every kind of thing a name can stand for, read with links refused and with
// links followed: only a regular file within the limit gives bytes, nothing
// blocks or reads without bound, and a failure leaves no bytes behind.
TEST (SafeFileReader, OnlyRegularFilesWithinTheLimitAreRead)
{
    ScopedFolder dir;
    const auto target = dir.folder.getChildFile ("target.json");
    // The 10-byte regular file that the link cases point at.
    ASSERT_TRUE (target.replaceWithData (bytesOfSize (10).getData(), 10));

    // Each case expects one failure when links are refused and another when they are followed.
    struct Case
    {
        const char* label;
        std::function<void (const juce::File&)> make;
        Failure refusingLinks;
        Failure followingLinks;
        size_t size; // of a successful read
    };

    // Returns a maker that writes size patterned bytes, so each case builds its entry only when
    // its own file name is known.
    const auto write = [] (size_t size)
    {
        return [size] (const juce::File& f)
        {
            const auto block = bytesOfSize (size);
            ASSERT_TRUE (f.replaceWithData (block.getData(), block.getSize()));
        };
    };
    const auto hostile = [] (KadroTest::HostileFile kind)
    {
        // limit + 1 is the size passed to the helper, which matters for the oversized sparse kind.
        return [kind] (const juce::File& f) { ASSERT_TRUE (KadroTest::makeHostileFile (f, kind, limit + 1)); };
    };
    const auto linkTo = [] (juce::String path)
    {
        // The link's target path need not exist, which is how the dangling case is made.
        return [path] (const juce::File& f) { ASSERT_EQ (::symlink (path.toRawUTF8(), f.getFullPathName().toRawUTF8()), 0); };
    };

    // With links refused, any link fails as notRegularFile, even one that reaches a regular file.
    // With links followed, a dangling link reports missing, and a link to a device still fails
    // because the entry it reaches is not a regular file.
    const Case cases[] = {
        { "a small file", write (10), Failure::none, Failure::none, 10 },
        { "an empty file", [] (const juce::File& f) { ASSERT_TRUE (f.create().wasOk()); }, Failure::none, Failure::none, 0 },
        { "a file of exactly the limit", write ((size_t) limit), Failure::none, Failure::none, (size_t) limit },
        { "one byte over the limit", write ((size_t) limit + 1), Failure::tooLarge, Failure::tooLarge, 0 },
        { "a sparse file over the limit", hostile (KadroTest::HostileFile::oversized), Failure::tooLarge, Failure::tooLarge, 0 },
        { "nothing", [] (const juce::File&) {}, Failure::missing, Failure::missing, 0 },
        { "a folder", [] (const juce::File& f) { ASSERT_TRUE (f.createDirectory().wasOk()); },
          Failure::notRegularFile, Failure::notRegularFile, 0 },
        { "a FIFO", hostile (KadroTest::HostileFile::fifo), Failure::notRegularFile, Failure::notRegularFile, 0 },
        { "a link to /dev/zero", hostile (KadroTest::HostileFile::devZeroLink), Failure::notRegularFile,
          Failure::notRegularFile, 0 },
        { "a link to /dev/urandom", hostile (KadroTest::HostileFile::devUrandomLink), Failure::notRegularFile,
          Failure::notRegularFile, 0 },
        { "a link to a regular file", linkTo (target.getFullPathName()), Failure::notRegularFile, Failure::none, 10 },
        { "a link that leads nowhere", linkTo (dir.folder.getChildFile ("gone").getFullPathName()),
          Failure::notRegularFile, Failure::missing, 0 },
    };

    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // The counter gives each case its own file name in the shared folder.
        const auto file = dir.folder.getChildFile ("case" + juce::String (index++) + ".json");
        c.make (file);

        // Each entry is read twice over the same file, once in each link mode.
        for (const auto links : { Links::refuse, Links::follow })
        {
            const auto expected = links == Links::refuse ? c.refusingLinks : c.followingLinks;
            // The block starts with 9 leftover bytes, so a failed read has to clear it to pass the
            // size-0 check.
            juce::MemoryBlock bytes ("left over", 9);
            Reader::Result result;
            KadroTest::runWithHangGuard (c.label, [&] { result = Reader::read (file, limit, bytes, links); });

            EXPECT_EQ (result.failure, expected) << (links == Links::refuse ? "refusing links" : "following links");
            EXPECT_EQ (result.ok(), expected == Failure::none);
            EXPECT_EQ (bytes.getSize(), expected == Failure::none ? c.size : 0u);
            if (expected == Failure::none)
                EXPECT_EQ (bytes, bytesOfSize (c.size));
        }
    }
}

TEST (SafeFileReader, AFileThatCannotBeReadFails)
{
    // Mode 0 stops an ordinary user from opening the file, but the superuser bypasses permission
    // checks, so the read would succeed.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";

    ScopedFolder dir;
    const auto file = dir.folder.getChildFile ("locked.json");
    ASSERT_TRUE (file.replaceWithText ("{}"));
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0), 0);

    juce::MemoryBlock bytes;
    // Uses the default link mode. A regular file that exists but cannot be opened reports
    // readFailed, not missing.
    EXPECT_EQ (Reader::read (file, limit, bytes).failure, Failure::readFailed);
    EXPECT_EQ (bytes.getSize(), 0u);
}

// The seam tests count reads with: one call per read, with the path.
TEST (SafeFileReader, TheObserverSeesEveryRead)
{
    ScopedFolder dir;
    const auto file = dir.folder.getChildFile ("a.json");
    ASSERT_TRUE (file.replaceWithText ("{}"));
    {
        // Cleared under the lock so that paths from an earlier test do not count.
        const std::lock_guard<std::mutex> lock (observedMutex);
        observedPaths.clear();
    }

    // The successful read and the read of a missing file are both reported. After the observer is
    // reset to nullptr, the third read is not.
    Reader::setReadObserver (&observe);
    juce::MemoryBlock bytes;
    Reader::read (file, limit, bytes);
    Reader::read (dir.folder.getChildFile ("missing.json"), limit, bytes);
    Reader::setReadObserver (nullptr);
    Reader::read (file, limit, bytes);

    const std::lock_guard<std::mutex> lock (observedMutex);
    juce::StringArray expected;
    expected.add (file.getFullPathName());
    expected.add (dir.folder.getChildFile ("missing.json").getFullPathName());
    EXPECT_EQ (observedPaths, expected);
}
