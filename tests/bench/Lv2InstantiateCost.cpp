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

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{
std::map<std::string, uint32_t> uris;
std::vector<std::string> uriList;

LV2_URID mapUri (LV2_URID_Map_Handle, const char* uri)
{
    const auto found = uris.find (uri);
    if (found != uris.end())
        return found->second;
    uriList.emplace_back (uri);
    return uris[uri] = (uint32_t) uriList.size();
}

const char* unmapUri (LV2_URID_Unmap_Handle, LV2_URID id)
{
    return id >= 1 && id <= uriList.size() ? uriList[id - 1].c_str() : nullptr;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: kadro_instantiate_cost <bundle-dir> <plugin-uri> [instances]\n");
        return 2;
    }

    const std::string bundleDir = argv[1], pluginUri = argv[2];
    const int count = argc > 3 ? std::max (1, std::atoi (argv[3])) : 2;

    LV2_URID_Map map { nullptr, mapUri };
    LV2_URID_Unmap unmap { nullptr, unmapUri };
    float rate = 48000.0f;
    int32_t minBlock = 1, maxBlock = 4096, nominalBlock = 256, sequenceSize = 1 << 16;
    const auto atomInt = mapUri (nullptr, LV2_ATOM__Int);
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, mapUri (nullptr, LV2_PARAMETERS__sampleRate), sizeof (float), mapUri (nullptr, LV2_ATOM__Float), &rate },
        { LV2_OPTIONS_INSTANCE, 0, mapUri (nullptr, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, mapUri (nullptr, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, mapUri (nullptr, LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt, &nominalBlock },
        { LV2_OPTIONS_INSTANCE, 0, mapUri (nullptr, LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), atomInt, &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature { LV2_URID__map, &map }, unmapFeature { LV2_URID__unmap, &unmap },
        optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) },
        boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    LilvWorld* world = lilv_world_new();
    const auto bundleUri = "file://" + bundleDir + (bundleDir.back() == '/' ? "" : "/");
    LilvNode* bundle = lilv_new_uri (world, bundleUri.c_str());
    lilv_world_load_bundle (world, bundle);
    lilv_node_free (bundle);

    LilvNode* uriNode = lilv_new_uri (world, pluginUri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
    lilv_node_free (uriNode);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "kadro_instantiate_cost: no plug-in %s in %s\n", pluginUri.c_str(), bundleDir.c_str());
        return 1;
    }

    std::vector<LilvInstance*> instances;
    for (int i = 1; i <= count; ++i)
    {
        CALLGRIND_TOGGLE_COLLECT;
        LilvInstance* instance = lilv_plugin_instantiate (plugin, 48000.0, features);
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
    lilv_world_free (world);

    std::printf ("instances %d\n", count);
    return 0;
}
