/*
 * Tests the atomic file writer. SafeFileWriter::write puts the bytes in a hidden temporary file
 * beside the target and renames it over the target, reporting a Result with a Failure kind, the
 * errno, and whether the target was replaced. Options choose file modes, disk syncs and link
 * handling, and also offer test seams: writeCall replaces the write system call, temporaryName
 * picks the temporary's name, and lockOfEveryWriter lets a locked write remove temporaries that
 * killed writes left behind. Each test runs in a fixture with a temporary home and a files folder
 * holding the target kit.json. It checks the target's bytes and that the folder holds nothing else
 * afterwards.
 */
#include "pluginkit/services/SafeFileWriter.h"
#include "pluginkit/services/ScopedUserLock.h"
#include "support/ChildRun.h"
#include "support/FileChecks.h"
#include "support/FullDisk.h"
#include "support/SyncCounter.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace SafeFileWriter = mirale::SafeFileWriter;
using Failure = SafeFileWriter::Failure;
using Options = SafeFileWriter::Options;
using KadroTest::bytesOf;
using KadroTest::isLink;
using KadroTest::modeOf;
using KadroTest::namesIn;

// Writes a file in place (the toolkit's own replace cannot make the longest
// names: its temporary name is longer than the file's).
bool putBytes (const juce::File& file, const std::string& bytes)
{
    // O_TRUNC makes sure that shorter content leaves no tail of the old bytes.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A single write call: a short write counts as a failure and is not retried.
    const bool ok = ::write (fd, bytes.data(), bytes.size()) == (ssize_t) bytes.size();
    // The descriptor is closed even after a failed write; both the write and the close must
    // succeed.
    return ::close (fd) == 0 && ok;
}

// Creates a symbolic link at at; the path in pointingTo need not exist.
bool makeLink (const juce::File& at, const juce::File& pointingTo)
{
    return ::symlink (pointingTo.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()) == 0;
}

// Sets the process-wide umask for the object's lifetime; umask returns the old mask, which is kept
// so the destructor can restore it.
class ScopedUmask
{
public:
    explicit ScopedUmask (mode_t mask) : previous (::umask (mask)) {}
    ~ScopedUmask() { ::umask (previous); }

private:
    mode_t previous;
};

// Each test gets a fresh temporary home with a files folder; target is kit.json inside it and does
// not exist at the start.
class SafeFileWriterTest : public ::testing::Test
{
protected:
    SafeFileWriterTest()
    {
        folder = home.getHome().getChildFile ("files");
        folder.createDirectory();
        target = folder.getChildFile ("kit.json");
    }

    KadroTest::ScopedTempHome home;
    juce::File folder;
    juce::File target;
};

