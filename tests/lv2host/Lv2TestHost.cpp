/*
 * Hosts an LV2 plug-in through lilv for tests. The constructor builds a world and loads a bundle.
 * instantiate connects a host-owned buffer to every port and activates the plug-in. Each call to
 * run forges one input sequence per block (time positions, patch:Set parameters, MIDI), runs the
 * plug-in while counting heap and lock activity, then checks the output sequences and collects
 * their MIDI. Impl owns the URID table, the features and options handed to the plug-in, the port
 * buffers and the statistics. Transport state (transportFrame, tempoMap, lastSent, locatesInBlock)
 * carries over from one run call to the next, and instantiate resets it.
 */
#include "lv2host/Lv2TestHost.h"

#include "support/AllocationCounter.h"
#include "support/LockWaitCounter.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace KadroTest
{
namespace
{
// Size of each atom input buffer, and the sequenceSize option announced to the plug-in: 1 << 18 =
// 262144 bytes, which is 32768 uint64_t words.
constexpr size_t atomBufferBytes = 1 << 18;

// Words after an output buffer's capacity that the plug-in must never touch.
constexpr size_t guardWords = 8;
// Every guard word is filled with this value when the buffer is allocated and compared against it
// after each run. Any difference means the plug-in wrote beyond the capacity it was given.
constexpr uint64_t guardPattern = 0xA5C3A5C3A5C3A5C3ull;
// What the free space of an output buffer holds before each run: bytes an
// event built from stale memory would show.
constexpr uint8_t stalePattern = 0xEE;

// Host-side storage for one port. Which member is used depends on kind. The vectors are not
// resized while connected, except in setOutputCapacity, which reconnects afterwards, because the
// plug-in keeps the raw addresses.
struct PortBuffer
{
    // Chosen in instantiate from the lilv port class. Atom ports are split by direction. Any port
    // that is not control, audio, CV or atom is connected to null.
    enum class Kind
    {
        control,
        audio,
        cv,
        atomIn,
        atomOut,
        other
    };

    Kind kind = Kind::other;
    float control = 0.0f;
    std::vector<float> samples;
    // Input atom buffers hold atomBufferBytes / 8 words. Output buffers hold the header plus
    // capacity, rounded up to whole words, plus guardWords.
    std::vector<uint64_t> atom; // 8-byte aligned storage
    // Names the port in recorded output problems, and matches control ports in the state
    // callbacks.
    std::string symbol;
    uint32_t capacity = 0;      // output ports: the atom:Chunk size announced to the plug-in
};
} // namespace

// Everything behind the header's pointer. The features hold `this` as their handle, so an Impl
// must keep one address for as long as a plug-in instance can call back into it.
struct Lv2TestHost::Impl
{
    // Created in the constructor and freed in the destructor, after release has freed the
    // instance.
    LilvWorld* world = nullptr;
    double sampleRate = 48000.0;
    uint32_t maxBlockLength = 4096;
    // Frames run since instantiate. This is the base for absolute MIDI frames in both directions.
    int64_t elapsedFrames = 0;

    // The plug-in may map and unmap from any thread (a state save beside run()).
    mutable std::mutex uriLock;
    // Reverse lookup for map. Together with uriList, it is only read or changed under uriLock.
    std::map<std::string, uint32_t> uris;
    // URID n is uriList[n - 1]. Ids therefore start at 1, and 0 is never handed out.
    std::vector<std::string> uriList;

    // Default is 262144 - 8 = 262136 bytes, so a default output buffer matches the size of an
    // input buffer. setOutputCapacity changes it.
    uint32_t outputCapacity = (uint32_t) (atomBufferBytes - sizeof (LV2_Atom));
    // Appended to by checkOutput and emptied by takeOutputProblems.
    std::vector<std::string> outputProblems;
    // Number of state:StateChanged objects seen in output sequences since the last instantiate.
    int64_t stateChangedEvents = 0;

    // These structs are what the plug-in sees. Their handles point back at this Impl.
    LV2_URID_Map mapData {};
    LV2_URID_Unmap unmapData {};
    LV2_Feature mapFeature {};
    LV2_Feature unmapFeature {};
    LV2_Feature optionsFeature {};
    LV2_Feature boundedFeature {};
    // Terminated by an all-zero entry. Each value points at a member below, so the values must
    // outlive the instance.
    std::vector<LV2_Options_Option> options;
    // Storage for the option values, which the plug-in reads by pointer. setUpFeatures sets the
    // maximum and nominal block lengths from maxBlockLength.
    int32_t minBlock = 1, maxBlock = 4096, nominalBlock = 512, sequenceSize = (int32_t) atomBufferBytes;
    float sampleRateFloat = 48000.0f;
    // Null-terminated array passed to instantiate and to the state calls. addFeature inserts
    // before the trailing null.
    std::vector<const LV2_Feature*> features;

    // Indexed by LV2 port index, as filled in by instantiate.
    std::vector<PortBuffer> ports;
    // Queued by setParameter. They are forged into the next block's input and then cleared.
    std::vector<std::pair<std::string, float>> pendingParameters;

    // Reused for every atom input port in every block. Its URIDs come from mapData.
    LV2_Atom_Forge forge {};

    // Set while the plug-in's run() is on the stack of runThread.
    std::atomic<bool> inRun { false };
    // Paired with inRun, so that map only counts calls made by the plug-in's own run().
    std::atomic<std::thread::id> runThread; // atomic: a state thread may map meanwhile
    RunStatistics statistics;

    // Returns the existing id for a known URI, otherwise appends it. Mapping inside run() is
    // counted because it can lock or allocate on the audio thread.
    uint32_t map (const char* uri)
    {
        // The host also maps on the run thread, inside run() but outside the plug-in call. inRun
        // separates those calls from the plug-in's own.
        if (inRun.load() && std::this_thread::get_id() == runThread.load())
            ++statistics.mapCalls;

        const std::lock_guard<std::mutex> lock (uriLock);
        const auto it = uris.find (uri);
        if (it != uris.end())
            return it->second;
        uriList.emplace_back (uri);
        // The first unknown URI makes uriList one long, so it gets id 1. The second gets id 2, and
        // so on.
        const auto id = (uint32_t) uriList.size();
        uris.emplace (uri, id);
        return id;
    }

    // Returns null for 0 and for any id that was never handed out.
    const char* unmap (uint32_t id) const
    {
        const std::lock_guard<std::mutex> lock (uriLock);
        return id >= 1 && id <= uriList.size() ? uriList[id - 1].c_str() : nullptr;
    }

    // Must run after sampleRate and maxBlockLength are set and before instantiate, because the
    // options copy those values.
    void setUpFeatures()
    {
        mapData.handle = this;
        // Captureless lambdas convert to the plain function pointers the C structs require. The
        // handle brings back the Impl.
        mapData.map = [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<Impl*> (h)->map (uri); };
        unmapData.handle = this;
        unmapData.unmap = [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<Impl*> (h)->unmap (id); };
        mapFeature = { LV2_URID__map, &mapData };
        unmapFeature = { LV2_URID__unmap, &unmapData };

        // The option points at a float, so the double rate is copied into a member of the
        // announced type.
        sampleRateFloat = (float) sampleRate;
        maxBlock = (int32_t) maxBlockLength;
        // Nominal is 512 unless the maximum is smaller. For example, a maximum of 256 gives 256.
        nominalBlock = std::min<int32_t> (512, maxBlock);
        const auto atomInt = map (LV2_ATOM__Int);
        const auto atomFloat = map (LV2_ATOM__Float);
        // Each entry gives the context, subject, key, size, type and a pointer to the value. These
        // mappings also fill the first URIDs of the table.
        options = {
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_PARAMETERS__sampleRate), sizeof (float), atomFloat, &sampleRateFloat },
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &minBlock },
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt, &nominalBlock },
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), atomInt, &sequenceSize },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        // Announces bounded block lengths. The feature carries no data.
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

        // The forge maps its atom types through the same table that the plug-in uses.
        lv2_atom_forge_init (&forge, &mapData);
    }

    // An output buffer of exactly the announced capacity after its atom
    // header, followed by guard words.
    void allocateOutput (PortBuffer& buffer) const
    {
        // Recorded per buffer so that checkOutput measures against the size this buffer was
        // actually given.
        buffer.capacity = outputCapacity;
        // Example: a capacity of 100 gives (8 + 100 + 7) / 8 = 14 words, 112 bytes, followed by 8
        // guard words.
        const size_t words = (sizeof (LV2_Atom) + outputCapacity + 7) / 8;
        // Every word starts as guard. prepareOutput overwrites the header and the capacity bytes
        // before each run.
        buffer.atom.assign (words + guardWords, guardPattern);
    }

    // Follows the LV2 output convention. Before run, the host writes a Chunk atom whose size is
    // the free space, and the plug-in replaces it with a Sequence.
    void prepareOutput (PortBuffer& buffer, uint32_t chunkType) const
    {
        auto* bytes = reinterpret_cast<uint8_t*> (buffer.atom.data());
        // Only the capacity bytes are filled with the stale pattern. Rounding padding keeps its
        // earlier contents, and the guard words keep the guard pattern.
        std::memset (bytes + sizeof (LV2_Atom), stalePattern, buffer.capacity);
        auto* atom = reinterpret_cast<LV2_Atom*> (bytes);
        atom->size = buffer.capacity;
        atom->type = chunkType;
    }

    // Whether what the plug-in left in an output buffer is a sequence that
    // stays within the capacity, with whole events in time order within the
    // block; problems are recorded.
    bool checkOutput (const PortBuffer& buffer, uint32_t sequenceType, uint32_t blockSize)
    {
        // Records the text with the port and capacity and returns false, so each check can end
        // with `return problem (...)`.
        const auto problem = [this, &buffer] (const std::string& text)
        {
            outputProblems.push_back ("port " + buffer.symbol + ", capacity " + std::to_string (buffer.capacity) + ": " + text);
            return false;
        };

        // Uses the same rounding as allocateOutput, so only the guard words are checked and the
        // padding is not.
        const size_t usedWords = (sizeof (LV2_Atom) + buffer.capacity + 7) / 8;
        for (size_t i = usedWords; i < buffer.atom.size(); ++i)
            if (buffer.atom[i] != guardPattern)
                return problem ("wrote past the buffer");

        const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*> (buffer.atom.data());
        // A plug-in that left the Chunk, or wrote another atom type, passes as long as it claims
        // no more than the capacity. run() then reads no events from it.
        if (seq->atom.type != sequenceType)
            return seq->atom.size <= buffer.capacity || problem ("a non-sequence claims more than the capacity");

        if (seq->atom.size > buffer.capacity)
            return problem ("the sequence claims " + std::to_string (seq->atom.size) + " bytes");
        // The sequence body starts with an 8-byte unit and pad. A size smaller than that cannot
        // hold events.
        if (seq->atom.size < sizeof (LV2_Atom_Sequence_Body))
            return problem ("the sequence has no body header");

        // Offsets are measured from the body, because an atom's size counts the bytes after its
        // header.
        const auto* base = reinterpret_cast<const uint8_t*> (&seq->body);
        const size_t end = seq->atom.size;
        int64_t lastFrame = 0;
        // Frames must not go backwards, so the first event may be at 0 and each later event at any
        // frame from the previous one onward.
        for (size_t offset = sizeof (LV2_Atom_Sequence_Body); offset < end;)
        {
            // An event header is 16 bytes: the time, then the atom header of the body.
            if (offset + sizeof (LV2_Atom_Event) > end)
                return problem ("an event header runs past the sequence");
            const auto* event = reinterpret_cast<const LV2_Atom_Event*> (base + offset);
            if (offset + sizeof (LV2_Atom_Event) + event->body.size > end)
                return problem ("an event of " + std::to_string (event->body.size) + " bytes runs past the sequence");
            // Times must be non-decreasing and inside [0, blockSize). For a 256-frame block, an
            // event at frame 256 fails.
            if (event->time.frames < lastFrame || event->time.frames >= (int64_t) blockSize)
                return problem ("an event at frame " + std::to_string (event->time.frames));
            lastFrame = event->time.frames;
            // Events are padded to 8 bytes. A 3-byte MIDI body takes 16 + 3 = 19 bytes, which
            // rounds up to 24.
            offset += (sizeof (LV2_Atom_Event) + event->body.size + 7) & ~(size_t) 7;
        }
        return true;
    }
};

