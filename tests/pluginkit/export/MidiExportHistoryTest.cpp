/*
 * Checks the text a MIDI save result gives for a label, and the recent-folder history that the
 * export dialog reads and writes through a settings store. The history fixture points a settings
 * store at a config file inside a scoped temporary home. Its helpers read and write the
 * "recentDirectories" key of the "midiExport" section directly, so a test can seed raw entries and
 * see exactly what recordSave left behind. recordSave puts a folder first, recentDirectories
 * filters what is stored, and initialDirectory picks the folder a dialog opens in, falling back
 * when the history offers nothing usable.
 */
#include <gtest/gtest.h>

#include "pluginkit/export/MidiExportHistory.h"
#include "pluginkit/export/MidiFileSaveController.h"
#include "pluginkit/services/UserProcessLock.h"
#include "support/ChildRun.h"
#include "support/TempHome.h"

#include <sys/stat.h>

namespace
{
using Result = mirale::MidiFileSaveController::Result;
using Status = Result::Status;

// Status texts of a save, for a label.
TEST (MidiSaveRecords, ResultMessagesNameTheLabelTheFileAndTheError)
{
    // The path is never opened; it only appears in the expected texts.
    const juce::File file ("/home/user/Beat.mid");

    struct Case
    {
        Result result;
        const char* expected;
    };

    // A cancelled result gives an empty text whatever file or error it carries. A failed one
    // appends its error and names the path only when there is one, so a default File drops the "to
    // ..." part.
    const Case cases[] = {
        { { Status::saved, file, {} }, "Pattern MIDI saved to /home/user/Beat.mid" },
        { { Status::cancelled, file, "ignored" }, "" },
        { { Status::cancelled, {}, {} }, "" },
        { { Status::failed, file, "Incomplete file write." }, "Could not save Pattern MIDI to /home/user/Beat.mid. Incomplete file write." },
        { { Status::failed, {}, "The prepared MIDI file is empty." }, "Could not save Pattern MIDI. The prepared MIDI file is empty." },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.result.message ("Pattern"), juce::String (c.expected)) << c.expected;

    // The label is used as given, and for a cancelled save no label changes the empty result.
    EXPECT_EQ ((Result { Status::cancelled, file, {} }.message ("Kick Drum")), juce::String());
}

//==============================================================================
class MidiExportHistoryTest : public ::testing::Test
{
protected:
    // Declared first because members are built in declaration order: the temporary home must exist
    // before config and history are made from it.
    KadroTest::ScopedTempHome home;
    juce::File config = home.getHome().getChildFile ("config");
    mirale::MidiExportHistory history { mirale::SettingsStore ("Mirale/MidiExport", config) };

    // Creates the folder so the history sees an existing directory; tests that need a missing one
    // delete it afterwards.
    juce::File folder (const juce::String& name) const
    {
        auto f = home.getHome().getChildFile ("exports").getChildFile (name);
        f.createDirectory();
        return f;
    }

    juce::var storedList() const
    {
        // Reads the raw stored value, before the filtering recentDirectories does, so tests see
        // exactly what was written.
        return history.store.getProperty ("midiExport", "recentDirectories");
    }

    // Writes raw entries, including ones recentDirectories would reject, to seed the history.
    void store (const juce::Array<juce::var>& entries) const
    {
        ASSERT_TRUE (history.store.setProperty ("midiExport", "recentDirectories", entries));
    }