//==============================================================================
TEST_F (SafeFileWriterTest, WritesNewFilesAndReplacesOldOnesWhole)
{
    struct Case
    {
        const char* name;
        bool hadOldFile;
        std::string content;
    };
    // The old file is 5000 bytes of 'o', longer than every content except the large one, so any
    // old byte left past the new end would show in the comparison.
    const Case cases[] {
        { "new file", false, "{\"id\": 1}" },
        { "replaces a longer file", true, "short" },
        { "empty content is a valid file", true, "" },
        { "empty content as a new file", false, "" },
        { "large content", true, std::string (3 * 1024 * 1024 + 17, 'x') },
        { "binary bytes", false, std::string ("\0\1\2\xff\r\n", 6) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Deleted first so that the cases without an old file start from nothing.
        target.deleteFile();
        if (c.hadOldFile)
        {
            ASSERT_TRUE (putBytes (target, std::string (5000, 'o')));
        }

        const auto result = SafeFileWriter::write (target, c.content.data(), c.content.size());

        EXPECT_TRUE (result.ok()) << result.describe();
        // targetReplaced is true even when there was no old file to replace.
        EXPECT_TRUE (result.targetReplaced);
        EXPECT_EQ (result.errorNumber, 0);
        EXPECT_TRUE (target.existsAsFile());
        EXPECT_EQ (bytesOf (target), c.content);
        // No temporary file stays beside the target.
        EXPECT_EQ (namesIn (folder), juce::StringArray ("kit.json"));
    }
}

// A file rebuilt at every start is written without disk syncs; every other
// file is synced, and its folder after the rename. Either way the target is
// replaced whole and nothing else stays behind.
TEST_F (SafeFileWriterTest, SyncsTheFileAndItsFolderUnlessToldNotTo)
{
    if (! KadroTest::diskSyncsAreCounted())
        GTEST_SKIP() << "the sanitizer runtime stands in front of the sync calls";

    // The private-file options with syncing switched off, built once by a lambda that is called
    // immediately.
    const auto unsynced = []
    {
        auto options = Options::privateFile();
        options.syncToDisk = false;
        return options;
    }();

    struct Case
    {
        const char* name;
        Options options;
        long syncs;
    };
    // syncs is the change in this thread's sync count across one write.
    const Case cases[] {
        { "private file", Options::privateFile(), 2 },
        { "document", Options::document(), 2 },
        { "rebuilt at every start", unsynced, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (putBytes (target, "old content"));

        // The count is per thread, so sync calls made elsewhere cannot change the difference.
        const auto before = KadroTest::diskSyncCallsOnThisThread();
        const auto result = SafeFileWriter::write (target, "new", 3, c.options);

        EXPECT_TRUE (result.ok()) << result.describe();
        EXPECT_EQ (KadroTest::diskSyncCallsOnThisThread() - before, c.syncs);
        EXPECT_EQ (bytesOf (target), "new");
        EXPECT_EQ (namesIn (folder), juce::StringArray ("kit.json"));
    }
}

TEST_F (SafeFileWriterTest, TextIsUtf8WithCrLfLineEndsAndNoByteOrderMark)
{
    // A lone \n becomes \r\n, an existing \r\n stays a single pair, and a lone \r is kept. The
    // non-ASCII bytes pass through unchanged, and no byte-order mark is added.
    const auto text = juce::String::fromUTF8 ("a\nb\r\nc\rd \xc3\xa9\n");

    ASSERT_TRUE (SafeFileWriter::writeText (target, text).ok());
    EXPECT_EQ (bytesOf (target), "a\r\nb\r\nc\rd \xc3\xa9\r\n");

    // A MemoryBlock is written byte for byte, with no line-end conversion.
    const juce::MemoryBlock block ("MThd", 4);
    ASSERT_TRUE (SafeFileWriter::write (target, block).ok());
    EXPECT_EQ (bytesOf (target), "MThd");
}

TEST_F (SafeFileWriterTest, ModesOnDiskFollowTheOptions)
{
    struct Case
    {
        const char* name;
        Options options;
        mode_t umask;
        int oldMode; // -1: no old file
        int expected;
    };

    auto exact0640 = Options::privateFile();
    // Shows that permissions overrides the private default: 0640 is kept even under a umask of
    // 0077 that would clear the group bit.
    exact0640.permissions = 0640;

    // A private file always ends with its permissions, whatever the umask: 0377 would strip owner
    // write from 0600, yet the file is 0600. Documents are masked by the umask: 022 gives 0644 and
    // 077 gives 0600, even over an old 0644 file.
    const Case cases[] {
        { "private file, usual umask", Options::privateFile(), 022, -1, 0600 },
        { "private file ignores a umask that takes more", Options::privateFile(), 0377, -1, 0600 },
        { "private file replaces a world-readable one", Options::privateFile(), 022, 0666, 0600 },
        { "exact mode of the caller's choice", exact0640, 0077, -1, 0640 },
        { "document with the usual umask", Options::document(), 022, -1, 0644 },
        { "document honours a stricter umask", Options::document(), 077, 0644, 0600 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        target.deleteFile();
        if (c.oldMode >= 0)
        {
            ASSERT_TRUE (putBytes (target, "old"));
            ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), (mode_t) c.oldMode), 0);
        }

        SafeFileWriter::Result result;
        {
            // The umask is process-wide, so it is restored in its own scope before any ASSERT can
            // leave the loop.
            const ScopedUmask mask (c.umask);
            result = SafeFileWriter::write (target, "new", 3, c.options);
        }

        ASSERT_TRUE (result.ok()) << result.describe();
        EXPECT_EQ (modeOf (target), c.expected);
    }
}