// Settings are stored before setUpFeatures copies them into the options. The features are ready
// before any plug-in is loaded. The core specifications are loaded before the plug-in's bundle.
Lv2TestHost::Lv2TestHost (const std::string& bundleDir, double sampleRate, uint32_t maxBlockLength)
    : impl (std::make_unique<Impl>())
{
    impl->sampleRate = sampleRate;
    impl->maxBlockLength = maxBlockLength;
    impl->setUpFeatures();

    impl->world = lilv_world_new();

    // LV2's core bundle names the plug-in classes (MIDI plug-in etc.).
    LilvNode* core = lilv_new_file_uri (impl->world, nullptr, "/usr/lib/lv2/core.lv2/");
    lilv_world_load_bundle (impl->world, core);
    lilv_node_free (core);
    // Loads the specifications and plugin classes, so that pluginClassUri can resolve class URIs.
    lilv_world_load_specifications (impl->world);
    lilv_world_load_plugin_classes (impl->world);

    if (bundleDir.empty())
    {
        // An empty bundleDir makes lilv search every installed bundle instead of a single one.
        lilv_world_load_all (impl->world);
    }
    else
    {
        auto path = bundleDir;
        // lilv expects a bundle URI to end with a slash.
        if (path.back() != '/')
            path += '/';
        const auto uri = "file://" + path;
        LilvNode* bundle = lilv_new_uri (impl->world, uri.c_str());
        lilv_world_load_bundle (impl->world, bundle);
        lilv_node_free (bundle);
    }
}

