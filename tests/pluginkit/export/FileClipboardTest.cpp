// The clipboard service without X11: results and their texts, refused files,
// no display server, and wl-copy under Wayland (fake programs on PATH).

#include "ExportTestSupport.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using mirale::FileClipboard;
using mirale::LinuxClipboard;

namespace
{
// Expected text of a refused file: a missing, empty or folder path, or a default `juce::File`. The
// same text also comes back under the "Linux" backend when a queued file disappears before its job
// runs (see the hanging wl-copy test).
const juce::String missingText = "The MIDI file is missing or empty.";
// Suffix that follows every wl-copy failure reported with an exit code. It is not added when
// wl-copy could not be started at all.
const juce::String wlCopyHint = "; check wl-clipboard and the Wayland session.";

// Each test starts with no clipboard service and neither display variable set. TMPDIR points at
// its own temporary folder, and a `bin` folder in the temporary home holds fake programs.
class FileClipboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Ends any service a previous test left, so `LinuxClipboard::service` starts out null. The
        // refusal test checks that it stays null, and the display test checks that the first
        // accepted copy creates it.
        KadroTest::resetClipboardService();
        // Tests that need a display server set these again themselves.
        environment.unset ("DISPLAY").unset ("WAYLAND_DISPLAY");
        environment.set ("TMPDIR", tmp.get().getFullPathName().toStdString());
        // `bin` becomes the whole PATH once `fakeWlCopy` or `usePathOfFakes` runs.
        bin = home.getHome().getChildFile ("bin");
        bin.createDirectory();
    }

    // Ends the service thread, and any job it still runs, before the fixture's folders and
    // environment go away.
    void TearDown() override { KadroTest::resetClipboardService(); }

    juce::File exportedFile()
    {
        // The default project's MIDI file with all rows, in the export directory named "Kadro".
        return KadroTest::buildMidiFile (FileClipboard::createExportDirectory ("Kadro"));
    }

    // Puts a stand-in "wl-copy" with this shell body first (and alone) on
    // PATH; it logs its arguments, one per line, before the body runs.
    void fakeWlCopy (const juce::String& body, bool executable = true)
    {
        // The script sets its own PATH so that its body can still run `sleep` and `kill`, because
        // the test's PATH holds only `bin`. `$$` is the shell's PID. With a body of `exec sleep
        // 30`, that same PID becomes the hanging process, so the tests can kill-check it later.
        const auto script = bin.getChildFile ("wl-copy");
        script.replaceWithText ("#!/bin/sh\nPATH=/usr/bin:/bin\necho $$ > '" + pidFile().getFullPathName() + "'\n"
                                "printf '%s\\n' \"$@\" > '" + argumentsFile().getFullPathName() + "'\n" + body + "\n",
                                false, false, "\n");
        ::chmod (script.getFullPathName().toRawUTF8(), executable ? 0755 : 0644);
        // Done after the script is written, so PATH never names a folder without it.
        usePathOfFakes();
    }

    // Replaces PATH outright, so no wl-copy installed elsewhere is found. With `bin` empty, this
    // is the "missing" case.
    void usePathOfFakes() { environment.set ("PATH", bin.getFullPathName().toStdString()); }

    // Kept in the home folder rather than in `bin`, so emptying `bin` between cases leaves it
    // alone.
    juce::File argumentsFile() const { return home.getHome().getChildFile ("wl-copy.args"); }
    juce::File pidFile() const { return home.getHome().getChildFile ("wl-copy.pid"); }

    KadroTest::ScopedTempHome home;
    KadroTest::ScopedTempFolder tmp;
    KadroTest::ScopedEnvironment environment;
    KadroTest::LogCapture log;
    juce::File bin;
};
} // namespace

// A success names the label; a failure puts the error between "Could not copy <label> MIDI file."
// and "Use Save to Disk.". The backend appears in neither text.
TEST (FileClipboardResult, StatusTexts)
{
    EXPECT_EQ (FileClipboard::Result ({ true, "X11", {} }).message ("Pattern"), "Pattern MIDI file copied to clipboard.");
    EXPECT_EQ (FileClipboard::Result ({ false, "Wayland wl-copy", "wl-copy timed out." }).message ("Pattern"),
               "Could not copy Pattern MIDI file. wl-copy timed out. Use Save to Disk.");
}

// Each segment is encoded on its own and the `/` separators are kept: space becomes %20, `#` %23,
// `?` %3F, `%` %25. Each UTF-8 byte of a non-ASCII letter is encoded separately, so the two bytes
// of ü give %C3%BC.
TEST (FileClipboardUri, PercentEncodesEachPathSegment)
{
    EXPECT_EQ (FileClipboard::fileUri (juce::File ("/tmp/Mirale MIDI Exports/Kadro/Verse - Kick Drum.mid")),
               "file:///tmp/Mirale%20MIDI%20Exports/Kadro/Verse%20-%20Kick%20Drum.mid");
    EXPECT_EQ (FileClipboard::fileUri (juce::File ("/tmp/a#b/c?d/e%f.mid")), "file:///tmp/a%23b/c%3Fd/e%25f.mid");
    EXPECT_EQ (FileClipboard::fileUri (juce::File (juce::String::fromUTF8 ("/tmp/Br\xc3\xbc" "cke.mid"))),
               "file:///tmp/Br%C3%BCcke.mid");
}