//==============================================================================
TEST_F (SafeFileWriterTest, RefusesMissingFoldersFoldersAndLinksWithoutTouchingAnything)
{
    // An outside folder and file that a followed link would let the writer reach.
    const auto outside = home.getHome().getChildFile ("outside");
    outside.createDirectory();
    const auto outsideFile = outside.getChildFile ("kit.json");
    ASSERT_TRUE (putBytes (outsideFile, "outside"));

    const auto plainFile = home.getHome().getChildFile ("plain");
    ASSERT_TRUE (putBytes (plainFile, "plain"));

    const auto linkedFolder = home.getHome().getChildFile ("linked");
    ASSERT_TRUE (makeLink (linkedFolder, outside));

    const auto folderTarget = folder.getChildFile ("sub");
    ASSERT_TRUE (folderTarget.createDirectory());
    ASSERT_TRUE (putBytes (folderTarget.getChildFile ("inside"), "inside"));

    const auto linkTarget = folder.getChildFile ("link.json");
    ASSERT_TRUE (makeLink (linkTarget, outsideFile));

    struct Case
    {
        const char* name;
        juce::File target;
        Failure failure;
        int errorNumber;
    };
    // An empty File and the root name no file in a folder, so both report invalidTarget with
    // EINVAL. A path through a plain file gives ENOTDIR, and a link where a folder or the target
    // is expected gives ELOOP.
    const Case cases[] {
        { "folder missing", home.getHome().getChildFile ("missing").getChildFile ("kit.json"), Failure::folderMissing, ENOENT },
        { "folder path is a file", plainFile.getChildFile ("kit.json"), Failure::folderMissing, ENOTDIR },
        { "folder is a link", linkedFolder.getChildFile ("kit.json"), Failure::folderIsLink, ELOOP },
        { "target is a folder", folderTarget, Failure::targetIsFolder, EISDIR },
        { "target is a link", linkTarget, Failure::targetIsLink, ELOOP },
        { "no file named", juce::File(), Failure::invalidTarget, EINVAL },
        { "root folder", juce::File ("/"), Failure::invalidTarget, EINVAL },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = SafeFileWriter::write (c.target, "new", 3, Options::privateFile());

        EXPECT_EQ (result.failure, c.failure) << result.describe();
        EXPECT_EQ (result.errorNumber, c.errorNumber);
        EXPECT_FALSE (result.targetReplaced);
        EXPECT_FALSE (result.ok());
    }

    // After all the refusals, nothing was written through a link and nothing was created: every
    // fixture file keeps its bytes, and the missing folder was not made.
    EXPECT_EQ (bytesOf (outsideFile), "outside");
    EXPECT_EQ (namesIn (outside), juce::StringArray ("kit.json"));
    EXPECT_EQ (bytesOf (plainFile), "plain");
    EXPECT_EQ (namesIn (folderTarget), juce::StringArray ("inside"));
    EXPECT_TRUE (isLink (linkTarget));
    EXPECT_EQ (namesIn (folder), juce::StringArray ("link.json", "sub"));
    EXPECT_FALSE (home.getHome().getChildFile ("missing").exists());
}

TEST_F (SafeFileWriterTest, DocumentsFollowFolderLinksAndReplaceALinkAtTheTargetWithoutWritingThroughIt)
{
    const auto outside = home.getHome().getChildFile ("outside");
    outside.createDirectory();
    const auto outsideFile = outside.getChildFile ("pointee.json");
    ASSERT_TRUE (putBytes (outsideFile, "outside"));

    const auto linkedFolder = home.getHome().getChildFile ("linked");
    ASSERT_TRUE (makeLink (linkedFolder, outside));
    // Documents, unlike private files, accept a linked folder: the new file lands in the folder
    // that the link points at.
    ASSERT_TRUE (SafeFileWriter::write (linkedFolder.getChildFile ("Verse.mid"), "MThd", 4, Options::document()).ok());
    EXPECT_EQ (bytesOf (outside.getChildFile ("Verse.mid")), "MThd");

    // A link at the target itself is replaced by a regular file, and the file it pointed at keeps
    // its old bytes.
    ASSERT_TRUE (makeLink (target, outsideFile));
    const auto result = SafeFileWriter::write (target, "new", 3, Options::document());

    ASSERT_TRUE (result.ok()) << result.describe();
    EXPECT_FALSE (isLink (target));
    EXPECT_EQ (bytesOf (target), "new");
    EXPECT_EQ (bytesOf (outsideFile), "outside");
}

