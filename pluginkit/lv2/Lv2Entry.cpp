// The plug-in's LV2 entry points. They stand in front of JUCE's own (built
// under the names juce_lv2_descriptor and juce_lv2ui_descriptor) and change
// three things:
//  - every block's control sequence goes through Lv2TransportCompleter, so
//    the processor sees the host's transport position in every block even
//    when the host sends no time:beat or sends positions only now and then;
//    the processor reads that position through Lv2PlayHead, and JUCE's
//    layer gets the sequence without positions (it would only parse them
//    for a play head nobody reads);
//  - JUCE writes its output events into a buffer of ours, and
//    Lv2OutputLimiter copies them into the host's within its capacity;
//  - instances the host leaves alive are freed when the process exits
//    (Lv2ExitCleanup), so that their threads stop before the libraries they
//    use are torn down;
//  - before JUCE's instance is freed, the processor stops its own timers and
//    threads from calling into JUCE's layer (Lv2InstanceTeardown);
//  - a clock the host hands over for the assistant bridge
//    (McpBridgeClockFeature.h) reaches the bridge the processor builds.
//
// The host's handle is our Instance; JUCE's handle sits inside it. Everything
// that reaches JUCE with a handle (ports, run, state, the user interface's
// instance access) is unwrapped here.

#include "pluginkit/lv2/Lv2ExitCleanup.h"
#include "pluginkit/lv2/Lv2InstanceTeardown.h"
#include "pluginkit/lv2/Lv2OutputLimiter.h"
#include "pluginkit/lv2/Lv2PlayHead.h"
#include "pluginkit/lv2/Lv2TransportCompleter.h"
#include "pluginkit/bridge/McpBridgeClockFeature.h"
#include "pluginkit/bridge/McpPluginBridge.h"
#include "pluginkit/services/ServiceHttp.h"

#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <string>
#include <memory>
#include <optional>
#include <vector>

extern "C" const LV2_Descriptor* juce_lv2_descriptor (uint32_t index);
extern "C" const LV2UI_Descriptor* juce_lv2ui_descriptor (uint32_t index);

