// The X11 clipboard owner against real X clients: xclip, and a small xcb
// client of our own that sends the requests paste targets and clipboard
// managers send. The test process's own X server (GUI test support) keeps
// test processes running side by side from taking the clipboard from each
// other.

#include "ExportTestSupport.h"
#include "support/HangGuard.h"
#include "support/LogCapture.h"
#include "support/ProcessMemory.h"
#include "support/GuiTestSupport.h"
#include "support/ScopedEnvironment.h"
#include "support/TempHome.h"
#include "support/XcbTestClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using mirale::FileClipboard;

namespace
{
const std::vector<std::string> offeredTargets { "TARGETS", "TIMESTAMP", "MULTIPLE", "text/uri-list",
                                                "x-special/gnome-copied-files" };

std::string uriListOf (const juce::File& file) { return (FileClipboard::fileUri (file) + "\r\n").toStdString(); }
std::string gnomeFilesOf (const juce::File& file) { return ("copy\n" + FileClipboard::fileUri (file)).toStdString(); }

std::vector<std::string> atomNames (KadroTest::XcbTestClient& client, const std::vector<std::uint32_t>& atoms)
{
    std::vector<std::string> names;

    for (auto a : atoms)
        names.push_back (a == 0 ? "None" : client.atomName (a));

    return names;
}

// A fresh clipboard service before and after, no Wayland, and export
// folders of the test's own.
class X11Clipboard
{
public:
    X11Clipboard()
    {
        KadroTest::resetClipboardService();
        environment.unset ("WAYLAND_DISPLAY").set ("TMPDIR", tmp.get().getFullPathName().toStdString());
    }

    ~X11Clipboard() { KadroTest::resetClipboardService(); }

    juce::File exportedFile()
    {
        return KadroTest::buildMidiFile (FileClipboard::createExportDirectory ("Kadro"));
    }

    KadroTest::ScopedTempHome home;
    KadroTest::ScopedTempFolder tmp;
    KadroTest::ScopedEnvironment environment;
};

class X11ClipboardTest : public ::testing::Test
{
protected:
    void SetUp() override { KADRO_REQUIRE_DISPLAY(); }

    static KadroTest::ProgramRun xclip (const juce::String& target)
    {
        return KadroTest::runProgram ({ "xclip", "-selection", "clipboard", "-o", "-t", target });
    }

    void copyAndExpectSuccess (const juce::File& file)
    {
        ASSERT_TRUE (file.existsAsFile());
        const auto result = KadroTest::copyAndWait (file);
        ASSERT_TRUE (result.has_value());
        EXPECT_TRUE (result->ok) << result->error;
        EXPECT_EQ (result->backend, "X11");
        EXPECT_EQ (result->error, "");
    }

    X11Clipboard clipboard;
    KadroTest::LogCapture log;
};

#define KADRO_REQUIRE_XCLIP()                                                  \
    do {                                                                       \
        if (! KadroTest::hasProgram ("xclip"))                                 \
            GTEST_SKIP() << "needs xclip (scripts/test-packages.txt installs it)";  \
    } while (false)
} // namespace

TEST_F (X11ClipboardTest, XclipPastesTheFileAsAFileReference)
{
    KADRO_REQUIRE_XCLIP();
    const auto file = clipboard.exportedFile();
    copyAndExpectSuccess (file);
    EXPECT_EQ (log.lines(), juce::StringArray ("MIDI file clipboard [X11]: file published"));

    const auto targets = xclip ("TARGETS");
    EXPECT_EQ (targets.exitCode, 0);
    EXPECT_EQ (targets.output, "TARGETS\nTIMESTAMP\nMULTIPLE\ntext/uri-list\nx-special/gnome-copied-files\n");

    const auto uriList = xclip ("text/uri-list");
    EXPECT_EQ (uriList.exitCode, 0);
    EXPECT_EQ (uriList.output, uriListOf (file));
    EXPECT_NE (uriList.output.find ("Mirale%20MIDI%20Exports"), std::string::npos);

    const auto gnome = xclip ("x-special/gnome-copied-files");
    EXPECT_EQ (gnome.exitCode, 0);
    EXPECT_EQ (gnome.output, gnomeFilesOf (file));

    for (const auto* refused : { "text/plain", "UTF8_STRING", "STRING" })
    {
        const auto run = xclip (refused);
        EXPECT_NE (run.exitCode, 0) << refused;
        EXPECT_EQ (run.output, "") << refused;
    }
}

