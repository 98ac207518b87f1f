#pragma once

#include <lv2/urid/urid.h>

#include <map>
#include <string>

namespace KadroTest
{
// A host's URID map for tests that drive the LV2 layer without a host:
// every new URI gets the next number, starting at 1.
class UridMap
{
public:
    UridMap()
    {
        feature.handle = this;
        feature.map = [] (LV2_URID_Map_Handle h, const char* uri) -> LV2_URID
        {
            auto& self = *static_cast<UridMap*> (h);
            auto [it, inserted] = self.ids.emplace (uri, (LV2_URID) self.ids.size() + 1);
            return it->second;
        };
    }

    UridMap (const UridMap&) = delete;
    UridMap& operator= (const UridMap&) = delete;

    LV2_URID operator() (const char* uri) { return feature.map (this, uri); }

    LV2_URID_Map feature {};

private:
    std::map<std::string, LV2_URID> ids;
};
} // namespace KadroTest
