#include "pluginkit/lv2/Lv2TransportCompleter.h"

#include <lv2/atom/util.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace mirale
{
namespace
{
// Room kept for the one position object the completer writes.
constexpr uint32_t positionReserveBytes = 512;

// The finest tick grid hosts count their position in (Ardour's; coarser
// grids such as 960 or 480 ticks per beat lie on it).
constexpr double hostTicksPerBeat = 1920.0;

// How far a host's bar and barBeat may lie from the frame's beat and still be
// the same position: one tick, plus the float's rounding.
constexpr double barBeatTolerance = 1.0 / hostTicksPerBeat + 1.0e-6;

// Closer than this, the frame's beat and the host's are the same number.
constexpr double sameBeatTolerance = 1.0e-9;

// A host whose beat fields follow a convention of its own is off by whole
// beats (one counts the beat within the bar from 1 in time:beat and puts the
// beats before the bar in time:barBeat): half a beat lies far beyond any
// host's rounding and far within such a difference.
constexpr double conventionMargin = 0.5;

// How far a beat worked out from the frame may lie outside the bar the host
// names and still count as in it (the host's own rounding of its bar).
constexpr double barEdgeMargin = 1.0 / 64.0;

// What a position's time:beat and time:barBeat say of themselves. Under LV2,
// barBeat is the beat within the bar (below beatsPerBar, up to rounding) and
// beat the running beat count: with one meter all along, beat = bar x
// beatsPerBar + barBeat. Where they do not agree so, a meter may have changed
// on the way, but beat - barBeat is still the beats of the bars before this
// one: none in bar 0, some once bars have passed, whatever their meters.
enum class BeatFields : uint8_t
{
    hold,     // they can all be true
    broken,   // they cannot: barBeat past the bar's end, or no beats before a later bar
    doubtful  // in bar 0, a whole beat from 1 to the bar's length with barBeat 0: the frame decides
};

// How far beat lies from bar x beatsPerBar + barBeat (the same sum wherever
// it is worked out, so that every path judges a position alike).
inline double beatOffBar (double beat, double barBeat, double bar, double beatsPerBar) noexcept
{
    return beat - barBeat - bar * beatsPerBar;
}

BeatFields judgeBeatFields (double beat, double barBeat, bool hasBar, double bar, double beatsPerBar) noexcept
{
    if (hasBar && std::abs (beatOffBar (beat, barBeat, bar, beatsPerBar)) < conventionMargin)
        return BeatFields::hold;
    if (barBeat >= beatsPerBar + conventionMargin)
        return BeatFields::broken;
    if (! hasBar)
        return BeatFields::hold;

    const double beatsBeforeBar = beat - barBeat;
    if (bar >= 1.0 && beatsBeforeBar < conventionMargin)
        return BeatFields::broken;

    // What a host counting the beat within the bar from 1 sends all through
    // its first bar. Not true under LV2 either (in bar 0, beat and barBeat
    // are the same number), but also what a host sends that gives the
    // running beat and leaves bar and barBeat at 0: the frame tells them
    // apart.
    if (bar == 0.0 && std::abs (barBeat) <= barBeatTolerance && beat >= 1.0 - barBeatTolerance
        && beat <= beatsPerBar + barBeatTolerance && std::abs (beat - std::round (beat)) <= barBeatTolerance)
        return BeatFields::doubtful;

    return BeatFields::hold;
}

// Steps per beat of the grid the beat is handed on with.
constexpr double beatGrid = 4294967296.0;

// The frames and beats the completer counts stay within these bounds, so
// that a host's absurd speed, tempo or position (a speed of 1e30, a frame
// near the end of the 64-bit range) saturates instead of overflowing the
// 64-bit frame arithmetic. Far beyond any real song: 2^62 frames are three
// million years at 48 kHz, and 2^52 beats keep a sixteenth exact.
constexpr double frameLimit = 4611686018427387904.0; // 2^62
constexpr double beatLimit = 4503599627370496.0;     // 2^52

// std::llround for a value within the frame bounds, worked out inline: the
// conversion cuts toward zero, and the part cut off is exact.
int64_t roundHalfAway (double x) noexcept
{
    const auto whole = (int64_t) x;
    const double rest = x - (double) whole;
    return rest >= 0.5 ? whole + 1 : rest <= -0.5 ? whole - 1 : whole;
}

// A frame count from a double, saturated at the bounds (NaN: 0).
int64_t toFrame (double frames) noexcept
{
    if (std::isnan (frames))
        return 0;
    return roundHalfAway (std::clamp (frames, -frameLimit, frameLimit));
}

// std::round for a beat on the grid (within the beat bounds times the grid,
// so never NaN or infinite): from 2^52 on every double is whole already. The
// sign is kept, as std::round keeps it for a result of zero.
double roundOnGrid (double x) noexcept
{
    constexpr double allWhole = 4503599627370496.0; // 2^52
    if (! (std::abs (x) < allWhole))
        return x;
    return std::copysign ((double) roundHalfAway (x), x);
}

// The sum of two frame counts, saturated at the bounds.
int64_t addFrames (int64_t a, int64_t b) noexcept
{
    int64_t sum = 0;
    if (__builtin_add_overflow (a, b, &sum))
        return a > 0 ? (int64_t) frameLimit : -(int64_t) frameLimit;
    return std::clamp (sum, -(int64_t) frameLimit, (int64_t) frameLimit);
}

// A float from a double a host may have sent as large as a double goes
// (NaN: 0). Most values are within the float's range and only converted.
float toFloat (double value) noexcept
{
    constexpr double largest = (double) std::numeric_limits<float>::max();
    if (std::abs (value) <= largest)
        return (float) value;
    return std::isnan (value) ? 0.0f : value > 0.0 ? (float) largest : (float) -largest;
}

// A beat kept finite and within its bound (NaN: 0).
double clampBeat (double beat) noexcept
{
    return std::isnan (beat) ? 0.0 : std::clamp (beat, -beatLimit, beatLimit);
}

// Whether a host's time:beat may carry its rounding: it lies on the tick
// grid, or it is a float's value. The beat of a host that counts exactly
// lies on neither (or lies there exactly) and is never moved. (`beat` is
// within the beat bounds, so a float holds its size.)
bool mayBeRounded (double beat) noexcept
{
    const double ticks = beat * hostTicksPerBeat;
    return std::abs (ticks - std::nearbyint (ticks)) <= 1.0e-6 || (double) (float) beat == beat;
}

// How far such a beat may lie from the frame's and still be the same
// position: a tick, or the step between floats of its size where that is
// larger (from beat 8,192 on), plus a float's own rounding.
double beatRounding (double beat) noexcept
{
    int exponent = 0;
    std::frexp (beat, &exponent);
    return std::max (1.0 / hostTicksPerBeat, std::ldexp (1.0, exponent - 24)) + 1.0e-6;
}

// The beat a position counts from, given the host's time:beat and the beat
// its frame gives. A rounded beat lies up to a tick before or after the
// frame's, block by block, so that a block told it starts on a step and the
// next one told it starts there again would play the step twice (or a step
// would fall between two blocks): within that rounding, the frame's beat is
// exact and counts. Where the two agree to within the sum's rounding errors,
// or the host moved its beat further (a locate, a tempo change), the host's
// counts.
double smoothedHostBeat (double hostBeat, double frameBeat) noexcept
{
    const double distance = std::abs (frameBeat - hostBeat);
    return distance > sameBeatTolerance && mayBeRounded (hostBeat) && distance <= beatRounding (hostBeat) ? frameBeat
                                                                                                           : hostBeat;
}

// The fields of a position whose beat fields are not used as LV2 defines
// them, as read.
struct SentBeatFields
{
    double beat = 0.0, barBeat = 0.0, bar = 0.0;
    bool hasBarBeat = false, hasBar = false;
};

// The beat of a position whose beat fields are not used, from its frame,
// speed, tempo and meter. `previous` is the last known position carried to
// it, `counted` the beat its frame gives counted on from there at its tempo,
// `lastBeat` the beat of the last position read; `established` tells that
// the host's last positions were read this way too.
double beatFromFrame (const Lv2TransportCompleter::Position& previous, const Lv2TransportCompleter::Position& next,
                      double counted, bool anchorKnown, double lastBeat, bool established, const SentBeatFields& sent,
                      double sampleRate) noexcept
{
    if (anchorKnown && established && std::abs ((double) next.frame - (double) previous.frame) <= 1.0)
    {
        // The frame goes on from where the last position's left off (one
        // frame of rounding at other speeds): the beat counts on from there,
        // as between positions. Such a host tells a new tempo with its first
        // position after the beat it changed on: where the count passed a
        // whole beat since the last position, the frames since that beat go
        // at the new tempo.
        if (next.beatsPerMinute != previous.beatsPerMinute && previous.speed != 0.0)
        {
            const double lastWholeBeat = std::floor (counted);
            if (lastWholeBeat > lastBeat)
                return clampBeat (lastWholeBeat + (counted - lastWholeBeat) * next.beatsPerMinute / previous.beatsPerMinute);
        }
        return counted;
    }

    // The frame jumped (a locate, a loop), or the host's beat fields were
    // just found wrong: the frame's beat from the song's start at the
    // position's tempo (exact for a song of one tempo), or, where the tempo
    // was another on the way, counted on from the last position. Which of
    // the two, where they part, the host's fields tell: the beat they name
    // read as beat within the bar counted from 1 plus the beats before the
    // bar in barBeat, else the bar.
    const double fromStart = clampBeat ((double) next.frame / sampleRate * next.beatsPerMinute / 60.0);
    if (! anchorKnown)
        return fromStart;

    const auto within = [] (double beat, double from, double length)
    { return beat >= from - barEdgeMargin && beat < from + length + barEdgeMargin; };
    const auto choose = [&] (double from, double length, double& chosen)
    {
        const bool startFits = within (fromStart, from, length), countFits = within (counted, from, length);
        if (startFits == countFits)
            return false;
        chosen = startFits ? fromStart : counted;
        return true;
    };

    double chosen = fromStart;
    if (sent.hasBarBeat && choose (sent.barBeat + sent.beat - 1.0, 1.0, chosen))
        return chosen;
    if (sent.hasBar && choose (sent.bar * next.beatsPerBar, next.beatsPerBar, chosen))
        return chosen;
    return fromStart;
}
} // namespace

Lv2TransportCompleter::Lv2TransportCompleter (const LV2_URID_Map& map, double rate, uint32_t scratchBytes)
    : sampleRate (rate > 0.0 ? rate : 48000.0)
{
    const auto m = [&map] (const char* uri) { return map.map (map.handle, uri); };
    urids.atomObject = m (LV2_ATOM__Object);
    urids.atomBlank = m (LV2_ATOM__Blank);
    urids.atomSequence = m (LV2_ATOM__Sequence);
    urids.atomFloat = m (LV2_ATOM__Float);
    urids.atomDouble = m (LV2_ATOM__Double);
    urids.atomInt = m (LV2_ATOM__Int);
    urids.atomLong = m (LV2_ATOM__Long);
    urids.timePosition = m (LV2_TIME__Position);
    urids.timeFrame = m (LV2_TIME__frame);
    urids.timeSpeed = m (LV2_TIME__speed);
    urids.timeBar = m (LV2_TIME__bar);
    urids.timeBarBeat = m (LV2_TIME__barBeat);
    urids.timeBeat = m (LV2_TIME__beat);
    urids.timeBeatUnit = m (LV2_TIME__beatUnit);
    urids.timeBeatsPerBar = m (LV2_TIME__beatsPerBar);
    urids.timeBeatsPerMinute = m (LV2_TIME__beatsPerMinute);

    positionKeys[keyFrame] = urids.timeFrame;
    positionKeys[keySpeed] = urids.timeSpeed;
    positionKeys[keyBar] = urids.timeBar;
    positionKeys[keyBarBeat] = urids.timeBarBeat;
    positionKeys[keyBeat] = urids.timeBeat;
    positionKeys[keyBeatUnit] = urids.timeBeatUnit;
    positionKeys[keyBeatsPerBar] = urids.timeBeatsPerBar;
    positionKeys[keyBeatsPerMinute] = urids.timeBeatsPerMinute;

    // The smallest table (and one of a few multipliers) that keeps the
    // host's numbers for the keys apart.
    static constexpr uint32_t multipliers[] = { 0x9E3779B1u, 0x85EBCA77u, 0xC2B2AE3Du, 0x27D4EB2Fu, 0x165667B1u };
    for (uint32_t bits = 4; bits <= 8 && keyTableBits == 0; ++bits)
    {
        for (const auto multiplier : multipliers)
        {
            std::array<KeySlot, 256> table {};
            bool apart = true;
            for (int i = 0; i < positionKeyCount && apart; ++i)
            {
                auto& slot = table[(positionKeys[(size_t) i] * multiplier) >> (32 - bits)];
                apart = slot.index < 0;
                slot = { positionKeys[(size_t) i], (int8_t) i };
            }
            if (apart)
            {
                keyTable = table;
                keyTableBits = bits;
                keyHashMultiplier = multiplier;
                break;
            }
        }
    }

    // The position event every block hands on, laid out once: its keys and
    // types never change, only its values. JUCE's layer looks its keys up in
    // the order frame, speed, bar, beat, beat unit, beats per bar, tempo and
    // stops once it has them all: in that order, with barBeat (which it does
    // not read) last, its search is shortest.
    LV2_URID_Map mapper = map;
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &mapper);
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (positionEvent.data()), sizeof (positionEvent));
    lv2_atom_forge_frame_time (&forge, 0);
    LV2_Atom_Forge_Frame objectFrame;
    lv2_atom_forge_object (&forge, &objectFrame, 0, urids.timePosition);
    lv2_atom_forge_key (&forge, urids.timeFrame);
    lv2_atom_forge_long (&forge, 0);
    lv2_atom_forge_key (&forge, urids.timeSpeed);
    lv2_atom_forge_float (&forge, 0.0f);
    lv2_atom_forge_key (&forge, urids.timeBar);
    lv2_atom_forge_long (&forge, 0);
    lv2_atom_forge_key (&forge, urids.timeBeat);
    lv2_atom_forge_double (&forge, 0.0);
    lv2_atom_forge_key (&forge, urids.timeBeatUnit);
    lv2_atom_forge_int (&forge, 4);
    lv2_atom_forge_key (&forge, urids.timeBeatsPerBar);
    lv2_atom_forge_float (&forge, 4.0f);
    lv2_atom_forge_key (&forge, urids.timeBeatsPerMinute);
    lv2_atom_forge_float (&forge, 120.0f);
    lv2_atom_forge_key (&forge, urids.timeBarBeat);
    lv2_atom_forge_float (&forge, 0.0f);
    lv2_atom_forge_pop (&forge, &objectFrame);

    const auto* base = reinterpret_cast<const uint8_t*> (positionEvent.data());
    const auto* event = reinterpret_cast<const LV2_Atom_Event*> (base);
    positionEventBytes = (uint32_t) lv2_atom_pad_size ((uint32_t) sizeof (LV2_Atom_Event) + event->body.size);

    const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
    for (auto* property = lv2_atom_object_begin (&object->body); ! lv2_atom_object_is_end (&object->body, object->atom.size, property);
         property = lv2_atom_object_next (property))
    {
        const auto offset = (uint32_t) (reinterpret_cast<const uint8_t*> (LV2_ATOM_BODY_CONST (&property->value)) - base);
        const auto key = property->key;
        if (key == urids.timeFrame) valueOffsets.frame = offset;
        else if (key == urids.timeSpeed) valueOffsets.speed = offset;
        else if (key == urids.timeBar) valueOffsets.bar = offset;
        else if (key == urids.timeBarBeat) valueOffsets.barBeat = offset;
        else if (key == urids.timeBeat) valueOffsets.beat = offset;
        else if (key == urids.timeBeatUnit) valueOffsets.beatUnit = offset;
        else if (key == urids.timeBeatsPerBar) valueOffsets.beatsPerBar = offset;
        else if (key == urids.timeBeatsPerMinute) valueOffsets.beatsPerMinute = offset;
    }

    scratch.assign ((std::max<uint32_t> (scratchBytes, 4096) + 7) / 8, 0);
}