// The instance is freed before the world that its plugin description belongs to.
Lv2TestHost::~Lv2TestHost()
{
    release();
    lilv_world_free (impl->world);
}

uint32_t Lv2TestHost::map (const char* uri) { return impl->map (uri); }
const char* Lv2TestHost::unmap (uint32_t urid) const { return impl->unmap (urid); }

// Null before instantiate and after release.
void* Lv2TestHost::instanceHandle() const { return instance != nullptr ? lilv_instance_get_handle (instance) : nullptr; }

// The same map that the plug-in receives, so test code that builds atoms uses matching URIDs.
const LV2_Feature* Lv2TestHost::uridMapFeature() const { return &impl->mapFeature; }

// Only reaches plug-ins instantiated afterwards. The caller keeps the feature alive while an
// instance may use it.
void Lv2TestHost::addFeature (const LV2_Feature* feature)
{
    impl->features.insert (impl->features.end() - 1, feature); // before the terminating null
}

// Null when no loaded bundle describes the URI.
const LilvPlugin* Lv2TestHost::findPlugin (const std::string& uri) const
{
    LilvNode* node = lilv_new_uri (impl->world, uri.c_str());
    const LilvPlugin* found = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (impl->world), node);
    lilv_node_free (node);
    return found;
}

// Empty when the URI is unknown or has no name.
std::string Lv2TestHost::pluginName (const std::string& uri) const
{
    const auto* p = findPlugin (uri);
    if (p == nullptr)
        return {};
    LilvNode* name = lilv_plugin_get_name (p);
    std::string result = name != nullptr ? lilv_node_as_string (name) : "";
    lilv_node_free (name);
    return result;
}

// Empty when the URI is unknown. The class URI resolves through the core classes loaded in the
// constructor.
std::string Lv2TestHost::pluginClassUri (const std::string& uri) const
{
    const auto* p = findPlugin (uri);
    if (p == nullptr)
        return {};
    const LilvPluginClass* cls = lilv_plugin_get_class (p);
    return cls != nullptr ? lilv_node_as_uri (lilv_plugin_class_get_uri (cls)) : "";
}