TEST_F (SafeFileWriterTest, NeverOpensOrFollowsALinkPlantedAtTheTemporaryName)
{
    const auto victim = home.getHome().getChildFile ("victim");
    ASSERT_TRUE (putBytes (victim, "victim"));
    ASSERT_TRUE (putBytes (target, "old"));

    const auto planted = folder.getChildFile (".kit.json.planted.tmp");
    // The link sits at the name the writer will try first and points at victim.
    ASSERT_TRUE (makeLink (planted, victim));

    // First the planted name, then a fresh one: the writer moves on.
    auto options = Options::privateFile();
    int attempts = 0;
    // Returns the planted name on the first call and a fresh one afterwards, counting the calls.
    options.temporaryName = [&attempts]
    {
        return ++attempts == 1 ? juce::String (".kit.json.planted.tmp") : juce::String (".kit.json.fresh.tmp");
    };

    auto result = SafeFileWriter::write (target, "new", 3, options);
    ASSERT_TRUE (result.ok()) << result.describe();
    // Exactly two names were tried: the first was already taken by the link, and the second
    // worked.
    EXPECT_EQ (attempts, 2);
    EXPECT_EQ (bytesOf (target), "new");
    EXPECT_EQ (bytesOf (victim), "victim");
    EXPECT_TRUE (isLink (planted)); // not the writer's file: left alone

    // Only the planted name: the write fails, nothing is followed or replaced.
    options.temporaryName = [] { return juce::String (".kit.json.planted.tmp"); };
    result = SafeFileWriter::write (target, "newer", 5, options);
    // With only the taken name on offer, the writer stops with temporaryNotCreated, and the errno
    // is EEXIST.
    EXPECT_EQ (result.failure, Failure::temporaryNotCreated);
    EXPECT_EQ (result.errorNumber, EEXIST);
    EXPECT_EQ (bytesOf (target), "new");
    EXPECT_EQ (bytesOf (victim), "victim");
    // The planted link stays, and the writer leaves no file of its own.
    EXPECT_EQ (namesIn (folder), juce::StringArray (".kit.json.planted.tmp", "kit.json"));
}

//==============================================================================
TEST_F (SafeFileWriterTest, WritesEveryByteThroughShortAndInterruptedWrites)
{
    using WriteCall = std::function<ssize_t (int, const void*, size_t)>;

    // make builds a new WriteCall for each case, so a stateful fake starts fresh.
    struct Case
    {
        const char* name;
        std::function<WriteCall()> make;
    };
    // "half, then the rest" writes half of what remains, rounded up, for 10000 bytes: 5000, 2500,
    // 1250, 625, 313, 156 and so on, down to the last byte.
    const Case cases[] {
        { "one byte per call", []
          { return WriteCall ([] (int fd, const void* d, size_t) { return ::write (fd, d, 1); }); } },
        { "EINTR before every chunk", []
          {
              // The first call fails with EINTR, the second writes, and so on alternately. The
              // flag starts true and the first toggle sets it false. It is held by shared_ptr so
              // the const lambda can change it.
              auto interrupt = std::make_shared<bool> (true);
              return WriteCall ([interrupt] (int fd, const void* d, size_t n) -> ssize_t
                                {
                                    *interrupt = ! *interrupt;
                                    if (! *interrupt)
                                    {
                                        errno = EINTR;
                                        return -1;
                                    }
                                    return ::write (fd, d, std::min<size_t> (n, 1000));
                                });
          } },
        { "half, then the rest", []
          { return WriteCall ([] (int fd, const void* d, size_t n) { return ::write (fd, d, (n + 1) / 2); }); } },
    };

    // 10000 bytes is more than one chunk for every fake.
    const std::string content (10000, 'k');

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (putBytes (target, "old"));

        auto options = Options::privateFile();
        options.writeCall = c.make();
        const auto result = SafeFileWriter::write (target, content.data(), content.size(), options);

        ASSERT_TRUE (result.ok()) << result.describe();
        EXPECT_EQ (bytesOf (target), content);
        EXPECT_EQ (namesIn (folder), juce::StringArray ("kit.json"));
    }
}