int Lv2TransportCompleter::keyIndex (LV2_URID key) const noexcept
{
    if (keyTableBits != 0)
    {
        const auto& slot = keyTable[(key * keyHashMultiplier) >> (32 - keyTableBits)];
        return slot.key == key ? slot.index : -1;
    }

    for (int i = 0; i < positionKeyCount; ++i)
        if (positionKeys[(size_t) i] == key)
            return i;
    return -1;
}

Lv2TransportCompleter::NumberKind Lv2TransportCompleter::kindOf (const LV2_Atom* atom) const noexcept
{
    if (atom == nullptr)
        return NumberKind::none;
    if (atom->type == urids.atomFloat && atom->size >= sizeof (float))
        return NumberKind::float32;
    if (atom->type == urids.atomDouble && atom->size >= sizeof (double))
        return NumberKind::float64;
    if (atom->type == urids.atomInt && atom->size >= sizeof (int32_t))
        return NumberKind::int32;
    if (atom->type == urids.atomLong && atom->size >= sizeof (int64_t))
        return NumberKind::int64;
    return NumberKind::none;
}

bool Lv2TransportCompleter::readNumber (const uint8_t* atom, NumberKind kind, double& out) noexcept
{
    const auto* body = atom + sizeof (LV2_Atom);
    double value = 0.0;
    switch (kind)
    {
        case NumberKind::float32: { float v; std::memcpy (&v, body, sizeof (v)); value = v; break; }
        case NumberKind::float64: { std::memcpy (&value, body, sizeof (value)); break; }
        case NumberKind::int32: { int32_t v; std::memcpy (&v, body, sizeof (v)); value = v; break; }
        case NumberKind::int64: { int64_t v; std::memcpy (&v, body, sizeof (v)); value = (double) v; break; }
        case NumberKind::none:
        default: return false;
    }

    if (! std::isfinite (value))
        return false;

    out = value;
    return true;
}

