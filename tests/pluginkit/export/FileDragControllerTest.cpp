// The file drag controller against an injected performer (once per gesture,
// one drag per process, stale completions, the trace on stderr), and once
// with the toolkit's own drag under X.

#include "pluginkit/export/FileDragController.h"
#include "ExportTestSupport.h"
#include "support/GuiTestSupport.h"
#include "support/ScopedEnvironment.h"
#include "support/TempHome.h"
#include "support/XcbTestClient.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <fcntl.h>
#include <unistd.h>

using mirale::FileClipboard;
using mirale::FileDragController;
using Result = FileDragController::Result;

namespace
{
// Standard error of this process, into a file while the object lives.
class CapturedStderr
{
public:
    // Flushes first so that earlier buffered output still reaches the real stderr. It then keeps a
    // copy of fd 2 and points fd 2 at the temporary file. The extra descriptor is closed because
    // fd 2 now holds the file.
    CapturedStderr()
    {
        std::fflush (stderr);
        saved = ::dup (STDERR_FILENO);
        const int fd = ::open (file.getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2 (fd, STDERR_FILENO);
        ::close (fd);
    }

    // Restores stderr even when `lines` was never called.
    ~CapturedStderr() { restore(); }

    // Stops capturing and returns the lines written.
    juce::StringArray lines()
    {
        // Restores before reading, so every line is flushed into the file. `trimEnd` drops the
        // final newline so `fromLines` adds no empty last line.
        restore();
        return juce::StringArray::fromLines (file.getFile().loadFileAsString().trimEnd());
    }

private:
    // `saved` is -1 once restored, so a second call (from `lines` and then the destructor) does
    // nothing.
    void restore()
    {
        if (saved < 0)
            return;

        // Pushes stdio's buffer into the file before fd 2 is switched back.
        std::fflush (stderr);
        ::dup2 (saved, STDERR_FILENO);
        ::close (saved);
        saved = -1;
    }

    // The `.log` temporary file, which `juce::TemporaryFile` deletes along with this object.
    juce::TemporaryFile file { ".log" };
    int saved = -1;
};

// Records the drags the controller asks for; the test ends them.
struct FakePerformer
{
    struct Call
    {
        juce::StringArray files;
        bool canMove = false;
        juce::Component* source = nullptr;
    };

    // The lambda captures `this`, so the performer must outlive every controller given it; the
    // fixture's members do. It returns `succeed` as the native start result. The completion is
    // stored rather than called, so the drop ends only when a test says so.
    FileDragController::Performer get()
    {
        return [this] (const juce::StringArray& files, bool canMove, juce::Component* source, std::function<void()> completion)
        {
            calls.push_back ({ files, canMove, source });
            completions.push_back (std::move (completion));
            return succeed;
        };
    }

    // Ends the last drag as the native drag does when the drop is over.
    void finishLast() { completions.back()(); }

    // False makes the controller report `nativeFailure`.
    bool succeed = true;
    std::vector<Call> calls;
    // Kept in start order. `finishLast` ends the newest drag, and `TearDown` ends them all.
    std::vector<std::function<void()>> completions;
};

class FileDragControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        environment.set ("TMPDIR", tmp.get().getFullPathName().toStdString());
        // No trace is written unless a test sets the variable, so captured stderr stays empty by
        // default.
        environment.unset (FileDragController::traceVariable);
        // Appears in the trace as `session_hint=x11`. Unset, it gives "unknown".
        environment.set ("XDG_SESSION_TYPE", "x11");
        // A file of row 0 only, which the fixture reuses for every drag.
        file = KadroTest::buildMidiFile (FileClipboard::createExportDirectory ("Kadro"), 0);
        ASSERT_TRUE (file.existsAsFile());
    }

    // Ends every drag still open, so no test leaves the process-wide "a
    // drag is active" behind.
    void TearDown() override
    {
        // Calls every stored completion, including ones already called; a second call changes
        // nothing (see the completion test). Null entries are skipped.
        for (auto* p : { &performer, &otherPerformer })
            for (auto& completion : p->completions)
                if (completion != nullptr)
                    completion();
    }