    static juce::Array<juce::var> paths (std::initializer_list<juce::File> folders)
    {
        juce::Array<juce::var> list;

        for (const auto& f : folders)
            list.add (f.getFullPathName());

        return list;
    }
};

TEST_F (MidiExportHistoryTest, SavesMoveTheirFolderToTheFrontOnceAndTheSixthDropsTheOldest)
{
    // Six folders, one more than the history keeps.
    const auto a = folder ("a"), b = folder ("b"), c = folder ("c"), d = folder ("d"), e = folder ("e"), f = folder ("f");

    EXPECT_TRUE (history.recordSave (a.getChildFile ("One.mid")));
    EXPECT_TRUE (history.recordSave (b.getChildFile ("Two.mid")));
    // Saving into a folder already listed moves it to the front instead of adding it twice: a, b,
    // a leaves [a, b].
    EXPECT_TRUE (history.recordSave (a.getChildFile ("Three.mid")));
    EXPECT_EQ (*storedList().getArray(), paths ({ a, b }));
    EXPECT_EQ (history.recentDirectories(), (juce::Array<juce::File> { a, b }));
    EXPECT_EQ (history.initialDirectory(), a);

    // Four more folders make six distinct ones; the list holds five, so b, the oldest, falls off
    // and f, e, d, c, a remain.
    for (const auto& next : { c, d, e, f })
        history.recordSave (next.getChildFile ("x.mid"));

    EXPECT_EQ (*storedList().getArray(), paths ({ f, e, d, c, a }));
    EXPECT_EQ (history.recentDirectories().size(), 5);

    // Other keys of the section and other sections are left alone.
    history.store.setProperty ("midiExport", "other", 7);
    history.store.setProperty ("elsewhere", "key", "kept");
    // Saving into b again puts it first and pushes out a, now the oldest, while the unrelated keys
    // survive the rewrite.
    history.recordSave (b.getChildFile ("y.mid"));
    EXPECT_EQ ((int) history.store.getProperty ("midiExport", "other"), 7);
    EXPECT_EQ (history.store.getProperty ("elsewhere", "key").toString(), "kept");
    EXPECT_EQ (*storedList().getArray(), paths ({ b, f, e, d, c }));
}

TEST_F (MidiExportHistoryTest, GoneRelativeNonFolderAndNonTextEntriesAreSkippedAndDroppedAtTheNextSave)
{
    const auto kept = folder ("kept"), gone = folder ("gone"), newest = folder ("newest");
    const auto plainFile = home.getHome().getChildFile ("plain.mid");
    plainFile.replaceWithText ("x");
    // gone is created and then deleted, so its path is absolute but no longer exists.
    gone.deleteRecursively();

    // One entry of each rejected kind (relative path, number, plain file, missing folder) plus the
    // one valid folder twice.
    store ({ juce::var ("relative/folder"), juce::var (5), plainFile.getFullPathName(), gone.getFullPathName(),
             kept.getFullPathName(), kept.getFullPathName() });

    // Reading filters the entries: the list collapses to the one existing folder, counted once.
    EXPECT_EQ (history.recentDirectories(), (juce::Array<juce::File> { kept }));
    EXPECT_EQ (history.initialDirectory(), kept);

    // The next save writes the filtered list back, so the rejected entries vanish from the store.
    history.recordSave (newest.getChildFile ("Beat.mid"));
    EXPECT_EQ (*storedList().getArray(), paths ({ newest, kept }));

    // A value that is not an array reads as no history and is replaced.
    history.store.setProperty ("midiExport", "recentDirectories", "not a list");
    EXPECT_TRUE (history.recentDirectories().isEmpty());
    history.recordSave (kept.getChildFile ("Beat.mid"));
    EXPECT_EQ (*storedList().getArray(), paths ({ kept }));
}

TEST_F (MidiExportHistoryTest, WithoutHistoryTheDialogStartsInDocumentsElseHome)
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    documents.deleteRecursively();
    // With no history and no documents folder, the home folder is used.
    EXPECT_EQ (history.initialDirectory(), home.getHome());

    ASSERT_TRUE (documents.createDirectory());
    EXPECT_EQ (history.initialDirectory(), documents);

    // A recent folder that has gone falls back the same way.
    const auto gone = folder ("gone");
    // recordSave stores the folder while it exists; deleting it afterwards makes initialDirectory
    // skip it.
    history.recordSave (gone.getChildFile ("Beat.mid"));
    gone.deleteRecursively();
    EXPECT_EQ (history.initialDirectory(), documents);

    // A store without a path keeps nothing.
    const mirale::MidiExportHistory disabled { mirale::SettingsStore ("", config) };
    // An empty store name makes recordSave report false and keep nothing, and the dialog still
    // falls back to documents.
    EXPECT_FALSE (disabled.recordSave (documents.getChildFile ("Beat.mid")));
    EXPECT_TRUE (disabled.recentDirectories().isEmpty());
    EXPECT_EQ (disabled.initialDirectory(), documents);
}

// Folders the process may not read and search are not offered. Root may read
// every folder, so this runs as another user in a child process.
TEST_F (MidiExportHistoryTest, FoldersThisUserCannotOpenAreNotOffered)
{
    const auto open = folder ("open"), closed = folder ("closed");
    // Mode 0 on closed, set next, takes away read and search permission from everyone but root.
    store (paths ({ closed, open }));
    ::chmod (closed.getFullPathName().toRawUTF8(), 0);

    // The other user must be able to take the settings file's lock: the lock
    // folder (the user's own, made by the store above) is handed to it.
    const auto lockFolder = mirale::UserProcessLock::getLockFolder();
    // The lock file must already exist, made by the store call above.
    const auto lockFile = lockFolder.getChildFile (history.store.getLockName());
    ASSERT_TRUE (lockFile.existsAsFile());
    // Handing files to another user with chown needs root, so this step runs only then.
    if (::geteuid() == 0)
    {
        ASSERT_EQ (::chown (lockFolder.getFullPathName().toRawUTF8(), KadroTest::throwawayUserId, KadroTest::throwawayUserId), 0);
        ASSERT_EQ (::chown (lockFile.getFullPathName().toRawUTF8(), KadroTest::throwawayUserId, KadroTest::throwawayUserId), 0);
    }

    // The lambda runs in the child process and returns the names of the offered folders, each
    // followed by a semicolon, for the parent to compare.
    const auto outcome = KadroTest::runInChild (KadroTest::becomeNonRootUser, [this]
    {
        juce::String text;

        for (const auto& f : history.recentDirectories())
            text << f.getFileName() << ";";

        return text.toStdString();
    });

    // If the child could not switch users the check would prove nothing, so the test is skipped
    // rather than failed.
    if (! outcome.ran)
        GTEST_SKIP() << "could not run as a non-root user: " << outcome.problem;

    // Only the folder the other user can open is offered.
    EXPECT_EQ (outcome.text, "open;");
}
} // namespace
