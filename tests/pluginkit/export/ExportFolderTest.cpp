// The export folders: one new owner-only folder per export under the
// temporary folder, and the fall-back to ~/.cache when a fixed level there is
// a link, not a folder, or another user's.

#include "ExportTestSupport.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using mirale::FileClipboard;

namespace
{
// A user id that no account uses: the "other user" of these tests.
constexpr uid_t otherUser = 54321;

// Set to any value, this variable marks the run started through setpriv in the last test; that run
// does the checks itself instead of starting another run.
const char* const childVariable = "KADRO_TEST_EXPORT_FOLDER_CHILD";

// lstat does not follow a link, so this gives the mode of the path itself, masked to permission,
// setuid, setgid and sticky bits, or -1 when lstat fails; a folder with st_mode 040700 gives 0700.
int modeOf (const juce::File& f)
{
    struct stat info {};
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

// Owner of the path itself, not of a link's target; (uid_t) -1 when lstat fails.
uid_t ownerOf (const juce::File& f)
{
    struct stat info {};
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_uid : (uid_t) -1;
}

// A dangling link still counts, since lstat never needs the target to exist.
bool isLink (const juce::File& f)
{
    struct stat info {};
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
}

// Checks base/Mirale MIDI Exports/Kadro/<32 hex digits>, every level owned by
// this user and owner-only.
void expectExportLayout (const juce::File& folder, const juce::File& base)
{
    SCOPED_TRACE (folder.getFullPathName());
    ASSERT_TRUE (folder.isDirectory());
    // Three levels up: folder, then Kadro, then Mirale MIDI Exports, then base.
    EXPECT_EQ (folder.getParentDirectory().getParentDirectory().getParentDirectory(), base);
    EXPECT_EQ (folder.getParentDirectory().getParentDirectory().getFileName(), "Mirale MIDI Exports");
    EXPECT_EQ (folder.getParentDirectory().getFileName(), "Kadro");
    EXPECT_EQ (folder.getFileName().length(), 32);
    EXPECT_TRUE (folder.getFileName().containsOnly ("0123456789abcdef"));

    // The loop below stops only on reaching base, so it runs only when folder lies under base; the
    // assertions above have already reported a wrong place.
    if (! folder.isAChildOf (base))
        return;

    // Checks the random folder, Kadro and Mirale MIDI Exports, but not base itself.
    for (auto level = folder; level != base; level = level.getParentDirectory())
    {
        EXPECT_EQ (modeOf (level), 0700) << level.getFullPathName();
        EXPECT_EQ (ownerOf (level), ::geteuid()) << level.getFullPathName();
    }
}

class ExportFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests expect the first choice of export place to be under this fresh folder.
        environment.set ("TMPDIR", tmp.get().getFullPathName().toStdString());
    }

    juce::File exportsInTmp() const { return tmp.get().getChildFile ("Mirale MIDI Exports"); }
    juce::File cache() const { return home.getHome().getChildFile (".cache"); }

    // Holds the fall-back: its .cache folder is where exports go when a level under TMPDIR is
    // refused.
    KadroTest::ScopedTempHome home;
    KadroTest::ScopedTempFolder tmp;
    KadroTest::ScopedEnvironment environment;
    // Catches the fall-back message; the normal path must log nothing.
    KadroTest::LogCapture log;
};
} // namespace

TEST_F (ExportFolderTest, EveryExportGetsANewOwnerOnlyFolder)
{
    // Two calls with the same name must give two distinct folders under one shared Kadro level.
    const auto first = FileClipboard::createExportDirectory ("Kadro");
    const auto second = FileClipboard::createExportDirectory ("Kadro");

    expectExportLayout (first, tmp.get());
    expectExportLayout (second, tmp.get());
    EXPECT_NE (first, second);
    EXPECT_EQ (first.getParentDirectory(), second.getParentDirectory());

    // Two exports of the same section: same file name, two folders.
    const auto a = KadroTest::buildMidiFile (first);
    // The same file name in both shows that separate folders keep same-named exports apart.
    const auto b = KadroTest::buildMidiFile (second);
    ASSERT_TRUE (a.existsAsFile());
    ASSERT_TRUE (b.existsAsFile());
    EXPECT_EQ (a.getFileName(), b.getFileName());

    // The product level is the legal file name of the given name.
    EXPECT_EQ (FileClipboard::createExportDirectory ("Ka:dro?").getParentDirectory(), first.getParentDirectory());
    // An empty name gives the empty juce::File, meaning no folder was made.
    EXPECT_EQ (FileClipboard::createExportDirectory (""), juce::File());
    EXPECT_TRUE (log.lines().isEmpty());
}