TEST_F (X11ClipboardTest, ANewCopyReplacesTheOfferedFile)
{
    KADRO_REQUIRE_XCLIP();
    const auto first = clipboard.exportedFile();
    const auto second = clipboard.exportedFile();
    ASSERT_NE (first, second);

    copyAndExpectSuccess (first);
    EXPECT_EQ (xclip ("text/uri-list").output, uriListOf (first));
    copyAndExpectSuccess (second);
    EXPECT_EQ (xclip ("text/uri-list").output, uriListOf (second));

    // Copies queued together are published in order: the last one owns the
    // clipboard.
    int results = 0;
    for (const auto& file : { second, first })
        FileClipboard::copyFile (file, nullptr, [&] (FileClipboard::Result r) { results++; EXPECT_TRUE (r.ok); });

    ASSERT_TRUE (KadroTest::pumpUntil ([&] { return results == 2; }));
    EXPECT_EQ (xclip ("text/uri-list").output, uriListOf (first));
    EXPECT_EQ (xclip ("x-special/gnome-copied-files").output, gnomeFilesOf (first));
}

TEST_F (X11ClipboardTest, RequestsAreAnsweredByTheSelectionRules)
{
    const auto file = clipboard.exportedFile();
    copyAndExpectSuccess (file);

    KadroTest::XcbTestClient client;
    ASSERT_TRUE (client.isConnected());
    const auto atom = [&] (const char* name) { return client.atom (name); };

    // TARGETS: exactly the five atoms, in this order.
    const auto targets = client.convert ("CLIPBOARD", "TARGETS", "KADRO_P");
    ASSERT_TRUE (targets.answered);
    EXPECT_EQ (targets.property, atom ("KADRO_P"));
    EXPECT_EQ (targets.data.type, atom ("ATOM"));
    EXPECT_EQ (targets.data.format, 32);
    EXPECT_EQ (atomNames (client, targets.data.values32()), offeredTargets);

    // TIMESTAMP: the server time the clipboard was taken with.
    const auto timestamp = client.convert ("CLIPBOARD", "TIMESTAMP", "KADRO_P");
    EXPECT_EQ (timestamp.data.type, atom ("INTEGER"));
    EXPECT_EQ (timestamp.data.format, 32);
    ASSERT_EQ (timestamp.data.values32().size(), 1u);
    EXPECT_NE (timestamp.data.values32()[0], 0u);

    // No property named: the target names the property.
    const auto noProperty = client.convert ("CLIPBOARD", "text/uri-list", "");
    EXPECT_EQ (noProperty.property, atom ("text/uri-list"));
    EXPECT_EQ (noProperty.data.type, atom ("text/uri-list"));
    EXPECT_EQ (noProperty.data.format, 8);
    EXPECT_EQ (noProperty.data.text(), uriListOf (file));

    const auto gnome = client.convert ("CLIPBOARD", "x-special/gnome-copied-files", "KADRO_P");
    EXPECT_EQ (gnome.data.type, atom ("x-special/gnome-copied-files"));
    EXPECT_EQ (gnome.data.text(), gnomeFilesOf (file));

    // Refused: answered with a notify that names no property.
    struct Refusal { const char* target; const char* property; };
    for (const auto& r : { Refusal { "text/plain", "KADRO_P" }, Refusal { "MULTIPLE", "" },
                           Refusal { "MULTIPLE", "KADRO_NO_PAIRS" } })
    {
        const auto refused = client.convert ("CLIPBOARD", r.target, r.property);
        EXPECT_TRUE (refused.answered) << r.target << " / " << r.property;
        EXPECT_EQ (refused.property, 0u) << r.target << " / " << r.property;
    }

    // MULTIPLE: each served pair written, the others set to None in the list.
    const auto p1 = atom ("KADRO_P1"), p2 = atom ("KADRO_P2"), p3 = atom ("KADRO_P3"), multi = atom ("KADRO_MULTI");
    client.setProperty ("KADRO_MULTI", "ATOM_PAIR", 32,
                        { atom ("text/uri-list"), p1, atom ("text/plain"), p2, atom ("TIMESTAMP"), multi,
                          atom ("TARGETS"), 0, atom ("x-special/gnome-copied-files"), p3 });
    const auto multiple = client.convert ("CLIPBOARD", "MULTIPLE", "KADRO_MULTI");
    EXPECT_EQ (multiple.property, multi);
    EXPECT_EQ (multiple.data.type, atom ("ATOM_PAIR"));
    EXPECT_EQ (multiple.data.format, 32);
    EXPECT_EQ (multiple.data.values32(),
               (std::vector<std::uint32_t> { atom ("text/uri-list"), p1, atom ("text/plain"), 0, atom ("TIMESTAMP"), 0,
                                             atom ("TARGETS"), 0, atom ("x-special/gnome-copied-files"), p3 }));
    EXPECT_EQ (client.readProperty ("KADRO_P1").text(), uriListOf (file));
    EXPECT_EQ (client.readProperty ("KADRO_P2").type, 0u);
    EXPECT_EQ (client.readProperty ("KADRO_P3").text(), gnomeFilesOf (file));

    // MULTIPLE lists that are not a readable ATOM_PAIR list are refused and
    // nothing is written.
    struct BadList { const char* name; const char* type; std::vector<std::uint32_t> values; };
    std::vector<std::uint32_t> tooLong;
    for (int i = 0; i < 513; ++i)
        tooLong.insert (tooLong.end(), { atom ("text/uri-list"), p1 });

    for (const auto& bad : { BadList { "odd number of values", "ATOM_PAIR", { atom ("text/uri-list"), p1, atom ("TARGETS") } },
                             BadList { "wrong type", "ATOM", { atom ("text/uri-list"), p1 } },
                             BadList { "more than 1024 values", "ATOM_PAIR", tooLong } })
    {
        client.setProperty ("KADRO_BAD", bad.type, 32, bad.values);
        const auto refused = client.convert ("CLIPBOARD", "MULTIPLE", "KADRO_BAD");
        EXPECT_TRUE (refused.answered) << bad.name;
        EXPECT_EQ (refused.property, 0u) << bad.name;
        EXPECT_EQ (client.readProperty ("KADRO_P1").type, 0u) << bad.name;
        client.readProperty ("KADRO_BAD");
    }
}

