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
// its peak resident memory. After the watch, every instance's assistant
// bridge is sent one request, all at once, and the time each took to answer
// is printed. tests/bench/idle-cost builds and runs it.

#include "lv2host/Lv2TestHost.h"
#include "support/McpTestClient.h"
#include "support/SyncCounter.h"
#include "support/ThreadActivity.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace KadroTest::ThreadActivity;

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

// How the instances' bridges answered one request each, sent together.
struct BridgeAnswers
{
    int instances = 0;
    int answered = 0;
    double slowestMs = 0.0;
    std::vector<double> answerMs; // in the order they came
};

BridgeAnswers askEveryBridge()
{
    const auto* home = std::getenv ("HOME");
    KadroTest::McpTestClient client (KadroTest::McpTestClient::instancesDirectoryIn (
        std::filesystem::path (home != nullptr ? home : ".") / ".config"));

    const auto wallMs = []
    {
        using namespace std::chrono;
        return (int64_t) duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
    };

    struct Sent
    {
        KadroTest::McpTestClient::Instance instance;
        std::string requestId;
        std::optional<double> ms;
    };

    std::vector<Sent> sent;
    for (auto& instance : client.findInstances (wallMs()))
    {
        const auto request = client.makeRequest (instance, "get_json", wallMs());
        sent.push_back ({ instance, client.sendRequest (instance, request), std::nullopt });
    }

    const auto start = std::chrono::steady_clock::now();
    const auto limit = start + std::chrono::seconds (10);
    BridgeAnswers answers;
    answers.instances = (int) sent.size();

    while (answers.answered < answers.instances && std::chrono::steady_clock::now() < limit)
    {
        for (auto& request : sent)
        {
            if (request.ms.has_value() || ! client.takeResponse (request.instance, request.requestId).has_value())
                continue;

            request.ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
            answers.slowestMs = std::max (answers.slowestMs, *request.ms);
            answers.answerMs.push_back (*request.ms);
            ++answers.answered;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return answers;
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
    for (const auto tid : threadIds())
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

    // Before any network use (an update check of a fresh home starts now,
    // on a thread of its own, and loads the network library when it runs).
    const auto librariesAfterInstantiating = mappedLibraries();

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

    const auto before = countsExcept (hostThreads);
    const auto syncsBefore = KadroTest::diskSyncCalls();
    std::this_thread::sleep_for (std::chrono::seconds (seconds));
    const auto after = countsExcept (hostThreads);
    const auto syncs = KadroTest::diskSyncCalls() - syncsBefore;

    const auto threads = (int) threadIds().size();
    const auto libraries = mappedLibraries();
    const auto peakKiB = statusField (readText ("/proc/self/status"), "VmHWM");

    // After the watch, so that the requests' work is not counted in it.
    const auto answers = askEveryBridge();

    running = false;
    audio.join();

    const double ticksPerMs = (double) sysconf (_SC_CLK_TCK) / 1000.0;
    long wakeups = 0, preemptions = 0, cpuTicks = 0;
    std::printf ("%d instance(s), transport stopped, no window, %d s after %d s of settling:\n", instanceCount, seconds, settleSeconds);
    std::printf ("  %-8s %-18s %10s %10s %8s\n", "thread", "name", "wakeups", "preempted", "cpu ms");
    for (const auto& [tid, end] : after)
    {
        const auto found = before.find (tid);
        const Counts start = found != before.end() ? found->second : Counts {};
        const auto woke = end.wakeups - start.wakeups;
        const auto preempted = end.preemptions - start.preemptions;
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
    std::printf ("shared libraries mapped: %d after instantiating, %d at the end\n", librariesAfterInstantiating, libraries);
    std::printf ("peak resident memory: %.1f MB\n", (double) peakKiB / 1024.0);
    std::printf ("bridge requests (one to each instance, sent together): %d of %d instances answered, the slowest after %.0f ms\n",
                 answers.answered, answers.instances, answers.slowestMs);
    std::printf ("  answered after (ms):");
    for (const auto ms : answers.answerMs)
        std::printf (" %.0f", ms);
    std::printf ("\n");

    hosts.clear();
    return answers.answered == instanceCount ? 0 : 1;
}
