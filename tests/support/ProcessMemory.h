#pragma once

// This test process's memory as /proc gives it, in kilobytes.

#include <cstdlib>
#include <fstream>
#include <string>

namespace KadroTest
{
// A field of /proc/self/status in kilobytes ("VmRSS" the resident memory now,
// "VmHWM" its peak), or -1 when it is not there.
inline long processMemoryKilobytes (const std::string& field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind (field + ":", 0) == 0)
            return std::strtol (line.c_str() + field.size() + 1, nullptr, 10);

    return -1;
}

// The resident memory of this process.
inline long residentKilobytes()
{
    return processMemoryKilobytes ("VmRSS");
}
} // namespace KadroTest