TEST_F (SafeFileWriterTest, AnInterruptedOrFailingWriteLeavesTheOldFileAndNoTemporaryFile)
{
    struct Case
    {
        const char* name;
        int failWith;   // errno of the failing call, 0: the call takes nothing
        // The number of bytes accepted before every later call fails.
        size_t afterBytes;
        Failure failure;
    };
    // failWith 0 makes write return 0 with no error, which the writer reports as incompleteWrite
    // with errorNumber 0. A real errno gives writeFailed carrying that errno.
    const Case cases[] {
        { "write takes nothing more", 0, 4096, Failure::incompleteWrite },
        { "write takes nothing at all", 0, 0, Failure::incompleteWrite },
        { "I/O error midway", EIO, 4096, Failure::writeFailed },
        { "no space at once", ENOSPC, 0, Failure::writeFailed },
    };

    const std::string old = "{\"old\": true}";
    const std::string content (20000, 'n');

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (putBytes (target, old));

        size_t total = 0;
        auto options = Options::privateFile();
        // Calls pass through until afterBytes have gone in, each capped so the count never
        // overshoots; every later call fails as the case says.
        options.writeCall = [&] (int fd, const void* d, size_t n) -> ssize_t
        {
            if (total >= c.afterBytes)
            {
                errno = c.failWith;
                return c.failWith == 0 ? 0 : -1;
            }
            const auto written = ::write (fd, d, std::min (n, c.afterBytes - total));
            // A negative return adds nothing to the total.
            total += (size_t) std::max<ssize_t> (written, 0);
            return written;
        };

        const auto result = SafeFileWriter::write (target, content.data(), content.size(), options);

        EXPECT_EQ (result.failure, c.failure) << result.describe();
        EXPECT_EQ (result.errorNumber, c.failWith);
        EXPECT_FALSE (result.targetReplaced);
        EXPECT_EQ (bytesOf (target), old);
        // The failed write removed its temporary file.
        EXPECT_EQ (namesIn (folder), juce::StringArray ("kit.json"));
    }
}

TEST_F (SafeFileWriterTest, AFolderAppearingAtTheTargetMidWriteFailsTheReplaceAndCleansUp)
{
    auto options = Options::privateFile();
    // During the write, a non-empty folder appears at the target path, so the final rename cannot
    // put a file there.
    options.writeCall = [this] (int fd, const void* d, size_t n)
    {
        // juce::File::create makes the missing parent folder too, which turns target into a
        // folder.
        target.getChildFile ("inside").create();
        return ::write (fd, d, n);
    };

    const auto result = SafeFileWriter::write (target, "new", 3, options);

    EXPECT_EQ (result.failure, Failure::replaceFailed) << result.describe();
    EXPECT_NE (result.errorNumber, 0);
    EXPECT_TRUE (target.isDirectory());
    // The only name left is the folder; the temporary file was removed.
    EXPECT_EQ (namesIn (folder), juce::StringArray ("kit.json"));
}

