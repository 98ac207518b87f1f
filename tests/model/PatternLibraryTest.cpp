/*
 * Tests for the user patterns file, the pattern library parser and the embedded factory library.
 * Most tests use a fixture whose ScopedTempHome member gives each test its own home, under which
 * getUserPatternsFile resolves the file. readUserPatternsFromDisk sorts what it finds into
 * missing, loaded or unusable and keeps the entries it skipped. Saves are checked to refuse to
 * replace an unusable or oversized file, to put skipped entries back where they stood, and to
 * leave the old bytes intact on a full disk or a killed write. The last tests cover key matching,
 * parsePatternLibrary, resource lookup and a full round trip of every factory pattern.
 */
#include "model/JsonText.h"
#include "model/Limits.h"
#include "model/PatternLibrary.h"
#include "tests/support/ChildRun.h"
#include "tests/support/FileChecks.h"
#include "tests/support/FullDisk.h"
#include "tests/support/HangGuard.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestBuilders.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>

#include <sys/resource.h>

using namespace Kadro;
using KadroTest::makePattern;

namespace
{
// The one row the user patterns here have.
const KadroTest::Rows kickRow { { Instrument::BD, "a...a...a...a..." } };

// Collects the names in list order, so a whole list can be checked with one EXPECT_EQ against a
// vector of strings. An empty input gives an empty vector.
std::vector<std::string> namesOf (const std::vector<PatternData>& patterns)
{
    std::vector<std::string> names;
    for (const auto& p : patterns)
        names.push_back (p.name);
    return names;
}

// The helpers resolve the file path at each call, so a test that changes user-dirs.dirs partway
// through sees the file move.
class UserPatternsFileTest : public ::testing::Test
{
public:
    KadroTest::ScopedTempHome home;

    juce::File configFolder() const { return KadroTest::ScopedTempHome::configFolder(); }
    juce::File userFile() const { return getUserPatternsFile(); }

