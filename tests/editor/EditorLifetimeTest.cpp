// The editor built and torn down over a live processor: many times while the
// audio thread runs blocks, and with a pending edit that the next editor
// takes over.

#include "editor/EditorTestSupport.h"

#include <atomic>
#include <thread>

namespace
{
using namespace KadroTest;
using Kadro::Instrument;

TEST (EditorLifetime, OpenCloseHundredTimesWhileBlocksRun)
{
    KADRO_REQUIRE_DISPLAY();
    ProcessorHarness harness;
    auto& processor = *harness.processor;
    processor.telemetry.acknowledgeWelcome();
    processor.liveEngine.setSectionedProject (makeProject ({ makeSection ("A", { makePattern ("P", { { Instrument::BD, "x.x.x.x." } }) }),
                                                             makeSection ("B", { makePattern ("Q", { { Instrument::SN, "..x...x." } }) }) }));
    processor.sectionParameter->setValueNotifyingHost (1.0f); // Auto-Advance: the tick follows the playhead

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        std::vector<OutputEvent> out;
        while (running.load())
        {
            out.clear();
            harness.runOne (256, out);
            if (harness.transportFrame > 48000 * 16)
                harness.transportFrame = 0; // a loop back, now and then
            blocks.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    for (int round = 0; round < 100; ++round)
    {
        auto editor = std::make_unique<KadroAudioProcessorEditor> (processor);
        {
            TestWindow window (*editor, editor->getWidth(), editor->getHeight());
            EditorTestAccess::tick (*editor);

            // Now and then an edit on the way, which the next editor takes over.
            if (round % 10 == 3)
            {
                UserInput user (window);
                auto& grid = EditorTestAccess::grid (*editor);
                user.click (grid, { grid.getWidth() / 32 + (round % 16) * grid.getWidth() / 16, grid.getHeight() / 12 * 5 });
            }
            pump (5);
        }
        editor.reset();
    }

    running.store (false);
    audio.join();
    EXPECT_GT (blocks.load(), 100);
}
} // namespace