TEST_F (FileClipboardTest, MissingOrEmptyFileIsRefusedLaterWithoutStartingTheService)
{
    const auto empty = tmp.get().getChildFile ("empty.mid");
    ASSERT_TRUE (empty.create().wasOk());

    for (const auto& file : { tmp.get().getChildFile ("missing.mid"), empty, tmp.get(), juce::File() })
    {
        SCOPED_TRACE (file.getFullPathName());
        log.clear();
        bool called = false, onMessageThread = false;
        FileClipboard::Result result;

        // The callback captures locals by reference; the loop waits for it to be called before
        // they go out of scope.
        FileClipboard::copyFile (file, nullptr, [&] (FileClipboard::Result r)
        {
            called = true;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            result = r;
        });

        // The result is posted, not delivered inside `copyFile`, so a caller must keep its
        // callback's captures alive until the message loop runs.
        EXPECT_FALSE (called) << "the result comes later, not inside copyFile";
        ASSERT_TRUE (KadroTest::pumpUntil ([&] { return called; }));
        EXPECT_TRUE (onMessageThread);
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.backend, "validation");
        EXPECT_EQ (result.error, missingText);
        EXPECT_EQ (log.lines(), juce::StringArray ("MIDI file clipboard [validation]: " + missingText));
        // Refused files are checked before any service is started.
        EXPECT_EQ (LinuxClipboard::service, nullptr);
    }
}

// With no display server named, the file is accepted. The job then fails on the service thread
// under the "Linux" backend, yet its result is still delivered on the message thread.
TEST_F (FileClipboardTest, WithoutDisplayVariablesTheLinuxErrorComesFromTheServiceThread)
{
    const auto file = exportedFile();
    ASSERT_TRUE (file.existsAsFile());

    // Unset and empty variables alike name no display server.
    for (const bool empty : { false, true })
    {
        if (empty)
            environment.set ("DISPLAY", "").set ("WAYLAND_DISPLAY", "");

        log.clear();
        bool onMessageThread = false;
        const auto result = KadroTest::copyAndWait (file, 10000, &onMessageThread);
        ASSERT_TRUE (result.has_value());
        EXPECT_TRUE (onMessageThread);
        EXPECT_FALSE (result->ok);
        EXPECT_EQ (result->backend, "Linux");
        EXPECT_EQ (result->error, "Cannot connect to the X11 clipboard (DISPLAY).");
        EXPECT_EQ (log.lines(), juce::StringArray ("MIDI file clipboard [Linux]: Cannot connect to the X11 clipboard (DISPLAY)."));
    }

    // The first accepted copy started the one service thread; later copies
    // reuse it.
    auto* service = LinuxClipboard::service;
    // The thread outlives both failed jobs.
    ASSERT_NE (service, nullptr);
    EXPECT_EQ (service->getThreadName(), "Mirale file clipboard");
    EXPECT_TRUE (service->isThreadRunning());
    // A third copy reuses the same thread object; the pointer is unchanged.
    ASSERT_TRUE (KadroTest::copyAndWait (file).has_value());
    EXPECT_EQ (LinuxClipboard::service, service);
}

