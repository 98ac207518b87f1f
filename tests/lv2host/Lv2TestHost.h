#pragma once

// A small LV2 host for end-to-end tests. It loads a plug-in bundle through
// lilv the way a DAW does: URID mapping, options with the sample rate and the
// block lengths, bounded block length, one atom sequence per atom port. Each
// block it sends a time:Position object (as configured) and the test's MIDI
// events, runs the plug-in and collects the MIDI it wrote with absolute frame
// times. It also saves and restores the plug-in state through the LV2 state
// interface and sets host parameters with patch:Set messages.

#include <lilv/lilv.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KadroTest
{
struct MidiEvent
{
    int64_t frame = 0; // absolute frame from the start of the run
    std::vector<uint8_t> bytes;
    int64_t transportFrame = 0; // the host transport's frame at the event (output only; not compared)

    bool operator== (const MidiEvent& other) const { return frame == other.frame && bytes == other.bytes; }
};

// What the host tells the plug-in about its transport, and how often.
struct Transport
{
    double beatsPerMinute = 120.0;
    double beatsPerBar = 4.0;
    int beatUnit = 4;
    bool rolling = true;

    // Which fields go into each time:Position object. Real hosts differ:
    // some never send time:beat or beatUnit.
    bool sendBeat = true;
    bool sendBeatUnit = true;

    // 0: barBeat exact (as a float); otherwise rounded to this many ticks per
    // beat, as hosts with a tick grid send it (Ardour 7: 1920).
    int barBeatTicksPerBeat = 0;

    // time:beat and time:barBeat as Qtractor 0.9 fills them: the beat within
    // the bar counted from 1 (whole), and the beats before the bar.
    bool beatWithinBarFromOne = false;

    // 0: the position exact; otherwise the host counts its position in this
    // many ticks per beat and sends time:beat (and bar and barBeat from it)
    // rounded to the nearest tick, or down to it with `beatTicksRoundDown`.
    int beatTicksPerBeat = 0;
    bool beatTicksRoundDown = false;

    // How time:beat travels: as the double it is, as a double holding a
    // float's value (a host that keeps its beat in a float), or as an
    // atom:Float.
    enum class BeatAtom
    {
        exactDouble,
        floatInDouble,
        floatAtom
    };
    BeatAtom beatAtom = BeatAtom::exactDouble;

    enum class PositionPolicy
    {
        everyBlock,    // a position object at the start of every block
        onChangeOnly,  // only on the first block and when rolling/tempo change
        never,
        oncePerBeat,   // on changes, and in the first block that starts in a new beat
        everyBlockOrOncePerBeat // on changes, and every rolling block, except that
                                // blocks shorter than 0.005 beat get one only once per beat
    };
    PositionPolicy policy = PositionPolicy::everyBlock;

    // The hosts' own ways, as measured. Every style also sends a position
    // on start, stop (speed 0), locate and tempo change.
    // time:beat and beatUnit in every block.
    static Transport beatEveryBlock() { return {}; }

    // Ardour 7.3: frame, speed, bar, barBeat (rounded to 1920 ticks per beat),
    // beatsPerMinute and beatsPerBar, never time:beat nor beatUnit; every
    // rolling block, but only once per beat in blocks that cover less than
    // 0.005 beat.
    static Transport likeArdour7()
    {
        Transport t;
        t.sendBeat = false;
        t.sendBeatUnit = false;
        t.barBeatTicksPerBeat = 1920;
        t.policy = PositionPolicy::everyBlockOrOncePerBeat;
        return t;
    }

    // jalv 1.6.6: bar, barBeat and beatUnit but no time:beat, and only when
    // the transport changes.
    static Transport likeJalv16()
    {
        Transport t;
        t.sendBeat = false;
        t.policy = PositionPolicy::onChangeOnly;
        return t;
    }

    // Qtractor 0.9.31: every field, beat and barBeat in its own convention,
    // once per beat in the first block after the beat, and on changes.
    static Transport likeQtractor09()
    {
        Transport t;
        t.beatWithinBarFromOne = true;
        t.policy = PositionPolicy::oncePerBeat;
        return t;
    }

    // A host that sends the full position, time:beat included, only once per beat.
    static Transport oncePerBeatWithBeat()
    {
        Transport t;
        t.policy = PositionPolicy::oncePerBeat;
        return t;
    }
};

class Lv2TestHost
{
public:
    // Loads the bundle folder (or every bundle below LV2_PATH when empty).
    explicit Lv2TestHost (const std::string& bundleDir, double sampleRate = 48000.0, uint32_t maxBlockLength = 4096);
    ~Lv2TestHost();

    Lv2TestHost (const Lv2TestHost&) = delete;
    Lv2TestHost& operator= (const Lv2TestHost&) = delete;

    // The plug-in's description as lilv reads it; null when the URI is unknown.
    const LilvPlugin* findPlugin (const std::string& uri) const;
    std::string pluginName (const std::string& uri) const;
    std::string pluginClassUri (const std::string& uri) const;

    // Instantiates and activates the plug-in. Returns false on failure.
    bool instantiate (const std::string& uri);

    // A feature passed, besides the host's own, to every later instantiation
    // and state call. It and its data must outlive the instances.
    void addFeature (const LV2_Feature* feature);
    void release();
    bool isInstantiated() const noexcept { return instance != nullptr; }

    // Runs numBlocks blocks of blockSize frames. MIDI events in `input` are
    // delivered in the block their absolute frame falls into. Returns every
    // MIDI event the plug-in wrote, with absolute frames.
    std::vector<MidiEvent> run (int numBlocks, int blockSize, const Transport& transport,
                                const std::vector<MidiEvent>& input = {});

    // Moves the transport to a frame (a locate), without running.
    void locate (int64_t frame) noexcept { transportFrame = frame; lastSent.reset(); }

    // Moves the transport to `frame` at `offset` frames into the next block
    // run() plays, and sends a position at that offset (as a host tells a
    // loop wrap or a locate inside its cycle), whatever the position policy.
    // Several may be given for one block, in the order of their offsets.
    void locateInNextBlock (uint32_t offset, int64_t frame) { locatesInBlock.push_back ({ offset, frame }); }
    int64_t currentFrame() const noexcept { return transportFrame; }

    // The host's tempo map. A run whose transport has another tempo than the
    // map at the current frame changes the tempo there (dropping any later
    // change), so the beat position stays continuous across a tempo change.
    double beatAtFrame (int64_t frame) const noexcept;
    double frameAtBeat (double beat) const noexcept;

    // The capacity of the output sequence buffers: the size of the atom:Chunk
    // the host puts into each before run(), with exactly that many bytes after
    // the atom header (followed by guard words that must stay untouched).
    // Applies at once and to later instances. Default: 256 KiB less the header.
    void setOutputCapacity (uint32_t bytes);

    // Every output buffer is checked after each run: a sequence within its
    // capacity, whole events in time order inside the block, nothing written
    // past the buffer. The problems found since the last call; a run keeps
    // no events of a buffer with a problem.
    std::vector<std::string> takeOutputProblems();

    // The rsz:minimumSize the plug-in's description gives a port (0 when none).
    uint32_t portMinimumSize (const std::string& symbol) const;

    // How many state:StateChanged events (the plug-in's notice that the state
    // to save changed) its output sequences carried since it was instantiated.
    int64_t stateChangedEvents() const noexcept;

    // Sends patch:Set for the parameter <pluginUri>:<parameterId> with the
    // given value in the next block.
    void setParameter (const std::string& parameterId, float value);

    // State through the LV2 state interface. saveState returns the state as
    // Turtle text (empty on failure); restoreState applies such a text.
    std::string saveState();
    bool restoreState (const std::string& turtle);

    // Restores a state saved as a file (a preset's or jalv's state.ttl,
    // whose subject is the file itself).
    bool restoreStateFile (const std::string& path);

    // The values the plug-in stored, keyed by property URI (for inspection).
    std::map<std::string, std::string> savedProperties();

    // Hands the plug-in's state interface a state holding one string
    // property, as a host restoring a saved state does, and returns the
    // interface's status (0 is LV2_STATE_SUCCESS).
    int restoreStateProperty (const std::string& propertyUri, const std::string& value);

    uint32_t map (const char* uri);
    const char* unmap (uint32_t urid) const;

    // What the plug-in did inside its run() calls, counted while a call was
    // on the stack on the thread that made it: calls of this host's URID map,
    // heap allocations and frees, and the times the thread found a lock held
    // or waited (tests/support/AllocationCounter.h, LockWaitCounter.h).
    struct RunStatistics
    {
        int64_t runs = 0;
        int64_t mapCalls = 0;
        int64_t allocations = 0;
        int64_t frees = 0;
        int64_t lockWaits = 0;
        int64_t runsThatAllocatedOrFreed = 0;
        int64_t runsThatWaited = 0;
    };
    const RunStatistics& runStatistics() const noexcept;
    void resetRunStatistics() noexcept;

    // What a user-interface host needs of the running instance: its handle
    // (for instance access), the URID map feature and the plug-in's URI.
    void* instanceHandle() const;
    const LV2_Feature* uridMapFeature() const;
    const std::string& instantiatedUri() const noexcept { return pluginUri; }

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
    LilvInstance* instance = nullptr;
    const LilvPlugin* plugin = nullptr;
    std::string pluginUri;
    int64_t transportFrame = 0;

    struct SentPosition
    {
        double bpm;
        bool rolling;
        double beat = 0.0;
    };
    std::optional<SentPosition> lastSent;

    struct LocateInBlock
    {
        uint32_t offset;
        int64_t frame;
    };
    std::vector<LocateInBlock> locatesInBlock;

    struct TempoSegment
    {
        int64_t frame;
        double beat;
        double bpm;
    };
    std::vector<TempoSegment> tempoMap;
    void followTempo (double beatsPerMinute);
    void runPlugin (uint32_t numFrames);
    const TempoSegment* segmentAt (int64_t frame) const noexcept;
};
} // namespace KadroTest