Lv2TransportCompleter::Position Lv2TransportCompleter::advancedBy (const Position& from, int64_t frames) const noexcept
{
    auto result = from;
    if (frames == 0 || from.speed == 0.0)
        return result;

    const double movedFrames = (double) frames * from.speed;
    result.frame = addFrames (from.frame, toFrame (movedFrames));
    result.beat = clampBeat (from.beat + movedFrames / sampleRate * from.beatsPerMinute / 60.0);
    return result;
}

double Lv2TransportCompleter::beatFromHost (double hostBeat, int64_t frame, double beatsPerMinute,
                                            uint32_t offsetInBlock) const noexcept
{
    // The beat the frame gives: counted on from the last known position
    // while the frame goes on from it (one frame of rounding at other
    // speeds), or from the song's start when there is none. A frame that
    // jumped is a locate: the host's beat tells where it went.
    double frameBeat = 0.0;
    if (anchor.known)
    {
        const auto previous = advancedBy (anchor, framesSinceAnchor + offsetInBlock);
        const double jump = (double) frame - (double) previous.frame;
        if (std::abs (jump) > 1.0)
            return hostBeat;
        frameBeat = clampBeat (previous.beat + jump / sampleRate * beatsPerMinute / 60.0);
    }
    else
    {
        frameBeat = clampBeat ((double) frame / sampleRate * beatsPerMinute / 60.0);
    }
    return smoothedHostBeat (hostBeat, frameBeat);
}