TEST_F (SafeFileWriterTest, TemporaryNamesAreHiddenBesideTheTargetAndNeverEndInASuffixTheProductReads)
{
    // 250 characters plus .json is 255 bytes, the usual longest name, so the temporary name has to
    // be cut to fit.
    const juce::String longName = juce::String::repeatedString ("k", 250) + ".json";
    // 120 two-byte characters plus .mid make 244 bytes, so a cut in the wrong place would split a
    // character, which isValidString would catch.
    const juce::String longMultiByte = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 120) + ".mid";

    for (const auto& name : { juce::String ("kit.json"), juce::String ("Verse - Closed Hi-Hat.mid"), juce::String ("settings.json"),
                              longName, longMultiByte })
    {
        SCOPED_TRACE (name.toStdString());
        const auto file = folder.getChildFile (name);
        ASSERT_TRUE (putBytes (file, "old"));

        juce::StringArray seen;
        auto options = Options::document();
        // Takes the listing mid-write, while the temporary exists beside the still-old target.
        options.writeCall = [&] (int fd, const void* d, size_t n)
        {
            seen = namesIn (folder);
            return ::write (fd, d, n);
        };

        const auto result = SafeFileWriter::write (file, "new", 3, options);
        ASSERT_TRUE (result.ok()) << result.describe();
        EXPECT_EQ (bytesOf (file), "new");

        seen.removeString (name);
        ASSERT_EQ (seen.size(), 1);
        const auto temporary = seen[0];
        EXPECT_TRUE (temporary.startsWith ("."));
        EXPECT_TRUE (temporary.endsWith (".tmp"));
        // A suffix of .json or .mid would let a half-written temporary be taken for a real file.
        EXPECT_FALSE (temporary.endsWithIgnoreCase (".json"));
        EXPECT_FALSE (temporary.endsWithIgnoreCase (".mid"));
        EXPECT_LE (temporary.getNumBytesAsUTF8(), (size_t) 255);
        // 1000 only bounds the scan; the name was already checked to be at most 255 bytes.
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (temporary.toRawUTF8(), 1000));
        EXPECT_EQ (namesIn (folder), juce::StringArray (name));

        // Deleted so that the next name's listing starts clean.
        file.deleteFile();
    }
}

TEST_F (SafeFileWriterTest, ConcurrentWritersEachLeaveOneWholeFile)
{
    constexpr int writers = 4;
    constexpr int rounds = 25;
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;

    for (int w = 0; w < writers; ++w)
        threads.emplace_back ([&, w]
                              {
                                  // The length and the letter both identify the writer: writer w
                                  // writes 20000 + w bytes of 'a' + w.
                                  const std::string content (20000 + (size_t) w, (char) ('a' + w));
                                  for (int r = 0; r < rounds; ++r)
                                      if (! SafeFileWriter::write (target, content.data(), content.size()).ok())
                                          ++failures;
                              });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (failures.load(), 0);
    const auto bytes = bytesOf (target);
    ASSERT_GE (bytes.size(), (size_t) 20000);
    // Whichever write came last must be whole: for example, 20002 bytes give w = 2, so every byte
    // must be 'c'.
    const auto w = (int) bytes.size() - 20000;
    EXPECT_EQ (bytes, std::string (bytes.size(), (char) ('a' + w)));
    // No thread left a temporary behind.
    EXPECT_EQ (namesIn (folder), juce::StringArray ("kit.json"));
}