TEST_F (X11ClipboardTest, NoHandOverWhenAnotherProgramTookTheClipboard)
{
    copyAndExpectSuccess (clipboard.exportedFile());

    KadroTest::XcbTestClient manager, other;
    ASSERT_TRUE (manager.own ("CLIPBOARD_MANAGER"));
    ASSERT_TRUE (other.own ("CLIPBOARD"));

    KadroTest::resetClipboardService();
    EXPECT_FALSE (manager.waitForRequest (500).has_value());
    EXPECT_EQ (manager.ownerOf ("CLIPBOARD"), other.window());
}

TEST_F (X11ClipboardTest, ABrokenConnectionIsSetUpAgainForTheNextFile)
{
    KADRO_REQUIRE_XCLIP();
    copyAndExpectSuccess (clipboard.exportedFile());

    // The server drops our connection (as xkill does).
    KadroTest::XcbTestClient client;
    const auto lostWindow = client.ownerOf ("CLIPBOARD");
    ASSERT_NE (lostWindow, 0u);
    client.killClientOf (lostWindow);
    ASSERT_TRUE (KadroTest::pumpUntil ([&] { return client.ownerOf ("CLIPBOARD") == 0; }, 5000));

    const auto file = clipboard.exportedFile();
    copyAndExpectSuccess (file);
    EXPECT_EQ (xclip ("text/uri-list").output, uriListOf (file));
}

