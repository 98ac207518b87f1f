// How long one audio block of playback takes: a dense six-row pattern with
// ratchets, chance, chaos, humanize and drift, and an empty pattern, at
// 48 kHz with 128-frame blocks (2,667 µs of real time per block); and what
// preparing the largest song costs the thread that edits it.

#include "engine/PluginProcessor.h"
#include "support/TempHome.h"
#include "support/TestBuilders.h"

#include <benchmark/benchmark.h>

namespace
{
class FixedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

// Every row busy, with ratchets and chances.
Kadro::PatternData densePattern()
{
    using Kadro::Instrument;
    return KadroTest::makePattern ("Dense", { { Instrument::BD, "a.x.[axg].3.x..x" },
                                              { Instrument::SN, "....x..g....x.9." },
                                              { Instrument::D1, "..x...x...x...x." },
                                              { Instrument::D2, "x...x...x...x..." },
                                              { Instrument::CH, "xxxxxxxxxxxxxxxx" },
                                              { Instrument::OH, "..x...x...x...4." } })
        .chances (Instrument::CH, std::vector<int> (16, 70));
}

void runBlocks (benchmark::State& state, bool dense)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const KadroTest::ScopedTempHome home;
    auto processor = std::make_unique<KadroAudioProcessor>();

    FixedPlayHead head;
    head.info.setIsPlaying (true);
    head.info.setBpm (120.0);
    processor->setPlayHead (&head);
    processor->setRateAndBufferSizeDetails (48000.0, 128);
    processor->prepareToPlay (48000.0, 128);

    processor->liveEngine.setSectionedProject (
        KadroTest::makeProject ({ KadroTest::makeSection ("A", { dense ? densePattern() : Kadro::PatternData {} }) }));
    if (dense)
        for (auto [id, value] : { std::pair { "humanize", 0.7f }, { "drift", 0.8f }, { "chaos", 0.6f } })
            processor->parameterState.getParameter (id)->setValueNotifyingHost (value);

    juce::AudioBuffer<float> audio (processor->getTotalNumOutputChannels(), 128);
    juce::MidiBuffer midi;
    midi.ensureSize (1 << 16);
    int64_t frame = 0;

    for (auto _ : state)
    {
        head.info.setPpqPosition ((double) frame / 24000.0);
        midi.clear();
        processor->processBlock (audio, midi);
        benchmark::DoNotOptimize (midi.getNumEvents());
        frame += 128;
    }

    processor->setPlayHead (nullptr);
}

void denseBlock (benchmark::State& state) { runBlocks (state, true); }
void emptyBlock (benchmark::State& state) { runBlocks (state, false); }

// What an edit of the largest portable project (32 sections of 16 patterns
// of six rows) costs the thread that makes it: the song prepared again for
// the audio thread.
void prepareLargestSong (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const KadroTest::ScopedTempHome home;
    auto processor = std::make_unique<KadroAudioProcessor>();

    SongMode::SectionedProject project;
    for (int s = 0; s < 32; ++s)
    {
        auto section = SongMode::makeDefaultSection ("Section " + juce::String (s + 1));
        for (int p = 0; p < 16; ++p)
        {
            auto pattern = densePattern();
            pattern.name = "Pattern " + std::to_string (p);
            section.sequence.push_back (pattern);
        }
        project.sections.push_back (section);
    }
    processor->liveEngine.setSectionedProject (project);

    for (auto _ : state)
        processor->preparePlayback();
}
} // namespace

BENCHMARK (denseBlock)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (emptyBlock)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (prepareLargestSong)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