// Replaces any current instance. Returns false when the URI is unknown or lilv fails to
// instantiate. Every port is connected before activate, and the counters and transport start from
// zero on each success.
bool Lv2TestHost::instantiate (const std::string& uri)
{
    release();
    plugin = findPlugin (uri);
    if (plugin == nullptr)
        return false;

    pluginUri = uri;
    instance = lilv_plugin_instantiate (plugin, impl->sampleRate, impl->features.data());
    if (instance == nullptr)
        return false;

    LilvWorld* w = impl->world;
    LilvNode* inputClass = lilv_new_uri (w, LV2_CORE__InputPort);
    LilvNode* controlClass = lilv_new_uri (w, LV2_CORE__ControlPort);
    LilvNode* audioClass = lilv_new_uri (w, LV2_CORE__AudioPort);
    LilvNode* cvClass = lilv_new_uri (w, LV2_CORE__CVPort);
    LilvNode* atomClass = lilv_new_uri (w, LV2_ATOM__AtomPort);

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    // lilv writes NaN for ports without a default. The control branch maps those to 0.
    std::vector<float> defaults (numPorts, 0.0f);
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());

    // Sized once, before connecting, so the addresses handed to the plug-in stay put until release
    // clears the vector.
    impl->ports.assign (numPorts, {});
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        auto& buffer = impl->ports[i];
        buffer.symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
        const bool isInput = lilv_port_is_a (plugin, port, inputClass);

        if (lilv_port_is_a (plugin, port, controlClass))
        {
            buffer.kind = PortBuffer::Kind::control;
            buffer.control = std::isnan (defaults[i]) ? 0.0f : defaults[i];
            lilv_instance_connect_port (instance, i, &buffer.control);
        }
        else if (lilv_port_is_a (plugin, port, audioClass) || lilv_port_is_a (plugin, port, cvClass))
        {
            // A CV port shares the audio path and is only labelled differently.
            buffer.kind = lilv_port_is_a (plugin, port, audioClass) ? PortBuffer::Kind::audio : PortBuffer::Kind::cv;
            // Sized to the maximum block, so any block that run() accepts fits.
            buffer.samples.assign (impl->maxBlockLength, 0.0f);
            lilv_instance_connect_port (instance, i, buffer.samples.data());
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            buffer.kind = isInput ? PortBuffer::Kind::atomIn : PortBuffer::Kind::atomOut;
            // Inputs get the full forge buffer. Outputs get capacity plus guard words through
            // allocateOutput.
            if (isInput)
                buffer.atom.assign (atomBufferBytes / sizeof (uint64_t), 0);
            else
                impl->allocateOutput (buffer);
            lilv_instance_connect_port (instance, i, buffer.atom.data());
        }
        else
        {
            buffer.kind = PortBuffer::Kind::other;
            lilv_instance_connect_port (instance, i, nullptr);
        }
    }

    lilv_node_free (inputClass);
    lilv_node_free (controlClass);
    lilv_node_free (audioClass);
    lilv_node_free (cvClass);
    lilv_node_free (atomClass);

    lilv_instance_activate (instance);
    impl->elapsedFrames = 0;
    impl->stateChangedEvents = 0;
    // Transport state from an earlier instance is cleared, so the first block sends its position
    // as a change.
    transportFrame = 0;
    lastSent.reset();
    locatesInBlock.clear();
    tempoMap.clear();
    return true;
}

// Returns the last segment in the map that starts at or before the frame, falling back to the
// first segment. followTempo appends segments in frame order, so this is the one in force. Returns
// null when the map is empty.
const Lv2TestHost::TempoSegment* Lv2TestHost::segmentAt (int64_t frame) const noexcept
{
    if (tempoMap.empty())
        return nullptr;
    const TempoSegment* found = &tempoMap.front();
    for (const auto& segment : tempoMap)
        if (segment.frame <= frame)
            found = &segment;
    return found;
}

// Linear within a segment. With no segment, 120 bpm from frame 0 is used. Example at 48000 Hz and
// 120 bpm: frame 24000 is 0.5 s, which is beat 1.0.
double Lv2TestHost::beatAtFrame (int64_t frame) const noexcept
{
    const auto* segment = segmentAt (frame);
    const TempoSegment s = segment != nullptr ? *segment : TempoSegment { 0, 0.0, 120.0 };
    return s.beat + (double) (frame - s.frame) / impl->sampleRate * s.bpm / 60.0;
}

// The inverse of beatAtFrame, chosen by beat. Example: beat 2 at 120 bpm and 48000 Hz gives 2 ×
// 0.5 s × 48000 = frame 48000.
double Lv2TestHost::frameAtBeat (double beat) const noexcept
{
    TempoSegment s { 0, 0.0, 120.0 };
    if (! tempoMap.empty())
    {
        s = tempoMap.front();
        for (const auto& segment : tempoMap)
            if (segment.beat <= beat)
                s = segment;
    }
    return (double) s.frame + (beat - s.beat) * 60.0 / s.bpm * impl->sampleRate;
}

// The first call starts the map at frame 0 with the given tempo. The same tempo changes nothing. A
// new tempo starts a segment at the transport frame and drops any segment from that frame on.
void Lv2TestHost::followTempo (double beatsPerMinute)
{
    const auto* segment = segmentAt (transportFrame);
    if (segment == nullptr)
    {
        tempoMap.push_back ({ 0, 0.0, beatsPerMinute });
        return;
    }
    if (segment->bpm == beatsPerMinute)
        return;

    // The beat is taken before erasing, so it comes from the old tempo. Example: at 120 bpm and
    // 48000 Hz, frame 96000 is beat 4, so changing to 60 bpm adds {96000, 4.0, 60}.
    const TempoSegment change { transportFrame, beatAtFrame (transportFrame), beatsPerMinute };
    tempoMap.erase (std::remove_if (tempoMap.begin(), tempoMap.end(),
                                    [this] (const TempoSegment& s) { return s.frame >= transportFrame; }),
                    tempoMap.end());
    tempoMap.push_back (change);
}