bool Lv2TransportCompleter::sameLayout (const LV2_Atom_Object& object) const noexcept
{
    if (layout.objectSize == 0 || object.atom.size != layout.objectSize)
        return false;

    // Every header compared as one 16-byte word, four at a time, without a
    // branch for each.
    using Words = uint64_t __attribute__ ((vector_size (16)));
    const auto* base = reinterpret_cast<const uint8_t*> (&object.body);
    const auto* kept = reinterpret_cast<const Words*> (layout.headers.data());
    Words differ {};
    for (int i = 0; i < layout.compared; i += 4)
    {
#pragma GCC unroll 4
        for (int j = i; j < i + 4; ++j)
        {
            Words header;
            std::memcpy (&header, base + layout.offsets[(size_t) j], sizeof (header));
            differ |= header ^ kept[j];
        }
    }
    return (differ[0] | differ[1]) == 0;
}

// (Inline in process(): most blocks take this way only.)
__attribute__ ((always_inline)) inline bool Lv2TransportCompleter::readUsualPosition (const LV2_Atom_Object& object,
                                                                                   uint32_t offsetInBlock) noexcept
{
    if (! layout.usual || ! sameLayout (object))
        return false;

    // The eight numbers as their types hold them. Where they make a whole
    // position (a finite speed and beat, a positive finite tempo and bar
    // length, a beat unit of at least one) with beat fields that agree, they
    // give the position that readPosition would: each float and int is exact
    // as a double, and the frame, a whole number, needs no rounding.
    const auto* base = reinterpret_cast<const uint8_t*> (&object.body);
    const auto at = [this, base] (PositionKey key, auto& out)
    { std::memcpy (&out, base + layout.values[(size_t) key] + sizeof (LV2_Atom), sizeof (out)); };
    int64_t frame, bar;
    float speed, tempo, barLength, barBeat;
    int32_t unit;
    double beat;
    at (keyFrame, frame);
    at (keySpeed, speed);
    at (keyBeatsPerMinute, tempo);
    at (keyBeatsPerBar, barLength);
    at (keyBeatUnit, unit);
    at (keyBeat, beat);
    at (keyBar, bar);
    at (keyBarBeat, barBeat);

    // Its beat fields are taken here only where they agree as a host
    // following LV2 with one meter sends them (beat = bar x beatsPerBar +
    // barBeat); anything else is judged in readPosition. A beat that is not
    // finite never agrees. (Tested without a branch for each.)
    constexpr float largest = std::numeric_limits<float>::max();
    const double offBar = beatOffBar (beat, barBeat, (double) bar, barLength);
    if (! ((std::abs (speed) <= largest) & (tempo > 0.0f) & (tempo <= largest) & (barLength > 0.0f)
           & (barLength <= largest) & (unit >= 1) & (std::abs (offBar) < conventionMargin)))
        return false;

    const auto atFrame = (int64_t) std::clamp ((double) frame, -frameLimit, frameLimit);
    const double smoothedBeat = beatFromHost (std::clamp (beat, -beatLimit, beatLimit), atFrame, tempo, offsetInBlock);

    anchor.known = true;
    anchor.speed = speed;
    anchor.beat = smoothedBeat;
    anchor.frame = atFrame;
    anchor.beatsPerMinute = tempo;
    anchor.beatsPerBar = barLength;
    anchor.beatUnit = std::min (unit, 256);
    framesSinceAnchor = -(int64_t) offsetInBlock;
    return true;
}

