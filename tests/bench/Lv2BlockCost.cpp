// What one block costs through a plug-in's LV2 entry point, in instructions
// (which do not depend on the machine), counted by callgrind:
//
//   valgrind --tool=callgrind --collect-atstart=no kadro_block_cost <bundle> <uri> <song> [blocks]
//
// The program hosts the plug-in the way a DAW does (URID map, options, one
// atom sequence per atom port, a full time:Position at the start of every
// block, 48 kHz, 128-frame blocks, 120 BPM, rolling) and switches callgrind's
// collection on only around the plug-in's run() calls, after a warm-up. Its
// own work (filling the input sequence) is not counted. tests/bench/block-cost
// runs it for each case and divides by the number of blocks.
//
// Songs: "dense" (Kadro playing one section of a six-row pattern with
// ratchets, chances, humanize, drift and chaos), "empty" (a fresh Kadro: one
// section of the empty "Init" pattern), "none" (restore nothing; for a plug-in
// other than Kadro).

#include "lv2host/SongStateText.h"

#include "BenchLv2Host.h"

#include <lv2/atom/forge.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <valgrind/callgrind.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The sample rate goes to the host and to instantiation, and it turns frame counts into beats: a
// frame count divided by 48000 gives the time in seconds.
constexpr double sampleRate = 48000.0;
constexpr uint32_t blockFrames = 128;
constexpr double beatsPerMinute = 120.0;
// Each atom port gets a 65536-byte buffer held as uint64_t (8192 elements), so the buffer is
// 8-byte aligned, as atoms need.
constexpr size_t atomBytes = 1 << 16;

// The state holds one section "A" with one six-row pattern. The CH row gets a chance of 70 on each
// of its 16 steps, and the speed, humanize, drift and chaos parameters are set with it.
std::string denseSongState()
{
    namespace Songs = KadroTest::Songs;
    Songs::Pattern dense { "Dense",
                           { { "BD", "a.x.[axg].3.x..x...." },
                             { "SN", "....x..g....x.9." },
                             { "D1", "..x...x...x...x." },
                             { "D2", "x...x...x...x..." },
                             { "CH", "xxxxxxxxxxxxxxxx" },
                             { "OH", "..x...x...x...4." } },
                           { { "CH", std::vector<int> (16, 70) } },
                           1 };
    Songs::StateOptions options;
    options.parameters = { { "speed", 2.0f }, { "humanize", 0.7f }, { "drift", 0.8f }, { "chaos", 0.6f } };
    return Songs::stateText ({ { "A", { dense }, 1 } }, false, options);
}

// This is the one key and value the restore callback can hand out. The text it points to must
// outlive the restore call.
struct StateSource
{
    LV2_URID key;
    LV2_URID stringType;
    const std::string* text;
};

// Only the matching key yields data, and any other key gets nullptr. The size counts the
// terminating nul, as an atom:String includes it.
const void* retrieveState (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    const auto* source = static_cast<const StateSource*> (handle);
    if (key != source->key)
        return nullptr;
    *size = source->text->size() + 1;
    *type = source->stringType;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return source->text->c_str();
}
} // namespace

