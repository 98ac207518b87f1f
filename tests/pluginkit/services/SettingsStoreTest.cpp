#include "pluginkit/services/JsonObjects.h"
#include "pluginkit/services/SettingsStore.h"
#include "pluginkit/services/UserProcessLock.h"
#include "support/ChildRun.h"
#include "support/HangGuard.h"
#include "support/FileChecks.h"
#include "support/FullDisk.h"
#include "support/LockWaitCounter.h"
#include "support/TempHome.h"
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>
#include <atomic>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using mirale::SettingsStore;

namespace mirale
{
// Reaches the store's lock wait, which tests shorten.
struct SettingsStoreTestAccess
{
    static void setLockWait (SettingsStore& store, int ms) { store.lockWaitMs = ms; }
};
} // namespace mirale

namespace
{
constexpr const char* childRoleVariable = "KADRO_SETTINGS_CHILD_ROLE";
constexpr int keysPerWriter = 40;

const juce::Identifier telemetry ("telemetry");
const juce::Identifier updates ("updates");
const juce::Identifier ui ("ui");

class SettingsStoreTest : public ::testing::Test
{
protected:
    KadroTest::ScopedTempHome home;
    SettingsStore store { "MIRALE/Kadro" };

    juce::File settingsFile() const { return store.getSettingsFile(); }
    juce::String fileText() const   { return settingsFile().loadFileAsString(); }

    void writeFile (const juce::String& text) const
    {
        settingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (settingsFile().replaceWithText (text, false, false, "\r\n"));
    }

    static juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
    {
        auto* o = new juce::DynamicObject();

        for (const auto& m : members)
            o->setProperty (m.first, m.second);

        return juce::var (o);
    }
};

// Writes keys "<prefix>0" ... into section "shared", one setProperty each.
void writeKeys (const SettingsStore& store, const juce::String& prefix)
{
    for (int i = 0; i < keysPerWriter; ++i)
        ASSERT_TRUE (store.setProperty ("shared", juce::Identifier (prefix + juce::String (i)), i));
}

void expectAllKeys (const juce::var& section, const juce::String& prefix)
{
    for (int i = 0; i < keysPerWriter; ++i)
        EXPECT_EQ ((int) section[juce::Identifier (prefix + juce::String (i))], i) << prefix << i;
}
} // namespace

TEST_F (SettingsStoreTest, FirstWriteCreatesTheFoldersWithTheSectionFirstAndSchemaAfterIt)
{
    ASSERT_FALSE (settingsFile().getParentDirectory().exists());
    EXPECT_EQ (settingsFile(), KadroTest::ScopedTempHome::configFolder().getChildFile ("MIRALE/Kadro/settings.json"));

    ASSERT_TRUE (store.setProperty (ui, "scale", 1.25));

    // One line, no byte-order mark, no line break.
    EXPECT_EQ (fileText(), R"({"ui": {"scale": 1.25}, "schema": 1})");
    juce::MemoryBlock bytes;
    settingsFile().loadFileAsData (bytes);
    EXPECT_EQ (static_cast<const char*> (bytes.getData())[0], '{');
}