TEST_F (FileClipboardTest, WaylandOutcomesOfWlCopy)
{
    environment.set ("WAYLAND_DISPLAY", "wayland-test");
    const auto file = exportedFile();
    const auto uri = FileClipboard::fileUri (file);

    struct Case
    {
        const char* name;
        const char* body;       // nullptr: no wl-copy on PATH
        // False writes the script with mode 0644, so it exists on PATH but cannot run.
        bool executable;
        const char* display;    // DISPLAY, nullptr for unset
        bool ok;
        juce::String error;
    };

    // A `kill -9` is reported as exit 137, that is 128 plus signal 9. A missing script and a
    // non-executable script give the same "Could not start" text. In the last case,
    // WAYLAND_DISPLAY wins over a set DISPLAY, and wl-copy is used and succeeds.
    const Case cases[] = {
        { "exit 0", "exit 0", true, nullptr, true, {} },
        { "exit 3", "exit 3", true, nullptr, false, "wl-copy failed (exit 3)" + wlCopyHint },
        { "killed by a signal", "kill -9 $$", true, nullptr, false, "wl-copy failed (exit 137)" + wlCopyHint },
        { "missing", nullptr, true, nullptr, false,
          "Could not start wl-copy; install wl-clipboard in the DAW environment." },
        { "not executable", "exit 0", false, nullptr, false,
          "Could not start wl-copy; install wl-clipboard in the DAW environment." },
        { "X11 display that cannot be reached", "exit 0", true, ":65000", true, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh `bin` each case, so an earlier case's script cannot answer. The old arguments
        // file is deleted so that a stale one cannot pass the argument check.
        bin.deleteRecursively();
        bin.createDirectory();
        argumentsFile().deleteFile();

        if (c.body != nullptr)
            fakeWlCopy (c.body, c.executable);
        else
            usePathOfFakes();

        if (c.display != nullptr)
            environment.set ("DISPLAY", c.display);
        else
            environment.unset ("DISPLAY");

        log.clear();
        const auto result = KadroTest::copyAndWait (file);
        ASSERT_TRUE (result.has_value());
        EXPECT_EQ (result->ok, c.ok);
        EXPECT_EQ (result->backend, "Wayland wl-copy");
        EXPECT_EQ (result->error, c.error);
        // A successful copy logs "file published" instead of an empty error.
        EXPECT_EQ (log.lines(), juce::StringArray ("MIDI file clipboard [Wayland wl-copy]: "
                                                   + (c.ok ? juce::String ("file published") : c.error)));

        if (c.body != nullptr && c.executable)
        {
            // `--` ends the options so the URI is never read as one. The URI itself ends in CRLF,
            // and the script's printf adds the final newline.
            EXPECT_EQ (argumentsFile().loadFileAsString(), "--type\ntext/uri-list\n--\n" + uri + "\r\n\n");
        }
    }
}

TEST_F (FileClipboardTest, HangingWlCopyIsKilledAndReapedAndTheQueueGoesOn)
{
    environment.set ("WAYLAND_DISPLAY", "wayland-test");
    // `exec` makes `sleep` take over the shell's PID, so the recorded PID is the process that
    // hangs.
    fakeWlCopy ("exec sleep 30");

    const auto first = exportedFile();
    const auto second = exportedFile();
    std::optional<FileClipboard::Result> firstResult, secondResult;

    FileClipboard::copyFile (first, nullptr, [&] (FileClipboard::Result r) { firstResult = r; });
    // Both jobs are queued at once and run in order on the one service thread.
    FileClipboard::copyFile (second, nullptr, [&] (FileClipboard::Result r) { secondResult = r; });

    // The second file goes away while the first job still waits for wl-copy.
    ASSERT_TRUE (KadroTest::pumpUntil ([&] { return pidFile().existsAsFile(); }));
    // The second file existed when it was accepted. It is removed while the first job still waits,
    // so it fails when its own job starts, under "Linux" rather than "validation".
    ASSERT_TRUE (second.deleteFile());

    // The 15 s limit leaves room for the first job's wl-copy timeout before the second job runs.
    ASSERT_TRUE (KadroTest::pumpUntil ([&] { return secondResult.has_value(); }, 15000));
    // Jobs run in order, so the first result has already arrived once the second one has.
    ASSERT_TRUE (firstResult.has_value());
    EXPECT_FALSE (firstResult->ok);
    EXPECT_EQ (firstResult->backend, "Wayland wl-copy");
    EXPECT_EQ (firstResult->error, "wl-copy timed out.");

    EXPECT_FALSE (secondResult->ok);
    EXPECT_EQ (secondResult->backend, "Linux");
    EXPECT_EQ (secondResult->error, missingText);

    // Killed and reaped: not even a zombie is left.
    const auto pid = pidFile().loadFileAsString().trim().getIntValue();
    ASSERT_GT (pid, 0);
    // Signal 0 only checks whether the PID exists. A killed but unreaped child would still exist
    // as a zombie and make this call succeed, so failure shows it was both killed and reaped.
    EXPECT_NE (::kill (pid, 0), 0);
}

TEST_F (FileClipboardTest, ShutDownDropsQueuedJobsWithoutCallingThem)
{
    environment.set ("WAYLAND_DISPLAY", "wayland-test");
    fakeWlCopy ("exec sleep 30");

    const auto file = exportedFile();
    std::optional<FileClipboard::Result> running;
    bool queuedCalled = false;

    FileClipboard::copyFile (file, nullptr, [&] (FileClipboard::Result r) { running = r; });
    // Waits until the first job has really started wl-copy. Otherwise both jobs could still be
    // queued and both would be dropped.
    ASSERT_TRUE (KadroTest::pumpUntil ([&] { return pidFile().existsAsFile(); }));
    FileClipboard::copyFile (file, nullptr, [&] (FileClipboard::Result) { queuedCalled = true; });

    // The service ends as at shut-down: the running job finishes (its
    // wl-copy times out), the queued one is dropped.
    KadroTest::resetClipboardService();
    EXPECT_EQ (LinuxClipboard::service, nullptr);

    // A short pump is enough: the running job's result was already posted before the service
    // ended, while the dropped job never posts one.
    KadroTest::pumpFor (100);
    ASSERT_TRUE (running.has_value());
    EXPECT_EQ (running->error, "wl-copy timed out.");
    EXPECT_FALSE (queuedCalled);
}