    // The parent folder is created first because looking up the path creates nothing. The ASSERTs
    // here only return from this helper, not from the calling test.
    void writeRaw (const juce::String& text) const
    {
        ASSERT_TRUE (userFile().getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (userFile().replaceWithText (text, false, false, nullptr));
    }

    // Raw bytes, so tests can tell a byte-order mark, a line end or trailing spaces apart from the
    // text they expect.
    juce::MemoryBlock bytesOnDisk() const
    {
        juce::MemoryBlock block;
        userFile().loadFileAsData (block);
        return block;
    }

    juce::String textOnDisk() const { return bytesOnDisk().toString(); }
};
} // namespace

// Asking for the path alone must leave the config tree uncreated.
TEST_F (UserPatternsFileTest, LiesInTheConfigFolderAndIsNotCreatedByLookup)
{
    const auto expected = home.getHome().getChildFile (".config/MIRALE/Kadro/user_patterns.json");
    EXPECT_EQ (userFile(), expected);
    EXPECT_FALSE (home.getHome().getChildFile (".config/MIRALE").exists());
}

TEST_F (UserPatternsFileTest, FollowsTheConfigLineOfUserDirs)
{
    auto dirs = home.getHome().getChildFile (".config/user-dirs.dirs");
    ASSERT_TRUE (dirs.getParentDirectory().createDirectory().wasOk());
    // The XDG_CONFIG_HOME line has leading spaces and follows a comment line, and it is still
    // expected to be honoured.
    ASSERT_TRUE (dirs.replaceWithText ("# comment\n  XDG_CONFIG_HOME=\"$HOME/conf\"\n"));

    // The named folder does not exist yet: the default folder stands.
    EXPECT_EQ (userFile(), home.getHome().getChildFile (".config/MIRALE/Kadro/user_patterns.json"));

    // Once the named folder exists, the same lookup moves the file under home/conf.
    ASSERT_TRUE (home.getHome().getChildFile ("conf").createDirectory().wasOk());
    EXPECT_EQ (userFile(), home.getHome().getChildFile ("conf/MIRALE/Kadro/user_patterns.json"));

    // The save follows the moved path rather than the default one.
    ASSERT_TRUE (saveUserPatternsToDisk ({ makePattern ("Mine", kickRow).category ("User") }));
    EXPECT_TRUE (home.getHome().getChildFile ("conf/MIRALE/Kadro/user_patterns.json").existsAsFile());
}

TEST_F (UserPatternsFileTest, MissingFileIsAnEmptyListThatSavingCreates)
{
    // No file reads as the missing state with no patterns, which the editor treats as an empty
    // list.
    const auto contents = readUserPatternsFromDisk();
    EXPECT_EQ (contents.state, UserPatternsFile::State::missing);
    EXPECT_TRUE (contents.patterns.empty());
    EXPECT_TRUE (loadUserPatternsFromDisk().empty());

    // Saving creates "MIRALE" and "Kadro" first.
    ASSERT_TRUE (saveUserPatternsToDisk ({}));
    EXPECT_TRUE (configFolder().getChildFile ("MIRALE").isDirectory());
    EXPECT_TRUE (configFolder().getChildFile ("MIRALE/Kadro").isDirectory());

    // The empty list is the two characters of an empty array, nothing else.
    const auto bytes = bytesOnDisk();
    // Exactly two bytes: no byte-order mark, no whitespace and no line end around the empty array.
    ASSERT_EQ (bytes.getSize(), 2u);
    EXPECT_EQ (std::memcmp (bytes.getData(), "[]", 2), 0);
    // Once written, even an empty array reads as loaded rather than missing.
    EXPECT_EQ (readUserPatternsFromDisk().state, UserPatternsFile::State::loaded);
}

TEST_F (UserPatternsFileTest, UnusableFileYieldsNothingAndIsNeverReplaced)
{
    // Each case pairs a label for SCOPED_TRACE with a setup that leaves a different unusable thing
    // at the file's path.
    struct Case
    {
        const char* label;
        std::function<void (UserPatternsFileTest&)> setUp;
    };

    // The last case writes one "[", max minus 2 spaces, "]" and a newline, which is max + 1 bytes,
    // one over the limit.
    const Case cases[] = {
        { "invalid JSON", [] (UserPatternsFileTest& t) { t.writeRaw (R"([{"name": "Keep", "instruments": {"BD": "x"}}, {)"); } },
        { "object root", [] (UserPatternsFileTest& t) { t.writeRaw (R"({"name": "Keep", "instruments": {"BD": "x"}})"); } },
        { "string root", [] (UserPatternsFileTest& t) { t.writeRaw (R"("Keep")"); } },
        { "nested too deep", [] (UserPatternsFileTest& t)
          { t.writeRaw (R"([{"name": "Keep"}, )" + juce::String::repeatedString ("[", 600)
                        + juce::String::repeatedString ("]", 600) + "]"); } },
        { "folder in place of the file", [] (UserPatternsFileTest& t)
          { ASSERT_TRUE (t.userFile().createDirectory().wasOk()); } },
        // Never read through, never read beyond the limit, never blocking.
        { "a FIFO", [] (UserPatternsFileTest& t)
          { ASSERT_TRUE (KadroTest::makeHostileFile (t.userFile(), KadroTest::HostileFile::fifo)); } },
        { "a link to /dev/zero", [] (UserPatternsFileTest& t)
          { ASSERT_TRUE (KadroTest::makeHostileFile (t.userFile(), KadroTest::HostileFile::devZeroLink)); } },
        { "a link to /dev/urandom", [] (UserPatternsFileTest& t)
          { ASSERT_TRUE (KadroTest::makeHostileFile (t.userFile(), KadroTest::HostileFile::devUrandomLink)); } },
        { "one byte over the size limit", [] (UserPatternsFileTest& t)
          { t.writeRaw ("[" + juce::String::repeatedString (" ", (int) Limits::maxUserPatternsFileBytes - 2) + "]\n"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Clears whatever the previous case left, including a folder or a FIFO, so each setup
        // starts from nothing.
        userFile().deleteRecursively();
        c.setUp (*this);
        // Snapshot of what stands at the path. It is compared after the saves to prove that none
        // of them replaced it.
        const auto before = KadroTest::whatStandsAt (userFile());
        const auto memoryBefore = KadroTest::residentKilobytes();

        // The reads and saves run under runWithHangGuard with the case label, since the FIFO and
        // device cases must not be allowed to block the test run.
        KadroTest::runWithHangGuard (c.label, [&]
        {
            const auto contents = readUserPatternsFromDisk();
            EXPECT_EQ (contents.state, UserPatternsFile::State::unusable);
            EXPECT_TRUE (contents.patterns.empty());
            EXPECT_TRUE (loadUserPatternsFromDisk().empty());

            // What the editor does to save one pattern: read, change, write back.
            auto list = loadUserPatternsFromDisk();
            list.push_back (makePattern ("New", kickRow).category ("User"));
            // Both the edited list and an empty list must be refused; otherwise the editor's
            // read-change-write would replace an unreadable file holding patterns with just the
            // new one.
            EXPECT_FALSE (saveUserPatternsToDisk (list));
            EXPECT_FALSE (saveUserPatternsToDisk ({}));
        });

        EXPECT_EQ (KadroTest::whatStandsAt (userFile()), before);
        // Resident memory may grow by less than 64 * 1024 kilobytes, so reading /dev/zero or
        // /dev/urandom past the size limit would fail this check.
        EXPECT_LT (KadroTest::residentKilobytes() - memoryBefore, 64 * 1024) << "nothing was read without bound";
    }
}

// A file of exactly the size limit is read; a save that would make the file
// larger is refused and leaves the file as it was, so a save never writes a
// file that the next start would refuse (and so lose every user pattern).
TEST_F (UserPatternsFileTest, TheSizeLimitHoldsForReadingAndWriting)
{
    // The file is the saved text without its final "]", then (max minus text length) spaces, then
    // "]". That is text - 1 + max - text + 1 = max bytes.
    const auto mine = makePattern ("Mine", kickRow).category ("User").build();
    const auto text = userPatternsToText ({ mine });
    writeRaw (text.dropLastCharacters (1) + juce::String::repeatedString (" ", (int) Limits::maxUserPatternsFileBytes
                                                                            - (int) text.getNumBytesAsUTF8()) + "]");
    ASSERT_EQ (userFile().getSize(), Limits::maxUserPatternsFileBytes);
    EXPECT_EQ (readUserPatternsFromDisk().state, UserPatternsFile::State::loaded);
    EXPECT_EQ (loadUserPatternsFromDisk(), std::vector<PatternData> { mine });

    auto huge = makePattern ("Huge", kickRow).category ("User").build();
    // A name of max bytes on its own makes any text holding it larger than the limit.
    huge.name = std::string ((size_t) Limits::maxUserPatternsFileBytes, 'h');
    const auto before = bytesOnDisk();
    EXPECT_FALSE (saveUserPatternsToDisk ({ mine, huge }));
    // The lower-level writer, given the file and no skipped entries, applies the same limit.
    EXPECT_FALSE (writeUserPatternsFile (userFile(), { huge }, {}));
    EXPECT_EQ (bytesOnDisk(), before);
    // Only the data file stays in the folder, so a refused save leaves no temporary file behind.
    EXPECT_EQ (KadroTest::namesIn (userFile().getParentDirectory()), juce::StringArray ("user_patterns.json"));
}

// Read and written back without a change, a file keeps every entry exactly
// as it was: keys the reader does not know, values out of its ranges, and
// entries it skipped.
TEST_F (UserPatternsFileTest, AnUnchangedFileIsWrittenBackByteForByte)
{
    // Entry 5 is not an object, the second entry has no section, and both carry keys or values the
    // reader may not keep in PatternData. A write-back must still reproduce all of it.
    const juce::String text = R"([{"name": "A", "section": "User", "swing": 61, "instruments": {"BD": "x..."}, "repeatCount": 99}, )"
                              R"(5, {"name": "B", "instruments": {"SN": "x..."}, "tags": ["t"], "note_mappings": {"SN": 300}, "x": {"y": [1, 2.5, null]}}])";
    writeRaw (text);

    const auto contents = readUserPatternsFromDisk();
    ASSERT_EQ (contents.state, UserPatternsFile::State::loaded);
    ASSERT_EQ (contents.patterns.size(), 2u);
    EXPECT_EQ (contents.patterns[1].section, "User") << "a missing category reads as User";

    // The whole contents are passed back, skipped entries included. Nothing changed, so the exact
    // original text is expected.
    ASSERT_TRUE (writeUserPatternsFile (userFile(), contents));
    EXPECT_EQ (textOnDisk(), text);
}

TEST_F (UserPatternsFileTest, EmptyArrayOrBlankFileIsAnEmptyListThatMayBeReplaced)
{
    // Padded or empty arrays and blank files all read as loaded and empty, unlike the unusable
    // cases, so a save may replace them.
    for (const char* text : { "[]", " [ ] ", "", "  \r\n" })
    {
        SCOPED_TRACE (std::string ("\"") + text + "\"");
        writeRaw (text);

        const auto contents = readUserPatternsFromDisk();
        EXPECT_EQ (contents.state, UserPatternsFile::State::loaded);
        EXPECT_TRUE (contents.patterns.empty());
        EXPECT_TRUE (contents.skippedEntries.empty());

        ASSERT_TRUE (saveUserPatternsToDisk ({ makePattern ("Mine", kickRow).category ("User") }));
        EXPECT_EQ (namesOf (loadUserPatternsFromDisk()), std::vector<std::string> { "Mine" });
    }
}

TEST_F (UserPatternsFileTest, EntriesAreCheckedOneByOne)
{
    // A 16-value probabilities row starting with 52. Entry B, which carries it, is expected to be
    // skipped.
    const auto chance52 = "[52" + juce::String::repeatedString (", 100", 15) + "]";
    // The file starts with a UTF-8 byte-order mark, which the reader must skip before the array.
    writeRaw (juce::String::fromUTF8 ("\xef\xbb\xbf") // a byte-order mark is honoured
              + "[" R"({"name": "A", "section": "Techno", "instruments": {"BD": "x"}}, )"
              R"(5, )"
              R"({"name": "  ", "instruments": {"BD": "x"}}, )"
              R"({"name": "B", "instruments": {"BD": "x"}, "probabilities": {"BD": )" + chance52 + "}}, "
              R"({"name": "C", "section": "  "}, )"
              R"({"name": " D ", "section": " Techno "}, )"
              R"({"name": "E"}])");

    const auto contents = readUserPatternsFromDisk();
    ASSERT_EQ (contents.state, UserPatternsFile::State::loaded);
    // Kept entries are A, C, " D " and E, in file order. The number 5, the blank-named entry and B
    // are skipped, and names keep their spaces.
    ASSERT_EQ (namesOf (contents.patterns), (std::vector<std::string> { "A", "C", " D ", "E" }));
    EXPECT_EQ (contents.patterns[0].section, "Techno");
    EXPECT_EQ (contents.patterns[1].section, "User") << "a blank category becomes User";
    EXPECT_EQ (contents.patterns[2].section, " Techno ") << "a category is kept as written";
    EXPECT_EQ (contents.patterns[3].section, "User");
    EXPECT_EQ (contents.patterns[0].instruments.at (Instrument::BD), "x");

    // All three skipped entries sit after A and before C, the kept pattern at index 1, so each
    // records position 1.
    ASSERT_EQ (contents.skippedEntries.size(), 3u);
    for (const auto& skipped : contents.skippedEntries)
        EXPECT_EQ (skipped.position, 1);
    // A skipped entry keeps its raw value, here the number 5, for writing back unchanged.
    EXPECT_EQ (static_cast<int> (contents.skippedEntries[0].entry), 5);
    EXPECT_EQ (contents.skippedEntries[2].entry["name"].toString(), "B");

    EXPECT_EQ (loadUserPatternsFromDisk(), contents.patterns);
}

TEST_F (UserPatternsFileTest, SkippedEntriesAreWrittenBackInPlace)
{
    const auto chance52 = "[52" + juce::String::repeatedString (", 100", 15) + "]";
    const auto brokenB = R"({"name": "B", "instruments": {"BD": "x"}, "probabilities": {"BD": )" + chance52 + "}}";
    writeRaw ("[" R"({"name": "A", "instruments": {"BD": "x"}}, )"
              R"(5, {"name": "  ", "instruments": {}}, )" + brokenB + ", "
              R"({"name": "C", "section": "  "}, {"name": "D", "section": " Techno "}])");

    // The editor deletes A and appends E.
    auto list = loadUserPatternsFromDisk();
    // The file again skips 5, the blank-named entry and B, all at position 1.
    ASSERT_EQ (namesOf (list), (std::vector<std::string> { "A", "C", "D" }));
    list.erase (list.begin());
    auto e = makePattern ("E", kickRow).category ("User").build();
    e.noteLayers[Instrument::BD] = { 36, 35 };
    e.noteMappings[Instrument::BD] = 36;
    list.push_back (e);
    ASSERT_TRUE (saveUserPatternsToDisk (list));

    // After A is deleted the list is C, D, E. The three skipped entries still go before index 1,
    // so they now fall between C and D. C gains section "User" and empty instruments, while D
    // keeps " Techno " as written.
    EXPECT_EQ (textOnDisk(),
               R"([{"name": "C", "section": "User", "instruments": {}}, 5, {"name": "  ", "instruments": {}}, )" + brokenB
                   + R"(, {"name": "D", "section": " Techno ", "instruments": {}}, )"
                     R"({"name": "E", "section": "User", "instruments": {"BD": "a...a...a...a..."}, )"
                     R"("note_layers": {"BD": [36, 35]}, "note_mappings": {"BD": 36}}])");

    const auto reread = readUserPatternsFromDisk();
    EXPECT_EQ (reread.patterns, list);
    // Reading the saved file again finds the same three skipped entries.
    EXPECT_EQ (reread.skippedEntries.size(), 3u);

    // Kept entries beyond the end of a shorter list go last.
    ASSERT_TRUE (saveUserPatternsToDisk ({}));
    EXPECT_EQ (textOnDisk(), R"([5, {"name": "  ", "instruments": {}}, )" + brokenB + "]");
    EXPECT_TRUE (loadUserPatternsFromDisk().empty());
}

TEST_F (UserPatternsFileTest, SavedFileIsOneUtf8LineThatReadsBackEqual)
{
    // The name mixes non-ASCII UTF-8 with double quotes, and most optional fields are set so that
    // each one must survive the trip.
    auto first = makePattern ("Caf\xc3\xa9 \xf0\x9f\xa5\x81 \"Groove\"", kickRow).category ("Mes Motifs").build();
    first.tags = { "Live" };
    first.repeatCount = 3;
    first.noteLayers[Instrument::BD] = { 36, 35 };
    first.noteMappings[Instrument::BD] = 36;
    first.clockDivisions[Instrument::BD] = ClockDivision::eighthTriplet;
    first.probabilities[Instrument::BD] = { 100, 100, 100, 100, 50, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 0 };
    // A newline and a tab in the name must be escaped for the file to stay on one line.
    const auto second = makePattern ("Line\nBreak\ttab", kickRow).category ("User").build();

    ASSERT_TRUE (saveUserPatternsToDisk ({ first, second }));

    const auto bytes = bytesOnDisk();
    const juce::String text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_FALSE (text.containsChar ('\r'));
    EXPECT_TRUE (text.startsWith ("[{")) << "no byte-order mark";
    EXPECT_TRUE (text.endsWith ("}]")) << "no line end";
    EXPECT_TRUE (text.contains ("\"note_layers\": {\"BD\": [36, 35]}"));
    EXPECT_TRUE (text.contains (juce::String::fromUTF8 ("Caf\xc3\xa9 \xf0\x9f\xa5\x81"))) << "non-ASCII text is written as UTF-8, not escaped";
    // The control characters appear as JSON escapes, a backslash followed by n or t.
    EXPECT_TRUE (text.contains ("Line\\nBreak\\ttab"));

    EXPECT_EQ (loadUserPatternsFromDisk(), (std::vector<PatternData> { first, second }));
}

TEST_F (UserPatternsFileTest, SaveFailsWhenTheFolderCannotBeMade)
{
    ASSERT_TRUE (configFolder().createDirectory().wasOk());
    // A plain file named MIRALE blocks creating the folder. The save must fail and leave that
    // file's text untouched.
    ASSERT_TRUE (configFolder().getChildFile ("MIRALE").replaceWithText ("not a folder"));

    EXPECT_FALSE (saveUserPatternsToDisk ({ makePattern ("Mine", kickRow).category ("User") }));
    EXPECT_EQ (configFolder().getChildFile ("MIRALE").loadFileAsString(), "not a folder");
}

TEST_F (UserPatternsFileTest, AFullDiskKeepsTheFileByteForByteAndTheSaveFails)
{
    using Mode = KadroTest::FullDisk::Mode;

    std::vector<PatternData> many; // about 8 KB, more than the room left
    for (int i = 0; i < 100; ++i)
        many.push_back (makePattern ("Pattern " + std::to_string (i), kickRow).category ("User"));

    // Two ways of filling the disk, each with 0 and 4096 bytes left, make four runs.
    for (const auto mode : { Mode::tmpfsWhenAllowed, Mode::fileSizeLimit })
    {
        for (const size_t freeBytes : { (size_t) 0, (size_t) 4096 })
        {
            // Each run gets a fresh FullDisk on the config folder. A first, small save gives a
            // known file to protect.
            KadroTest::FullDisk full (configFolder(), mode);
            SCOPED_TRACE (juce::String (full.mode()) + ", free bytes " + juce::String ((int) freeBytes));

            ASSERT_TRUE (saveUserPatternsToDisk ({ makePattern ("Mine", kickRow).category ("User") }));
            const auto before = KadroTest::bytesOf (userFile());

            // After the fill only freeBytes remain, fewer than the roughly 8 KB the save of many
            // needs.
            full.fill (freeBytes);
            EXPECT_FALSE (saveUserPatternsToDisk (many));

            // Same bytes, no temporary file left in the folder, and the one pattern still reads
            // back.
            EXPECT_EQ (KadroTest::bytesOf (userFile()), before);
            EXPECT_EQ (KadroTest::namesIn (userFile().getParentDirectory()), juce::StringArray ("user_patterns.json"));
            EXPECT_EQ (namesOf (loadUserPatternsFromDisk()), std::vector<std::string> { "Mine" });

            // Once the fill is drained the same save succeeds, so the failure came only from
            // space.
            full.drain();
            EXPECT_TRUE (saveUserPatternsToDisk (many));
        }
    }
}

// A save killed in the middle of writing the file leaves its hidden
// temporary file beside it (here the file-size limit ends the saving
// process with SIGXFSZ, as any kill would). The next save removes it, and
// only it: the user's own files that look alike stay.
TEST_F (UserPatternsFileTest, TheNextSaveRemovesWhatASaveKilledMidWriteLeft)
{
    const auto mine = makePattern ("Mine", kickRow).category ("User").build();
    ASSERT_TRUE (saveUserPatternsToDisk ({ mine }));
    const auto before = bytesOnDisk();
    const auto folder = userFile().getParentDirectory();

    std::vector<PatternData> many;
    for (int i = 0; i < 2000; ++i)
        many.push_back (makePattern ("Pattern " + std::to_string (i), kickRow).category ("User"));
    constexpr rlim_t fileSizeLimit = 64 * 1024;
    // The text is more than twice the 64 KiB limit, so the child's write is sure to reach it.
    ASSERT_GT (userPatternsToText (many).getNumBytesAsUTF8(), 2 * fileSizeLimit);

    // The first lambda prepares the child: default action for SIGXFSZ, no core dump and a 64 KiB
    // file-size limit. The second runs the save and reports its outcome, but the child is expected
    // to die before returning.
    const auto killed = KadroTest::runInChild ([]
    {
        const rlimit noCore { 0, 0 };
        const rlimit limit { fileSizeLimit, fileSizeLimit };
        return ::signal (SIGXFSZ, SIG_DFL) != SIG_ERR && ::setrlimit (RLIMIT_CORE, &noCore) == 0
               && ::setrlimit (RLIMIT_FSIZE, &limit) == 0;
    }, [&many] { return std::string (saveUserPatternsToDisk (many) ? "saved" : "failed"); });
    // The run's problem text must mention an abnormal end, meaning the signal killed the save.
    ASSERT_NE (killed.problem.find ("abnormally"), std::string::npos) << killed.text << killed.problem;

    auto leftOver = KadroTest::namesIn (folder);
    leftOver.removeString ("user_patterns.json");
    ASSERT_EQ (leftOver.size(), 1) << leftOver.joinIntoString (" ");
    // The one extra file is the hidden temporary, named dot, file name, a middle part and ".tmp".
    EXPECT_TRUE (leftOver[0].startsWith (".user_patterns.json.") && leftOver[0].endsWith (".tmp")) << leftOver[0];
    // The temporary holds exactly 65536 bytes, cut off at the limit, while the real file is
    // unchanged.
    EXPECT_EQ (folder.getChildFile (leftOver[0]).getSize(), (juce::int64) fileSizeLimit);
    EXPECT_EQ (bytesOnDisk(), before);

    // Each look-alike breaks the temporary-name form in one way: no leading dot, "backup" in the
    // middle, a trailing ".bak", upper-case letters, or "json2". The next save must leave all of
    // them alone.
    const juce::StringArray lookAlikes { "user_patterns.json.0123456789abcdef.tmp", ".user_patterns.json.backup.tmp",
                                         ".user_patterns.json.0123456789abcdef.tmp.bak", ".user_patterns.json.0123456789ABCDEF.tmp",
                                         ".user_patterns.json2.0123456789abcdef.tmp" };
    for (const auto& name : lookAlikes)
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("the user's"));

    ASSERT_TRUE (saveUserPatternsToDisk ({ mine, makePattern ("Second", kickRow).category ("User") }));

    auto expected = lookAlikes;
    expected.add ("user_patterns.json");
    // Sorted case-sensitively before the joined listings are compared, so only the left-over
    // temporary may be missing.
    expected.sort (false);
    EXPECT_EQ (KadroTest::namesIn (folder).joinIntoString ("\n"), expected.joinIntoString ("\n"));
    for (const auto& name : lookAlikes)
        EXPECT_EQ (folder.getChildFile (name).loadFileAsString(), "the user's") << name;
    EXPECT_EQ (namesOf (loadUserPatternsFromDisk()), (std::vector<std::string> { "Mine", "Second" }));
}

// The pattern's own name and category are trimmed, and the category argument too, but the name
// argument is compared as passed. Case is ignored on both.
TEST (UserPatternKey, NameAndCategoryTrimmedIgnoringCase)
{
    struct Case
    {
        const char* patternName;
        const char* patternCategory;
        const char* name;
        const char* category;
        bool matches;
    };

    // Fourth case: " Shuffle" keeps its space, so it cannot equal the trimmed "Shuffle". Last
    // case: empty names still match when the categories match ignoring case.
    const Case cases[] = {
        { " Shuffle ", "user", "Shuffle", "User ", true },
        { " Shuffle ", "user", "Shuffle", "Techno", false },
        { "SHUFFLE", "Techno", "shuffle", "  techno", true },
        { "Shuffle", "User", " Shuffle", "User", false }, // the name is compared as passed
        { "Shuffle 2", "User", "Shuffle", "User", false },
        { "", "User", "", "user", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (userPatternKeyMatches (makePattern (c.patternName, kickRow).category (c.patternCategory), c.name, c.category), c.matches)
            << c.patternName << "/" << c.patternCategory << " vs " << c.name << "/" << c.category;
}

// A non-array root, broken JSON or empty text each give no patterns at all.
TEST (PatternLibraryDocument, OnlyAnArrayRootGivesPatterns)
{
    EXPECT_TRUE (parsePatternLibrary ("{\"name\": \"A\"}").empty());
    EXPECT_TRUE (parsePatternLibrary ("[{\"name\": \"A\"},").empty());
    EXPECT_TRUE (parsePatternLibrary ("").empty());

    // No validation: every element is read, in order.
    const auto patterns = parsePatternLibrary (
        R"([{"name": "A", "instruments": {"BD": "x"}}, 7, {"name": "  ", "section": ""}])");
    ASSERT_EQ (patterns.size(), 3u);
    EXPECT_EQ (patterns[0].name, "A");
    // The number 7 becomes a default PatternData, since this parser validates nothing.
    EXPECT_EQ (patterns[1], PatternData());
    EXPECT_EQ (patterns[2].name, "  ");
    EXPECT_EQ (patterns[2].section, "");
}

TEST (PatternLibraryDocument, EmbeddedResourcesAreFoundByTheirNames)
{
    int size = -1;
    // Resources are looked up by names with the dot replaced by an underscore. The found size
    // matches patterns_jsonSize.
    EXPECT_EQ (BinaryData::getNamedResource ("patterns_json", size), BinaryData::patterns_json);
    EXPECT_EQ (size, BinaryData::patterns_jsonSize);

    size = -1;
    // An unknown or empty name gives nullptr and sets size to 0, overwriting the -1.
    EXPECT_EQ (BinaryData::getNamedResource ("patterns.json", size), nullptr);
    EXPECT_EQ (size, 0);

    size = -1;
    EXPECT_EQ (BinaryData::getNamedResource ("", size), nullptr);
    EXPECT_EQ (size, 0);

    // The original file name, with its dot, is found from the underscored name only.
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("reset_gm_svg"), "reset_gm.svg");
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("patterns_json"), "patterns.json");
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("patterns.json"), nullptr);
}

TEST (FactoryLibraryRoundTrip, EveryPatternDecodesEncodesAndSurvivesJson)
{
    const auto text = juce::String::fromUTF8 (BinaryData::patterns_json, BinaryData::patterns_jsonSize);
    juce::var root;
    ASSERT_TRUE (JsonText::parse (text, root));
    ASSERT_TRUE (root.isArray());

    const auto patterns = loadFactoryPatterns();
    // Equal counts show that loadFactoryPatterns drops no element of the embedded array.
    ASSERT_EQ ((int) patterns.size(), root.size());

    for (const auto& pattern : patterns)
    {
        SCOPED_TRACE (pattern.name);

        for (const auto& [row, steps] : pattern.instruments)
        {
            // Decoding a row and encoding it again must give back the exact step string.
            const auto decoded = PatternData::parseRow (steps);
            EXPECT_EQ (PatternData::encodeRow (decoded), steps) << instrumentToCanonicalKey (row);
        }

        // The pattern's JSON must rebuild an equal pattern directly, and again after writing and
        // parsing in both text layouts.
        EXPECT_EQ (PatternData::fromJson (pattern.toJson (true)), pattern);

        for (const auto layout : { JsonText::Layout::singleLine, JsonText::Layout::multiLine })
        {
            juce::var reparsed;
            ASSERT_TRUE (JsonText::parse (JsonText::write (pattern.toJson (true), layout), reparsed));
            EXPECT_EQ (PatternData::fromJson (reparsed), pattern);
        }
    }

    // The whole library also survives the user patterns file.
    KadroTest::ScopedTempHome home;
    ASSERT_TRUE (saveUserPatternsToDisk (patterns));
    const auto reread = readUserPatternsFromDisk();
    EXPECT_EQ (reread.state, UserPatternsFile::State::loaded);
    // No skipped entries means every factory pattern passes the user file's checks on reading.
    EXPECT_TRUE (reread.skippedEntries.empty());
    EXPECT_EQ (reread.patterns, patterns);
}
