/*
 * Exercises the kit store. It puts factory kits first and then loads user kit JSON files from a
 * per-user folder inside a temporary home, deciding which files are skipped, how the list sorts,
 * which start-up kit is named, how a folder fingerprint reacts to changes, where candidate notes
 * come from, and how stored revisions and kit file paths are checked. Most tests first write files
 * into the folder through small helpers and then construct a fresh DeviceProfileManager, because
 * loading happens at construction. The fixture's temporary home must exist before the folder path
 * is asked for, so the declaration order of its members matters.
 */
#include "model/DeviceProfileManager.h"
#include "model/JsonText.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using DeviceProfiles::DeviceProfile;
using DeviceProfiles::DeviceProfileManager;
using Kadro::Instrument;

namespace
{
// 4 × 1024 × 1024 bytes. The size cases probe exactly this size and one byte past it.
constexpr int fourMiB = 4194304;

// The smallest kit these tests use: one BD row on channel 10. bdNotes is pasted in raw as a JSON
// array, so callers pass text such as "[50, 52]".
juce::String kitText (const juce::String& id, const juce::String& name, const juce::String& bdNotes = "[36]")
{
    return "{\"id\": \"" + id + "\", \"name\": \"" + name + "\", \"vendor\": \"\", \"description\": \"\", "
           "\"instruments\": {\"BD\": {\"notes\": " + bdNotes + ", \"channel\": 10}}}";
}

// The text padded with trailing spaces to exactly size bytes.
juce::String paddedTo (const juce::String& text, int size)
{
    // The padding counts UTF-8 bytes, not characters. For example, "my_kit" is 6 bytes, so padding
    // to 1024 appends 1018 spaces.
    return text + juce::String::repeatedString (" ", size - static_cast<int> (text.getNumBytesAsUTF8()));
}

bool writeBytes (const juce::File& file, const juce::String& text)
{
    // Creating the parent first lets a case write into a folder that does not exist yet, such as
    // the start-up file after a reset.
    file.getParentDirectory().createDirectory();
    const auto utf8 = text.toStdString();
    // Writes the UTF-8 bytes as they are, with no byte-order mark and no change to line ends, so
    // sizes and hashes match what the test expects.
    return file.replaceWithData (utf8.data(), utf8.size());
}

// Every id in store order, factory kits included.
std::vector<juce::String> idsOf (const DeviceProfileManager& store)
{
    std::vector<juce::String> ids;
    for (const auto& p : store.profiles)
        ids.push_back (p.id);
    return ids;
}

// Only the kits loaded from files, in store order.
std::vector<juce::String> userIdsOf (const DeviceProfileManager& store)
{
    std::vector<juce::String> ids;
    for (const auto& p : store.profiles)
        if (! p.isFactory)
            ids.push_back (p.id);
    return ids;
}

std::vector<int> notesOf (const std::vector<Kadro::NoteCandidate>& candidates)
{
    std::vector<int> notes;
    for (const auto& c : candidates)
        notes.push_back (c.note);
    return notes;
}

// Returns the first kit with that id, or nullptr if none has it. The pointer points into
// store.profiles and stays valid only while that vector is not resized.
const DeviceProfile* findKit (const DeviceProfileManager& store, const juce::String& id)
{
    for (const auto& p : store.profiles)
        if (p.id == id)
            return &p;
    return nullptr;
}

class KitStoreTest : public ::testing::Test
{
public:
    // Declared before folder, so that getUserProfileDirectory is evaluated with the temporary home
    // already in place.
    KadroTest::ScopedTempHome home;
    juce::File folder = DeviceProfileManager::getUserProfileDirectory();

    juce::File kitFile (const juce::String& name) const { return folder.getChildFile (name); }

    // Wipes the kit folder between cases so that each case starts from an empty folder. An ASSERT
    // failing in this helper returns only from the helper, not from the calling test.
    void resetFolder()
    {
        folder.deleteRecursively (false);
        ASSERT_TRUE (folder.createDirectory());
    }
};
} // namespace

// ---------------------------------------------------------------------------
// Folder location, factory kits and order