// Counts only what happens during the plug-in's own run(). The counters are read inside the scope,
// before their guards end.
void Lv2TestHost::runPlugin (uint32_t numFrames)
{
    auto& stats = impl->statistics;
    // Stored before inRun is set, so a map call from the plug-in is matched to this thread.
    impl->runThread.store (std::this_thread::get_id());
    size_t allocations = 0, frees = 0, waits = 0;
    {
        const ScopedLockWaitCount lockWaits;
        const ScopedAllocationCount heap;
        impl->inRun.store (true);
        lilv_instance_run (instance, numFrames);
        impl->inRun.store (false);
        allocations = heap.count();
        frees = heap.frees();
        waits = lockWaits.count();
    }

    ++stats.runs;
    stats.allocations += (int64_t) allocations;
    stats.frees += (int64_t) frees;
    stats.lockWaits += (int64_t) waits;
    // A run counts once, however many allocations or frees it made.
    if (allocations + frees > 0)
        ++stats.runsThatAllocatedOrFreed;
    if (waits > 0)
        ++stats.runsThatWaited;
}

const Lv2TestHost::RunStatistics& Lv2TestHost::runStatistics() const noexcept { return impl->statistics; }

void Lv2TestHost::resetRunStatistics() noexcept { impl->statistics = {}; }

// Deactivates before freeing, as LV2 requires. Ports and queued parameters are cleared even when
// no instance exists.
void Lv2TestHost::release()
{
    if (instance != nullptr)
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
        instance = nullptr;
    }
    impl->ports.clear();
    impl->pendingParameters.clear();
}

// Without an instance, this only sets the capacity for the next instantiate. With one, every atom
// output is reallocated, which may move its storage, and is then reconnected.
void Lv2TestHost::setOutputCapacity (uint32_t bytes)
{
    impl->outputCapacity = bytes;
    for (size_t i = 0; i < impl->ports.size(); ++i)
    {
        auto& port = impl->ports[i];
        if (port.kind != PortBuffer::Kind::atomOut)
            continue;
        impl->allocateOutput (port);
        if (instance != nullptr)
            lilv_instance_connect_port (instance, (uint32_t) i, port.atom.data());
    }
}

int64_t Lv2TestHost::stateChangedEvents() const noexcept { return impl->stateChangedEvents; }

// Returns the problems found so far and leaves the list empty.
std::vector<std::string> Lv2TestHost::takeOutputProblems()
{
    std::vector<std::string> problems;
    problems.swap (impl->outputProblems);
    return problems;
}

// Returns 0 when nothing is instantiated, the symbol is unknown, or the port declares no
// rsz:minimumSize.
uint32_t Lv2TestHost::portMinimumSize (const std::string& symbol) const
{
    if (plugin == nullptr)
        return 0;

    LilvNode* symbolNode = lilv_new_string (impl->world, symbol.c_str());
    const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, symbolNode);
    lilv_node_free (symbolNode);
    if (port == nullptr)
        return 0;

    LilvNode* predicate = lilv_new_uri (impl->world, LV2_RESIZE_PORT__minimumSize);
    LilvNodes* values = lilv_port_get_value (plugin, port, predicate);
    lilv_node_free (predicate);

    uint32_t size = 0;
    if (values != nullptr && lilv_nodes_size (values) > 0)
        size = (uint32_t) lilv_node_as_int (lilv_nodes_get_first (values));
    lilv_nodes_free (values);
    return size;
}

// Sent as a patch:Set at frame 0 of the next block run, then forgotten.
void Lv2TestHost::setParameter (const std::string& parameterId, float value)
{
    impl->pendingParameters.emplace_back (parameterId, value);
}