//==============================================================================
// A process killed in the middle of a write leaves its temporary file. The
// next write of the same target under the lock every writer of it holds
// removes it, and only what is named exactly as the writer names that
// target's temporaries: a user's files that merely look alike stay.
TEST_F (SafeFileWriterTest, AWriteUnderTheWritersLockRemovesWhatAKilledWriteOfTheTargetLeft)
{
    ASSERT_TRUE (putBytes (target, "old"));

    // A real killed write: the child dies by SIGKILL after half the bytes.
    const std::string content (64 * 1024, 'n');
    // In the child, writeCall writes half of its first chunk and raises SIGKILL, so the writer
    // never reaches its cleanup; ran is false because the child dies before returning its text.
    const auto killed = KadroTest::runInChild (nullptr, [this, &content]
    {
        auto options = Options::privateFile();
        options.writeCall = [] (int fd, const void* d, size_t n)
        {
            const auto written = ::write (fd, d, n / 2);
            ::raise (SIGKILL);
            return written;
        };
        SafeFileWriter::write (target, content.data(), content.size(), options);
        return std::string ("not killed");
    });
    ASSERT_FALSE (killed.ran) << killed.text;

    auto leftOver = namesIn (folder);
    leftOver.removeString ("kit.json");
    ASSERT_EQ (leftOver.size(), 1) << leftOver.joinIntoString (" ");
    // The first call got all 65536 bytes, so the leftover holds exactly 32768 of them.
    EXPECT_EQ (bytesOf (folder.getChildFile (leftOver[0])), content.substr (0, content.size() / 2));
    EXPECT_EQ (bytesOf (target), "old");

    // Beside it: another temporary of the target's naming (removed), and
    // names that only look like one (kept).
    const char* const removed[] = { ".kit.json.0123456789abcdef.tmp" };
    // Each kept name differs in one way from the exact form: a dot, the target's name, a dot, 16
    // lower-case hex digits, and .tmp.
    const char* const kept[] = {
        ".kit.json.0123456789ABCDEF.tmp",   // upper-case digits
        ".kit.json.0123456789abcde.tmp",    // 15 digits
        ".kit.json.0123456789abcdef0.tmp",  // 17 digits
        ".kit.json.0123456789abcdeg.tmp",   // not hexadecimal
        "kit.json.0123456789abcdef.tmp",    // not hidden
        ".kit.json.0123456789abcdef.tmp~",  // another suffix
        ".kit.json.0123456789abcdef.TMP",
        ".kit.json.backup.tmp",
        ".kit.json.tmp",
        ".kit.json",
        ".other.json.0123456789abcdef.tmp", // another target's
        ".kit.json.0123456789abcdef.tmp.json",
    };
    for (const auto* name : removed)
        ASSERT_TRUE (putBytes (folder.getChildFile (name), "stale"));
    for (const auto* name : kept)
        ASSERT_TRUE (putBytes (folder.getChildFile (name), "mine"));

    // A folder and a link of the exact form are no temporaries of the writer
    // (it makes regular files only): they stay, and so does what the link
    // points at.
    const auto outside = home.getHome().getChildFile ("outside.txt");
    // The file the link of the exact form points at; it must keep its bytes.
    ASSERT_TRUE (putBytes (outside, "outside"));
    ASSERT_TRUE (folder.getChildFile (".kit.json.fedcba9876543210.tmp").createDirectory().wasOk());
    ASSERT_TRUE (makeLink (folder.getChildFile (".kit.json.aaaaaaaaaaaaaaaa.tmp"), outside));

    // The listing before any cleaning, with every temporary and look-alike present.
    const auto everything = namesIn (folder);
    // The expected listing after cleaning: the killed write's leftover and the removed name are
    // gone.
    const auto afterCleaning = [&]
    {
        auto names = everything;
        names.removeString (leftOver[0]);
        for (const auto* name : removed)
            names.removeString (name);
        return names;
    }();

    // Without the writers' lock held, nothing but the target changes: the
    // temporaries may belong to writes still going on.
    constexpr const char* lockName = "safe-file-writer-test";
    mirale::ProcessTurn turn;
    {
        // A child process holds the user lock for up to 60000, so this process's attempt with a
        // wait of 0 fails.
        KadroTest::ChildHolding otherWriter ([]
        {
            // static, so the lock object outlives the lambda and stays held.
            static mirale::UserProcessLock kept (lockName);
            return kept.enter (60000);
        });
        ASSERT_TRUE (otherWriter.holds());
        const mirale::ScopedUserLock notHeld (turn, lockName, 0, mirale::ScopedUserLock::Wait::bothWithinLimit);
        ASSERT_FALSE (notHeld.isHeld());

        // Both no lock and a lock that is not held count as unlocked: the write succeeds but
        // removes nothing.
        for (const auto* lock : { (const mirale::ScopedUserLock*) nullptr, &notHeld })
        {
            auto options = Options::privateFile();
            options.lockOfEveryWriter = lock;
            ASSERT_TRUE (SafeFileWriter::write (target, "unlocked", 8, options).ok());
            // The names are joined into one string so that a mismatch prints as a readable list.
            EXPECT_EQ (namesIn (folder).joinIntoString ("\n"), everything.joinIntoString ("\n"));
        }
    }

    // The child's hold ended with its scope, so this acquire, allowed to wait up to 10000, can
    // succeed.
    const mirale::ScopedUserLock held (turn, lockName, 10000, mirale::ScopedUserLock::Wait::bothWithinLimit);
    ASSERT_TRUE (held.isHeld());
    auto options = Options::privateFile();
    options.lockOfEveryWriter = &held;
    ASSERT_TRUE (SafeFileWriter::write (target, "new", 3, options).ok());

    EXPECT_EQ (bytesOf (target), "new");
    EXPECT_EQ (namesIn (folder).joinIntoString ("\n"), afterCleaning.joinIntoString ("\n"));
    for (const auto* name : kept)
        EXPECT_EQ (bytesOf (folder.getChildFile (name)), "mine") << name;
    // The link and the folder of the exact form stay, since the writer only makes regular files.
    EXPECT_TRUE (isLink (folder.getChildFile (".kit.json.aaaaaaaaaaaaaaaa.tmp")));
    EXPECT_EQ (bytesOf (outside), "outside");
}