// At shut-down (the toolkit deleting its shut-down objects when the process
// ends) a running clipboard manager is asked to save the clipboard and gets
// the file from us. The test plays the manager; a second run of this test
// binary copies the file and exits.
TEST (X11ClipboardManager, ReceivesTheFileWhenTheProcessEnds)
{
    static const char* const childVariable = "KADRO_TEST_CLIPBOARD_CHILD_FILE";

    if (const auto* path = std::getenv (childVariable))
    {
        const auto result = KadroTest::copyAndWait (juce::File (juce::String::fromUTF8 (path)));
        ASSERT_TRUE (result.has_value());
        EXPECT_TRUE (result->ok) << result->error;
        EXPECT_EQ (result->backend, "X11");
        return;
    }

    KADRO_REQUIRE_DISPLAY();
    X11Clipboard clipboard;
    const auto file = clipboard.exportedFile();
    ASSERT_TRUE (file.existsAsFile());

    KadroTest::XcbTestClient manager;
    ASSERT_TRUE (manager.isConnected());
    ASSERT_TRUE (manager.own ("CLIPBOARD_MANAGER"));

    clipboard.environment.set (childVariable, file.getFullPathName().toStdString());
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                  "--gtest_filter=X11ClipboardManager.ReceivesTheFileWhenTheProcessEnds" }));
    clipboard.environment.unset (childVariable);

    const auto request = manager.waitForRequest (30000);
    ASSERT_TRUE (request.has_value()) << child.readAllProcessOutput();
    EXPECT_EQ (request->selection, manager.atom ("CLIPBOARD_MANAGER"));
    EXPECT_EQ (request->target, manager.atom ("SAVE_TARGETS"));
    EXPECT_EQ (request->property, 0u);
    EXPECT_EQ (request->requestor, manager.ownerOf ("CLIPBOARD"));

    // While it ends, the process still answers the manager's requests.
    const auto targets = manager.convert ("CLIPBOARD", "TARGETS", "KADRO_SAVED");
    EXPECT_EQ (atomNames (manager, targets.data.values32()), offeredTargets);
    EXPECT_EQ (manager.convert ("CLIPBOARD", "text/uri-list", "KADRO_SAVED").data.text(), uriListOf (file));
    EXPECT_EQ (manager.convert ("CLIPBOARD", "x-special/gnome-copied-files", "KADRO_SAVED").data.text(), gnomeFilesOf (file));
    manager.answer (*request, request->target);

    const auto output = child.readAllProcessOutput();
    EXPECT_TRUE (child.waitForProcessToFinish (20000));
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;

    // The process is gone: so is its window, and with it the clipboard.
    EXPECT_TRUE (KadroTest::pumpUntil ([&] { return manager.ownerOf ("CLIPBOARD") == 0; }, 5000));
}

// A flood of requests from another program on the display (a child run of
// this test binary sends them as fast as the server takes them): the owner's
// memory stays bounded, the next Copy and paste are answered, and the service
// stops when asked while requests keep coming.
namespace
{
const char* const floodVariable = "KADRO_TEST_CLIPBOARD_FLOOD";

// In the child run: asks the clipboard's owner for the file list over and
// over and says so on its output once the first requests are in. The
// variable holds the number of requests (0: until the test process is gone)
// and, after a space, the number of properties they name in turn. True in
// the child run.
bool floodIfChildRun()
{
    const auto* setting = std::getenv (floodVariable);

    if (setting == nullptr)
        return false;

    long requests = 0;
    int properties = 1;
    std::istringstream (setting) >> requests >> properties;

    KadroTest::XcbTestClient client;
    const auto started = [] { std::printf ("\nflooding\n"); std::fflush (stdout); };

    if (requests > 0)
    {
        client.flood ("CLIPBOARD", "text/uri-list", "KADRO_FLOOD", requests, properties, started);
        return true;
    }

    const auto parent = ::getppid();
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes (5);
    bool first = true;

    while (::getppid() == parent && std::chrono::steady_clock::now() < end
           && client.flood ("CLIPBOARD", "text/uri-list", "KADRO_FLOOD", 100000, properties, first ? +started : nullptr))
        first = false;

    return true;
}

// A child run of the given test that floods; 0 requests floods until it is
// ended.
class Flooder
{
public:
    Flooder (const char* testName, long requests, int properties = 1)
    {
        int fds[2];

        if (::pipe2 (fds, O_CLOEXEC) != 0)
            return;

        KadroTest::ScopedEnvironment environment;
        environment.set (floodVariable, std::to_string (requests) + " " + std::to_string (properties));

        const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
        std::string filter = std::string ("--gtest_filter=") + testName;
        char* argv[] = { const_cast<char*> (program.c_str()), filter.data(), nullptr };

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);