TEST_F (KitStoreTest, FolderLiesInTheUserConfigurationFolder)
{
    EXPECT_EQ (folder, KadroTest::ScopedTempHome::configFolder().getChildFile ("MIRALE/Kadro/profiles"));
    // The folder lies inside the temporary home, so nothing the tests write reaches the real
    // user's configuration.
    EXPECT_TRUE (folder.isAChildOf (home.getHome()));
    EXPECT_FALSE (folder.exists()); // nothing is created by asking
}

TEST_F (KitStoreTest, EmptyFolderGivesTheFactoryKitsInOrder)
{
    ASSERT_TRUE (folder.createDirectory());
    const DeviceProfileManager store;

    // The factory kits come in this fixed order whenever no user kit is present.
    const std::vector<juce::String> expected {
        "gm_standard", "multi_channel", "atlas_2", "playbeat", "baby_audio_tekno",
        "bitwig_drum_machine_acoustic", "bitwig_drum_machine", "bitwig_legend_606_multi", "bitwig_legend_606_normal",
        "bitwig_legend_808_multi", "bitwig_legend_808_normal", "bitwig_legend_909_multi", "bitwig_legend_909_normal",
        "bitwig_drum_machine_legendary", "bitwig_acoustic_ludwig_1_clean", "bitwig_acoustic_ludwig_2",
        "cherry_audio_kr55c", "boom_chick", "elektron", "gforce_dmx", "myth_rhythm", "tr8s", "microtonic",
        "drumcomputer", "uvi_beatbox", "uvi_falcon_drums", "triaz", "xo"
    };
    EXPECT_EQ (idsOf (store), expected);
    // The fingerprint of an empty folder; FingerprintIsFnv1aOverSortedNamesAndContents expects the
    // same value.
    EXPECT_EQ (store.userProfileFingerprint, "14650fb0739d0383");
    EXPECT_EQ (store.activeProfileId, "gm_standard");

    // Exactly these eight factory ids carry legacyFactory; every other factory kit must have it
    // false.
    const juce::StringArray legacy { "bitwig_acoustic_ludwig_1_clean", "bitwig_acoustic_ludwig_2",
                                     "bitwig_legend_606_normal", "bitwig_legend_606_multi",
                                     "bitwig_legend_808_normal", "bitwig_legend_808_multi",
                                     "bitwig_legend_909_normal", "bitwig_legend_909_multi" };
    for (const auto& kit : store.profiles)
    {
        EXPECT_TRUE (kit.isFactory) << kit.id;
        EXPECT_EQ (kit.legacyFactory, legacy.contains (kit.id)) << kit.id;
    }
}

// The fixture never creates the folder, so this test sees it absent. Both the stored and the
// recalculated fingerprint read "missing", which differs from the value for an empty folder.
TEST_F (KitStoreTest, MissingFolderGivesFactoryKitsAndMissingFingerprint)
{
    const DeviceProfileManager store;
    EXPECT_TRUE (userIdsOf (store).empty());
    EXPECT_FALSE (store.profiles.empty());
    EXPECT_EQ (store.userProfileFingerprint, "missing");
    EXPECT_EQ (store.calculateUserProfileFingerprint(), "missing");
}

TEST_F (KitStoreTest, FolderThatIsASymbolicLinkLoadsButHasNoFingerprint)
{
    const auto realFolder = home.getHome().getChildFile ("elsewhere");
    ASSERT_TRUE (writeBytes (realFolder.getChildFile ("k.json"), kitText ("linked_kit", "Linked")));
    folder.getParentDirectory().createDirectory();
    // Places a symbolic link where the kit folder should be. Kits are still read through it, but
    // the fingerprint treats the folder as missing.
    ASSERT_TRUE (realFolder.createSymbolicLink (folder, true));

    const DeviceProfileManager store;
    EXPECT_EQ (userIdsOf (store), std::vector<juce::String> { "linked_kit" });
    EXPECT_EQ (store.userProfileFingerprint, "missing");
}

// ---------------------------------------------------------------------------
// Which user files load