int main (int argc, char** argv)
{
    // Three arguments are required: the bundle, the URI and the song. The block counts are
    // optional.
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: kadro_block_cost <bundle-dir> <plugin-uri> <dense|empty|none> [blocks] [warm-up blocks]\n");
        return 2;
    }

    const std::string bundleDir = argv[1], pluginUri = argv[2], song = argv[3];
    // std::atoi returns 0 for text that isn't a number. With 0 blocks only the warm-up runs and
    // callgrind collects nothing.
    const int blocks = argc > 4 ? std::atoi (argv[4]) : 4000;
    const int warmUp = argc > 5 ? std::atoi (argv[5]) : 400;

    KadroBench::Lv2Host host ((float) sampleRate, (int32_t) blockFrames, (int32_t) blockFrames, (int32_t) atomBytes);
    const LilvPlugin* plugin = host.loadPlugin (bundleDir, pluginUri, "kadro_block_cost");
    if (plugin == nullptr)
        return 1;
    LilvWorld* world = host.getWorld();
    const auto* features = host.features();

    LilvInstance* instance = lilv_plugin_instantiate (plugin, sampleRate, features);
    if (instance == nullptr)
    {
        std::fprintf (stderr, "kadro_block_cost: cannot instantiate %s\n", pluginUri.c_str());
        return 1;
    }

    // Ports: control ports at their defaults, atom ports with their buffers.
    LilvNode* atomPort = lilv_new_uri (world, LV2_ATOM__AtomPort);
    LilvNode* inputPort = lilv_new_uri (world, LV2_CORE__InputPort);
    LilvNode* controlPort = lilv_new_uri (world, LV2_CORE__ControlPort);
    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<float> controls (numPorts, 0.0f);
    // lilv writes each port's default here, or NaN where the port has none. Non-control entries
    // are never read.
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, controls.data());
    // Only the vectors of atom ports get a buffer. The others stay empty.
    std::vector<std::vector<uint64_t>> atoms (numPorts);
    std::vector<uint32_t> inputs, outputs;
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        if (lilv_port_is_a (plugin, port, atomPort))
        {
            atoms[i].assign (atomBytes / sizeof (uint64_t), 0);
            lilv_instance_connect_port (instance, i, atoms[i].data());
            (lilv_port_is_a (plugin, port, inputPort) ? inputs : outputs).push_back (i);
        }
        else if (lilv_port_is_a (plugin, port, controlPort))
        {
            if (std::isnan (controls[i]))
                controls[i] = 0.0f;
            lilv_instance_connect_port (instance, i, &controls[i]);
        }
        else
        {
            // Ports that are neither atom nor control ports, such as audio ports, are connected to
            // nullptr.
            lilv_instance_connect_port (instance, i, nullptr);
        }
    }
    lilv_node_free (atomPort);
    lilv_node_free (inputPort);
    lilv_node_free (controlPort);

    // "empty" still requires a state interface but restores nothing, so it runs the freshly
    // instantiated song. Any other word than "dense" or "none" behaves the same way.
    if (song != "none")
    {
        const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        if (state == nullptr)
        {
            std::fprintf (stderr, "kadro_block_cost: the plug-in has no state interface\n");
            return 1;
        }
        if (song == "dense")
        {
            const auto text = denseSongState();
            // The state key is the plug-in URI followed by ":StateString", and the value type is
            // atom:String.
            StateSource source { host.map ((pluginUri + ":StateString").c_str()), host.map (LV2_ATOM__String), &text };
            if (state->restore (lilv_instance_get_handle (instance), retrieveState, &source, 0, features) != LV2_STATE_SUCCESS)
            {
                std::fprintf (stderr, "kadro_block_cost: the song's state was refused\n");
                return 1;
            }
        }
    }

    // Activation comes after the restore, so the first run already plays the restored song.
    lilv_instance_activate (instance);

    const auto chunk = host.map (LV2_ATOM__Chunk);
    const auto position = host.map (LV2_TIME__Position);
    // The order of these keys matches the order in which the position object's properties are
    // forged below.
    const LV2_URID keys[] = { host.map (LV2_TIME__frame), host.map (LV2_TIME__speed), host.map (LV2_TIME__bar),
                              host.map (LV2_TIME__barBeat), host.map (LV2_TIME__beat),
                              host.map (LV2_TIME__beatUnit), host.map (LV2_TIME__beatsPerBar),
                              host.map (LV2_TIME__beatsPerMinute) };
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, host.getMap());

    int64_t frame = 0;
    for (int block = 0; block < warmUp + blocks; ++block)
    {
        // At 120 BPM there are two beats per second. Frame 48000 gives beat 2.0, and each
        // 128-frame block adds 128/24000 ≈ 0.00533 beats.
        const double beat = (double) frame / sampleRate * beatsPerMinute / 60.0;
        for (const auto port : inputs)
        {
            // The forge rewrites the sequence from the start of the buffer every block, replacing
            // the previous block's input.
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atoms[port].data()), atomBytes);
            LV2_Atom_Forge_Frame sequence, object;
            // A sequence unit of 0 makes the event times frame offsets, so the position event sits
            // at frame 0 of the block.
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, position);
            lv2_atom_forge_key (&forge, keys[0]);
            lv2_atom_forge_long (&forge, frame);
            lv2_atom_forge_key (&forge, keys[1]);
            lv2_atom_forge_float (&forge, 1.0f);
            lv2_atom_forge_key (&forge, keys[2]);
            // The bar assumes four beats per bar. For example, beat 9.5 gives bar 2 and barBeat
            // 9.5 − 8 = 1.5.
            lv2_atom_forge_long (&forge, (int64_t) std::floor (beat / 4.0));
            lv2_atom_forge_key (&forge, keys[3]);
            lv2_atom_forge_float (&forge, (float) (beat - 4.0 * std::floor (beat / 4.0)));
            lv2_atom_forge_key (&forge, keys[4]);
            lv2_atom_forge_double (&forge, beat);
            lv2_atom_forge_key (&forge, keys[5]);
            lv2_atom_forge_int (&forge, 4);
            lv2_atom_forge_key (&forge, keys[6]);
            lv2_atom_forge_float (&forge, 4.0f);
            lv2_atom_forge_key (&forge, keys[7]);
            lv2_atom_forge_float (&forge, (float) beatsPerMinute);
            lv2_atom_forge_pop (&forge, &object);
            lv2_atom_forge_pop (&forge, &sequence);
        }
        // Before each run the host marks every output with its full capacity and type Chunk. The
        // plug-in overwrites the header with what it writes, so this has to be repeated every
        // block.
        for (const auto port : outputs)
        {
            auto* atom = reinterpret_cast<LV2_Atom*> (atoms[port].data());
            // The capacity excludes the 8-byte atom header: 65536 − 8 = 65528 bytes.
            atom->size = (uint32_t) (atomBytes - sizeof (LV2_Atom));
            atom->type = chunk;
        }

        // Warm-up blocks run uncounted, so first-call work such as allocation and initial
        // scheduling stays out of the figures.
        const bool counted = block >= warmUp;
        // Collection toggles only around run(), so forging the input and marking the outputs are
        // never counted.
        if (counted)
            CALLGRIND_TOGGLE_COLLECT;
        lilv_instance_run (instance, blockFrames);
        if (counted)
            CALLGRIND_TOGGLE_COLLECT;

        // The frame advances by exactly one block, so the position sent next block continues
        // without a gap.
        frame += blockFrames;
    }

    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);

    // The block count is printed so that the calling script can divide the counted instructions by
    // it.
    std::printf ("blocks %d\n", blocks);
    return 0;
}
