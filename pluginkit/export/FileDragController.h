#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace mirale
{
// Starts a native drag of one file out of the plug-in window (into a host's
// arrangement or a file manager). A button owns one controller, calls
// beginGesture on its left mouse-down and start on every drag event of the
// gesture. The controller guarantees that
//  - one gesture starts at most one drag (and builds at most one file),
//  - only one native drag runs in the whole process at a time,
//  - a completion never reaches a component that is gone or a gesture that
//    is over.
// With MIRALE_MIDI_DRAG_TRACE set to "1" every step is traced on stderr.
// Message thread only.
class FileDragController
{
public:
    enum class Result
    {
        ignored = 0,
        started = 1,
        invalidFile = 2,
        nativeFailure = 3
    };

    // Starts the native drag of the files; returns whether it started. The
    // completion is to be called when the drag ends.
    using Performer = std::function<bool (const juce::StringArray& files, bool canMoveFiles,
                                          juce::Component* sourceComponent, std::function<void()> completion)>;

    // An empty performer stands for the toolkit's external file drag.
    explicit FileDragController (Performer performer = {});
    ~FileDragController();

    // A new mouse gesture: the next start may drag again.
    void beginGesture();

    // Builds the file (once per gesture) and starts its drag; see Result.
    // The trace label heads every trace line. The completion (may be empty)
    // comes later, only while this controller lives, no new gesture began and
    // the component still exists.
    Result start (juce::Component& component,
                  std::function<juce::File()> fileProvider,
                  const juce::String& traceLabel,
                  std::function<void()> completion = {});

    // The drag entry of a file: its percent-encoded file URI, or its path.
    static juce::String fileArgument (const juce::File& file, bool asUri);

    // The status text of an outcome for a label such as "Pattern"; empty for
    // ignored.
    static juce::String message (Result result, const juce::String& label);

    // Build identifiers written into the trace.
    static constexpr const char* pluginBuildId = "kadro-" JucePlugin_VersionString;
    static constexpr const char* kitBuildId = "mirale-pluginkit-1";
    static constexpr const char* juceBuildId = "juce-" JUCE_STRINGIFY (JUCE_MAJOR_VERSION) "." JUCE_STRINGIFY (JUCE_MINOR_VERSION)
                                                   "." JUCE_STRINGIFY (JUCE_BUILDNUMBER);

    static constexpr const char* traceVariable = "MIRALE_MIDI_DRAG_TRACE";

    FileDragController (const FileDragController&) = delete;
    FileDragController& operator= (const FileDragController&) = delete;

private:
    struct State
    {
        bool started = true; // nothing starts before the first gesture
        std::uint64_t gesture = 0;
    };

    struct Operation
    {
        bool active = false;
    };

    std::shared_ptr<State> state;
    Performer performer;

    // The last drag started in the process.
    static std::weak_ptr<Operation> activeOperation_;
};
} // namespace mirale
