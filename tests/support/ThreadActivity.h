#pragma once

// What the threads of this process have been doing, from /proc: which threads
// there are, and for each how often it went to sleep and was woken again
// (voluntary context switches), how often it was preempted and the CPU time
// it used.

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace KadroTest::ThreadActivity
{
struct Counts
{
    std::string name;
    long wakeups = 0;     // voluntary context switches
    long preemptions = 0; // involuntary context switches
    long cpuTicks = 0;    // user and system time, in clock ticks
};

inline std::string readText (const std::string& path)
{
    std::ifstream file (path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The number after "<key>:" in a /proc status text; 0 when it is missing.
inline long statusField (const std::string& status, const std::string& key)
{
    const auto at = status.find ("\n" + key + ":");
    return at == std::string::npos ? 0 : std::atol (status.c_str() + at + key.size() + 2);
}

inline std::vector<int> threadIds()
{
    std::vector<int> ids;
    if (DIR* folder = ::opendir ("/proc/self/task"))
    {
        while (const dirent* entry = ::readdir (folder))
            if (entry->d_name[0] != '.')
                ids.push_back (std::atoi (entry->d_name));
        ::closedir (folder);
    }
    return ids;
}

inline bool read (int tid, Counts& counts)
{
    const auto folder = "/proc/self/task/" + std::to_string (tid);
    const auto status = readText (folder + "/status");
    const auto stat = readText (folder + "/stat");
    if (status.empty() || stat.empty())
        return false;

    counts.name = readText (folder + "/comm");
    while (! counts.name.empty() && counts.name.back() == '\n')
        counts.name.pop_back();
    counts.wakeups = statusField (status, "voluntary_ctxt_switches");
    counts.preemptions = statusField (status, "nonvoluntary_ctxt_switches");

    // utime and stime are the 14th and 15th fields, after the name in brackets.
    counts.cpuTicks = 0;
    std::istringstream fields (stat.substr (stat.rfind (')') + 2));
    std::string field;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15)
            counts.cpuTicks += std::atol (field.c_str());
    return true;
}

// Every thread of the process but the given ones, by thread id.
inline std::map<int, Counts> countsExcept (const std::set<int>& excluded)
{
    std::map<int, Counts> result;
    for (const auto tid : threadIds())
        if (excluded.count (tid) == 0)
            if (Counts counts; read (tid, counts))
                result[tid] = counts;
    return result;
}

// The wakeups between two readings, threads that started in between counted
// from zero.
inline long wakeupsBetween (const std::map<int, Counts>& before, const std::map<int, Counts>& after)
{
    long total = 0;
    for (const auto& [tid, end] : after)
    {
        const auto found = before.find (tid);
        total += end.wakeups - (found != before.end() ? found->second.wakeups : 0);
    }
    return total;
}
} // namespace KadroTest::ThreadActivity