    // A provider that counts its calls and gives the file.
    std::function<juce::File()> provider (juce::File toGive)
    {
        // `built` shows whether the controller asked for a file at all.
        return [this, toGive] { ++built; return toGive; };
    }

    // Gestures are counted per controller from 1. A second controller's first gesture also reads
    // `gesture=1` while the first controller is still mid-drag.
    juce::String contextFor (std::uint64_t gesture, const juce::String& traceLabel = "Kadro 1.3.5 row=0 held=0") const
    {
        return "[Mirale MIDI drag] " + traceLabel + " gesture=" + juce::String (gesture) + ": ";
    }

    // The four lines of a started drag: build ids and the JUCE version with peer, path and size;
    // the file argument; the settings with the session hint; and the native start result. `peer`
    // defaults to "missing" because the fixture's component has no window.
    juce::StringArray startLines (std::uint64_t gesture, const juce::String& sessionHint, const char* peer = "missing") const
    {
        const auto context = contextFor (gesture);
        return { context + "build=plugin:" + FileDragController::pluginBuildId + ",kit:" + FileDragController::kitBuildId
                     + ",juce:" + FileDragController::juceBuildId + " " + juce::SystemStats::getJUCEVersion()
                     + " peer=" + peer + " file=" + file.getFullPathName() + " bytes=" + juce::String (file.getSize()),
                 context + "argument=" + FileClipboard::fileUri (file),
                 context + "JUCE_USE_XINPUT=1 encoded_uri=1 allow_move=1 session_hint=" + sessionHint
                     + " (session hint does not identify the process backend)",
                 context + "native start=true" };
    }

    KadroTest::ScopedTempHome home;
    KadroTest::ScopedTempFolder tmp;
    KadroTest::ScopedEnvironment environment;
    juce::File file;
    juce::Component component;
    FakePerformer performer, otherPerformer;
    int built = 0;
    // Matches the default label of `contextFor`.
    const juce::String label = "Kadro 1.3.5 row=0 held=0";
};
} // namespace

TEST (FileDragControllerTexts, MessagesAndFileArguments)
{
    EXPECT_EQ (FileDragController::message (Result::started, "Pattern"), "Pattern MIDI drag started");
    EXPECT_EQ (FileDragController::message (Result::invalidFile, "Pattern"), "Could not create a readable Pattern MIDI file.");
    EXPECT_EQ (FileDragController::message (Result::nativeFailure, "Pattern"),
               "Could not start Pattern MIDI drag. Try again or use Save to Disk.");
    // `ignored` has no text, so a caller shows nothing for it.
    EXPECT_EQ (FileDragController::message (Result::ignored, "Pattern"), "");

    const juce::File f ("/tmp/Mirale MIDI Exports/Kadro/Verse.mid");
    EXPECT_EQ (FileDragController::fileArgument (f, true), "file:///tmp/Mirale%20MIDI%20Exports/Kadro/Verse.mid");
    EXPECT_EQ (FileDragController::fileArgument (f, false), "/tmp/Mirale MIDI Exports/Kadro/Verse.mid");
}

TEST_F (FileDragControllerTest, OneGestureStartsOneDragAndBuildsOneFile)
{
    FileDragController controller (performer.get());

    // Nothing starts before the first gesture.
    EXPECT_EQ (controller.start (component, provider (file), label), Result::ignored);
    // An ignored start never calls the provider.
    EXPECT_EQ (built, 0);

    controller.beginGesture();
    EXPECT_EQ (controller.start (component, provider (file), label), Result::started);

    // Later drag events in the same gesture neither build a file nor reach the performer.
    for (int dragEvent = 0; dragEvent < 5; ++dragEvent)
        EXPECT_EQ (controller.start (component, provider (file), label), Result::ignored);

    EXPECT_EQ (built, 1);
    ASSERT_EQ (performer.calls.size(), 1u);
    // The performer gets the URI form, with moving allowed and the caller's component as source.
    EXPECT_EQ (performer.calls[0].files, juce::StringArray (FileClipboard::fileUri (file)));
    EXPECT_TRUE (performer.calls[0].canMove);
    EXPECT_EQ (performer.calls[0].source, &component);
}