void Lv2TransportCompleter::readPosition (const LV2_Atom_Object& object, uint32_t offsetInBlock)
{
    // The first value of each key counts: where each lies in the object and
    // how its number reads, kept with the layout (an object of the kept
    // layout has the same value types and sizes in the same places).
    const auto* base = reinterpret_cast<const uint8_t*> (&object.body);
    if (! sameLayout (object))
    {
        // Walk the properties, and keep the object's layout for the next one
        // when it has few enough of them.
        std::array<const LV2_Atom*, positionKeyCount> values {};
        layout.objectSize = object.atom.size;
        layout.count = 0;
        for (auto* property = lv2_atom_object_begin (&object.body);
             ! lv2_atom_object_is_end (&object.body, object.atom.size, property); property = lv2_atom_object_next (property))
        {
            const int index = keyIndex (property->key);
            if (index >= 0 && values[(size_t) index] == nullptr)
                values[(size_t) index] = &property->value;

            const auto* at = reinterpret_cast<const uint8_t*> (property);
            if (layout.count == maxLaidOutProperties)
            {
                layout.objectSize = 0;
                continue;
            }
            const auto i = (size_t) layout.count++;
            layout.offsets[i] = (uint32_t) (at - base);
            std::memcpy (&layout.headers[2 * i], at, 2 * sizeof (uint64_t));
        }
        layout.compared = (layout.count + 3) / 4 * 4;
        for (int i = layout.count; i < layout.compared; ++i)
        {
            layout.offsets[(size_t) i] = layout.offsets[(size_t) i - 1];
            layout.headers[(size_t) (2 * i)] = layout.headers[(size_t) (2 * i - 2)];
            layout.headers[(size_t) (2 * i + 1)] = layout.headers[(size_t) (2 * i - 1)];
        }
        for (size_t k = 0; k < values.size(); ++k)
        {
            layout.values[k] = values[k] != nullptr ? (uint32_t) (reinterpret_cast<const uint8_t*> (values[k]) - base) : 0;
            layout.kinds[k] = kindOf (values[k]);
        }
        layout.usual = layout.kinds[keyFrame] == NumberKind::int64 && layout.kinds[keySpeed] == NumberKind::float32
                       && layout.kinds[keyBeatsPerMinute] == NumberKind::float32
                       && layout.kinds[keyBeatsPerBar] == NumberKind::float32
                       && layout.kinds[keyBeatUnit] == NumberKind::int32 && layout.kinds[keyBeat] == NumberKind::float64
                       && layout.kinds[keyBar] == NumberKind::int64 && layout.kinds[keyBarBeat] == NumberKind::float32;
    }

    const auto read = [this, base] (PositionKey key, double& out)
    { return readNumber (base + layout.values[(size_t) key], layout.kinds[(size_t) key], out); };

    double speedValue = 0.0, tempoValue = 0.0, barLengthValue = 0.0, unitValue = 0.0, frameValue = 0.0, beatValue = 0.0;
    const bool hasSpeed = read (keySpeed, speedValue);
    const bool hasTempo = read (keyBeatsPerMinute, tempoValue) && tempoValue > 0.0;
    const bool hasBarLength = read (keyBeatsPerBar, barLengthValue) && barLengthValue > 0.0;
    const bool hasUnit = read (keyBeatUnit, unitValue) && unitValue >= 1.0;
    const bool hasFrame = read (keyFrame, frameValue);
    const bool hasBeat = read (keyBeat, beatValue);

    double barValue = 0.0, barBeatValue = 0.0;
    const bool hasBar = read (keyBar, barValue);
    const bool hasBarBeat = read (keyBarBeat, barBeatValue);
    const double barLength = hasBarLength ? barLengthValue : anchor.known ? anchor.beatsPerBar : Position {}.beatsPerBar;
    const auto fields = hasBeat && hasBarBeat ? judgeBeatFields (beatValue, barBeatValue, hasBar, barValue, barLength)
                                              : BeatFields::hold;
    const bool wasDistrusted = beatFieldsDistrusted;

    Position next;
    next.known = true;

    if (hasSpeed && hasTempo && hasBarLength && hasUnit && hasFrame && hasBeat && fields == BeatFields::hold)
    {
        // The host says everything: nothing of the last known position
        // stays (most hosts, every block).
        next.speed = speedValue;
        next.beatsPerMinute = tempoValue;
        next.beatsPerBar = barLengthValue;
        next.beatUnit = (int) std::min (unitValue, 256.0);
        next.frame = toFrame (frameValue);
        next.beat = beatFromHost (clampBeat (beatValue), next.frame, next.beatsPerMinute, offsetInBlock);
    }
    else
    {
        // What the host leaves out stays as it was; where nothing was ever
        // known, the usual 4/4 at 120 BPM.
        const Position previous = anchor.known ? advancedBy (anchor, framesSinceAnchor + offsetInBlock) : Position {};
        next = previous;
        next.known = true;

        if (hasSpeed)
            next.speed = speedValue;
        if (hasTempo)
            next.beatsPerMinute = tempoValue;
        if (hasBarLength)
            next.beatsPerBar = barLengthValue;
        if (hasUnit)
            next.beatUnit = (int) std::min (unitValue, 256.0);
        if (hasFrame)
            next.frame = toFrame (frameValue);

        // The beat the frame gives: the distance from the last known position at
        // the current tempo, or from the song's start when there is none.
        double frameBeat = previous.beat;
        if (hasFrame)
            frameBeat = clampBeat (anchor.known ? previous.beat
                                                      + ((double) next.frame - (double) previous.frame) / sampleRate
                                                            * next.beatsPerMinute / 60.0
                                                : (double) next.frame / sampleRate * next.beatsPerMinute / 60.0);
        const bool hasFrameBeat = hasFrame || anchor.known;

        // time:beat counts where its fields can all be true. Doubtful ones
        // count too, unless the host has sent fields that could not be true
        // before or the beat lies half a beat or more from the frame's.
        const bool beatTrusted = hasBeat
                                 && (fields == BeatFields::hold
                                     || (fields == BeatFields::doubtful && ! wasDistrusted
                                         && (! hasFrameBeat || std::abs (beatValue - frameBeat) < conventionMargin)));
        if (hasBeat && ! beatTrusted)
            beatFieldsDistrusted = true;

        if (beatTrusted)
        {
            // Smoothed as in beatFromHost, where there is a frame's beat and
            // the frame did not jump.
            const bool frameGoesOn = ! (anchor.known && hasFrame)
                                     || std::abs ((double) next.frame - (double) previous.frame) <= 1.0;
            next.beat = hasFrameBeat && frameGoesOn ? smoothedHostBeat (clampBeat (beatValue), frameBeat) : clampBeat (beatValue);
        }
        else if (hasBeat)
        {
            next.beat = beatFromFrame (previous, next, frameBeat, anchor.known, anchor.beat, wasDistrusted,
                                       { beatValue, barBeatValue, barValue, hasBarBeat, hasBar }, sampleRate);
        }
        else if (hasBar && hasBarBeat)
        {
            // Hosts round barBeat to their tick grid (Ardour: 1920 ticks per beat,
            // up to 6 samples off at 120 BPM) and send it as a 32-bit float. While
            // it agrees with the frame to within a tick, the frame is the exact
            // position; further away, the host has moved the beat (a locate, a
            // tempo change) and its bar and barBeat count. Where the two agree to
            // within rounding, the host's value stands, so that a position on a
            // beat stays exactly on it (the frame's beat adds up rounding errors).
            const double hostBeat = clampBeat (barValue * next.beatsPerBar + barBeatValue);
            const double distance = std::abs (frameBeat - hostBeat);
            next.beat = hasFrameBeat && distance > sameBeatTolerance && distance <= barBeatTolerance ? frameBeat : hostBeat;
        }
        else if (hasFrame)
        {
            next.beat = frameBeat;
        }
    }

    anchor = next;
    framesSinceAnchor = -(int64_t) offsetInBlock;
}