// Returns the MIDI events from the outputs, each with its absolute frame, bytes and the transport
// frame at that event. Returns nothing when no instance exists or the block size is 0, negative or
// above the maximum block length.
std::vector<MidiEvent> Lv2TestHost::run (int numBlocks, int blockSize, const Transport& transport,
                                         const std::vector<MidiEvent>& input)
{
    std::vector<MidiEvent> output;
    if (instance == nullptr || blockSize <= 0 || (uint32_t) blockSize > impl->maxBlockLength)
        return output;

    auto& forge = impl->forge;
    // Mapped before any block, so these calls fall outside the counted runs.
    const auto atomSequence = impl->map (LV2_ATOM__Sequence);
    const auto atomChunk = impl->map (LV2_ATOM__Chunk);
    const auto midiEvent = impl->map (LV2_MIDI__MidiEvent);
    const auto timePosition = impl->map (LV2_TIME__Position);
    const auto atomObject = impl->map (LV2_ATOM__Object);
    const auto stateChanged = impl->map (LV2_STATE__StateChanged);

    // A stable sort keeps events that share a frame in the caller's order.
    auto sortedInput = input;
    std::stable_sort (sortedInput.begin(), sortedInput.end(),
                      [] (const MidiEvent& a, const MidiEvent& b) { return a.frame < b.frame; });
    size_t nextInput = 0;

    for (int block = 0; block < numBlocks; ++block)
    {
        const int64_t blockStart = impl->elapsedFrames;

        // Applies the tempo at the current transport frame before the block's beat is computed.
        followTempo (transport.beatsPerMinute);
        const int64_t blockTransportStart = transportFrame;
        const double beats = beatAtFrame (transportFrame);

        // Position: sent per the transport's policy.
        const bool transportChanged = ! lastSent.has_value() || lastSent->bpm != transport.beatsPerMinute
                                      || lastSent->rolling != transport.rolling;
        // A new beat begins when the beat's integer part has grown since the last position sent.
        // Example: 3.9 then 4.05 gives floor values 3 and 4.
        const bool inNewBeat = lastSent.has_value() && transport.rolling
                               && std::floor (beats) > std::floor (lastSent->beat);
        // A block shorter than 0.005 beats. At 120 bpm and 48000 Hz that is under 120 frames, so a
        // 64-frame block (0.0027 beats) counts as short.
        const bool shortBlock = (double) blockSize / impl->sampleRate * transport.beatsPerMinute / 60.0 < 0.005;

        bool sendPosition = false;
        // The transport chooses how often a position is sent. The combined policy sends every
        // rolling block unless the block is short, in which case it sends only on a new beat or a
        // change.
        switch (transport.policy)
        {
            case Transport::PositionPolicy::everyBlock: sendPosition = true; break;
            case Transport::PositionPolicy::onChangeOnly: sendPosition = transportChanged; break;
            case Transport::PositionPolicy::never: sendPosition = false; break;
            case Transport::PositionPolicy::oncePerBeat: sendPosition = transportChanged || inNewBeat; break;
            case Transport::PositionPolicy::everyBlockOrOncePerBeat:
                sendPosition = transportChanged || (transport.rolling && (! shortBlock || inNewBeat));
                break;
        }

        // Positions inside the block (a loop wrap, a locate), in the order of
        // their offsets; the transport goes on from the last one.
        std::vector<LocateInBlock> locates;
        // Takes the locates queued since the last block and leaves the queue empty for the next
        // block.
        locates.swap (locatesInBlock);
        std::stable_sort (locates.begin(), locates.end(),
                          [] (const LocateInBlock& a, const LocateInBlock& b) { return a.offset < b.offset; });
        // Locates at or past the block's end are dropped.
        locates.erase (std::remove_if (locates.begin(), locates.end(),
                                       [blockSize] (const LocateInBlock& l) { return l.offset >= (uint32_t) blockSize; }),
                       locates.end());

        // One time:Position object at `offset`, for the transport at `frame`
        // and host beat `exactBeat`, with the fields the style sends.
        const auto writePosition = [&] (uint32_t offset, int64_t frame, double exactBeat)
        {
            // Example of quantising with 960 ticks per beat: beat 1.00049 is 960.47 ticks, which
            // rounds to 960 and gives 1.0. Rounding down does the same here.
            double beatValue = exactBeat;
            if (transport.beatTicksPerBeat > 0)
            {
                const double ticks = exactBeat * transport.beatTicksPerBeat;
                beatValue = (transport.beatTicksRoundDown ? std::floor (ticks) : std::round (ticks)) / transport.beatTicksPerBeat;
            }
            if (transport.beatAtom != Transport::BeatAtom::exactDouble)
                beatValue = (double) (float) beatValue;

            // Example with 4 beats per bar: beat 9.5 gives bar 2 and barBeat 1.5.
            double bar = std::floor (beatValue / transport.beatsPerBar);
            double barBeat = beatValue - bar * transport.beatsPerBar;
            if (transport.barBeatTicksPerBeat > 0)
            {
                barBeat = std::round (barBeat * transport.barBeatTicksPerBeat) / transport.barBeatTicksPerBeat;
                // Rounding can reach a whole bar. For example, 3.9999 rounds to 4.0, which becomes
                // barBeat 0 in the next bar.
                if (barBeat >= transport.beatsPerBar)
                {
                    barBeat -= transport.beatsPerBar;
                    bar += 1.0;
                }
            }
            double beatField = beatValue;
            if (transport.beatWithinBarFromOne)
            {
                // Example: barBeat 1.5 in bar 2 with 4 beats per bar sends beat 2 and barBeat 8.
                beatField = std::floor (barBeat) + 1.0;
                barBeat = bar * transport.beatsPerBar;
            }

            // The object is placed at the given frame offset within the block's sequence.
            lv2_atom_forge_frame_time (&forge, offset);
            LV2_Atom_Forge_Frame objFrame;
            lv2_atom_forge_object (&forge, &objFrame, 0, timePosition);
            lv2_atom_forge_key (&forge, impl->map (LV2_TIME__frame));
            lv2_atom_forge_long (&forge, frame);
            lv2_atom_forge_key (&forge, impl->map (LV2_TIME__speed));
            lv2_atom_forge_float (&forge, transport.rolling ? 1.0f : 0.0f);
            lv2_atom_forge_key (&forge, impl->map (LV2_TIME__bar));
            lv2_atom_forge_long (&forge, (int64_t) bar);
            lv2_atom_forge_key (&forge, impl->map (LV2_TIME__barBeat));
            lv2_atom_forge_float (&forge, (float) barBeat);
            if (transport.sendBeat)
            {
                lv2_atom_forge_key (&forge, impl->map (LV2_TIME__beat));
                if (transport.beatAtom == Transport::BeatAtom::floatAtom)
                    lv2_atom_forge_float (&forge, (float) beatField);
                else
                    lv2_atom_forge_double (&forge, beatField);
            }
            if (transport.sendBeatUnit)
            {
                lv2_atom_forge_key (&forge, impl->map (LV2_TIME__beatUnit));
                lv2_atom_forge_int (&forge, transport.beatUnit);
            }
            lv2_atom_forge_key (&forge, impl->map (LV2_TIME__beatsPerBar));
            lv2_atom_forge_float (&forge, (float) transport.beatsPerBar);
            lv2_atom_forge_key (&forge, impl->map (LV2_TIME__beatsPerMinute));
            lv2_atom_forge_float (&forge, (float) transport.beatsPerMinute);
            lv2_atom_forge_pop (&forge, &objFrame);
        };

        // Every output is reset to an empty Chunk. Every atom input gets the same sequence:
        // positions, then parameters, then MIDI.
        for (auto& port : impl->ports)
        {
            if (port.kind == PortBuffer::Kind::atomOut)
            {
                impl->prepareOutput (port, atomChunk);
                continue;
            }

            if (port.kind != PortBuffer::Kind::atomIn)
                continue;

            // The forge writes into the whole input buffer. A sequence head with unit 0 means
            // event times are in frames.
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (port.atom.data()), atomBufferBytes);
            LV2_Atom_Forge_Frame seqFrame;
            lv2_atom_forge_sequence_head (&forge, &seqFrame, 0);

            // The block's own position goes first at offset 0, followed by the sorted locates.
            if (sendPosition)
                writePosition (0, transportFrame, beats);
            for (const auto& locate : locates)
                writePosition (locate.offset, locate.frame, beatAtFrame (locate.frame));

            for (const auto& [parameterId, value] : impl->pendingParameters)
            {
                // The property URI is the plug-in URI, a colon and the parameter id.
                const auto propertyUri = pluginUri + ":" + parameterId;
                lv2_atom_forge_frame_time (&forge, 0);
                LV2_Atom_Forge_Frame objFrame;
                lv2_atom_forge_object (&forge, &objFrame, 0, impl->map (LV2_PATCH__Set));
                lv2_atom_forge_key (&forge, impl->map (LV2_PATCH__property));
                lv2_atom_forge_urid (&forge, impl->map (propertyUri.c_str()));
                lv2_atom_forge_key (&forge, impl->map (LV2_PATCH__value));
                lv2_atom_forge_float (&forge, value);
                lv2_atom_forge_pop (&forge, &objFrame);
            }

            // Takes the events that fall before this block's end, starting at nextInput. An event
            // whose frame is before the block start is placed at offset 0.
            for (size_t i = nextInput; i < sortedInput.size() && sortedInput[i].frame < blockStart + blockSize; ++i)
            {
                const auto& event = sortedInput[i];
                const auto offset = std::max<int64_t> (0, event.frame - blockStart);
                lv2_atom_forge_frame_time (&forge, offset);
                lv2_atom_forge_atom (&forge, (uint32_t) event.bytes.size(), midiEvent);
                lv2_atom_forge_write (&forge, event.bytes.data(), (uint32_t) event.bytes.size());
            }

            lv2_atom_forge_pop (&forge, &seqFrame);
        }

        // Advanced only after all ports, so each atom input received the same events.
        while (nextInput < sortedInput.size() && sortedInput[nextInput].frame < blockStart + blockSize)
            ++nextInput;
        // Parameters are sent in the first block of the call only.
        impl->pendingParameters.clear();

        runPlugin ((uint32_t) blockSize);

        for (auto& port : impl->ports)
        {
            if (port.kind != PortBuffer::Kind::atomOut)
                continue;

            const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*> (port.atom.data());
            // A sequence that fails the check has its problem recorded and yields no events. A
            // non-sequence yields none either.
            if (! impl->checkOutput (port, atomSequence, (uint32_t) blockSize) || seq->atom.type != atomSequence)
                continue;

            LV2_ATOM_SEQUENCE_FOREACH (seq, ev)
            {
                // The size check comes before reading otype, so a short object body is never read
                // past its end.
                if (ev->body.type == atomObject && ev->body.size >= sizeof (LV2_Atom_Object_Body)
                    && reinterpret_cast<const LV2_Atom_Object*> (&ev->body)->body.otype == stateChanged)
                    ++impl->stateChangedEvents;

                if (ev->body.type != midiEvent)
                    continue;
                const auto* bytes = reinterpret_cast<const uint8_t*> (LV2_ATOM_BODY_CONST (&ev->body));
                // The transport's frame at the event: from the last position
                // at or before it.
                int64_t from = blockTransportStart, fromOffset = 0;
                // Example: block transport start 1000, a locate at offset 100 to frame 5000, and
                // an event at 150. Rolling gives 5050; stopped gives 5000.
                for (const auto& locate : locates)
                    if ((int64_t) locate.offset <= ev->time.frames)
                    {
                        from = locate.frame;
                        fromOffset = locate.offset;
                    }
                // The block start plus the event time gives the absolute frame.
                output.push_back ({ blockStart + ev->time.frames, std::vector<uint8_t> (bytes, bytes + ev->body.size),
                                    from + (transport.rolling ? ev->time.frames - fromOffset : 0) });
            }
        }

        // The tempo, rolling state and beat are remembered for the next block's change and
        // new-beat tests.
        if (sendPosition)
            lastSent = SentPosition { transport.beatsPerMinute, transport.rolling, beats };
        if (! locates.empty())
        {
            // The transport continues from the last locate. Subtracting its offset means adding
            // the block size below lands on the right frame: offset 100 to frame 5000 in a
            // 256-frame block gives 4900 + 256 = 5156.
            transportFrame = locates.back().frame - (transport.rolling ? (int64_t) locates.back().offset : 0);
            lastSent = SentPosition { transport.beatsPerMinute, transport.rolling, beatAtFrame (locates.back().frame) };
        }
        impl->elapsedFrames += blockSize;
        // A stopped transport keeps its frame between blocks.
        if (transport.rolling)
            transportFrame += blockSize;
    }

    return output;
}

