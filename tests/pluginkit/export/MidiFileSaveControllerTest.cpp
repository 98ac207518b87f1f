/*
 * Drives a MidiFileSaveController through a fake dialog backend whose hooks record each request
 * and keep each callback, so a test can answer later, in any order, including through callbacks
 * whose step has passed. SaveRun bundles a scoped temporary home with an "out" folder, the fake
 * dialog, a parent component and the controller, and collects each reported Result tagged by the
 * save that produced it. Table-driven cases check result counts and statuses, close calls, the
 * final contents of Beat.mid, and that only Beat.mid is left in the folder. Further tests cover
 * the suggested name and title, the default presentation colours, whole-file replacement, full
 * disks, the writer's failure sentences, and permission failures run as a non-root user in a child
 * process.
 */
#include <gtest/gtest.h>

#include "pluginkit/export/MidiFileSaveController.h"
#include "pluginkit/export/MidiSaveFileWrite.h"
#include "support/ChildRun.h"
#include "support/FileChecks.h"
#include "support/FullDisk.h"
#include "support/TempHome.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace
{
using mirale::MidiFileSaveController;
using Result = MidiFileSaveController::Result;
using Status = Result::Status;

// A save dialog that shows nothing: it records what the controller asks of
// it and keeps every callback, so a test can answer as a user would, in any
// order, also through callbacks that have gone stale.
struct FakeDialog
{
    // When true, backend() installs presentFailure, whose retry callback is appended to chosen, so
    // after one shown failure chosen[1] is the retry.
    bool presentsFailures = false;
    // Selects which browse hook backend() installs; exactly one of browseWithPresentation and
    // browse is set.
    bool withPresentation = true;
    // Read when backend() runs: a non-default folder installs the initialDirectory hook, so it
    // must be set before the controller is built.
    juce::File startFolder;

    // Counted by the shared onBrowse, so both browse hooks add to it.
    int browseCount = 0;
    int closeCount = 0;
    // The last file the controller proposed; each browse overwrites it.
    juce::File suggested;
    juce::String title;
    MidiFileSaveController::Presentation presentation;
    std::vector<std::function<void (juce::File)>> chosen;   // from browsing, then from every failure shown
    // Parallel to questions: answers[i] answers the i-th replace question, and nothing is answered
    // until a test calls it.
    std::vector<std::function<void (bool)>> answers;
    std::vector<juce::File> questions;
    std::vector<Result> failures;
    // Files passed to recordSave; the tests expect an entry after a successful save and none after
    // a failure.
    juce::Array<juce::File> recorded;

    // Every hook captures this, so the FakeDialog must outlive any controller built from the
    // returned Backend.
    MidiFileSaveController::Backend backend()
    {
        MidiFileSaveController::Backend b;
        // Shared step of both browse hooks, copied into each by value.
        auto onBrowse = [this] (const juce::File& file, std::function<void (juce::File)> onChosen)
        {
            ++browseCount;
            suggested = file;
            chosen.push_back (std::move (onChosen));
        };

        // With a presentation the title comes from Presentation::title; the plain hook receives
        // its own title string, which the tests expect as "Save Kick Drum MIDI".
        if (withPresentation)
            b.browseWithPresentation = [this, onBrowse] (juce::Component&, const juce::File& file,
                                                         const MidiFileSaveController::Presentation& p,
                                                         std::function<void (juce::File)> onChosen)
            {
                presentation = p;
                title = p.title;
                onBrowse (file, std::move (onChosen));
            };
        else
            b.browse = [this, onBrowse] (juce::Component&, const juce::File& file, const juce::String& t,
                                         std::function<void (juce::File)> onChosen)
            {
                title = t;
                onBrowse (file, std::move (onChosen));
            };

        // Only records; the save stays waiting until a test invokes the stored answer.
        b.confirmReplace = [this] (juce::Component&, const juce::File& file, std::function<void (bool)> answer)
        {
            questions.push_back (file);
            answers.push_back (std::move (answer));
        };
        b.close = [this] { ++closeCount; };

        // Without this hook a failure ends the save with a failed result; with it the failure is
        // shown and the user may choose again.
        if (presentsFailures)
            b.presentFailure = [this] (const Result& r, std::function<void (juce::File)> retry)
            {
                failures.push_back (r);
                chosen.push_back (std::move (retry));
            };

        // A default-constructed File leaves the hook unset, and the controller then falls back to
        // documents, else home.
        if (startFolder != juce::File())
            b.initialDirectory = [this] { return startFolder; };

        b.recordSave = [this] (const juce::File& f) { recorded.add (f); };
        return b;
    }
};

// Copies the characters without the terminating NUL: bytes ("MThd new") is 8 bytes.
juce::MemoryBlock bytes (const char* text)
{
    return { text, std::strlen (text) };
}

// One controller with a fake dialog over a fresh folder, and the results its
// saves reported, each tagged with the save that reported it.
struct SaveRun
{
    // The folder is created before the controller, and startFolder is set before backend() so the
    // initialDirectory hook is installed.
    explicit SaveRun (bool presentsFailures = false)
    {
        folder.createDirectory();
        dialog.presentsFailures = presentsFailures;
        dialog.startFolder = folder;
        controller = std::make_unique<MidiFileSaveController> (dialog.backend());
    }

    // Every save suggests "Beat" with the label "Pattern"; the callback pairs each Result with the
    // tag so tests can see which save reported.
    void save (const juce::String& tag, juce::MemoryBlock data = bytes ("MThd new"))
    {
        // Dereferences parent, so parent must still exist when a save starts.
        controller->save (*parent, std::move (data), "Beat", "Pattern",
                          [this, tag] (Result r) { results.push_back ({ tag, r }); });
    }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    // A missing file reads as an empty string, which is how the tables express "no Beat.mid".
    juce::String text (const juce::String& name) const { return file (name).loadFileAsString(); }

    // Every name in the folder, hidden ones included: no temporary file may
    // be left behind.
    juce::StringArray contents() const { return KadroTest::namesIn (folder); }

    // Declared before folder, whose initializer reads it; member order makes that valid.
    KadroTest::ScopedTempHome home;
    juce::File folder = home.getHome().getChildFile ("out");
    FakeDialog dialog;
    // Held by pointer so a script can delete it while a save is waiting.
    std::unique_ptr<juce::Component> parent = std::make_unique<juce::Component>();
    // Held by pointer so a script can destroy or replace it mid-save.
    std::unique_ptr<MidiFileSaveController> controller;
    std::vector<std::pair<juce::String, Result>> results;
};

//==============================================================================
// Every way a save ends or is abandoned, and callbacks arriving after their
// step has passed. A save ends by itself with exactly one callback; an
// abandoned save never calls back; every end calls close.
TEST (MidiFileSaveController, GenerationsAndAbandonment)
{
    struct Case
    {
        const char* name;
        bool presentsFailures;
        std::function<void (SaveRun&)> script;
        std::vector<std::pair<const char*, Status>> expectedResults;
        // Total close calls over the whole script, counting every save and teardown it performs.
        int expectedCloses;
        const char* expectedBeat;   // contents of Beat.mid afterwards ("" when missing)
    };

    // An existing Beat.mid holding "old" makes choosing Beat raise the replace question.
    const auto existing = [] (SaveRun& run) { run.file ("Beat.mid").replaceWithText ("old"); };

    const Case cases[] = {
        { "a choice saves", false,
          [] (SaveRun& run) { run.save ("A"); run.dialog.chosen[0] (run.file ("Beat")); },
          { { "A", Status::saved } }, 2, "MThd new" },

        { "a stale file choice is ignored", false,
          [existing] (SaveRun& run)
          {
              existing (run);
              run.save ("A");
              run.dialog.chosen[0] (run.file ("Beat"));
              // The first save's choice callback fires again while the replace question is
              // pending; the controller must ignore it.
              run.dialog.chosen[0] (run.file ("Other"));
              run.dialog.answers[0] (true);
          },
          { { "A", Status::saved } }, 2, "MThd new" },

        { "a stale empty choice still cancels", false,
          [existing] (SaveRun& run)
          {
              existing (run);
              run.save ("A");
              run.dialog.chosen[0] (run.file ("Beat"));
              // Unlike a stale file, a stale empty choice still cancels, so the later yes is
              // ignored and "old" survives.
              run.dialog.chosen[0] (juce::File());
              run.dialog.answers[0] (true);
          },
          { { "A", Status::cancelled } }, 2, "old" },

        { "a stale answer is ignored", true,
          [existing] (SaveRun& run)
          {
              existing (run);
              run.save ("A");
              run.dialog.chosen[0] (run.file ("Beat"));
              run.dialog.answers[0] (false);
              run.dialog.chosen[1] (run.file ("Beat"));
              // The first answer is stale once the retry asked a second question; using it saves
              // nothing and reports nothing.
              run.dialog.answers[0] (true);
          },
          {}, 1, "old" },

        { "a declined replacement without a failure presenter cancels", false,
          [existing] (SaveRun& run) { existing (run); run.save ("A"); run.dialog.chosen[0] (run.file ("Beat")); run.dialog.answers[0] (false); },
          { { "A", Status::cancelled } }, 2, "old" },

        { "a declined replacement with a presenter goes back to choosing", true,
          [existing] (SaveRun& run)
          {
              existing (run);
              run.save ("A");
              run.dialog.chosen[0] (run.file ("Beat"));
              run.dialog.answers[0] (false);
              // The declined answer went to the presenter as a failure, adding chosen[1]; choosing
              // again asks a second question, answered through answers[1].
              run.dialog.chosen[1] (run.file ("Beat"));
              run.dialog.answers[1] (true);
          },
          { { "A", Status::saved } }, 2, "MThd new" },

        { "a new save abandons the running one", false,
          [] (SaveRun& run)
          {
              run.save ("A");
              run.save ("B");
              // Both calls reach save A's callback after save B started and are ignored, empty one
              // included; only B reports.
              run.dialog.chosen[0] (run.file ("Beat"));
              run.dialog.chosen[0] (juce::File());
              run.dialog.chosen[1] (run.file ("Beat"));
          },
          { { "B", Status::saved } }, 3, "MThd new" },

        { "cancel abandons", false,
          [] (SaveRun& run) { run.save ("A"); run.controller->cancel(); run.dialog.chosen[0] (run.file ("Beat")); run.dialog.chosen[0] (juce::File()); },
          {}, 2, "" },

        { "deleting the parent abandons", false,
          [] (SaveRun& run) { run.save ("A"); run.parent.reset(); run.dialog.chosen[0] (run.file ("Beat")); },
          {}, 2, "" },

        { "deleting the parent during the replace question abandons", false,
          [existing] (SaveRun& run) { existing (run); run.save ("A"); run.dialog.chosen[0] (run.file ("Beat")); run.parent.reset(); run.dialog.answers[0] (true); },
          {}, 2, "old" },

        { "destroying the controller abandons", false,
          [] (SaveRun& run) { run.save ("A"); run.controller.reset(); run.dialog.chosen[0] (run.file ("Beat")); },
          {}, 3, "" },

        { "empty data fails at once without a dialog", true,
          [] (SaveRun& run) { run.save ("A", {}); },
          { { "A", Status::failed } }, 2, "" },

        { "a folder chosen fails without a presenter", false,
          [] (SaveRun& run) { run.save ("A"); run.dialog.chosen[0] (run.folder); },
          { { "A", Status::failed } }, 2, "" },

        { "a folder chosen is shown and the user picks again", true,
          [] (SaveRun& run) { run.save ("A"); run.dialog.chosen[0] (run.folder); run.dialog.chosen[1] (run.file ("Beat")); },
          { { "A", Status::saved } }, 2, "MThd new" },

        { "giving up after a failure cancels", true,
          [] (SaveRun& run) { run.save ("A"); run.dialog.chosen[0] (run.folder); run.dialog.chosen[1] (juce::File()); },
          { { "A", Status::cancelled } }, 2, "" },
    };

    for (const auto& c : cases)
    {
        // Labels every failure below with the case name.
        SCOPED_TRACE (c.name);
        // Each case gets a fresh temporary home, folder, dialog and controller.
        SaveRun run (c.presentsFailures);
        c.script (run);

        // ASSERT stops the case before indexing past the shorter list.
        ASSERT_EQ (run.results.size(), c.expectedResults.size());

        for (size_t i = 0; i < c.expectedResults.size(); ++i)
        {
            EXPECT_EQ (run.results[i].first, c.expectedResults[i].first);
            EXPECT_EQ (run.results[i].second.status, c.expectedResults[i].second);
        }

        EXPECT_EQ (run.dialog.closeCount, c.expectedCloses);
        // Converted to juce::String so an empty expectation compares equal to a missing file.
        EXPECT_EQ (run.text ("Beat.mid"), juce::String (c.expectedBeat));

        // Nothing but the target is ever left in the folder.
        for (const auto& name : run.contents())
            EXPECT_TRUE (name == "Beat.mid") << name;
    }
}

// The outcome records of the cases above, in detail.
TEST (MidiFileSaveController, OutcomesNameTheFileAndTheReason)
{
    {
        SaveRun run;
        run.save ("A", {});
        ASSERT_EQ (run.results.size(), 1u);
        // message composes the sentence from the label and the reason for the empty data.
        EXPECT_EQ (run.results[0].second.message ("Pattern"), "Could not save Pattern MIDI. The prepared MIDI file is empty.");
        // The empty-data failure happens before any dialog is shown.
        EXPECT_EQ (run.dialog.browseCount, 0);
    }
    {
        SaveRun run;
        run.save ("A");
        // No replace question is asked: the extension is replaced, the target Beat.mid does not
        // exist yet, and Beat.txt is never created.
        run.dialog.chosen[0] (run.file ("Beat.txt"));
        ASSERT_EQ (run.results.size(), 1u);
        const auto& r = run.results[0].second;
        EXPECT_EQ (r.file, run.file ("Beat.mid"));
        EXPECT_TRUE (r.error.isEmpty());
        EXPECT_EQ (run.dialog.recorded, (juce::Array<juce::File> { run.file ("Beat.mid") }));
        EXPECT_FALSE (run.file ("Beat.txt").exists());
    }
    {
        // A name that becomes a folder once ".mid" is applied.
        SaveRun run;
        // A directory named Loop.mid exists, so the name "Loop" resolves onto a directory.
        run.file ("Loop.mid").createDirectory();
        run.save ("A");
        run.dialog.chosen[0] (run.file ("Loop"));
        ASSERT_EQ (run.results.size(), 1u);
        const auto& r = run.results[0].second;
        EXPECT_EQ (r.status, Status::failed);
        EXPECT_EQ (r.file, run.file ("Loop.mid"));
        // The controller's own sentence, worded differently from the writer's targetIsFolder text
        // in a later test.
        EXPECT_EQ (r.error, "The destination is a directory.");
        EXPECT_TRUE (run.dialog.recorded.isEmpty());
    }
    {
        SaveRun run (true);
        run.file ("Beat.mid").replaceWithText ("old");
        run.save ("A");
        run.dialog.chosen[0] (run.file ("Beat"));
        EXPECT_EQ (run.dialog.questions, std::vector<juce::File> { run.file ("Beat.mid") });
        run.dialog.answers[0] (false);
        // Declining with a presenter shows a cancelled failure naming no file and keeps the save
        // open, so no result has arrived.
        ASSERT_EQ (run.dialog.failures.size(), 1u);
        EXPECT_EQ (run.dialog.failures[0].status, Status::cancelled);
        EXPECT_EQ (run.dialog.failures[0].file, juce::File());
        EXPECT_TRUE (run.results.empty());
    }
}

// The suggested file and the dialog's title.
TEST (MidiFileSaveController, SuggestsAFileInTheStartFolderWithTheMidExtension)
{
    struct Case
    {
        const char* suggestedName;
        const char* expectedName;
    };

    // Invalid or empty names fall back to "Export", any other extension becomes ".mid", and a
    // leading tilde stays part of the name.
    const Case cases[] = {
        { "Kadro-Verse A.mid", "Kadro-Verse A.mid" },
        { "Kadro-Verse", "Kadro-Verse.mid" },
        { "Kadro-Verse.txt", "Kadro-Verse.mid" },
        { "\"?*<>|", "Export.mid" },
        { "", "Export.mid" },
        { "~root", "~root.mid" },   // a name, not root's home folder
        { "~", "~.mid" },
    };

    for (const auto& c : cases)
    {
        SaveRun run;
        run.controller->save (*run.parent, bytes ("x"), c.suggestedName, "Pattern", [] (Result) {});
        // Builds the expected path by string joining, so the name is taken literally in the start
        // folder.
        EXPECT_EQ (run.dialog.suggested, juce::File (run.folder.getFullPathName() + "/" + c.expectedName)) << c.suggestedName;
        EXPECT_EQ (run.dialog.title, "Pattern");
    }

    // A start folder that has gone: the home folder.
    SaveRun run;
    // The gone folder is never created, so the suggestion must fall back to the home folder.
    run.dialog.startFolder = run.home.getHome().getChildFile ("gone");
    run.controller = std::make_unique<MidiFileSaveController> (run.dialog.backend());
    MidiFileSaveController::Presentation titled;
    titled.title = "Kadro / Kick Drum";
    titled.accent = juce::Colour (0xff112233);
    // The overload with a Presentation passes its title and accent through to
    // browseWithPresentation unchanged.
    run.controller->save (*run.parent, bytes ("x"), "Beat", "Pattern", titled, [] (Result) {});
    EXPECT_EQ (run.dialog.suggested, run.home.getHome().getChildFile ("Beat.mid"));
    EXPECT_EQ (run.dialog.title, "Kadro / Kick Drum");
    EXPECT_EQ (run.dialog.presentation.accent, juce::Colour (0xff112233));

    // Without an initialDirectory hook: documents, else home. The plain
    // browse hook gets a title of its own.
    FakeDialog plain;
    // No startFolder either, so this backend has no initialDirectory hook.
    plain.withPresentation = false;
    // Declared after plain, so it is destroyed first and its hooks never outlive the dialog they
    // capture.
    MidiFileSaveController controller (plain.backend());
    juce::Component parent;
    controller.save (parent, bytes ("x"), "Beat", "Kick Drum", [] (Result) {});
    // The documents folder does not exist yet in the temporary home, so the suggestion lands in
    // home.
    EXPECT_EQ (plain.suggested, run.home.getHome().getChildFile ("Beat.mid"));
    EXPECT_EQ (plain.title, "Save Kick Drum MIDI");

    // Once documents exists it is preferred over home.
    juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).createDirectory();
    controller.save (parent, bytes ("x"), "Beat", "Kick Drum", [] (Result) {});
    EXPECT_EQ (plain.suggested, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Beat.mid"));
}

TEST (MidiFileSaveController, TheSaveWithoutPresentationUsesTheDefaultColours)
{
    SaveRun run;
    run.controller->save (*run.parent, bytes ("x"), "Beat", "Pattern", [] (Result) {});
    const auto& p = run.dialog.presentation;
    EXPECT_EQ (p.title, "Pattern");
    // Parallel to actual below; the index in the failure message names the field.
    const juce::uint32 expected[] = { 0xff181926, 0xff1e2030, 0xff24273a, 0xffcad3f5, 0xffa5adcb, 0xff5b6078,
                                      0xff8bd5ca, 0xffed8796, 0xff1e2030, 0xff24273a, 0xff8bd5ca };
    const juce::Colour actual[] = { p.background, p.header, p.raised, p.text, p.mutedText, p.border,
                                    p.accent, p.danger, p.fieldBackground, p.primaryButton, p.primaryButtonText };

    for (size_t i = 0; i < std::size (expected); ++i)
        EXPECT_EQ (actual[i].getARGB(), expected[i]) << i;
}

//==============================================================================
// Writing into real folders: a replaced file is replaced whole, and a failed
// write leaves the old file as it was, is reported, and leaves nothing behind.
TEST (MidiFileSaveController, ReplacingAnExistingFileReplacesItWhole)
{
    SaveRun run;
    // Longer than the new data, so an in-place overwrite would leave a tail after "MThd new".
    run.file ("Beat.mid").replaceWithText ("an older and longer file than the new one");
    run.save ("A");
    run.dialog.chosen[0] (run.file ("Beat.mid"));
    run.dialog.answers[0] (true);

    ASSERT_EQ (run.results.size(), 1u);
    EXPECT_EQ (run.results[0].second.status, Status::saved);
    EXPECT_EQ (run.text ("Beat.mid"), "MThd new");
    // No temporary file may remain beside the replaced file.
    EXPECT_EQ (run.contents(), juce::StringArray { "Beat.mid" });
}

// Runs a save over an existing Beat.mid in a child process prepared by
// `prepare`; returns the result's status and error as "status|error".
std::string saveOverExistingInChild (SaveRun& run, const std::function<bool()>& prepare, size_t size, KadroTest::ChildOutcome& outcome)
{
    // size bytes of 'm', letting callers choose how much the write must hold.
    juce::MemoryBlock data (size);
    data.fillWith ('m');

    // run is captured by reference and data by copy; the lambda's string comes back in
    // outcome.text.
    outcome = KadroTest::runInChild (prepare, [&run, data]
    {
        run.save ("A", data);
        run.dialog.chosen[0] (run.file ("Beat.mid"));

        // Empty when no replace question was asked, so the index is guarded.
        if (! run.dialog.answers.empty())
            run.dialog.answers[0] (true);

        // Reports the count instead of a status when the save did not end exactly once.
        if (run.results.size() != 1)
            return std::string ("results: ") + std::to_string (run.results.size());

        const auto& r = run.results[0].second;
        // Status as its integer value; the tests below expect 2 for a failed save.
        return std::to_string ((int) r.status) + "|" + r.error.toStdString();
    });

    return outcome.text;
}

TEST (MidiFileSaveController, AFullDiskLeavesTheOldFileAndIsReported)
{
    using Mode = KadroTest::FullDisk::Mode;

    // The same save runs under both ways of filling the disk.
    for (const auto mode : { Mode::tmpfsWhenAllowed, Mode::fileSizeLimit })
    {
        SaveRun run;
        KadroTest::FullDisk full (run.folder, mode);
        SCOPED_TRACE (full.mode());
        run.file ("Beat.mid").replaceWithText ("old");
        full.fill (100);

        juce::MemoryBlock data (65536);
        data.fillWith ('m');
        run.save ("A", data);
        run.dialog.chosen[0] (run.file ("Beat.mid"));
        run.dialog.answers[0] (true);
        // Drained before the first ASSERT, which could return early and skip it.
        full.drain();

        ASSERT_EQ (run.results.size(), 1u);
        const auto& r = run.results[0].second;
        EXPECT_EQ (r.status, Status::failed);
        EXPECT_EQ (r.file, run.file ("Beat.mid"));
        // The reason is the system text for the errno the chosen mode is expected to produce.
        EXPECT_EQ (r.error, juce::String (std::strerror (full.expectedError())));
        EXPECT_EQ (KadroTest::bytesOf (run.file ("Beat.mid")), "old");
        EXPECT_TRUE (run.dialog.recorded.isEmpty());

        EXPECT_EQ (run.contents(), juce::StringArray { "Beat.mid" });
    }
}

// The writer's reasons as the save window words them.
TEST (MidiFileSaveController, WriteFailuresKeepTheWindowsSentences)
{
    using Failure = mirale::SafeFileWriter::Failure;

    struct Case
    {
        Failure failure;
        int errorNumber;
        bool targetReplaced;
        const char* expected;
    };

    // A folder sync failure after the target was replaced gives no text; EPERM and EACCES on
    // replace share one sentence; other reasons use the system's errno text; invalidTarget without
    // an errno still gets a sentence.
    const Case cases[] = {
        { Failure::none, 0, true, "" },
        { Failure::folderSyncFailed, EIO, true, "" },   // the new file is in place
        { Failure::incompleteWrite, 0, false, "Incomplete file write." },
        { Failure::replaceFailed, EPERM, false, "Could not replace the destination file. Check folder permissions." },
        { Failure::replaceFailed, EACCES, false, "Could not replace the destination file. Check folder permissions." },
        { Failure::replaceFailed, ENAMETOOLONG, false, "File name too long" },
        { Failure::temporaryNotCreated, EACCES, false, "Permission denied" },
        { Failure::writeFailed, ENOSPC, false, "No space left on device" },
        { Failure::writeFailed, EFBIG, false, "File too large" },
        { Failure::syncFailed, EIO, false, "Input/output error" },
        { Failure::targetIsFolder, EISDIR, false, "Is a directory" },
        { Failure::folderMissing, ENOENT, false, "No such file or directory" },
        { Failure::invalidTarget, 0, false, "The target names no file" },   // never without a reason
    };

    for (const auto& c : cases)
    {
        mirale::SafeFileWriter::Result result;
        result.failure = c.failure;
        result.errorNumber = c.errorNumber;
        result.targetReplaced = c.targetReplaced;
        // The expected text in the message identifies the failing row.
        EXPECT_EQ (mirale::saveFailureText (result), juce::String (c.expected)) << c.expected;
    }
}

// Root may write anywhere, so these run as another user in a child process.
TEST (MidiFileSaveController, AReadOnlyFolderFailsAndLeavesTheOldFile)
{
    // Beat.mid is written before the folder is made read-only.
    SaveRun run;
    run.file ("Beat.mid").replaceWithText ("old");
    ::chmod (run.folder.getFullPathName().toRawUTF8(), 0555);

    KadroTest::ChildOutcome outcome;
    // The child becomes a non-root user first, so the folder's permissions apply to it.
    const auto text = saveOverExistingInChild (run, KadroTest::becomeNonRootUser, 100, outcome);
    ::chmod (run.folder.getFullPathName().toRawUTF8(), 0755);

    if (! outcome.ran)
        GTEST_SKIP() << "could not run as a non-root user: " << outcome.problem;

    // A failed status with the system's permission text.
    EXPECT_EQ (text, "2|Permission denied");
    EXPECT_EQ (run.text ("Beat.mid"), "old");
    EXPECT_EQ (run.contents(), juce::StringArray { "Beat.mid" });
}

TEST (MidiFileSaveController, AFileThatMayNotBeReplacedFailsAndLeavesNoTemporaryFile)
{
    // A shared folder with the sticky bit: anyone may add files, but only
    // their owners may replace them.
    SaveRun run;
    // The parent process creates Beat.mid, so the non-root child does not own it.
    run.file ("Beat.mid").replaceWithText ("old");
    ::chmod (run.folder.getFullPathName().toRawUTF8(), 01777);

    KadroTest::ChildOutcome outcome;
    const auto text = saveOverExistingInChild (run, KadroTest::becomeNonRootUser, 100, outcome);

    if (! outcome.ran)
        GTEST_SKIP() << "could not run as a non-root user: " << outcome.problem;

    // The replace step fails with the folder-permission sentence, and the temporary file is
    // removed afterwards.
    EXPECT_EQ (text, "2|Could not replace the destination file. Check folder permissions.");
    EXPECT_EQ (run.text ("Beat.mid"), "old");
    EXPECT_EQ (run.contents(), juce::StringArray { "Beat.mid" });
}
} // namespace