Lv2TransportCompleter::Rolling Lv2TransportCompleter::rolling (const Position& p) noexcept
{
    // The beat goes out on a grid of 2^-32 beat (far below a sample): the
    // rounding errors of adding up frames then never leave a block a hair
    // before a beat, pattern or section start it lies exactly on, where the
    // processor would choose the pattern that ends there.
    Rolling out;
    out.beat = roundOnGrid (p.beat * beatGrid) / beatGrid;
    out.speed = toFloat (p.speed);
    out.beatsPerMinute = toFloat (p.beatsPerMinute);
    return out;
}

Lv2TransportCompleter::HandedOn Lv2TransportCompleter::handedOn (const Position& p) noexcept
{
    const auto moving = rolling (p);
    HandedOn out;
    out.beat = moving.beat;
    const double bar = std::floor (out.beat / p.beatsPerBar);

    out.frame = p.frame;
    out.speed = moving.speed;
    out.bar = toFrame (bar); // within the same bounds as a frame
    out.barBeat = toFloat (out.beat - bar * p.beatsPerBar);
    out.beatUnit = p.beatUnit;
    out.beatsPerBar = toFloat (p.beatsPerBar);
    out.beatsPerMinute = moving.beatsPerMinute;
    return out;
}

void Lv2TransportCompleter::writePosition (uint8_t* destination, const Position& p) const noexcept
{
    const auto values = handedOn (p);
    const int64_t frame = values.frame;
    const float speed = values.speed;
    const int64_t barNumber = values.bar;
    const float barBeat = values.barBeat;
    const double beat = values.beat;
    const int32_t beatUnit = values.beatUnit;
    const float beatsPerBar = values.beatsPerBar;
    const float beatsPerMinute = values.beatsPerMinute;

    if (! positionLaidOut)
        std::memcpy (destination, positionEvent.data(), positionEventBytes);
    std::memcpy (destination + valueOffsets.frame, &frame, sizeof (frame));
    std::memcpy (destination + valueOffsets.speed, &speed, sizeof (speed));
    std::memcpy (destination + valueOffsets.bar, &barNumber, sizeof (barNumber));
    std::memcpy (destination + valueOffsets.barBeat, &barBeat, sizeof (barBeat));
    std::memcpy (destination + valueOffsets.beat, &beat, sizeof (beat));
    std::memcpy (destination + valueOffsets.beatUnit, &beatUnit, sizeof (beatUnit));
    std::memcpy (destination + valueOffsets.beatsPerBar, &beatsPerBar, sizeof (beatsPerBar));
    std::memcpy (destination + valueOffsets.beatsPerMinute, &beatsPerMinute, sizeof (beatsPerMinute));
}