namespace
{
// lilv asks for each port's value by symbol while building state. Only control ports answer, as
// one atom:Float. Any other symbol gets size 0, type 0 and null.
const void* portValueForState (const char* symbol, void* userData, uint32_t* size, uint32_t* type)
{
    auto* impl = static_cast<Lv2TestHost::Impl*> (userData);
    for (auto& port : impl->ports)
    {
        if (port.kind == PortBuffer::Kind::control && port.symbol == symbol)
        {
            *size = sizeof (float);
            *type = impl->map (LV2_ATOM__Float);
            return &port.control;
        }
    }
    *size = 0;
    *type = 0;
    return nullptr;
}

// Values that are not a float-sized atom:Float are ignored. Every control port with the symbol
// receives the value.
void setPortValueFromState (const char* symbol, void* userData, const void* value, uint32_t size, uint32_t type)
{
    auto* impl = static_cast<Lv2TestHost::Impl*> (userData);
    if (size != sizeof (float) || type != impl->map (LV2_ATOM__Float))
        return;
    for (auto& port : impl->ports)
        if (port.kind == PortBuffer::Kind::control && port.symbol == symbol)
            std::memcpy (&port.control, value, sizeof (float));
}
} // namespace

// Returns empty when there is no instance or lilv cannot build the state. Control port values come
// from portValueForState, and the result is written as Turtle about the given subject URI.
std::string Lv2TestHost::saveState()
{
    if (instance == nullptr)
        return {};

    LilvState* state = lilv_state_new_from_instance (plugin, instance, &impl->mapData, nullptr, nullptr, nullptr,
                                                     nullptr, portValueForState, impl.get(),
                                                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                                     impl->features.data());
    if (state == nullptr)
        return {};

    char* text = lilv_state_to_string (impl->world, &impl->mapData, &impl->unmapData, state,
                                       "urn:kadro:test:state", nullptr);
    std::string result = text != nullptr ? text : "";
    // The string is copied first, because lilv's buffer is released here.
    lilv_free (text);
    lilv_state_free (state);
    return result;
}