TEST_F (SettingsStoreTest, SectionsWrittenByOneStoreAreReadByAnotherAndForeignKeysSurvive)
{
    writeFile (R"({"schema": 5, "custom": [1, 2], "midiExport": {"folder": "/x"}})");

    const SettingsStore other ("MIRALE/Kadro");
    ASSERT_TRUE (store.setSection (updates, object ({ { "latest_version", "1.4" } })));
    ASSERT_TRUE (other.setProperty (ui, "scale", 2));
    ASSERT_TRUE (other.updateSection (telemetry, [] (juce::DynamicObject& o)
                                      {
                                          o.setProperty ("telemetry_enabled", true);
                                          o.setProperty ("install_id", "abc");
                                      }));

    EXPECT_EQ (store.getProperty (updates, "latest_version").toString(), "1.4");
    EXPECT_EQ ((int) store.getProperty (ui, "scale"), 2);
    EXPECT_TRUE ((bool) store.getProperty (telemetry, "telemetry_enabled"));
    EXPECT_EQ (other.getProperty (telemetry, "install_id").toString(), "abc");

    // Keys keep their first order, schema is reset to 1, and what nobody of
    // these stores reads is carried along.
    EXPECT_EQ (fileText(), R"({"schema": 1, "custom": [1, 2], "midiExport": {"folder": "/x"}, )"
                           R"("updates": {"latest_version": "1.4"}, "ui": {"scale": 2}, )"
                           R"("telemetry": {"telemetry_enabled": true, "install_id": "abc"}})");

    // A returned section is a copy: changing it changes nothing on disk.
    auto section = store.getSection (ui);
    section.getDynamicObject()->setProperty ("scale", 9);
    EXPECT_EQ ((int) other.getProperty (ui, "scale"), 2);

    // setSection replaces the whole section.
    ASSERT_TRUE (store.setSection (telemetry, object ({ { "telemetry_enabled", false } })));
    EXPECT_TRUE (other.getProperty (telemetry, "install_id").isVoid());
}

TEST_F (SettingsStoreTest, UnreadableFileReadsAsEmptyAndTheNextWriteReplacesIt)
{
    const char* const contents[] = { "", "not json", "[1, 2, 3]", "\"text\"", "42", "{\"ui\": ", "\x01\x02\xff garbage" };

    for (const auto* content : contents)
    {
        SCOPED_TRACE (content);
        writeFile (juce::String::fromUTF8 (content));

        EXPECT_TRUE (store.getSection (ui).isVoid());
        EXPECT_TRUE (store.getProperty (ui, "scale").isVoid());
        EXPECT_EQ (store.getDoubleProperty (ui, "scale", 1.5), 1.5);

        ASSERT_TRUE (store.setProperty (telemetry, "telemetry_enabled", false));
        EXPECT_EQ (fileText(), R"({"telemetry": {"telemetry_enabled": false}, "schema": 1})");
    }
}

// What lies at a settings path, seen without following a link.
struct PathShape
{
    bool exists = false;
    bool isLink = false;
    mode_t type = 0;
    off_t size = 0;

    static PathShape of (const juce::File& file)
    {
        struct stat info {};
        PathShape shape;
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) == 0)
            shape = { true, S_ISLNK (info.st_mode), info.st_mode & S_IFMT, info.st_size };
        return shape;
    }

    bool operator== (const PathShape& o) const { return exists == o.exists && isLink == o.isLink && type == o.type && size == o.size; }
};

// Special files and huge files where a settings file (or an older settings
// file) is expected: reading never blocks and never reads without bound, the
// file reads as unreadable, and it is never replaced.
TEST_F (SettingsStoreTest, SpecialAndHugeFilesReadAsUnreadableAndAreNeverReplaced)
{
    const auto folder = settingsFile().getParentDirectory();
    const auto outside = home.getHome().getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory());

    struct Case
    {
        const char* label;
        const char* fileName; // settings.json or an older file
        std::function<void (const juce::File&)> make;
    };

    const auto makeFifo = [] (const juce::File& f) { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); };
    const auto makeHuge = [] (const juce::File& f)
    {
        juce::String text ("{\"ui\": {\"scale\": 2}, \"pad\": \"");
        text << juce::String::repeatedString ("x", (int) SettingsStore::maxSettingsFileBytes) << "\"}";
        ASSERT_TRUE (f.replaceWithText (text, false, false, "\n"));
    };

    const Case cases[] = {
        { "settings file is a FIFO", "settings.json", makeFifo },
        { "settings file links to /dev/zero", "settings.json",
          [] (const juce::File& f) { ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (f, true)); } },
        { "settings file links to a FIFO elsewhere", "settings.json",
          [&] (const juce::File& f)
          {
              const auto fifo = outside.getChildFile ("pipe");
              fifo.deleteFile();
              ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
              ASSERT_TRUE (fifo.createSymbolicLink (f, true));
          } },
        { "settings file is larger than the limit", "settings.json", makeHuge },
        { "older update file is a FIFO", "update-check.json", makeFifo },
        { "older update file links to /dev/zero", "update-check.json",
          [] (const juce::File& f) { ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (f, true)); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        folder.deleteRecursively (false);
        ASSERT_TRUE (folder.createDirectory());
        const auto target = folder.getChildFile (c.fileName);
        c.make (target);
        const auto before = PathShape::of (target);
        const bool isSettingsFile = juce::String (c.fileName) == "settings.json";

        KadroTest::runWithHangGuard (c.label, [&]
        {
            EXPECT_TRUE (store.getSection (updates).isVoid());
            EXPECT_TRUE (store.getSection (ui).isVoid());
            // A refused settings file refuses every write; a refused older
            // file only stays where it is.
            EXPECT_EQ (store.setProperty (ui, "scale", 1.5), ! isSettingsFile);
            EXPECT_EQ (store.updateSection (updates, [] (juce::DynamicObject& o) { o.setProperty ("a", 1); }), ! isSettingsFile);
            EXPECT_EQ (store.setSection (telemetry, object ({ { "b", 2 } })), ! isSettingsFile);
        });

        EXPECT_TRUE (PathShape::of (target) == before);

        if (! isSettingsFile)
            EXPECT_EQ (fileText(), R"({"ui": {"scale": 1.5}, "schema": 1, "updates": {"a": 1}, "telemetry": {"b": 2}})");
    }
}