        if (::posix_spawn (&pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
        ::close (fds[1]);
        output = fds[0];
    }

    ~Flooder()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }

        if (output >= 0)
            ::close (output);
    }

    Flooder (const Flooder&) = delete;
    Flooder& operator= (const Flooder&) = delete;

    // Reads the child's output until it says it floods; false when it ended
    // (or stayed silent for two minutes) without.
    bool waitUntilFlooding()
    {
        std::string text;
        char buffer[256];

        while (pid > 0 && text.find ("\nflooding\n") == std::string::npos)
        {
            pollfd readable { output, POLLIN, 0 };

            if (::poll (&readable, 1, 120000) <= 0)
                return false;

            const auto count = ::read (output, buffer, sizeof (buffer));

            if (count <= 0)
                return false;

            text.append (buffer, (size_t) count);
        }

        return pid > 0;
    }

    // Waits for the child to end (up to two minutes); true when it ended
    // with success.
    bool waitUntilDone()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes (2);

        while (pid > 0 && std::chrono::steady_clock::now() < end)
        {
            int status = 0;

            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return WIFEXITED (status) && WEXITSTATUS (status) == 0;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return false;
    }

private:
    pid_t pid = -1;
    int output = -1;
};

// Makes VmHWM in /proc/self/status the peak from now on.
void resetPeakMemory() { std::ofstream ("/proc/self/clear_refs") << "5"; }

long millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return (long) std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

// Requests that repeat one another, and requests that name more different
// properties than the owner keeps waiting (the surplus is dropped).
TEST (X11ClipboardFlood, MemoryStaysBoundedAndTheNextCopyAndPasteAreAnswered)
{
    if (floodIfChildRun())
        return;

    KADRO_REQUIRE_DISPLAY();

    struct Flood { const char* kind; long requests; int properties; };

    for (const auto& flood : { Flood { "identical requests", 1000000, 1 },
                               Flood { "requests naming 1000 properties", 300000, 1000 } })
    {
        SCOPED_TRACE (flood.kind);
        X11Clipboard clipboard;
        const auto first = clipboard.exportedFile();
        const auto copied = KadroTest::copyAndWait (first);
        ASSERT_TRUE (copied.has_value() && copied->ok);

        KadroTest::XcbTestClient paste;
        ASSERT_TRUE (paste.isConnected());

        resetPeakMemory();
        const auto before = KadroTest::processMemoryKilobytes ("VmRSS");
        ASSERT_GT (before, 0);
        // Where the peak cannot be reset, the memory afterwards is measured.
        const auto grownField = KadroTest::processMemoryKilobytes ("VmHWM") <= before + 1024 ? "VmHWM" : "VmRSS";

        const auto start = std::chrono::steady_clock::now();
        Flooder flooder ("X11ClipboardFlood.MemoryStaysBoundedAndTheNextCopyAndPasteAreAnswered", flood.requests,
                         flood.properties);
        ASSERT_TRUE (flooder.waitUntilDone());

        // The paste is asked for after every request of the flood: its answer
        // comes once the owner has read them all.
        const auto pasted = paste.convert ("CLIPBOARD", "text/uri-list", "KADRO_PASTE", 120000);
        EXPECT_TRUE (pasted.answered);
        EXPECT_EQ (pasted.data.text(), uriListOf (first));

        const auto growthKiB = KadroTest::processMemoryKilobytes (grownField) - before;
        std::printf ("%ld %s: paste answered after %ld ms; peak memory growth %ld KiB\n", flood.requests, flood.kind,
                     millisecondsSince (start), growthKiB);
        EXPECT_LT (growthKiB, 16 * 1024);

        const auto second = clipboard.exportedFile();
        const auto next = KadroTest::copyAndWait (second, 60000);
        ASSERT_TRUE (next.has_value());
        EXPECT_TRUE (next->ok) << next->error;
        EXPECT_EQ (paste.convert ("CLIPBOARD", "text/uri-list", "KADRO_PASTE").data.text(), uriListOf (second));
    }
}

