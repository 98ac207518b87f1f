#pragma once

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <vector>

namespace mirale
{
// Makes every block's control sequence carry one complete time:Position at
// frame 0, whatever the host sends.
//
// Hosts differ in what they tell a plug-in about the transport: some send
// time:beat in every block, others send only bar and barBeat, and some send a
// position only when the transport changes (start, stop, locate, tempo) or
// once per beat. JUCE's LV2 layer reads the beat only from time:beat and only
// from positions inside the current block, so on such hosts a plug-in would
// never see where the song is. This class keeps the last position the host
// told us, completes it (beat from bar and barBeat, or from the frame and
// tempo), and in blocks without a position hands on one advanced by the frames
// elapsed since, at the last tempo and speed. A position the host places
// inside a block (a loop's wrap, a locate) is kept with its offset, so that
// the block can play on from it there.
//
// Hosts that count their position in ticks or keep it in a float round the
// beat they send, up to a tick either way: a block that starts a frame or
// two before a step can be told it starts on the step, and the next one that
// it starts there again, so that the step would sound twice. Where such a
// beat lies within the rounding of the beat the frame gives (counted on from
// the last position at its tempo), the frame's beat is the position, as for
// a host's bar and barBeat. A beat finer than a tick grid and a float hold
// (a host counting exactly, whose tempo may ramp between positions), or one
// the host moved further (a locate, a tempo change), counts as sent.
//
// A host may also fill time:beat and time:barBeat in a convention of its own
// (one sends the beat within the bar, counted from 1, as time:beat and the
// beats before the bar as time:barBeat, once per beat). Where a position's
// beat fields cannot all be true as LV2 defines them, they are not used: the
// song position comes from the frame, speed, tempo and meter, counting on
// from the last position while the frame goes on from it, and from the
// frame anew where the frame jumps (a locate, a loop).
//
// Real-time safe: all storage is reserved and every URI mapped up front;
// process() never allocates and never calls the host's URID map.
class Lv2TransportCompleter
{
public:
    Lv2TransportCompleter (const LV2_URID_Map& map, double sampleRate, uint32_t scratchBytes = 1u << 16);

    // Reads the host's sequence and returns the sequence to hand on: the same
    // events in order, less any time:Position, with one completed position at
    // frame 0 once a position has ever been known. When the host's sequence
    // does not fit the scratch buffer, or is not a sequence, it is returned as
    // it is.
    //
    // Without `withPosition`, the sequence handed on carries no position at
    // all: the caller hands the block's position on itself (handedOn of
    // lastBlockStart gives the values the position event would carry).
    const LV2_Atom_Sequence* process (const LV2_Atom_Sequence* input, uint32_t numFrames, bool withPosition = true);

    struct Position
    {
        bool known = false;
        double speed = 0.0;
        double beat = 0.0;          // host beats at the anchor
        int64_t frame = 0;          // host transport frame at the anchor
        double beatsPerMinute = 120.0;
        double beatsPerBar = 4.0;
        int beatUnit = 4;
    };

    // The position at the start of the last processed block.
    const Position& lastBlockStart() const noexcept { return blockStart; }

    // A position the host placed inside the last processed block (after its
    // first frame): it holds from its offset to the next one's, or to the
    // block's end. Several at the same offset count as the last of them.
    struct Change
    {
        uint32_t offset = 0;
        Position position;
    };
    static constexpr int maxChangesInBlock = 15;

    // The positions inside the last processed block, in the order of their
    // offsets (at most maxChangesInBlock; any further one takes effect from
    // the next block only).
    int changesInBlock() const noexcept { return changeCount; }
    const Change& changeInBlock (int index) const noexcept { return changes[(size_t) index]; }

    // The values of the time:Position event handed on for a position, as
    // the event carries them (the beat on its grid, the others as their
    // atoms' types hold them).
    struct HandedOn
    {
        int64_t frame = 0;
        float speed = 0.0f;
        int64_t bar = 0;
        float barBeat = 0.0f;
        double beat = 0.0;
        int32_t beatUnit = 4;
        float beatsPerBar = 4.0f;
        float beatsPerMinute = 120.0f;
    };
    static HandedOn handedOn (const Position& position) noexcept;

    // Of those values, the ones a block reads to play: the speed, the tempo
    // and the beat (worked out exactly as handedOn works them out).
    struct Rolling
    {
        float speed = 0.0f;
        float beatsPerMinute = 120.0f;
        double beat = 0.0;
    };
    static Rolling rolling (const Position& position) noexcept;

private:
    struct Urids
    {
        LV2_URID atomObject, atomBlank, atomSequence, atomFloat, atomDouble, atomInt, atomLong;
        LV2_URID timePosition, timeFrame, timeSpeed, timeBar, timeBarBeat, timeBeat, timeBeatUnit,
            timeBeatsPerBar, timeBeatsPerMinute;
    };