// The inter-process lock lives in a folder only the user can write, so no
// other local user can hold it; links planted there are refused.
TEST_F (SettingsStoreTest, TheLockFileLiesInTheUsersOwnFolderAndLinksThereAreRefused)
{
    const auto lockFolder = mirale::UserProcessLock::getLockFolder();
    EXPECT_EQ (lockFolder, KadroTest::ScopedTempHome::configFolder().getChildFile ("MIRALE/locks"));

    ASSERT_TRUE (store.setProperty (ui, "scale", 1.5));

    struct stat info {};
    ASSERT_EQ (::lstat (lockFolder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISDIR (info.st_mode));
    EXPECT_EQ (info.st_mode & 07777, 0700u);
    EXPECT_EQ (info.st_uid, ::geteuid());

    const auto lockFile = lockFolder.getChildFile (store.getLockName());
    ASSERT_EQ (::lstat (lockFile.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISREG (info.st_mode));
    EXPECT_EQ (info.st_mode & 07777, 0600u);

    // A folder that was left open to others is closed again.
    ASSERT_EQ (::chmod (lockFolder.getFullPathName().toRawUTF8(), 0777), 0);
    ASSERT_TRUE (store.setProperty (ui, "scale", 1.25));
    ASSERT_EQ (::lstat (lockFolder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0700u);

    // A link in place of the lock file: nothing is written, and the file it
    // points at is left alone. Reads take no lock: they give the file as it
    // stands.
    const auto elsewhere = home.getHome().getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.replaceWithText ("keep"));
    ASSERT_TRUE (lockFile.deleteFile());
    ASSERT_TRUE (elsewhere.createSymbolicLink (lockFile, true));

    EXPECT_FALSE (store.setProperty (ui, "scale", 3.0));
    EXPECT_EQ (store.getDoubleProperty (ui, "scale", 0.0), 1.25);
    EXPECT_EQ (elsewhere.loadFileAsString(), "keep");
    EXPECT_EQ (fileText(), R"({"ui": {"scale": 1.25}, "schema": 1})");

    // A link in place of the whole lock folder is refused too.
    ASSERT_TRUE (lockFolder.deleteRecursively (false));
    const auto otherFolder = home.getHome().getChildFile ("other-locks");
    ASSERT_TRUE (otherFolder.createDirectory());
    ASSERT_TRUE (otherFolder.createSymbolicLink (lockFolder, true));

    EXPECT_FALSE (store.setProperty (ui, "scale", 3.0));
    EXPECT_EQ (otherFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (SettingsStoreTest, SectionsThatAreNotObjectsReadAsVoidAndAreReplacedOnWrite)
{
    writeFile (R"({"ui": 3, "updates": "x", "telemetry": [1]})");

    EXPECT_TRUE (store.getSection (ui).isVoid());
    ASSERT_TRUE (store.setProperty (ui, "scale", 1.5));
    ASSERT_TRUE (store.updateSection (updates, [] (juce::DynamicObject& o) { o.setProperty ("a", 1); }));
    ASSERT_TRUE (store.setSection (telemetry, object ({ { "b", 2 } })));

    EXPECT_EQ (fileText(), R"({"ui": {"scale": 1.5}, "updates": {"a": 1}, "telemetry": {"b": 2}, "schema": 1})");
}

TEST_F (SettingsStoreTest, DoublePropertyAcceptsOnlyStoredNumbers)
{
    writeFile (R"({"ui": {"int": 3, "double": 0.25, "big": 5000000000, "flag": true, "text": "2", "nothing": null}})");

    struct Case { const char* key; double expected; };
    const Case cases[] = { { "int", 3.0 }, { "double", 0.25 }, { "big", 5000000000.0 },
                           { "flag", -1.0 }, { "text", -1.0 }, { "nothing", -1.0 }, { "missing", -1.0 } };

    for (const auto& c : cases)
        EXPECT_EQ (store.getDoubleProperty (ui, c.key, -1.0), c.expected) << c.key;
}

TEST_F (SettingsStoreTest, RefusedWritesLeaveTheFileUntouched)
{
    writeFile (R"({"ui": {"scale": 1}, "schema": 1})");
    const auto before = fileText();

    EXPECT_FALSE (store.setSection (ui, 5));
    EXPECT_FALSE (store.setSection (ui, juce::var (juce::Array<juce::var> { 1, 2 })));
    EXPECT_FALSE (store.setSection (ui, "text"));
    EXPECT_FALSE (store.updateSection (ui, nullptr));
    EXPECT_EQ (fileText(), before);
}

TEST_F (SettingsStoreTest, EmptyApplicationPathNeverTouchesAFile)
{
    const SettingsStore disabled ("");
    const auto configFolder = KadroTest::ScopedTempHome::configFolder();

    EXPECT_FALSE (disabled.setProperty (ui, "scale", 1.0));
    EXPECT_FALSE (disabled.setSection (ui, object ({ { "a", 1 } })));
    EXPECT_FALSE (disabled.updateSection (ui, [] (juce::DynamicObject&) {}));
    EXPECT_TRUE (disabled.getSection (ui).isVoid());
    EXPECT_EQ (disabled.getDoubleProperty (ui, "scale", 0.5), 0.5);
    EXPECT_FALSE (configFolder.getChildFile ("settings.json").exists());
    EXPECT_FALSE (disabled.getSettingsFile().exists());
}

TEST_F (SettingsStoreTest, PathSpellingsResolveToOneFileAndOneLockName)
{
    const char* const spellings[] = { "MIRALE\\Kadro", "/MIRALE//Kadro/", "MIRALE/Kadro/", "\\MIRALE\\\\Kadro" };

    for (const auto* spelling : spellings)
    {
        const SettingsStore variant (spelling);
        EXPECT_EQ (variant.getSettingsFile(), settingsFile()) << spelling;
        EXPECT_EQ (variant.getLockName(), store.getLockName()) << spelling;
    }

    // The lock name is the same in every process that resolves the same file:
    // the 64-bit hash (x 101 + code point) of the full path in hex.
    juce::uint64 hash = 0;
    const auto path = settingsFile().getFullPathName();

    for (auto p = path.getCharPointer(); ! p.isEmpty(); ++p)
        hash = hash * 101 + (juce::uint64) *p;

    EXPECT_EQ (store.getLockName(), "mirale-settings-" + juce::String::toHexString ((juce::int64) hash));
    EXPECT_NE (SettingsStore ("Mirale/MidiExport").getLockName(), store.getLockName());

    // With a base folder the whole path is taken as it stands.
    const auto base = home.getHome().getChildFile ("base");
    EXPECT_EQ (SettingsStore ("a/b", base).getSettingsFile(), base.getChildFile ("a/b/settings.json"));
}

TEST_F (SettingsStoreTest, OlderSettingsFilesAreMigratedIntoTheirSectionsAndRemoved)
{
    const auto folder = settingsFile().getParentDirectory();
    folder.createDirectory();
    folder.getChildFile ("telemetry.json").replaceWithText (R"({"telemetry_enabled": true, "install_id": "old-id"})");
    folder.getChildFile ("update-check.json").replaceWithText (R"({"latest_version": "1.2"})");
    folder.getChildFile ("ui_scale.json").replaceWithText ("not json");

    // Before any write the old values are already visible.
    EXPECT_EQ (store.getProperty (telemetry, "install_id").toString(), "old-id");
    EXPECT_EQ (store.getProperty (updates, "latest_version").toString(), "1.2");
    EXPECT_TRUE (store.getSection (ui).isVoid());

    ASSERT_TRUE (store.setProperty (ui, "scale", 1.5));

    EXPECT_FALSE (folder.getChildFile ("telemetry.json").exists());
    EXPECT_FALSE (folder.getChildFile ("update-check.json").exists());
    EXPECT_FALSE (folder.getChildFile ("ui_scale.json").exists());
    EXPECT_EQ (store.getProperty (telemetry, "install_id").toString(), "old-id");
    EXPECT_TRUE ((bool) store.getProperty (telemetry, "telemetry_enabled"));
    EXPECT_EQ (store.getProperty (updates, "latest_version").toString(), "1.2");
    EXPECT_EQ (store.getDoubleProperty (ui, "scale", 0.0), 1.5);
}

TEST_F (SettingsStoreTest, SectionsOfTheSettingsFileWinOverOlderFiles)
{
    writeFile (R"({"telemetry": {"install_id": "new-id"}})");
    settingsFile().getSiblingFile ("telemetry.json").replaceWithText (R"({"install_id": "old-id"})");

    EXPECT_EQ (store.getProperty (telemetry, "install_id").toString(), "new-id");
    ASSERT_TRUE (store.setProperty (ui, "scale", 1.0));
    EXPECT_EQ (store.getProperty (telemetry, "install_id").toString(), "new-id");
    EXPECT_FALSE (settingsFile().getSiblingFile ("telemetry.json").exists());
}

TEST_F (SettingsStoreTest, AFailedWriteKeepsTheOlderFiles)
{
    // A folder where the settings file should be makes the final move fail.
    ASSERT_TRUE (settingsFile().createDirectory());
    ASSERT_TRUE (settingsFile().getChildFile ("keep").create());
    const auto legacy = settingsFile().getSiblingFile ("ui_scale.json");
    legacy.replaceWithText (R"({"scale": 2})");

    EXPECT_FALSE (store.setProperty (telemetry, "telemetry_enabled", true));
    EXPECT_TRUE (legacy.existsAsFile());
    EXPECT_TRUE (settingsFile().isDirectory());
}

// On a full disk a write fails and the file keeps every byte: the other
// sections (the install id and the consent among them) are not lost.
TEST_F (SettingsStoreTest, AFullDiskKeepsTheSettingsFileByteForByteAndTheWriteFails)
{
    using Mode = KadroTest::FullDisk::Mode;

    for (const auto mode : { Mode::tmpfsWhenAllowed, Mode::fileSizeLimit })
    {
        for (const size_t freeBytes : { (size_t) 0, (size_t) 4096 })
        {
            KadroTest::FullDisk full (KadroTest::ScopedTempHome::configFolder(), mode);
            SCOPED_TRACE (juce::String (full.mode()) + ", free bytes " + juce::String ((int) freeBytes));

            ASSERT_TRUE (store.updateSection (telemetry, [] (juce::DynamicObject& o)
                                              {
                                                  o.setProperty ("install_id", "6f1c");
                                                  o.setProperty ("telemetry_enabled", true);
                                              }));
            const auto before = KadroTest::bytesOf (settingsFile());

            full.fill (freeBytes);
            EXPECT_FALSE (store.setProperty (ui, "notes", juce::String::repeatedString ("n", 20000)));
            EXPECT_FALSE (store.setSection (updates, object ({ { "latest_version", juce::String::repeatedString ("9", 9000) } })));

            EXPECT_EQ (KadroTest::bytesOf (settingsFile()), before);
            EXPECT_EQ (KadroTest::namesIn (settingsFile().getParentDirectory()), juce::StringArray ("settings.json"));
            EXPECT_EQ (store.getProperty (telemetry, "install_id").toString(), "6f1c");

            full.drain();
            EXPECT_TRUE (store.setProperty (ui, "scale", 1.5));
        }
    }
}

// Another process keeps the settings lock, as a host stopped while saving
// its settings does. Reads take no lock: they give what the file holds at
// once. The first change waits out the time limit and fails, leaving the file
// byte for byte and no temporary file; every change right after it fails
// without waiting, also one of a store with the product's limit. Once the
// holder lets go a change goes through and keeps the other sections, and a
// holder that comes back is waited for again. The test's store waits 200 ms
// instead of the product's limit.
TEST_F (SettingsStoreTest, ALockKeptElsewhereHoldsUpNoReadAndOnlyTheFirstChange)
{
    mirale::SettingsStoreTestAccess::setLockWait (store, 200);
    writeFile (R"({"telemetry": {"install_id": "6f1c"}, "ui": {"scale": 1.25}, "schema": 1})");
    const auto before = KadroTest::bytesOf (settingsFile());
    const auto folder = settingsFile().getParentDirectory();
    const bool countsWaits = KadroTest::ScopedLockWaitCount::isAvailable();

    const auto lockName = store.getLockName();
    const auto holdTheLock = [lockName]
    {
        // Lives until the child ends, holding the lock.
        static mirale::UserProcessLock kept (lockName);
        return kept.enter (60000);
    };

    std::optional<KadroTest::ChildHolding> holder;
    holder.emplace (holdTheLock);
    ASSERT_TRUE (holder->holds());

    {
        const KadroTest::ScopedLockWaitCount waits;
        EXPECT_EQ (store.getDoubleProperty (ui, "scale", 1.0), 1.25);
        EXPECT_EQ (store.getProperty (telemetry, "install_id").toString(), "6f1c");
        EXPECT_EQ (SettingsStore ("MIRALE/Kadro").getSection (ui).getProperty ("scale", {}), juce::var (1.25));

        if (countsWaits)
            EXPECT_EQ (waits.count(), 0u) << "a read waited";
    }

    {
        const KadroTest::ScopedLockWaitCount waits;
        EXPECT_FALSE (store.setProperty (ui, "scale", 2.0));

        if (countsWaits)
            EXPECT_GT (waits.count(), 0u) << "the first change did not wait for the lock";
    }

    struct Change
    {
        const char* name;
        std::function<bool()> apply;
    };
    const Change changes[] = {
        { "the same change again", [&] { return store.setProperty (ui, "scale", 2.0); } },
        { "another store of the file", [&] { return SettingsStore ("MIRALE/Kadro").setProperty (ui, "scale", 1.5); } },
        { "a section replaced", [&] { return store.setSection (updates, object ({ { "latest_version", "9" } })); } },
        { "a section changed", [&] { return store.updateSection (telemetry, [] (juce::DynamicObject& o) { o.setProperty ("x", 1); }); } },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        const KadroTest::ScopedLockWaitCount waits;
        EXPECT_FALSE (change.apply());

        if (countsWaits)
            EXPECT_EQ (waits.count(), 0u) << "waited again right after a wait that ran out";
    }

    EXPECT_EQ (KadroTest::bytesOf (settingsFile()), before);
    EXPECT_EQ (KadroTest::namesIn (folder), juce::StringArray ("settings.json"));

    // The lock of another settings file was never kept: its store changes.
    EXPECT_TRUE (SettingsStore ("Mirale/MidiExport").setProperty ("midiExport", "folder", "/x"));

    ASSERT_TRUE (holder->release().ran);
    EXPECT_TRUE (store.setProperty (ui, "scale", 2.0));
    EXPECT_EQ (store.getDoubleProperty (ui, "scale", 0.0), 2.0);
    EXPECT_EQ (store.getProperty (telemetry, "install_id").toString(), "6f1c");

    holder.emplace (holdTheLock);
    ASSERT_TRUE (holder->holds());
    {
        const KadroTest::ScopedLockWaitCount waits;
        EXPECT_FALSE (store.setProperty (ui, "scale", 1.5));

        if (countsWaits)
            EXPECT_GT (waits.count(), 0u) << "a lock had again is not waited for again";
    }
    EXPECT_TRUE (holder->release().ran);
}

// Reads take no lock, yet never see part of a write, because every write
// replaces the file whole: while one thread rewrites a large section again
// and again, each read on another thread gives one write's section, whole,
// and never an older one than the read before.
TEST_F (SettingsStoreTest, ReadsDuringWritesGiveOneWriteWhole)
{
    constexpr int writes = 40;
    const auto pad = juce::String::repeatedString ("p", 200000);
    const auto section = [&] (int n) { return object ({ { "n", n }, { "pad", pad }, { "m", n } }); };
    ASSERT_TRUE (store.setSection (updates, section (0)));

    std::atomic<bool> done { false };
    std::thread writer ([&]
    {
        for (int n = 1; n <= writes; ++n)
            EXPECT_TRUE (store.setSection (updates, section (n)));

        done = true;
    });

    int reads = 0, lastSeen = 0;

    while (! done.load() || reads == 0)
    {
        const auto read = store.getSection (updates);
        ++reads;

        if (! mirale::isJsonObject (read) || (int) read["n"] != (int) read["m"] || read["pad"].toString() != pad
            || (int) read["n"] < lastSeen)
        {
            ADD_FAILURE() << "read " << reads << " gave part of a write: " << juce::JSON::toString (read, true).substring (0, 80);
            break;
        }

        lastSeen = (int) read["n"];
    }

    writer.join();
    EXPECT_EQ ((int) store.getSection (updates)["n"], writes);
}

TEST_F (SettingsStoreTest, TwoThreadsSettingDifferentKeysLoseNothing)
{
    const SettingsStore other ("MIRALE/Kadro");
    std::thread first ([&] { writeKeys (store, "a"); });
    std::thread second ([&] { writeKeys (other, "b"); });
    first.join();
    second.join();

    const auto section = store.getSection ("shared");
    expectAllKeys (section, "a");
    expectAllKeys (section, "b");
}

// The child half of the next test: runs only when started by it.
TEST (SettingsStoreChildProcess, WritesItsKeysWhenStartedByTheTwoProcessTest)
{
    const auto* role = std::getenv (childRoleVariable);

    if (role == nullptr)
        GTEST_SKIP() << "child role of SettingsStoreTest.TwoProcessesSettingDifferentKeysLoseNothing";

    writeKeys (SettingsStore ("MIRALE/Kadro"), role);
}

TEST_F (SettingsStoreTest, TwoProcessesSettingDifferentKeysLoseNothing)
{
    ::setenv (childRoleVariable, "child", 1);

    juce::ChildProcess child;
    const bool started = child.start (juce::StringArray {
        juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName(),
        "--gtest_filter=SettingsStoreChildProcess.WritesItsKeysWhenStartedByTheTwoProcessTest" });

    ::unsetenv (childRoleVariable);
    ASSERT_TRUE (started);

    // Start writing once the child has begun, so the two really overlap.
    KadroTest::pumpUntil ([&] { return ! store.getProperty ("shared", "child0").isVoid() || ! child.isRunning(); }, 30000);
    writeKeys (store, "parent");

    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    ASSERT_EQ (child.getExitCode(), 0u) << output;
    ASSERT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;

    const auto section = store.getSection ("shared");
    expectAllKeys (section, "parent");
    expectAllKeys (section, "child");
}
