/*
 * Lv2Host holds the URID table, the option values, the options array and the features in one
 * object, and each pointer it gives the plug-in points at its own members. So the object must
 * outlive the plug-in instance and cannot be copied. The map handle is `this`, and a copy would
 * answer for the old object. loadPlugin makes the lilv world, and the destructor frees it.
 */
#pragma once

// What the callgrind benchmarks give a plug-in as its host, the way a DAW
// does: a URID map and unmap, the sample rate and block-length options, and
// the plug-in's description loaded from its bundle with lilv.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace KadroBench
{
class Lv2Host
{
public:
    // The option keys and types go through the same table the plug-in maps with, so they carry the
    // ids the plug-in gets for the same URIs.
    Lv2Host (float sampleRateToGive, int32_t maxBlockFrames, int32_t nominalBlockFrames, int32_t sequenceBytes)
        : rate (sampleRateToGive), maxBlock (maxBlockFrames), nominalBlock (nominalBlockFrames), sequenceSize (sequenceBytes)
    {
        const auto atomInt = map (LV2_ATOM__Int);
        // Braced initialisers are evaluated left to right. With Int mapped first to 1, sampleRate
        // gets 2 and Float gets 3.
        options[0] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_PARAMETERS__sampleRate), sizeof (float), map (LV2_ATOM__Float), &rate };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &minBlock };
        options[2] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &maxBlock };
        options[3] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt, &nominalBlock };
        options[4] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), atomInt, &sequenceSize };
        // An all-zero option ends the array, as the options feature requires.
        options[5] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
    }

    ~Lv2Host()
    {
        // The world exists only after loadPlugin has run.
        if (world != nullptr)
            lilv_world_free (world);
    }

    Lv2Host (const Lv2Host&) = delete;
    Lv2Host& operator= (const Lv2Host&) = delete;

    LV2_URID map (const char* uri) { return mapUri (this, uri); }
    LV2_URID_Map* getMap() { return &uridMap; }

    // The features to instantiate with (and to hand to the state interface).
    const LV2_Feature* const* features() const { return featureList; }

    // Loads the bundle's description and finds the plug-in in it; null (with
    // a message on standard error) when it is not there.
    const LilvPlugin* loadPlugin (const std::string& bundleDir, const std::string& pluginUri, const char* program)
    {
        world = lilv_world_new();
        const auto bundleUri = "file://" + bundleDir + (bundleDir.back() == '/' ? "" : "/");
        LilvNode* bundle = lilv_new_uri (world, bundleUri.c_str());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);

        LilvNode* uriNode = lilv_new_uri (world, pluginUri.c_str());
        // The plug-in belongs to the world and stays valid until the destructor frees it.
        const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
        lilv_node_free (uriNode);

        if (plugin == nullptr)
            std::fprintf (stderr, "%s: no plug-in %s in %s\n", program, pluginUri.c_str(), bundleDir.c_str());

        return plugin;
    }

    LilvWorld* getWorld() const { return world; }

private:
    // Ids start at 1, since LV2 keeps 0 for "no URID".
    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& host = *static_cast<Lv2Host*> (handle);
        const auto found = host.uris.find (uri);
        if (found != host.uris.end())
            return found->second;
        host.uriList.emplace_back (uri);
        // The id is the list's length after the push, so the third distinct URI gets 3, and
        // unmapUri finds it at index 2.
        return host.uris[uri] = (uint32_t) host.uriList.size();
    }

    static const char* unmapUri (LV2_URID_Unmap_Handle handle, LV2_URID id)
    {
        const auto& list = static_cast<Lv2Host*> (handle)->uriList;
        // Id 0 and ids never handed out give null.
        return id >= 1 && id <= list.size() ? list[id - 1].c_str() : nullptr;
    }

    std::map<std::string, uint32_t> uris;
    std::vector<std::string> uriList;

    float rate;
    // The smallest block length is always 1.
    int32_t minBlock = 1, maxBlock, nominalBlock, sequenceSize;
    // Five options and the terminator.
    LV2_Options_Option options[6] {};

    LV2_URID_Map uridMap { this, mapUri };
    LV2_URID_Unmap uridUnmap { this, unmapUri };
    LV2_Feature mapFeature { LV2_URID__map, &uridMap };
    LV2_Feature unmapFeature { LV2_URID__unmap, &uridUnmap };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    // This feature only declares that blocks stay within the given bounds; it carries no data.
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // The null entry ends the list, as lilv and the plug-in expect.
    const LV2_Feature* featureList[5] { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    LilvWorld* world = nullptr;
};
} // namespace KadroBench