TEST_F (FileDragControllerTest, AnInvalidFileIsNotRetriedUntilTheNextGesture)
{
    const auto empty = tmp.get().getChildFile ("empty.mid");
    ASSERT_TRUE (empty.create().wasOk());

    // A bad file uses up the gesture: even a good provider is ignored until the next
    // `beginGesture`.
    for (const auto& bad : { tmp.get().getChildFile ("missing.mid"), empty, tmp.get(), juce::File() })
    {
        SCOPED_TRACE (bad.getFullPathName());
        FileDragController controller (performer.get());
        built = 0;

        controller.beginGesture();
        EXPECT_EQ (controller.start (component, provider (bad), label), Result::invalidFile);
        EXPECT_EQ (controller.start (component, provider (file), label), Result::ignored);
        EXPECT_EQ (built, 1);
        EXPECT_TRUE (performer.calls.empty());

        controller.beginGesture();
        EXPECT_EQ (controller.start (component, provider (file), label), Result::started);
        // Ends the drag so the process-wide active drag is cleared before the next case's
        // controller starts.
        performer.finishLast();
        performer.calls.clear();
    }

    // An empty provider gives no file.
    FileDragController controller (performer.get());
    controller.beginGesture();
    // An empty `std::function` provider counts as no file rather than being called.
    EXPECT_EQ (controller.start (component, {}, label), Result::invalidFile);
}

TEST_F (FileDragControllerTest, ANativeFailureLetsTheNextGestureDragAgain)
{
    performer.succeed = false;
    FileDragController failing (performer.get()), other (otherPerformer.get());
    bool failedCalled = false;

    failing.beginGesture();
    // The failed start also uses up its gesture.
    EXPECT_EQ (failing.start (component, provider (file), label, [&] { failedCalled = true; }), Result::nativeFailure);
    EXPECT_EQ (failing.start (component, provider (file), label), Result::ignored);

    // The failed drag is not "active": another drag may start at once, and
    // a late completion of the failed one does nothing.
    other.beginGesture();
    EXPECT_EQ (other.start (component, provider (file), label), Result::started);
    // This completion belongs to the failed drag. It is called, but it does not reach that drag's
    // callback.
    performer.finishLast();
    EXPECT_FALSE (failedCalled);
}

TEST_F (FileDragControllerTest, OnlyOneNativeDragRunsInTheProcess)
{
    FileDragController first (performer.get()), second (otherPerformer.get());

    first.beginGesture();
    ASSERT_EQ (first.start (component, provider (file), label), Result::started);

    // Tracing is enabled only now, so the capture holds just the second controller's line.
    environment.set (FileDragController::traceVariable, "1");
    CapturedStderr err;
    second.beginGesture();
    EXPECT_EQ (second.start (component, provider (file), "Kadro 1.3.5 row=-1 held=1"), Result::ignored);
    // The provider is not called while another drag is active, so `built` still counts only the
    // first drag's file.
    EXPECT_EQ (built, 1) << "the second button builds no file";
    EXPECT_TRUE (otherPerformer.calls.empty());
    EXPECT_EQ (err.lines(), juce::StringArray (contextFor (1, "Kadro 1.3.5 row=-1 held=1")
                                               + "ignored: another native drag is active"));
    environment.unset (FileDragController::traceVariable);

    // Once the first drag ended, the next gesture drags.
    performer.finishLast();
    // A new gesture is still needed; the refused one stays used up.
    second.beginGesture();
    EXPECT_EQ (second.start (component, provider (file), label), Result::started);
}

TEST_F (FileDragControllerTest, ADroppedClosureEndsTheOperation)
{
    FileDragController first (performer.get()), second (otherPerformer.get());
    first.beginGesture();
    ASSERT_EQ (first.start (component, provider (file), label), Result::started);

    // The native drag lets go of its completion without calling it.
    performer.completions.clear();

    second.beginGesture();
    EXPECT_EQ (second.start (component, provider (file), label), Result::started);
}

