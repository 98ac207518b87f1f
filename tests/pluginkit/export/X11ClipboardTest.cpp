// The X11 clipboard owner against real X clients: xclip, and a small xcb
// client of our own that sends the requests paste targets and clipboard
// managers send. The test process's own X server (GUI test support) keeps
// test processes running side by side from taking the clipboard from each
// other.

#include "ExportTestSupport.h"
#include "support/LogCapture.h"
#include "support/GuiTestSupport.h"
#include "support/ScopedEnvironment.h"
#include "support/TempHome.h"
#include "support/XcbTestClient.h"

#include <gtest/gtest.h>

#include <memory>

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
            GTEST_SKIP() << "needs xclip (scripts/packages.txt installs it)";  \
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
