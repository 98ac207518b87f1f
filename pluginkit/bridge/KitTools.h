#pragma once

#include <vector>

namespace mirale
{
// A kit tool as the bridge's dispatch knows it: the operation name an
// assistant sends, and whether the tool changes kits (such tools are refused,
// like project changes, while the instance is read-only).
struct KitToolOperation
{
    const char* operation;
    bool changesKits;
};

// Every kit tool, read from the kit tools' own table (KitTools.cpp), the one
// list of them: a tool added there is dispatched by the bridge too.
std::vector<KitToolOperation> getKitToolOperations();
} // namespace mirale
