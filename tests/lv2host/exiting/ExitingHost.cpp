// A host that exits with the plug-in still alive, as hosts do when they are
// quit or crash out: it loads the bundle, runs a few blocks and leaves through
// exit() without freeing the instance.
//
//   kadro_lv2_exiting_host <bundle folder> <mode> <milliseconds>
//
// Modes: "idle" (the instance sits idle), "playing" (an audio thread keeps
// running blocks while the process exits), "freed" (the host frees the
// instance first, for comparison). The process waits the given time before
// it exits, so that the plug-in's threads are caught at different points.

#include "lv2host/Lv2TestHost.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: %s <bundle> idle|playing|freed <milliseconds>\n", argv[0]);
        return 2;
    }

    const std::string mode = argv[2];
    const int waitMs = std::atoi (argv[3]);

    // Never destroyed: exit() leaves it, and the instance in it, alive.
    auto* host = new KadroTest::Lv2TestHost (argv[1]);
    if (! host->instantiate ("urn:mirale:kadro"))
        return 3;

    KadroTest::Transport transport;
    host->run (8, 256, transport);

    if (mode == "playing")
    {
        std::thread ([host, transport]
        {
            for (;;)
                host->run (1, 256, transport);
        }).detach();
    }
    else if (mode == "freed")
    {
        host->release();
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (waitMs));
    std::exit (0);
}