TEST_F (FileDragControllerTest, CompletionReachesOnlyTheGestureAndComponentThatAreStillThere)
{

    struct Case
    {
        const char* name;
        bool newGesture, deleteComponent, deleteController;
        bool called;
    };

    // The callback is reached only while the drag's gesture is still current and both the
    // component and the controller still exist.
    for (const auto& c : { Case { "still there", false, false, false, true },
                           Case { "after a new gesture", true, false, false, false },
                           Case { "after the component was deleted", false, true, false, false },
                           Case { "after the controller was deleted", false, false, true, false } })
    {
        SCOPED_TRACE (c.name);
        // Held by `unique_ptr` so a case can delete it before the drop ends.
        auto source = std::make_unique<juce::Component>();
        auto controller = std::make_unique<FileDragController> (performer.get());
        int calls = 0;

        controller->beginGesture();
        ASSERT_EQ (controller->start (*source, provider (file), label, [&] { ++calls; }), Result::started);

        if (c.newGesture)
            controller->beginGesture();
        if (c.deleteComponent)
            source.reset();
        if (c.deleteController)
            controller.reset();

        environment.set (FileDragController::traceVariable, "1");
        CapturedStderr err;
        performer.finishLast();
        // Writes no second trace line and makes no second call.
        performer.finishLast(); // a second end changes nothing
        environment.unset (FileDragController::traceVariable);

        EXPECT_EQ (calls, c.called ? 1 : 0);
        // The line names the gesture the drag started in.
        EXPECT_EQ (err.lines(), juce::StringArray (contextFor (1) + "native operation ended (import outcome unknown)"));
    }
}

TEST_F (FileDragControllerTest, TraceLinesOnStandardError)
{
    FileDragController controller (performer.get());

    // A successful drag: four lines at the start, one at the end.
    environment.set (FileDragController::traceVariable, "1");
    {
        CapturedStderr err;
        controller.beginGesture();
        ASSERT_EQ (controller.start (component, provider (file), label), Result::started);
        performer.finishLast();

        // Gesture 1 of this controller.
        auto expected = startLines (1, "x11");
        expected.add (contextFor (1) + "native operation ended (import outcome unknown)");
        EXPECT_EQ (err.lines(), expected);
    }

    // Without a session type, a failed native start, an invalid file.
    environment.unset ("XDG_SESSION_TYPE");
    performer.succeed = false;
    {
        CapturedStderr err;
        controller.beginGesture();
        ASSERT_EQ (controller.start (component, provider (file), label), Result::nativeFailure);

        // No session type gives "unknown", and a failed start replaces the last line with `native
        // start=false`.
        auto expected = startLines (2, "unknown");
        expected.set (3, contextFor (2) + "native start=false");
        EXPECT_EQ (err.lines(), expected);
    }
    {
        const auto missing = tmp.get().getChildFile ("missing.mid");
        CapturedStderr err;
        controller.beginGesture();
        // An invalid file writes only the build line, with `bytes=0`, and the failure line; there
        // is no argument or settings line.
        ASSERT_EQ (controller.start (component, provider (missing), label), Result::invalidFile);
        juce::StringArray expected;
        expected.add (contextFor (3) + "build=plugin:" + FileDragController::pluginBuildId + ",kit:"
                      + FileDragController::kitBuildId + ",juce:" + FileDragController::juceBuildId + " "
                      + juce::SystemStats::getJUCEVersion() + " peer=missing file=" + missing.getFullPathName() + " bytes=0");
        expected.add (contextFor (3) + "invalid or unreadable file");
        EXPECT_EQ (err.lines(), expected);
    }

    // Any other value, or none, writes nothing.
    performer.succeed = true;

    // Only the exact value "1" enables tracing. Spaces, "11", "true", an empty value and unset all
    // stay silent.
    for (const char* value : { "0", "true", " 1", "1 ", "", "11", static_cast<const char*> (nullptr) })
    {
        SCOPED_TRACE (value != nullptr ? value : "(unset)");

        if (value != nullptr)
            environment.set (FileDragController::traceVariable, value);
        else
            environment.unset (FileDragController::traceVariable);

        CapturedStderr err;
        controller.beginGesture();
        // Each pass is a new gesture on the same controller, so each starts.
        ASSERT_EQ (controller.start (component, provider (file), label), Result::started);
        performer.finishLast();
        EXPECT_TRUE (err.lines().isEmpty());
    }
}