// A name so long that the writer cut it short in its temporaries shares
// their form with every target of the same beginning, whose writers the
// lock may not keep out: nothing is removed for it.
TEST_F (SafeFileWriterTest, TemporariesOfANameCutShortAreLeftAlone)
{
    const auto longName = std::string (250, 'k') + ".json";
    const auto file = folder.getChildFile (longName);

    juce::StringArray seen;
    auto options = Options::document();
    options.writeCall = [&] (int fd, const void* d, size_t n)
    {
        seen = namesIn (folder);
        return ::write (fd, d, n);
    };
    ASSERT_TRUE (SafeFileWriter::write (file, "first", 5, options).ok());
    seen.removeString (longName.c_str());
    // The listing taken mid-write, minus the target, leaves the one cut-short temporary.
    ASSERT_EQ (seen.size(), 1);

    // A temporary of the cut form, as a write of this or another long name
    // makes it.
    const auto other = seen[0].dropLastCharacters (20) + "0123456789abcdef.tmp";
    // dropLastCharacters(20) removes the 16 digits and .tmp, and another 16-digit tail is
    // appended, giving a name of the same cut form.
    ASSERT_TRUE (putBytes (folder.getChildFile (other), "someone's"));

    mirale::ProcessTurn turn;
    const mirale::ScopedUserLock held (turn, "safe-file-writer-test", 10000, mirale::ScopedUserLock::Wait::bothWithinLimit);
    ASSERT_TRUE (held.isHeld());
    // The writeCall is cleared so the second write uses the default system write.
    options.writeCall = nullptr;
    options.lockOfEveryWriter = &held;
    ASSERT_TRUE (SafeFileWriter::write (file, "second", 6, options).ok());

    EXPECT_EQ (bytesOf (file), "second");
    EXPECT_EQ (bytesOf (folder.getChildFile (other)), "someone's");
}

//==============================================================================
// A full disk, in both ways the test support can make one: the old file stays
// byte for byte and the failure names the system's error.
TEST_F (SafeFileWriterTest, AFullDiskLeavesTheOldFileIntactAndReportsTheError)
{
    using Mode = KadroTest::FullDisk::Mode;

    // Two ways of filling the disk, each with 0 and with 4096 free bytes, both less than the 64
    // KiB content.
    for (const auto mode : { Mode::tmpfsWhenAllowed, Mode::fileSizeLimit })
    {
        for (const size_t freeBytes : { (size_t) 0, (size_t) 4096 })
        {
            const auto disk = home.getHome().getChildFile ("disk");
            KadroTest::FullDisk full (disk, mode);
            SCOPED_TRACE (juce::String (full.mode()) + ", free bytes " + juce::String ((int) freeBytes));

            const auto file = disk.getChildFile ("settings.json");
            const std::string old = "{\"ui\": {\"scale\": 1.5}, \"schema\": 1}";
            // The old file is written while space remains.
            ASSERT_TRUE (SafeFileWriter::write (file, old.data(), old.size(), Options::document()).ok());

            full.fill (freeBytes);
            const std::string content (64 * 1024, 's');
            const auto result = SafeFileWriter::write (file, content.data(), content.size(), Options::document());

            EXPECT_EQ (result.failure, Failure::writeFailed) << result.describe();
            EXPECT_EQ (result.errorNumber, full.expectedError());
            // systemErrorText gives the strerror text of the stored errno.
            EXPECT_EQ (result.systemErrorText(), juce::String (std::strerror (full.expectedError())));
            EXPECT_FALSE (result.targetReplaced);
            EXPECT_EQ (bytesOf (file), old);
            EXPECT_EQ (namesIn (disk), juce::StringArray ("settings.json"));

            // Once space is freed, the next write succeeds, so the failure left nothing behind
            // that blocks it.
            full.drain();
            EXPECT_TRUE (SafeFileWriter::write (file, content.data(), content.size(), Options::document()).ok());
            EXPECT_EQ (bytesOf (file), content);
        }
    }
}
} // namespace