    // Takes a host's time:Position at `offsetInBlock` as the new anchor: the
    // last known position, advanced to the offset, with what the host says.
    void readPosition (const LV2_Atom_Object& object, uint32_t offsetInBlock);
    // The same for an object of the kept layout with the usual value types
    // and values that make a whole position, read without the walk, the
    // types or the carried-forward position (false: not such an object,
    // nothing read).
    bool readUsualPosition (const LV2_Atom_Object& object, uint32_t offsetInBlock) noexcept;
    Position advancedBy (const Position& from, int64_t frames) const noexcept;
    // The beat of a position at `offsetInBlock` with the host's time:beat,
    // frame and tempo: the host's beat, or the frame's where the host's may
    // be rounded and lies within its rounding of it.
    double beatFromHost (double hostBeat, int64_t frame, double beatsPerMinute, uint32_t offsetInBlock) const noexcept;
    // How a value atom's number reads (none: not a number type, or too small).
    enum class NumberKind : uint8_t
    {
        none, float32, float64, int32, int64
    };
    NumberKind kindOf (const LV2_Atom* atom) const noexcept;
    // The finite number of the atom at `atom`, read as `kind` says.
    static bool readNumber (const uint8_t* atom, NumberKind kind, double& out) noexcept;
    bool isPosition (const LV2_Atom_Event& event) const noexcept;
    void writePosition (uint8_t* destination, const Position& position) const noexcept;

    Urids urids {};
    double sampleRate;

    // The time:Position keys the completer reads, found by a small hash of
    // the key instead of comparing it with each in turn: each slot of the
    // table holds a key and its place in PositionKey (or 0 and -1). Where no
    // table size up to the largest keeps the keys apart, the keys are
    // compared in turn.
    enum PositionKey : int8_t
    {
        keyFrame, keySpeed, keyBar, keyBarBeat, keyBeat, keyBeatUnit, keyBeatsPerBar, keyBeatsPerMinute, positionKeyCount
    };
    struct KeySlot
    {
        LV2_URID key = 0;
        int8_t index = -1;
    };
    std::array<LV2_URID, positionKeyCount> positionKeys {};

    // The layout of the last position object read. Where the walk over an
    // object's properties goes depends on the object's size and each
    // property's value size alone, and which value a key finds on the keys
    // met on the way: an object of the same size whose property headers (key
    // and context, value size and type) match the kept ones, in the same
    // places, holds each key's first value where the last one did, and the
    // walk is not needed.
    //
    // The headers are compared four at a time: past the last property, the
    // kept places and headers repeat the last one, up to a multiple of four.
    static constexpr int maxLaidOutProperties = 16;
    struct PositionLayout
    {
        uint32_t objectSize = 0; // the object's size; 0: nothing kept
        int count = 0;           // its properties
        int compared = 0;        // the headers compared: count, up to a multiple of four
        std::array<uint32_t, maxLaidOutProperties> offsets {};                 // each property's, from the object's body
        alignas (16) std::array<uint64_t, 2 * maxLaidOutProperties> headers {}; // each property's header, as two words
        std::array<uint32_t, positionKeyCount> values {};                      // each key's first value, from the body (0: none)
        std::array<NumberKind, positionKeyCount> kinds {};                     // how each reads (none: no value)
        // Whether the six numbers a complete position needs, and bar and
        // barBeat to check its beat against, are there with the types the
        // LV2 time vocabulary gives them (frame and bar longs, speed, tempo,
        // beats per bar and barBeat floats, beat unit an int, beat a double),
        // as hosts send them: then they are read without asking each type.
        bool usual = false;
    };
    PositionLayout layout;
    bool sameLayout (const LV2_Atom_Object& object) const noexcept;
    std::array<KeySlot, 256> keyTable {};
    uint32_t keyTableBits = 0; // 0: no table
    uint32_t keyHashMultiplier = 0;
    int keyIndex (LV2_URID key) const noexcept;

    // One complete time:Position event at frame 0, laid out once by the atom
    // forge at construction; each block copies it and writes its values at
    // these offsets (bytes from the event's start).
    struct ValueOffsets
    {
        uint32_t frame = 0, speed = 0, bar = 0, barBeat = 0, beat = 0, beatUnit = 0, beatsPerBar = 0, beatsPerMinute = 0;
    };
    std::array<uint64_t, 64> positionEvent {};
    uint32_t positionEventBytes = 0;
    ValueOffsets valueOffsets;
    std::vector<uint64_t> scratch; // 8-byte aligned

    // Whether the scratch buffer still holds the position event's keys and
    // types where each block writes it (only the values change), so that
    // they need not be copied again.
    bool positionLaidOut = false;

    Position anchor;               // last known position...
    int64_t framesSinceAnchor = 0; // ...and the frames that passed since
    // Whether the host has sent beat fields that could not be true: its
    // doubtful ones are not believed either, and its positions count on
    // from the last one's frame.
    bool beatFieldsDistrusted = false;
    Position blockStart;
    std::array<Change, maxChangesInBlock> changes {};
    int changeCount = 0;
    void noteChange (uint32_t offset) noexcept;
};
} // namespace mirale