TEST_F (ExportFolderTest, OwnLevelsThatLetOthersInAreMadeOwnerOnly)
{
    // createDirectory makes both levels, which then get modes that let others in.
    ASSERT_TRUE (exportsInTmp().getChildFile ("Kadro").createDirectory());
    ::chmod (exportsInTmp().getFullPathName().toRawUTF8(), 0777);
    ::chmod (exportsInTmp().getChildFile ("Kadro").getFullPathName().toRawUTF8(), 0755);

    // expectExportLayout requires 0700 on both levels, so a folder this user owns is tightened and
    // used, not refused; the export stays under tmp, not cache.
    expectExportLayout (FileClipboard::createExportDirectory ("Kadro"), tmp.get());
}

TEST_F (ExportFolderTest, RefusedLevelsAreNeverFollowedAndTheCacheFolderIsUsed)
{
    const auto decoy = tmp.get().getChildFile ("decoy");
    const auto kadroLevel = exportsInTmp().getChildFile ("Kadro");

    struct Case
    {
        const char* name;
        // Returns false when the row cannot be set up, as with chown to another user when not
        // root.
        std::function<bool()> prepare; // false: cannot be prepared here
        // The level that must be refused and named in the log line.
        juce::File refused;
    };

    const auto chownTo = [] (const juce::File& f, uid_t user)
    {
        // Changes both owner and group; without the right to change ownership this fails and the
        // row is skipped.
        return ::chown (f.getFullPathName().toRawUTF8(), user, user) == 0;
    };

    // createSymbolicLink is called on the target and makes the link at its argument, so the first
    // row turns Mirale MIDI Exports into a link to decoy; the dangling row points it at
    // decoy/not-yet, which a followed link would create.
    const Case cases[] = {
        { "first level is a link to a folder",
          [&] { return decoy.createDirectory() && decoy.createSymbolicLink (exportsInTmp(), true); }, exportsInTmp() },
        { "product level is a link to a folder",
          [&] { return decoy.createDirectory() && exportsInTmp().createDirectory() && decoy.createSymbolicLink (kadroLevel, true); },
          kadroLevel },
        { "first level is a dangling link",
          [&] { return decoy.getChildFile ("not-yet").createSymbolicLink (exportsInTmp(), true); }, exportsInTmp() },
        { "first level is a file",
          [&] { return exportsInTmp().replaceWithText ("x"); }, exportsInTmp() },
        { "first level belongs to another user",
          [&] { return exportsInTmp().createDirectory() && chownTo (exportsInTmp(), otherUser); }, exportsInTmp() },
        { "product level belongs to another user",
          [&] { return kadroLevel.createDirectory() && chownTo (kadroLevel, otherUser); }, kadroLevel },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each row starts clean: deleteRecursively clears a real folder without following links,
        // and deleteFile then removes a link or plain file left at that level.
        exportsInTmp().deleteRecursively (false);
        exportsInTmp().deleteFile();
        decoy.deleteRecursively (false);
        cache().deleteRecursively (false);
        log.clear();

        if (! c.prepare())
        {
            // Only root can give a folder to another user.
            std::cout << "[ SKIPPED ROW ] " << c.name << ": cannot be prepared as this user" << std::endl;
            continue;
        }

        // Taken before the call, so the checks after it show the export code neither replaced nor
        // re-owned the refused level.
        const auto wasLink = isLink (c.refused);
        const auto owner = ownerOf (c.refused);

        const auto folder = FileClipboard::createExportDirectory ("Kadro");
        // The fall-back keeps the same layout and owner-only modes, only under ~/.cache.
        expectExportLayout (folder, cache());

        // The refused level is left as it was, and nothing went through it.
        EXPECT_EQ (isLink (c.refused), wasLink);
        EXPECT_EQ (ownerOf (c.refused), owner);
        EXPECT_FALSE (decoy.getChildFile ("Kadro").exists());
        EXPECT_FALSE (decoy.getChildFile ("not-yet").exists());
        // Anything at all inside decoy would mean a link was followed.
        EXPECT_TRUE (decoy.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());

        // isDirectory follows links into decoy, which is checked above, so only a real refused
        // folder is checked for staying empty.
        if (c.refused.isDirectory() && ! wasLink)
        {
            EXPECT_EQ (c.refused.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        }

        // Exactly one message, naming both the refused level and the cache folder used instead.
        EXPECT_EQ (log.lines(), juce::StringArray ("MIDI export folder: " + c.refused.getFullPathName()
                                                   + " cannot be used as a private folder of this user; exporting under "
                                                   + cache().getFullPathName() + " instead."));
    }
}

// With the first level under both TMPDIR and ~/.cache made into links, there is no place left, so
// the result is the empty juce::File and nothing is written through either link.
TEST_F (ExportFolderTest, NothingWhenTheCacheFolderIsRefusedToo)
{
    const auto decoy = tmp.get().getChildFile ("decoy");
    ASSERT_TRUE (decoy.createDirectory());
    ASSERT_TRUE (decoy.createSymbolicLink (exportsInTmp(), true));
    ASSERT_TRUE (cache().createDirectory());
    ASSERT_TRUE (decoy.createSymbolicLink (cache().getChildFile ("Mirale MIDI Exports"), true));

    EXPECT_EQ (FileClipboard::createExportDirectory ("Kadro"), juce::File());
    EXPECT_TRUE (decoy.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
}

// A user who is not root finds "Mirale MIDI Exports" already made by
// another user in the shared temporary folder (writable by everybody, so only
// the ownership check keeps us out). Run as root, the test makes that folder
// and runs itself again as a throwaway user through setpriv; that child run
// does the checks.
TEST (ExportFolderOtherUser, AnotherUsersFolderIsRefusedForAUserWhoIsNotRoot)
{
    // The child branch, running as otherUser with HOME and TMPDIR set by the parent's command
    // line.
    if (std::getenv (childVariable) != nullptr)
    {
        ASSERT_NE (::geteuid(), 0u) << "the child run must not be root";
        const juce::File tmp (juce::String::fromUTF8 (std::getenv ("TMPDIR")));
        const juce::File home (juce::String::fromUTF8 (std::getenv ("HOME")));

        const auto folder = FileClipboard::createExportDirectory ("Kadro");
        expectExportLayout (folder, home.getChildFile (".cache"));
        // The planted folder is writable by everyone but owned by root; the child must leave it
        // empty.
        EXPECT_EQ (tmp.getChildFile ("Mirale MIDI Exports").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        // Prints the path so the parent, as root, can check its owner and mode.
        std::cout << "EXPORT-FOLDER " << folder.getFullPathName() << std::endl;
        return;
    }

    // Only root can give the home folder to otherUser and switch to that user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder of another user and run as a throwaway user (CI runs as root)";

    const auto setpriv = mirale::findProgramOnPath ("setpriv");

    if (setpriv.isEmpty())
        GTEST_SKIP() << "needs setpriv (util-linux) to run as a throwaway user";

    // tmp gets mode 01777 below, like a shared temporary folder: writable by all, with the sticky
    // bit.
    KadroTest::ScopedTempFolder tmp, home;
    ::chmod (tmp.get().getFullPathName().toRawUTF8(), 01777);
    const auto planted = tmp.get().getChildFile ("Mirale MIDI Exports");
    ASSERT_TRUE (planted.createDirectory());
    ::chmod (planted.getFullPathName().toRawUTF8(), 0777);
    // The child needs to own its home to create .cache there.
    ASSERT_EQ (::chown (home.get().getFullPathName().toRawUTF8(), otherUser, otherUser), 0);

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto userArgument = juce::String ((int) otherUser);

    // setpriv sets real and effective user and group to otherUser and drops extra groups; env
    // removes display variables, sets HOME, TMPDIR and the child marker, and runs this same binary
    // filtered to this one test.
    const auto run = KadroTest::runProgram ({ setpriv, "--reuid=" + userArgument, "--regid=" + userArgument, "--clear-groups",
                                              "env", "-u", "DISPLAY", "-u", "XAUTHORITY", "-u", "WAYLAND_DISPLAY",
                                              "HOME=" + home.get().getFullPathName(),
                                              "TMPDIR=" + tmp.get().getFullPathName(),
                                              juce::String (childVariable) + "=1",
                                              self.getFullPathName(),
                                              "--gtest_filter=ExportFolderOtherUser.AnotherUsersFolderIsRefusedForAUserWhoIsNotRoot" });

    EXPECT_EQ (run.exitCode, 0) << run.output;
    // The exit code alone would be 0 even if the filter matched no test, so the child's pass line
    // is checked too.
    EXPECT_NE (run.output.find ("[  PASSED  ] 1 test"), std::string::npos) << run.output;

    const auto marker = run.output.find ("EXPORT-FOLDER ");
    ASSERT_NE (marker, std::string::npos) << run.output;
    // The prefix is 14 characters; the path runs from after it to the next newline, or to the end
    // of output if none follows.
    const juce::File folder (juce::String (run.output.substr (marker + 14, run.output.find ('\n', marker) - marker - 14)));
    EXPECT_TRUE (folder.isAChildOf (home.get().getChildFile (".cache").getChildFile ("Mirale MIDI Exports")));
    EXPECT_EQ (ownerOf (folder), otherUser);
    EXPECT_EQ (modeOf (folder), 0700);
    EXPECT_EQ (planted.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    // The planted folder still belongs to root, uid 0.
    EXPECT_EQ (ownerOf (planted), 0u);
}