namespace
{
// JUCE's MIDI-effect layout puts the control sequence input first and the
// output sequence second.
constexpr uint32_t controlInputPort = 0;
constexpr uint32_t controlOutputPort = 1;

// How long freeing an instance at exit waits for a run() in progress.
constexpr int exitRunWaitMs = 2000;

struct Instance
{
    const LV2_Descriptor* inner = nullptr;
    LV2_Handle handle = nullptr;
    std::unique_ptr<mirale::Lv2TransportCompleter> completer;
    std::unique_ptr<mirale::Lv2PlayHead> playHead; // null: JUCE's play head reads the positions
    const LV2_Atom_Sequence* hostInput = nullptr;
    LV2_URID stateStringKey = 0;
    std::unique_ptr<mirale::Lv2OutputLimiter> output;
    LV2_Atom_Sequence* hostOutput = nullptr;
    mirale::Lv2RunGate gate;
    mirale::Lv2InstanceTeardown* teardown = nullptr; // the processor's, when it has one
};

// Frees JUCE's instance once the processor no longer calls into it.
void freeInner (Instance& instance)
{
    if (instance.teardown != nullptr)
        instance.teardown->stopCallingTheHost();
    instance.inner->cleanup (instance.handle);
}

// At process exit, for an instance the host did not free: JUCE's instance
// goes (and with the last one JUCE's threads); ours stays, closed, in case
// the host still calls it.
void freeAtExit (void* context)
{
    auto* instance = static_cast<Instance*> (context);
    instance->gate.closeAndWait (exitRunWaitMs);
    freeInner (*instance);
    instance->handle = nullptr;
}

// The plug-in's whole state travels as one text property: JUCE's base-64
// form, "<byte count>.<characters>".
constexpr const char* stateStringUriSuffix = ":StateString";

// The largest state the plug-in ever needs is a few megabytes.
constexpr unsigned long long maxStateBytes = 64ull * 1024 * 1024;

// JUCE's decoder trusts the byte count in front of the text and allocates
// it: a count that is not a number, larger than the characters can carry or
// absurdly large would throw out of the host's call or take gigabytes. Such
// a text is refused before JUCE sees it.
bool isPlausibleStateText (const char* text, size_t size)
{
    if (text == nullptr || size == 0)
        return false;

    const size_t length = strnlen (text, size);
    const char* dot = static_cast<const char*> (std::memchr (text, '.', length));
    if (dot == nullptr || dot == text || dot - text > 20)
        return false;

    unsigned long long count = 0;
    for (const char* c = text; c < dot; ++c)
    {
        if (*c < '0' || *c > '9')
            return false;
        count = count * 10 + (unsigned long long) (*c - '0');
    }

    const auto characters = (unsigned long long) (length - (size_t) (dot - text) - 1);
    return count <= maxStateBytes && count <= characters * 6 / 8 + 1;
}

struct RetrieveFilter
{
    LV2_State_Retrieve_Function retrieve;
    LV2_State_Handle handle;
    LV2_URID stateStringKey;
};

const void* filteredRetrieve (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    const auto* filter = static_cast<const RetrieveFilter*> (handle);
    const void* value = filter->retrieve (filter->handle, key, size, type, flags);

    if (value != nullptr && key == filter->stateStringKey
        && ! isPlausibleStateText (static_cast<const char*> (value), size != nullptr ? *size : 0))
        return nullptr; // as if the host had no state: the instance stays as it is

    return value;
}

const LV2_Descriptor* innerDescriptor()
{
    static const LV2_Descriptor* inner = juce_lv2_descriptor (0);
    return inner;
}

const void* findFeatureData (const LV2_Feature* const* features, const char* uri)
{
    for (auto f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

const LV2_URID_Map* findMap (const LV2_Feature* const* features)
{
    return static_cast<const LV2_URID_Map*> (findFeatureData (features, LV2_URID__map));
}

// The bridge clock the host handed over; empty when it gave none.
std::function<juce::int64()> findBridgeClock (const LV2_Feature* const* features)
{
    const auto* feature = static_cast<const mirale::McpBridgeClockFeature*> (
        findFeatureData (features, mirale::mcpBridgeClockFeatureUri));

    if (feature == nullptr || feature->nowMs == nullptr)
        return {};

    return [feature] { return static_cast<juce::int64> (feature->nowMs (feature->handle)); };
}

LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char* bundlePath,
                        const LV2_Feature* const* features)
{
    const auto* inner = innerDescriptor();
    const auto* map = findMap (features);
    if (inner == nullptr || map == nullptr)
        return nullptr;

    // The network library is loaded and set up by the first exchange, on a
    // service thread; its set-up registers exit handlers then, after ours.
    // Ours is registered again right after it, so that it still runs first
    // (see Lv2ExitCleanup).
    mirale::ServiceHttp::setNetworkLibraryLoadedHandler (mirale::Lv2ExitCleanup::armAtExit);

    auto instance = std::make_unique<Instance>();
    instance->inner = inner;
    instance->stateStringKey = map->map (map->handle, (std::string (inner->URI) + stateStringUriSuffix).c_str());
    instance->completer = std::make_unique<mirale::Lv2TransportCompleter> (*map, sampleRate);
    instance->output = std::make_unique<mirale::Lv2OutputLimiter> (*map, mirale::Lv2OutputLimiter::innerCapacityFor (features, *map));
    {
        mirale::Lv2ProcessorCapture capture;
        std::optional<mirale::McpPluginBridge::ScopedClockForNewBridges> bridgeClock;
        if (auto clock = findBridgeClock (features))
            bridgeClock.emplace (std::move (clock));

        instance->handle = inner->instantiate (inner, sampleRate, bundlePath, features);
        if (instance->handle == nullptr)
            return nullptr;

        // JUCE's layer gave the processor its own play head; ours takes
        // over, with JUCE's for the blocks the completer does not take.
        if (auto* processor = capture.processor())
        {
            instance->teardown = dynamic_cast<mirale::Lv2InstanceTeardown*> (processor);
            instance->playHead = std::make_unique<mirale::Lv2PlayHead> (*instance->completer, sampleRate);
            instance->playHead->setFallback (processor->getPlayHead());
            processor->setPlayHead (instance->playHead.get());
        }
    }

    inner->connect_port (instance->handle, controlOutputPort, instance->output->innerBuffer());

    mirale::Lv2ExitCleanup::add (instance.get(), freeAtExit, instance.get());
    mirale::Lv2ExitCleanup::armAtExit();
    return instance.release();
}

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    auto* instance = static_cast<Instance*> (handle);
    if (instance->gate.isClosed())
        return;

    if (port == controlOutputPort)
    {
        instance->hostOutput = static_cast<LV2_Atom_Sequence*> (data);
        return;
    }

    if (port == controlInputPort)
        instance->hostInput = static_cast<const LV2_Atom_Sequence*> (data);
    instance->inner->connect_port (instance->handle, port, data);
}

void activate (LV2_Handle handle)
{
    auto* instance = static_cast<Instance*> (handle);
    if (! instance->gate.isClosed() && instance->inner->activate != nullptr)
        instance->inner->activate (instance->handle);
}

void run (LV2_Handle handle, uint32_t numFrames)
{
    auto* instance = static_cast<Instance*> (handle);
    if (! instance->gate.enter())
        return;

    if (instance->hostInput != nullptr)
    {
        const bool ownPlayHead = instance->playHead != nullptr;
        const auto* completed = instance->completer->process (instance->hostInput, numFrames, ! ownPlayHead);
        instance->inner->connect_port (instance->handle, controlInputPort, const_cast<LV2_Atom_Sequence*> (completed));
        if (ownPlayHead)
            instance->playHead->setFromCompleter (completed != instance->hostInput);
    }
    else if (instance->playHead != nullptr)
    {
        instance->playHead->setFromCompleter (false);
    }

    instance->output->prepareInner();
    instance->inner->run (instance->handle, numFrames);
    instance->output->writeTo (instance->hostOutput);
    instance->gate.leave();
}

void deactivate (LV2_Handle handle)
{
    auto* instance = static_cast<Instance*> (handle);
    if (! instance->gate.isClosed() && instance->inner->deactivate != nullptr)
        instance->inner->deactivate (instance->handle);
}

void cleanup (LV2_Handle handle)
{
    auto* instance = static_cast<Instance*> (handle);
    mirale::Lv2ExitCleanup::remove (instance);
    if (! instance->gate.isClosed())
        freeInner (*instance);
    delete instance;
}

const LV2_State_Interface* innerState()
{
    static const auto* state = static_cast<const LV2_State_Interface*> (
        innerDescriptor()->extension_data (LV2_STATE__interface));
    return state;
}

LV2_State_Status saveState (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle stateHandle,
                            uint32_t flags, const LV2_Feature* const* features)
{
    const auto* state = innerState();
    if (state == nullptr || state->save == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;

    auto* instance = static_cast<Instance*> (handle);
    if (instance->gate.isClosed())
        return LV2_STATE_ERR_UNKNOWN;

    // Nothing may escape into the host.
    try
    {
        return state->save (instance->handle, store, stateHandle, flags, features);
    }
    catch (...)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restoreState (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle stateHandle,
                               uint32_t flags, const LV2_Feature* const* features)
{
    const auto* state = innerState();
    if (state == nullptr || state->restore == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;

    auto* instance = static_cast<Instance*> (handle);
    if (instance->gate.isClosed())
        return LV2_STATE_ERR_UNKNOWN;

    RetrieveFilter filter { retrieve, stateHandle, instance->stateStringKey };

    try
    {
        return state->restore (instance->handle, filteredRetrieve, &filter, flags, features);
    }
    catch (...)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface stateInterface { saveState, restoreState };

    if (std::strcmp (uri, LV2_STATE__interface) == 0)
        return innerState() != nullptr ? &stateInterface : nullptr;

    // Handle-free extensions (JUCE's build-time description hook) pass through.
    return innerDescriptor()->extension_data (uri);
}

// The user interface reaches the processor through instance access, which
// the host fills with our handle: hand JUCE its own.
LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath,
                            LV2UI_Write_Function writeFunction, LV2UI_Controller controller, LV2UI_Widget* widget,
                            const LV2_Feature* const* features)
{
    const auto* innerUi = juce_lv2ui_descriptor (0);
    if (innerUi == nullptr)
        return nullptr;

    std::vector<LV2_Feature> copies;
    for (auto f = features; f != nullptr && *f != nullptr; ++f)
    {
        LV2_Feature copy = **f;
        if (std::strcmp (copy.URI, LV2_INSTANCE_ACCESS_URI) == 0 && copy.data != nullptr)
            copy.data = static_cast<Instance*> (copy.data)->handle;
        copies.push_back (copy);
    }

    std::vector<const LV2_Feature*> pointers;
    for (auto& copy : copies)
        pointers.push_back (&copy);
    pointers.push_back (nullptr);

    return innerUi->instantiate (innerUi, pluginUri, bundlePath, writeFunction, controller, widget, pointers.data());
}
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    const auto* inner = index == 0 ? innerDescriptor() : nullptr;
    if (inner == nullptr)
        return nullptr;

    static const LV2_Descriptor descriptor { inner->URI, instantiate, connectPort, activate,
                                             run,        deactivate,  cleanup,     extensionData };
    return &descriptor;
}

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    const auto* innerUi = index == 0 ? juce_lv2ui_descriptor (0) : nullptr;
    if (innerUi == nullptr)
        return nullptr;

    static const LV2UI_Descriptor descriptor = []
    {
        auto copy = *juce_lv2ui_descriptor (0);
        copy.instantiate = instantiateUi;
        return copy;
    }();
    return &descriptor;
}