// A drag button as the editor's export buttons use the controller: arm on
// mouse-down, start on every drag event.
namespace
{
// Its controller is built without a performer, so the toolkit's own external drag runs.
struct DragButton : public juce::Component
{
    explicit DragButton (juce::File toDrag) : file (std::move (toDrag)) {}

    void mouseDown (const juce::MouseEvent&) override { controller.beginGesture(); }

    void mouseDrag (const juce::MouseEvent&) override
    {
        // Called on every drag event; the controller turns all but the first of a gesture into
        // `ignored`.
        const auto result = controller.start (*this, [this] { ++built; return file; }, "Kadro 1.3.5 row=0 held=0",
                                              [this] { ++completions; });

        // Keeps only starts that did something, so one drag gives exactly one entry.
        if (result != Result::ignored)
            results.push_back (result);
    }

    FileDragController controller;
    juce::File file;
    int built = 0, completions = 0;
    std::vector<Result> results;
};
} // namespace

// The toolkit's external drag (the default performer) under X: it offers the
// file's URI on the XDND selection, and a button release ends it.
TEST_F (FileDragControllerTest, TheToolkitDragOffersTheFileUriUnderX11)
{
    KADRO_REQUIRE_DISPLAY();

    if (! KadroTest::hasProgram ("xdotool"))
        GTEST_SKIP() << "needs xdotool (scripts/test-packages.txt installs it)";

    // Tracing is on so the peer and start lines can be checked.
    environment.set (FileDragController::traceVariable, "1");
    DragButton button (file);
    KadroTest::TestWindow window (button, 120, 40);
    KadroTest::UserInput user (window);

    // The pointer rests away from every window, so the drag has no drop
    // target.
    KadroTest::runProgram ({ "xdotool", "mousemove", "1900", "1060" });

    // Capture starts before the press, so the start lines are caught.
    CapturedStderr err;
    user.mouseDown (button, { 20, 20 });

    // Ten drag events four pixels apart; only the first starts a drag.
    for (int x = 24; x <= 60; x += 4)
        user.dragTo (button, { x, 20 });

    ASSERT_EQ (button.results, std::vector<Result> { Result::started });
    EXPECT_EQ (button.built, 1);

    // A drop target asks the drag source for the data like this.
    KadroTest::XcbTestClient target;
    ASSERT_TRUE (target.isConnected());
    // The drag source owns XdndSelection, and that owner is this test window.
    EXPECT_EQ (target.ownerOf ("XdndSelection"), (std::uint32_t) (std::uintptr_t) window.getPeer()->getNativeHandle());
    // The window answers on the message thread: ask from another thread.
    auto request = std::async (std::launch::async, [&] { return target.convert ("XdndSelection", "text/uri-list", "KADRO_DROP"); });
    // Pumps the message loop until the reply comes. Blocking on `get` here would stop the window
    // from answering.
    KadroTest::pumpWhile ([&] { return request.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready; });
    const auto offered = request.get();
    // The selection holds the file URI as text/uri-list.
    EXPECT_EQ (offered.data.text(), FileClipboard::fileUri (file).toStdString());

    // Release the button away from any window (no drop target): the drag
    // ends.
    KadroTest::runProgram ({ "xdotool", "mousemove", "1900", "1060", "mousedown", "1", "mouseup", "1" });
    // The release away from any window ends the toolkit drag, which calls the completion.
    KadroTest::pumpWhile ([&] { return button.completions == 0; });
    EXPECT_EQ (button.completions, 1);

    const auto lines = err.lines();
    // Four start lines and one end line.
    ASSERT_EQ (lines.size(), 5) << lines.joinIntoString ("\n");
    // Inside a real window the peer is "present".
    EXPECT_EQ (lines[0].fromFirstOccurrenceOf (" peer=", false, false).upToFirstOccurrenceOf (" ", false, false), "present");
    EXPECT_EQ (lines[3], contextFor (1) + "native start=true");
    EXPECT_EQ (lines[4], contextFor (1) + "native operation ended (import outcome unknown)");
    // Releases the button in the test's own input state as well.
    user.mouseUp (button, { 60, 20 });
}