// The clock of the hand-over's time, held still by the test until it has
// seen the hand-over through, and then let run past the hand-over's end.
class HeldHandOverClock
{
public:
    HeldHandOverClock() { mirale::LinuxClipboard::handOverClock = &now; }
    ~HeldHandOverClock() { mirale::LinuxClipboard::handOverClock = &juce::Time::getMillisecondCounter; }

    HeldHandOverClock (const HeldHandOverClock&) = delete;
    HeldHandOverClock& operator= (const HeldHandOverClock&) = delete;

    void runPastTheHandOver() { nowMs += (juce::uint32) mirale::LinuxClipboard::handOverMs + 1; }

private:
    static juce::uint32 now() { return nowMs.load(); }
    static inline std::atomic<juce::uint32> nowMs { 1000 };
};

TEST (X11ClipboardFlood, ACopyIsAnsweredAndTheServiceStopsWhileRequestsKeepComing)
{
    if (floodIfChildRun())
        return;

    KADRO_REQUIRE_DISPLAY();
    X11Clipboard clipboard;
    const auto copied = KadroTest::copyAndWait (clipboard.exportedFile());
    ASSERT_TRUE (copied.has_value() && copied->ok);

    // A clipboard manager, so that stopping hands the clipboard over.
    KadroTest::XcbTestClient manager, paste;
    ASSERT_TRUE (manager.own ("CLIPBOARD_MANAGER"));

    Flooder flooder ("X11ClipboardFlood.ACopyIsAnsweredAndTheServiceStopsWhileRequestsKeepComing", 0);
    ASSERT_TRUE (flooder.waitUntilFlooding());

    auto start = std::chrono::steady_clock::now();
    const auto second = clipboard.exportedFile();
    const auto next = KadroTest::copyAndWait (second, 60000);
    ASSERT_TRUE (next.has_value());
    EXPECT_TRUE (next->ok) << next->error;
    EXPECT_EQ (paste.convert ("CLIPBOARD", "text/uri-list", "KADRO_PASTE", 60000).data.text(), uriListOf (second));
    const auto copyMs = millisecondsSince (start);

    // The hand-over's questions to the server and its answers to the manager
    // go on among the flood's requests, which a loaded machine may take
    // longer over than the hand-over's time: the test holds that time's
    // clock until the manager was asked to save the clipboard and was
    // answered, then lets it run past the hand-over's end. No time is
    // asserted for the stop: one that waits for the flood to end never
    // returns, which the guard reports.
    HeldHandOverClock clock;
    std::optional<KadroTest::XcbTestClient::Request> saveRequest;
    KadroTest::XcbTestClient::Conversion targets;

    // (Its waits end well within the stop's hang guard.)
    std::thread clipboardManager ([&]
    {
        saveRequest = manager.waitForRequest (KadroTest::hangLimitMs / 2);
        if (saveRequest.has_value())
        {
            targets = manager.convert ("CLIPBOARD", "TARGETS", "KADRO_SAVED", KadroTest::hangLimitMs / 2);
            manager.answer (*saveRequest, saveRequest->target);
        }
        clock.runPastTheHandOver();
    });

    start = std::chrono::steady_clock::now();
    KadroTest::runWithHangGuard ("stopping the clipboard service during a flood", [] { KadroTest::resetClipboardService(); });
    const auto stopMs = millisecondsSince (start);
    clipboardManager.join();
    std::printf ("during a flood: copy and paste answered after %ld ms; stopped after %ld ms\n", copyMs, stopMs);
    ::testing::Test::RecordProperty ("stopMs", (int) stopMs);

    ASSERT_TRUE (saveRequest.has_value()) << "the clipboard was not handed over";
    EXPECT_EQ (saveRequest->selection, manager.atom ("CLIPBOARD_MANAGER"));
    EXPECT_EQ (saveRequest->target, manager.atom ("SAVE_TARGETS"));
    EXPECT_TRUE (targets.answered);
    EXPECT_EQ (atomNames (manager, targets.data.values32()), offeredTargets);
}