// Returns false without an instance, for empty text, or when the text does not parse. Otherwise
// the state is applied and the call reports true.
bool Lv2TestHost::restoreState (const std::string& turtle)
{
    if (instance == nullptr || turtle.empty())
        return false;

    LilvState* state = lilv_state_new_from_string (impl->world, &impl->mapData, turtle.c_str());
    if (state == nullptr)
        return false;

    lilv_state_restore (state, instance, setPortValueFromState, impl.get(), 0, impl->features.data());
    lilv_state_free (state);
    return true;
}

// Behaves like restoreState, but reads the state from a file path.
bool Lv2TestHost::restoreStateFile (const std::string& path)
{
    if (instance == nullptr)
        return false;

    LilvState* state = lilv_state_new_from_file (impl->world, &impl->mapData, nullptr, path.c_str());
    if (state == nullptr)
        return false;

    lilv_state_restore (state, instance, setPortValueFromState, impl.get(), 0, impl->features.data());
    lilv_state_free (state);
    return true;
}

// Calls the plug-in's save directly and collects each stored value as text. The key is the
// unmapped URI, or its decimal URID when the URID is unknown. Returns an empty map when the
// plug-in has no state interface.
std::map<std::string, std::string> Lv2TestHost::savedProperties()
{
    std::map<std::string, std::string> result;
    if (instance == nullptr)
        return result;

    const auto* iface = static_cast<const LV2_State_Interface*> (
        lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    if (iface == nullptr || iface->save == nullptr)
        return result;

    struct Collector
    {
        Impl* impl;
        std::map<std::string, std::string>* out;
    } collector { impl.get(), &result };

    const auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t, uint32_t)
    {
        auto* c = static_cast<Collector*> (handle);
        const char* keyUri = c->impl->unmap (key);
        std::string text (static_cast<const char*> (value), size);
        // Trailing zero bytes are stripped, so a stored "abc" with its terminator reads back as
        // "abc".
        while (! text.empty() && text.back() == '\0')
            text.pop_back();
        (*c->out)[keyUri != nullptr ? keyUri : std::to_string (key)] = text;
        return LV2_STATE_SUCCESS;
    };

    iface->save (lilv_instance_get_handle (instance), store, &collector, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                 impl->features.data());
    return result;
}

// Offers the plug-in exactly one property and returns the plug-in's own status code. The host's
// own failures come back as unknown error or no feature.
int Lv2TestHost::restoreStateProperty (const std::string& propertyUri, const std::string& value)
{
    if (instance == nullptr)
        return LV2_STATE_ERR_UNKNOWN;

    const auto* iface = static_cast<const LV2_State_Interface*> (
        lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    if (iface == nullptr || iface->restore == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;

    struct Source
    {
        Impl* impl;
        uint32_t key;
        const std::string* value;
    } source { impl.get(), impl->map (propertyUri.c_str()), &value };

    const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
    {
        auto* s = static_cast<Source*> (handle);
        // Any key other than the offered one is reported as absent.
        if (key != s->key)
            return nullptr;
        *size = s->value->size() + 1; // with its terminating zero, as hosts store strings
        *type = s->impl->map (LV2_ATOM__String);
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        // The string is passed with its zero terminator: "abc" is offered as 4 bytes of type
        // atom:String.
        return s->value->c_str();
    };

    return (int) iface->restore (lilv_instance_get_handle (instance), retrieve, &source,
                                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, impl->features.data());
}
} // namespace KadroTest