void Lv2TransportCompleter::noteChange (uint32_t offset) noexcept
{
    // A host's sequence is in time order; a position before the last change
    // counts from that change's offset, carried there.
    if (changeCount > 0 && offset <= changes[(size_t) changeCount - 1].offset)
    {
        auto& last = changes[(size_t) changeCount - 1];
        last.position = advancedBy (anchor, (int64_t) last.offset - (int64_t) offset);
        return;
    }
    if (changeCount < maxChangesInBlock)
        changes[(size_t) changeCount++] = { offset, anchor };
}

bool Lv2TransportCompleter::isPosition (const LV2_Atom_Event& event) const noexcept
{
    const auto type = event.body.type;
    return (type == urids.atomObject || type == urids.atomBlank)
           && event.body.size >= sizeof (LV2_Atom_Object_Body)
           && reinterpret_cast<const LV2_Atom_Object*> (&event.body)->body.otype == urids.timePosition;
}

const LV2_Atom_Sequence* Lv2TransportCompleter::process (const LV2_Atom_Sequence* input, uint32_t numFrames,
                                                         bool withPosition)
{
    const auto finishBlock = [this, numFrames]
    {
        if (anchor.known)
            framesSinceAnchor += numFrames;
    };

    changeCount = 0;
    const auto scratchBytes = (uint32_t) (scratch.size() * sizeof (uint64_t));
    if (input == nullptr || input->atom.type != urids.atomSequence
        || (uint64_t) input->atom.size + sizeof (LV2_Atom) + positionReserveBytes > scratchBytes)
    {
        blockStart = anchor.known ? advancedBy (anchor, framesSinceAnchor) : Position {};
        finishBlock();
        return input;
    }

    // The position at the block's start: what the host says at frame 0, else
    // the last known position carried forward (worked out only when needed,
    // before any position of the block moves it).
    bool startKnown = false;
    const auto carriedForward = [this] { return anchor.known ? advancedBy (anchor, framesSinceAnchor) : Position {}; };

    bool othersFound = false; // events other than positions
    LV2_ATOM_SEQUENCE_FOREACH (input, event)
    {
        if (! isPosition (*event))
        {
            othersFound = true;
            continue;
        }

        const auto offset = (uint32_t) std::max<int64_t> (0, std::min<int64_t> (event->time.frames, numFrames));
        if (! startKnown && offset != 0)
        {
            blockStart = carriedForward();
            startKnown = true;
        }
        const auto& object = *reinterpret_cast<const LV2_Atom_Object*> (&event->body);
        if (! readUsualPosition (object, offset))
            readPosition (object, offset);
        if (offset == 0)
        {
            blockStart = anchor;
            startKnown = true;
        }
        else if (offset < numFrames)
        {
            noteChange (offset);
        }
    }
    if (! startKnown)
        blockStart = carriedForward();

    // The sequence handed on: the completed position first, then the host's
    // events in order without its positions. It fits: the scratch buffer holds
    // the host's sequence and room for one position more.
    auto* output = reinterpret_cast<LV2_Atom_Sequence*> (scratch.data());
    output->atom.type = urids.atomSequence;
    output->body.unit = 0;
    output->body.pad = 0;
    auto* cursor = reinterpret_cast<uint8_t*> (output + 1);

    if (blockStart.known && withPosition)
    {
        writePosition (cursor, blockStart);
        positionLaidOut = true;
        cursor += positionEventBytes;
    }
    else
    {
        positionLaidOut = false; // the host's events take its place
    }

    const auto* inputEnd = reinterpret_cast<const uint8_t*> (&input->body) + input->atom.size;
    const auto* outputEnd = reinterpret_cast<const uint8_t*> (scratch.data()) + scratchBytes;

    // (A sequence of positions alone leaves nothing more to copy.)
    if (othersFound)
    {
        LV2_ATOM_SEQUENCE_FOREACH (input, event)
        {
            if (isPosition (*event))
                continue;

            // An event that claims to run past the host's sequence is not copied:
            // the host's sequence goes on as it is.
            const auto bytes = (uint64_t) sizeof (LV2_Atom_Event) + event->body.size;
            if (reinterpret_cast<const uint8_t*> (event) + bytes > inputEnd || cursor + lv2_atom_pad_size ((uint32_t) bytes) > outputEnd)
            {
                finishBlock();
                return input;
            }

            std::memcpy (cursor, event, (size_t) bytes);
            cursor += lv2_atom_pad_size ((uint32_t) bytes);
        }
    }

    output->atom.size = (uint32_t) (cursor - reinterpret_cast<uint8_t*> (&output->body));
    finishBlock();
    return output;
}
} // namespace mirale
