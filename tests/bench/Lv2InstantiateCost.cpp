// What instantiating the plug-in costs, in instructions (which do not depend
// on the machine), counted by callgrind:
//
//   valgrind --tool=callgrind --collect-atstart=no kadro_instantiate_cost <bundle> <uri> [instances]
//
// The program loads the bundle's description with lilv, then instantiates
// the plug-in the given number of times (default 2) in one process, the way
// a DAW adds instances to a session, keeping each alive. Callgrind counts only
// inside lilv_plugin_instantiate: for the first instance that includes
// loading the plug-in's library and the libraries it links, for a further one
// only what the plug-in does per instance. After each instance the counts are
// written out ("instance-1", "instance-2", ...) and start again from zero.
// tests/bench/instantiate-cost runs it and prints the figures.

#include "BenchLv2Host.h"

#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: kadro_instantiate_cost <bundle-dir> <plugin-uri> [instances]\n");
        return 2;
    }

    const std::string bundleDir = argv[1], pluginUri = argv[2];
    const int count = argc > 3 ? std::max (1, std::atoi (argv[3])) : 2;

    KadroBench::Lv2Host host (48000.0f, 4096, 256, 1 << 16);
    const LilvPlugin* plugin = host.loadPlugin (bundleDir, pluginUri, "kadro_instantiate_cost");
    if (plugin == nullptr)
        return 1;

    std::vector<LilvInstance*> instances;
    for (int i = 1; i <= count; ++i)
    {
        CALLGRIND_TOGGLE_COLLECT;
        LilvInstance* instance = lilv_plugin_instantiate (plugin, 48000.0, host.features());
        CALLGRIND_TOGGLE_COLLECT;
        CALLGRIND_DUMP_STATS_AT (("instance-" + std::to_string (i)).c_str());

        if (instance == nullptr)
        {
            std::fprintf (stderr, "kadro_instantiate_cost: cannot instantiate %s\n", pluginUri.c_str());
            return 1;
        }
        instances.push_back (instance);
    }

    for (auto* instance : instances)
        lilv_instance_free (instance);

    std::printf ("instances %d\n", count);
    return 0;
}
