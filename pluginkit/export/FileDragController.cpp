/*
 * Starts at most one native file drag per mouse gesture, and lets only one such drag run in the
 * whole process at a time. beginGesture bumps a gesture counter and re-arms the shared State.
 * start then builds the file, checks that it can be read, turns it into its file URI and hands it
 * to the performer, which by default is the toolkit's external file drag. A process-wide weak
 * pointer to the last Operation shows whether a drag still runs. The end closure clears that flag
 * once, and it calls the caller's completion only while the State, its gesture number and the
 * component all still exist.
 */
#include "FileDragController.h"
#include "FileClipboard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mirale
{
namespace
{
// One trace line on stderr, only while the trace variable is "1" (read anew
// for every line, so it can be switched on in a running host).
void trace (const juce::String& context, const juce::String& message)
{
    const auto* value = std::getenv (FileDragController::traceVariable);

    // Any value other than exactly "1", such as "true" or "10", keeps tracing off.
    if (value == nullptr || std::strcmp (value, "1") != 0)
        return;

    std::fprintf (stderr, "[Mirale MIDI drag] %s: %s\n", context.toRawUTF8(), message.toRawUTF8());
    std::fflush (stderr);
}

bool isReadableFile (const juce::File& file)
{
    // A zero-byte file counts as unreadable, so an empty export ends as invalidFile instead of
    // being dragged.
    if (! file.existsAsFile() || file.getSize() <= 0)
        return false;

    juce::FileInputStream stream (file);
    return stream.openedOk();
}

bool performToolkitDrag (const juce::StringArray& files, bool canMoveFiles, juce::Component* source,
                         std::function<void()> completion)
{
    return juce::DragAndDropContainer::performExternalDragDropOfFiles (files, canMoveFiles, source, std::move (completion));
}
} // namespace

// Held weakly, so once the native drag has released its end closure the pointer locks to null and
// no longer blocks a new start.
std::weak_ptr<FileDragController::Operation> FileDragController::activeOperation_;

FileDragController::FileDragController (Performer performerToUse)
    : state (std::make_shared<State>()),
      performer (performerToUse != nullptr ? std::move (performerToUse) : Performer (performToolkitDrag))
{
}

FileDragController::~FileDragController() = default;

void FileDragController::beginGesture()
{
    // Raising the counter cuts off completions of earlier drags. A closure that captured gesture 3
    // compares it with the current value 4 and skips the completion.
    ++state->gesture;
    state->started = false;
}

FileDragController::Result FileDragController::start (juce::Component& component,
                                                      std::function<juce::File()> fileProvider,
                                                      const juce::String& traceLabel,
                                                      std::function<void()> completion)
{
    if (state->started)
        return Result::ignored;

    // Whatever this attempt gives, the rest of the gesture is ignored: every
    // drag event of a gesture calls start, and a failed build is not retried.
    state->started = true;

    const auto gesture = state->gesture;
    const auto context = traceLabel + " gesture=" + juce::String (gesture);

    // A drag from any controller whose end has not yet run blocks this one. Since started is
    // already set, the rest of this gesture is ignored too.
    if (const auto running = activeOperation_.lock(); running != nullptr && running->active)
    {
        trace (context, "ignored: another native drag is active");
        return Result::ignored;
    }

    const auto file = fileProvider != nullptr ? fileProvider() : juce::File();

    trace (context, juce::String ("build=plugin:") + pluginBuildId + ",kit:" + kitBuildId + ",juce:" + juceBuildId
                        + " " + juce::SystemStats::getJUCEVersion()
                        + " peer=" + (component.getPeer() != nullptr ? "present" : "missing")
                        + " file=" + file.getFullPathName() + " bytes=" + juce::String (file.getSize()));

    if (! isReadableFile (file))
    {
        trace (context, "invalid or unreadable file");
        return Result::invalidFile;
    }

    // Always the URI form; the plain path from fileArgument is not used for the drag.
    const juce::StringArray files (fileArgument (file, true));
    const auto* sessionType = std::getenv ("XDG_SESSION_TYPE");

    trace (context, "argument=" + files[0]);
    trace (context, juce::String ("JUCE_USE_XINPUT=1 encoded_uri=1 allow_move=1 session_hint=")
                        + (sessionType != nullptr ? juce::String::fromUTF8 (sessionType) : juce::String ("unknown"))
                        + " (session hint does not identify the process backend)");

    auto operation = std::make_shared<Operation>();
    operation->active = true;
    activeOperation_ = operation;

    // The closure keeps the operation alive while the native drag holds it,
    // and reaches the caller only while the controller, its gesture and the
    // component are all still there.
    std::function<void()> onEnd = [operation,
                                   weakState = std::weak_ptr<State> (state),
                                   gesture,
                                   source = juce::WeakReference<juce::Component> (&component),
                                   context,
                                   completion = std::move (completion)]
    {
        // The flag makes the closure run its work once. A second call, or a call after start has
        // already cleared the flag on failure, does nothing.
        if (! operation->active)
            return;

        operation->active = false;
        trace (context, "native operation ended (import outcome unknown)");

        // Captured weakly so the closure never keeps the State alive; a destroyed controller locks
        // to null and gets no completion.
        const auto owner = weakState.lock();

        if (owner != nullptr && owner->gesture == gesture && source.get() != nullptr && completion != nullptr)
            completion();
    };

    // The performer may run a nested event loop: only locals are used after it.
    const auto performDrag = performer;
    const bool started = performDrag (files, true, &component, std::move (onEnd));

    trace (context, started ? "native start=true" : "native start=false");

    if (started)
        return Result::started;

    // After a failed start the closure may never run, so the flag is cleared here, or every later
    // start would be ignored.
    operation->active = false;
    return Result::nativeFailure;
}

juce::String FileDragController::fileArgument (const juce::File& file, bool asUri)
{
    // With asUri false the entry is the plain full path.
    return asUri ? FileClipboard::fileUri (file) : file.getFullPathName();
}

juce::String FileDragController::message (Result result, const juce::String& label)
{
    switch (result)
    {
        case Result::started:       return label + " MIDI drag started";
        case Result::invalidFile:   return "Could not create a readable " + label + " MIDI file.";
        case Result::nativeFailure: return "Could not start " + label + " MIDI drag. Try again or use Save to Disk.";
        case Result::ignored:       break;
    }

    // ignored yields an empty string, so a caller can skip showing any status.
    return {};
}
} // namespace mirale