TEST_F (KitStoreTest, SkipRulesForUserKitFiles)
{
    struct Case
    {
        const char* label;
        std::function<void (KitStoreTest&)> setUp;
        bool loads;
    };

    // The target of the symbolic-link case. It lies outside the kit folder and is deleted before
    // each case, so no case sees a leftover.
    const auto outsideFile = home.getHome().getChildFile ("outside.json");

    const std::vector<Case> cases {
        { "valid kit", [] (KitStoreTest& t) { writeBytes (t.kitFile ("a.json"), kitText ("user_kit", "Mine")); }, true },
        { "empty file", [] (KitStoreTest& t) { t.kitFile ("a.json").create(); }, false },
        { "invalid JSON", [] (KitStoreTest& t) { writeBytes (t.kitFile ("a.json"), "{\"id\": \"user_kit\", "); }, false },
        { "array", [] (KitStoreTest& t) { writeBytes (t.kitFile ("a.json"), "[" + kitText ("user_kit", "Mine") + "]"); }, false },
        { "no id", [] (KitStoreTest& t) { writeBytes (t.kitFile ("a.json"), "{\"name\": \"Mine\", \"instruments\": {}}"); }, false },
        { "factory id", [] (KitStoreTest& t) { writeBytes (t.kitFile ("a.json"), kitText ("gm_standard", "Fake GM")); }, false },
        { "exactly 4 MiB", [] (KitStoreTest& t) { writeBytes (t.kitFile ("a.json"), paddedTo (kitText ("user_kit", "Mine"), fourMiB)); }, true },
        { "4 MiB and one byte", [] (KitStoreTest& t) { writeBytes (t.kitFile ("a.json"), paddedTo (kitText ("user_kit", "Mine"), fourMiB + 1)); }, false },
        { "symbolic link to a valid kit",
          [outsideFile] (KitStoreTest& t)
          {
              writeBytes (outsideFile, kitText ("user_kit", "Mine"));
              // outsideFile is the link target; the link itself is created as a.json inside the
              // kit folder.
              outsideFile.createSymbolicLink (t.kitFile ("a.json"), true);
          },
          false },
        { "upper-case extension", [] (KitStoreTest& t) { writeBytes (t.kitFile ("a.JSON"), kitText ("user_kit", "Mine")); }, false },
        { "other extension", [] (KitStoreTest& t) { writeBytes (t.kitFile ("a.json.bak"), kitText ("user_kit", "Mine")); }, false },
        { "kit in a subfolder", [] (KitStoreTest& t) { writeBytes (t.kitFile ("sub.json/a.json"), kitText ("user_kit", "Mine")); }, false },
        { "named pipe", [] (KitStoreTest& t) { ::mkfifo (t.kitFile ("a.json").getFullPathName().toRawUTF8(), 0600); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        resetFolder();
        outsideFile.deleteFile();
        c.setUp (*this);

        const DeviceProfileManager store; // must not hang or throw on any of these
        // Taken while loading, from the same one read of each file.
        EXPECT_EQ (store.userProfileFingerprint, store.calculateUserProfileFingerprint());
        EXPECT_EQ (userIdsOf (store), c.loads ? std::vector<juce::String> { "user_kit" } : std::vector<juce::String> {});
        // A user file carrying a factory id never replaces the factory kit, whose name stays that
        // of the factory kit.
        ASSERT_NE (findKit (store, "gm_standard"), nullptr);
        EXPECT_TRUE (findKit (store, "gm_standard")->isFactory);
        EXPECT_NE (findKit (store, "gm_standard")->name, "Fake GM");
    }
}

TEST_F (KitStoreTest, UserKitsWithTheSameIdBothLoadAndLookupsFindTheFirst)
{
    ASSERT_TRUE (writeBytes (kitFile ("one.json"), kitText ("dup", "Beta Dup", "[51]")));
    ASSERT_TRUE (writeBytes (kitFile ("two.json"), kitText ("dup", "Alpha Dup", "[50]")));

    DeviceProfileManager store;
    EXPECT_EQ (userIdsOf (store), (std::vector<juce::String> { "dup", "dup" }));
    EXPECT_EQ (findKit (store, "dup")->name, "Alpha Dup");

    store.activeProfileId = "dup";
    EXPECT_EQ (notesOf (store.getCandidateNotes (Instrument::BD)), std::vector<int> { 50 });
}

TEST_F (KitStoreTest, UserKitsSortByNameIgnoringCaseAfterThePinnedKits)
{
    ASSERT_TRUE (writeBytes (kitFile ("1.json"), kitText ("k_beta", "beta")));
    ASSERT_TRUE (writeBytes (kitFile ("2.json"), kitText ("k_alpha", "Alpha")));
    ASSERT_TRUE (writeBytes (kitFile ("3.json"), kitText ("k_zed", "_Zed")));

    const DeviceProfileManager store;
    // Names compare without regard to case, so "Alpha" comes before "beta". "_Zed" still sorts
    // after "beta", so a leading underscore does not bring it forward.
    EXPECT_EQ (userIdsOf (store), (std::vector<juce::String> { "k_alpha", "k_beta", "k_zed" }));
    EXPECT_EQ (store.profiles[0].id, "gm_standard");
    // The pinned factory kits still lead the list while user kits are present.
    EXPECT_EQ (store.profiles[1].id, "multi_channel");
}

TEST_F (KitStoreTest, PinnedIdsWinOverNamesAndDigitsSortBeforeLetters)
{
    DeviceProfileManager store;
    // Clearing the loaded list lets sortProfiles be fed a hand-made one. Apart from id and name,
    // each kit keeps its default fields.
    store.profiles.clear();
    const std::vector<std::pair<const char*, const char*>> kits {
        { "k_zed", "_Zed" }, { "multi_channel", "Zzz" }, { "k_beta", "beta" }, { "gm_standard", "zzz" },
        { "k_alpha", "Alpha" }, { "k_digit", "10 Pads" }
    };
    for (const auto& [id, name] : kits)
    {
        DeviceProfile p;
        p.id = id;
        p.name = name;
        store.profiles.push_back (p);
    }

    store.sortProfiles();
    // gm_standard and multi_channel lead even though their names "zzz" and "Zzz" would sort last.
    // Among the rest, "10 Pads" comes before every name that starts with a letter.
    EXPECT_EQ (idsOf (store), (std::vector<juce::String> { "gm_standard", "multi_channel", "k_digit", "k_alpha", "k_beta", "k_zed" }));
}

// ---------------------------------------------------------------------------
// Start-up kit

TEST_F (KitStoreTest, StartupKitFileVariants)
{
    struct Case
    {
        const char* label;
        std::function<void (const juce::File&)> setUp;
        const char* expected;
    };

    // The start-up file lives inside the kit folder, so resetFolder removes it too.
    const auto startup = DeviceProfileManager::getStartupFavoriteFile();
    EXPECT_EQ (startup, folder.getChildFile ("startup-kit.txt"));
    const auto outside = home.getHome().getChildFile ("startup-target.txt");

    // An empty expected id means the start-up file was refused or names no loaded kit.
    const std::vector<Case> cases {
        { "missing", [] (const juce::File&) {}, "" },
        { "id with line end and spaces", [] (const juce::File& f) { writeBytes (f, "my_kit\r\n  "); }, "my_kit" },
        { "factory id with spaces around", [] (const juce::File& f) { writeBytes (f, "  gm_standard\n"); }, "gm_standard" },
        { "unknown id", [] (const juce::File& f) { writeBytes (f, "no_such_kit"); }, "" },
        { "id in other case", [] (const juce::File& f) { writeBytes (f, "MY_KIT"); }, "" },
        { "empty", [] (const juce::File& f) { f.create(); }, "" },
        { "only whitespace", [] (const juce::File& f) { writeBytes (f, " \r\n\t"); }, "" },
        { "exactly 1024 bytes", [] (const juce::File& f) { writeBytes (f, paddedTo ("my_kit", 1024)); }, "my_kit" },
        { "1025 bytes", [] (const juce::File& f) { writeBytes (f, paddedTo ("my_kit", 1025)); }, "" },
        { "byte-order mark", [] (const juce::File& f)
          {
              f.getParentDirectory().createDirectory();
              // 9 bytes: the three-byte UTF-8 byte-order mark followed by the 6 bytes of "my_kit".
              f.replaceWithData ("\xef\xbb\xbfmy_kit", 9);
          },
          "my_kit" },
        { "symbolic link", [outside] (const juce::File& f)
          {
              writeBytes (outside, "my_kit");
              outside.createSymbolicLink (f, true);
          },
          "" },
        { "folder of that name", [] (const juce::File& f) { f.createDirectory(); }, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        resetFolder();
        // Each case has a user kit my_kit. "MY_KIT" still fails, so start-up ids match
        // case-sensitively.
        ASSERT_TRUE (writeBytes (kitFile ("mine.json"), kitText ("my_kit", "Mine")));
        c.setUp (startup);

        const DeviceProfileManager store;
        EXPECT_EQ (store.getStartupFavoriteId(), juce::String (c.expected));
    }
}

// ---------------------------------------------------------------------------
// Folder fingerprint

TEST_F (KitStoreTest, FingerprintIsFnv1aOverSortedNamesAndContents)
{
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_EQ (DeviceProfileManager().calculateUserProfileFingerprint(), "14650fb0739d0383");

    // Names sort by their UTF-8 bytes: "Z.json" < "a.json" < "b.json" < "\xc3\xa9.json".
    ASSERT_TRUE (writeBytes (kitFile ("b.json"), "{\"id\": \"kit_b\"}"));
    // An empty file, a file holding "{}" and a file holding "x" are not valid kits, yet each still
    // enters the fingerprint with its name and bytes.
    ASSERT_TRUE (kitFile ("a.json").create());
    ASSERT_TRUE (writeBytes (kitFile (juce::String::fromUTF8 ("\xc3\xa9.json")), "{}"));
    ASSERT_TRUE (writeBytes (kitFile ("Z.json"), "x"));

    const DeviceProfileManager store;
    // The value taken while loading equals the value recalculated from disk.
    EXPECT_EQ (store.userProfileFingerprint, "fecefc7c55eaaff4");
    EXPECT_EQ (store.calculateUserProfileFingerprint(), "fecefc7c55eaaff4");
}

TEST_F (KitStoreTest, FingerprintChangesWithKitFilesOnly)
{
    ASSERT_TRUE (writeBytes (kitFile ("k.json"), kitText ("user_k", "K")));
    // Each call builds a new manager, so the folder is read again every time.
    const auto fingerprint = [] { return DeviceProfileManager().calculateUserProfileFingerprint(); };
    const auto base = fingerprint();
    EXPECT_EQ (fingerprint(), base);

    struct Case
    {
        const char* label;
        std::function<void (KitStoreTest&)> change;
        bool changes;
    };

    // Modification times, folders, names not ending in lower-case ".json", the start-up file and
    // symbolic links leave the fingerprint unchanged. A change of content, a rename, an added file
    // (even an empty one) or a removed file each changes it.
    const std::vector<Case> cases {
        { "modification time only",
          [] (KitStoreTest& t) { t.kitFile ("k.json").setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (5)); },
          false },
        { "subfolder", [] (KitStoreTest& t) { t.kitFile ("sub").createDirectory(); t.kitFile ("dir.json").createDirectory(); }, false },
        { "file not ending in .json", [] (KitStoreTest& t) { writeBytes (t.kitFile ("notes.txt"), "x"); writeBytes (t.kitFile ("k.JSON"), "x"); }, false },
        { "start-up kit file", [] (KitStoreTest& t) { writeBytes (t.kitFile ("startup-kit.txt"), "user_k"); }, false },
        { "symbolic link named like a kit", [] (KitStoreTest& t) { t.kitFile ("k.json").createSymbolicLink (t.kitFile ("link.json"), true); }, false },
        { "content changed", [] (KitStoreTest& t) { writeBytes (t.kitFile ("k.json"), kitText ("user_k", "K2")); }, true },
        { "renamed", [] (KitStoreTest& t) { t.kitFile ("k.json").moveFileTo (t.kitFile ("k2.json")); }, true },
        { "empty kit file added", [] (KitStoreTest& t) { t.kitFile ("e.json").create(); }, true },
        { "kit file removed", [] (KitStoreTest& t) { t.kitFile ("k.json").deleteFile(); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        resetFolder();
        // Each case starts from the same single file as base, so any difference comes from the
        // case's change alone.
        ASSERT_TRUE (writeBytes (kitFile ("k.json"), kitText ("user_k", "K")));
        c.change (*this);
        if (c.changes)
            EXPECT_NE (fingerprint(), base);
        else
            EXPECT_EQ (fingerprint(), base);
    }
}

// ---------------------------------------------------------------------------
// Candidate notes and saved factory notes

TEST_F (KitStoreTest, CandidateNotesComeFromTheActiveKitOrTheBuiltInTable)
{
    ASSERT_TRUE (writeBytes (kitFile ("bd.json"), kitText ("bd_only", "BD only", "[50, 52]")));
    // A kit whose SN row is defined but lists no notes.
    ASSERT_TRUE (writeBytes (kitFile ("empty.json"),
                             "{\"id\": \"empty_rows\", \"name\": \"E\", \"instruments\": {\"SN\": {\"notes\": []}}}"));
    DeviceProfileManager store;

    // With the default active kit gm_standard, BD gives 36 and then 35.
    EXPECT_EQ (notesOf (store.getCandidateNotes (Instrument::BD)), (std::vector<int> { 36, 35 }));

    store.activeProfileId = "bd_only";
    EXPECT_EQ (notesOf (store.getCandidateNotes (Instrument::BD)), (std::vector<int> { 50, 52 }));
    // A row missing from the active kit falls back to the built-in CandidateNotes table.
    EXPECT_EQ (store.getCandidateNotes (Instrument::SN), Kadro::CandidateNotes.at (Instrument::SN));

    store.activeProfileId = "empty_rows";
    EXPECT_TRUE (store.getCandidateNotes (Instrument::SN).empty()); // a defined row answers even when empty

    store.activeProfileId = "no_such_kit"; // answers from the first kit of the list
    // An unknown active id falls back to the first kit of the list, which after sorting is
    // gm_standard.
    EXPECT_EQ (notesOf (store.getCandidateNotes (Instrument::OH)), notesOf (store.profiles.front().instruments.at (Instrument::OH).notes));
    EXPECT_EQ (store.profiles.front().id, "gm_standard");
}

TEST_F (KitStoreTest, RetainSavedFactoryNotesAddsOnlyMissingNotesToTheActiveFactoryKit)
{
    ASSERT_TRUE (writeBytes (kitFile ("u.json"), kitText ("user_k", "User")));
    DeviceProfileManager store;
    // A reference into gm_standard's closed hi-hat notes, so that changes made through the store
    // show through it.
    const auto& gmClosed = findKit (store, "gm_standard")->instruments.at (Instrument::CH).notes;
    const auto before = notesOf (gmClosed);
    ASSERT_EQ (before, (std::vector<int> { 42, 82, 44 }));

    // Nothing is added. 42 and 82 are present already, and 200, −1 and 128 lie outside the MIDI
    // note range 0–127.
    store.retainSavedFactoryNotes (Instrument::CH, { 42, 82, 200, 82, -1, 128 });
    EXPECT_EQ (notesOf (gmClosed), before);

    // The duplicate 99 is added once, as a non-default entry at the end named after its number.
    store.retainSavedFactoryNotes (Instrument::CH, { 99, 99 });
    ASSERT_EQ (gmClosed.size(), 4u);
    EXPECT_EQ (gmClosed.back().note, 99);
    EXPECT_EQ (gmClosed.back().name, "Saved MIDI 99");
    EXPECT_FALSE (gmClosed.back().isDefault);

    // Serialises every kit to JSON text, so that any change to any kit shows up in the comparison.
    const auto snapshot = [&store]
    {
        juce::StringArray texts;
        for (const auto& p : store.profiles)
            texts.add (Kadro::JsonText::toMultiLine (p.toJson()));
        return texts;
    };
    const auto all = snapshot();
    store.activeProfileId = "user_k";
    store.retainSavedFactoryNotes (Instrument::CH, { 100 });
    store.activeProfileId = "no_such_kit";
    store.retainSavedFactoryNotes (Instrument::CH, { 101 });
    // With a user kit active, or with an unknown id, no kit changes: only an active factory kit is
    // extended.
    EXPECT_EQ (snapshot(), all);
}

// ---------------------------------------------------------------------------
// Stored revision check and ids that would leave the kit folder

TEST_F (KitStoreTest, StoredRevisionMatchesTheKitFileNamedAfterTheId)
{
    const auto kit = DeviceProfile::fromJson ([] { juce::var v; Kadro::JsonText::parse (kitText ("user_a", "A"), v); return v; }());
    // Written in multi-line form with CRLF line ends. The revision check still matches this file.
    const auto text = Kadro::JsonText::withCrlf (Kadro::JsonText::toMultiLine (kit.toJson()));
    ASSERT_TRUE (writeBytes (kitFile ("user_a.json"), text));
    const auto revision = kit.getRevision();

    EXPECT_TRUE (DeviceProfileManager::matchesStoredUserProfileRevision ("user_a", revision));
    // Revisions compare without regard to case.
    EXPECT_TRUE (DeviceProfileManager::matchesStoredUserProfileRevision ("user_a", revision.toUpperCase()));
    // Changing the first character gives a revision that no longer matches.
    EXPECT_FALSE (DeviceProfileManager::matchesStoredUserProfileRevision ("user_a", revision.replaceSection (0, 1, revision[0] == 'a' ? "b" : "a")));
    EXPECT_FALSE (DeviceProfileManager::matchesStoredUserProfileRevision ("user_a", {}));
    EXPECT_FALSE (DeviceProfileManager::matchesStoredUserProfileRevision ("user_missing", revision));

    // The file's own id must be the one asked for.
    ASSERT_TRUE (writeBytes (kitFile ("user_b.json"), text));
    // The file user_b.json holds the kit with id user_a, so its content does not count for user_b.
    EXPECT_FALSE (DeviceProfileManager::matchesStoredUserProfileRevision ("user_b", revision));

    // A symbolic link is never trusted.
    kitFile ("user_a.json").moveFileTo (home.getHome().getChildFile ("user_a.json"));
    ASSERT_TRUE (home.getHome().getChildFile ("user_a.json").createSymbolicLink (kitFile ("user_a.json"), true));
    EXPECT_FALSE (DeviceProfileManager::matchesStoredUserProfileRevision ("user_a", revision));

    // Size limit: exactly 4 MiB is read, one byte more is not.
    ASSERT_TRUE (kitFile ("user_a.json").deleteFile());
    // The same padding limit applies here as in loading: 4 MiB is read, 4 MiB and one byte is not.
    ASSERT_TRUE (writeBytes (kitFile ("user_a.json"), paddedTo (text, fourMiB)));
    EXPECT_TRUE (DeviceProfileManager::matchesStoredUserProfileRevision ("user_a", revision));
    ASSERT_TRUE (writeBytes (kitFile ("user_a.json"), paddedTo (text, fourMiB + 1)));
    EXPECT_FALSE (DeviceProfileManager::matchesStoredUserProfileRevision ("user_a", revision));
}

TEST_F (KitStoreTest, IdsThatWouldLeaveTheKitFolderAreRefused)
{
    // A kit file outside the folder whose own id is the escaping path: without
    // the id rule the check would read it and answer true.
    const juce::StringArray escapingIds { "../escape", "../../Kadro/escape", "/tmp/escape", "sub/escape", ".", "" };
    // Lies next to the kit folder, where "../escape" would resolve if it were accepted.
    const auto outside = folder.getParentDirectory().getChildFile ("escape.json");

    for (const auto& id : escapingIds)
    {
        SCOPED_TRACE (id.toStdString());
        const auto kit = DeviceProfile::fromJson ([&id] { juce::var v; Kadro::JsonText::parse (kitText (id, "Escape"), v); return v; }());
        ASSERT_TRUE (writeBytes (outside, Kadro::JsonText::toMultiLine (kit.toJson())));
        folder.createDirectory();

        // An id that is refused maps to the default juce::File rather than to any path.
        EXPECT_EQ (DeviceProfileManager::getUserProfileFile (id), juce::File());
        EXPECT_FALSE (DeviceProfileManager::matchesStoredUserProfileRevision (id, kit.getRevision()));
    }

    // Letters, digits, underscore and hyphen are accepted in an id.
    EXPECT_EQ (DeviceProfileManager::getUserProfileFile ("user_ok-1"), folder.getChildFile ("user_ok-1.json"));
    // An id of 129 characters is refused.
    EXPECT_EQ (DeviceProfileManager::getUserProfileFile (juce::String::repeatedString ("a", 129)), juce::File());
}
