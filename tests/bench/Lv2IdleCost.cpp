// What the plug-in costs while nothing happens: a host process holds it with
// no window and the transport stopped, its audio thread calling run() at the
// pace of 256-frame blocks at 48 kHz, and after a settling time the plug-in's
// own threads (every thread the instances started) are watched for a while:
//
//   kadro_idle_cost <bundle-dir> [seconds] [instances] [settle-seconds]
//
// For each of those threads it prints the times it went to sleep and was
// woken (voluntary context switches), the times it was preempted and the CPU
// time it used; then the wakeups per second of them all, the disk syncs any
// thread asked for in that time (this program stands in front of fsync and
// its kin), the process's threads, the shared libraries it has mapped and
// its peak resident memory. tests/bench/idle-cost builds and runs it.

#include "lv2host/Lv2TestHost.h"
#include "support/SyncCounter.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct ThreadCounts
{
    std::string name;
    long voluntary = 0;
    long involuntary = 0;
    long cpuTicks = 0;
};

std::vector<int> taskIds()
{
    std::vector<int> ids;
    if (DIR* folder = opendir ("/proc/self/task"))
    {
        while (const dirent* entry = readdir (folder))
            if (entry->d_name[0] != '.')
                ids.push_back (std::atoi (entry->d_name));
        closedir (folder);
    }
    return ids;
}

std::string readText (const std::string& path)
{
    std::ifstream file (path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

long statusField (const std::string& status, const std::string& key)
{
    const auto at = status.find (key + ":");
    return at == std::string::npos ? 0 : std::atol (status.c_str() + at + key.size() + 1);
}

bool readCounts (int tid, ThreadCounts& counts)
{
    const auto folder = "/proc/self/task/" + std::to_string (tid);
    const auto status = readText (folder + "/status");
    const auto stat = readText (folder + "/stat");
    if (status.empty() || stat.empty())
        return false;

    counts.name = readText (folder + "/comm");
    while (! counts.name.empty() && counts.name.back() == '\n')
        counts.name.pop_back();
    counts.voluntary = statusField (status, "voluntary_ctxt_switches");
    counts.involuntary = statusField (status, "nonvoluntary_ctxt_switches");

    // utime and stime are the 14th and 15th fields, after the name in brackets.
    std::istringstream fields (stat.substr (stat.rfind (')') + 2));
    std::string field;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15)
            counts.cpuTicks += std::atol (field.c_str());
    return true;
}

std::map<int, ThreadCounts> countsOf (const std::set<int>& excluded)
{
    std::map<int, ThreadCounts> result;
    for (const auto tid : taskIds())
        if (excluded.count (tid) == 0)
            if (ThreadCounts counts; readCounts (tid, counts))
                result[tid] = counts;
    return result;
}

int mappedLibraries()
{
    std::set<std::string> libraries;
    std::istringstream maps (readText ("/proc/self/maps"));
    for (std::string line; std::getline (maps, line);)
    {
        const auto slash = line.find ('/');
        if (slash != std::string::npos && line.find (".so", slash) != std::string::npos)
            libraries.insert (line.substr (slash));
    }
    return (int) libraries.size();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: kadro_idle_cost <bundle-dir> [seconds] [instances] [settle-seconds]\n");
        return 2;
    }

    const std::string bundleDir = argv[1];
    const int seconds = argc > 2 ? std::max (1, std::atoi (argv[2])) : 10;
    const int instanceCount = argc > 3 ? std::max (1, std::atoi (argv[3])) : 1;
    const int settleSeconds = argc > 4 ? std::max (0, std::atoi (argv[4])) : 3;

    std::set<int> hostThreads;
    for (const auto tid : taskIds())
        hostThreads.insert (tid);

    std::vector<std::unique_ptr<KadroTest::Lv2TestHost>> hosts;
    for (int i = 0; i < instanceCount; ++i)
    {
        hosts.push_back (std::make_unique<KadroTest::Lv2TestHost> (bundleDir));
        if (! hosts.back()->instantiate ("urn:mirale:kadro"))
        {
            std::fprintf (stderr, "kadro_idle_cost: cannot instantiate urn:mirale:kadro from %s\n", bundleDir.c_str());
            return 1;
        }
    }

    // The host's audio thread: stopped transport, a block every 256 frames.
    KadroTest::Transport stopped;
    stopped.rolling = false;
    std::atomic<bool> running { true };
    std::atomic<int> audioThreadId { 0 };
    std::thread audio ([&]
    {
        audioThreadId = (int) syscall (SYS_gettid);
        const auto blockTime = std::chrono::microseconds (256 * 1000000 / 48000);
        auto next = std::chrono::steady_clock::now();
        while (running.load())
        {
            for (auto& host : hosts)
                host->run (1, 256, stopped);
            next += blockTime;
            std::this_thread::sleep_until (next);
        }
    });
    while (audioThreadId.load() == 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    hostThreads.insert (audioThreadId.load());

    // Start-up work (the first presence, an update check) is over by then.
    std::this_thread::sleep_for (std::chrono::seconds (settleSeconds));

    const auto before = countsOf (hostThreads);
    const auto syncsBefore = KadroTest::diskSyncCalls();
    std::this_thread::sleep_for (std::chrono::seconds (seconds));
    const auto after = countsOf (hostThreads);
    const auto syncs = KadroTest::diskSyncCalls() - syncsBefore;

    const auto threads = (int) taskIds().size();
    const auto libraries = mappedLibraries();
    const auto peakKiB = statusField (readText ("/proc/self/status"), "VmHWM");

    running = false;
    audio.join();

    const double ticksPerMs = (double) sysconf (_SC_CLK_TCK) / 1000.0;
    long wakeups = 0, preemptions = 0, cpuTicks = 0;
    std::printf ("%d instance(s), transport stopped, no window, %d s after %d s of settling:\n", instanceCount, seconds, settleSeconds);
    std::printf ("  %-8s %-18s %10s %10s %8s\n", "thread", "name", "wakeups", "preempted", "cpu ms");
    for (const auto& [tid, end] : after)
    {
        const auto found = before.find (tid);
        const ThreadCounts start = found != before.end() ? found->second : ThreadCounts {};
        const auto woke = end.voluntary - start.voluntary;
        const auto preempted = end.involuntary - start.involuntary;
        const auto ticks = end.cpuTicks - start.cpuTicks;
        wakeups += woke;
        preemptions += preempted;
        cpuTicks += ticks;
        std::printf ("  %-8d %-18s %10ld %10ld %8.0f\n", tid, end.name.c_str(), woke, preempted, (double) ticks / ticksPerMs);
    }
    for (const auto& [tid, start] : before)
        if (after.count (tid) == 0)
            std::printf ("  %-8d %-18s (ended while watched)\n", tid, start.name.c_str());

    std::printf ("wakeups per second, all plug-in threads: %.1f\n", (double) wakeups / seconds);
    std::printf ("CPU time of the plug-in threads: %.0f ms\n", (double) cpuTicks / ticksPerMs);
    if (KadroTest::diskSyncsAreCounted())
        std::printf ("disk syncs: %ld\n", syncs);
    std::printf ("threads in the process: %d (the host's own: %d)\n", threads, (int) hostThreads.size());
    std::printf ("shared libraries mapped: %d\n", libraries);
    std::printf ("peak resident memory: %.1f MB\n", (double) peakKiB / 1024.0);

    hosts.clear();
    return 0;
}
