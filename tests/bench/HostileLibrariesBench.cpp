// Costs that grow with what a user has made:
//  - restoring the plug-in's own saved state of the largest portable project
//    (32 sections of 16 patterns), and of twice that, to see restore time grow
//    with the state's size;
//  - reading a pattern that carries 80,000 tags;
//  - instantiating the plug-in with 10,000 user kits, and one presence
//    description of the idle plug-in with them.

#include "engine/PluginProcessor.h"
#include "model/JsonText.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace
{
using Kadro::Instrument;

// A pattern as full as the portable form allows: six 16-step rows with
// accents, ghosts and ratchets, a chance list per row, a repeat count.
Kadro::PatternData fullPattern (int section, int slot)
{
    Kadro::PatternData p;
    p.name = "Section " + std::to_string (section) + " pattern " + std::to_string (slot) + " with a long descriptive name";
    p.repeatCount = 1 + (section + slot) % 8;
    const char* const rows[] = { "a.x.[axg].3.x..x", "....x..g....x.9.", "..x...x...x...x.",
                                 "x...x...x...x...", "xxxxxxxxxxxxxxxx", "..x...x...x...4." };
    for (int row = 0; row < Kadro::numInstruments; ++row)
    {
        p.instruments[(Instrument) row] = rows[row];
        std::vector<int> chances;
        for (int step = 0; step < 16; ++step)
            chances.push_back (5 * ((section + slot + row + step) % 21));
        p.probabilities[(Instrument) row] = chances;
    }
    return p;
}

SongMode::SectionedProject largeProject (int sections)
{
    SongMode::SectionedProject project;
    for (int s = 0; s < sections; ++s)
    {
        auto section = SongMode::makeDefaultSection ("Section " + juce::String (s + 1));
        section.repeatCount = 1 + s % 8;
        section.speed = s % 5;
        for (int slot = 0; slot < 16; ++slot)
            section.sequence.push_back (fullPattern (s, slot));
        project.sections.push_back (std::move (section));
    }
    project.activeSectionIndex = 0;
    project.playbackMode = SongMode::advanceSectionsMode;
    return project;
}

// Arg: the number of sections (32 is the largest portable project).
void BM_RestoreSavedState (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const KadroTest::ScopedTempHome home;
    KadroAudioProcessor processor;
    processor.liveEngine.setSectionedProject (largeProject ((int) state.range (0)));

    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);

    for (auto _ : state)
        processor.setStateInformation (chunk.getData(), (int) chunk.getSize());

    state.counters["stateBytes"] = (double) chunk.getSize();
    state.counters["sections"] = (double) processor.liveEngine.getProjectSectionCount();
}
BENCHMARK (BM_RestoreSavedState)->Arg (32)->Arg (64)->Unit (benchmark::kMillisecond)->Iterations (3);

void BM_PatternWith80000Tags (benchmark::State& state)
{
    juce::Array<juce::var> tags;
    for (int i = 0; i < 80000; ++i)
        tags.add ("tag " + juce::String (i));
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", "Tagged");
    object->setProperty ("tags", tags);
    const juce::var pattern (object);

    for (auto _ : state)
    {
        auto read = Kadro::PatternData::fromJson (pattern);
        benchmark::DoNotOptimize (read.tags.size());
    }
}
BENCHMARK (BM_PatternWith80000Tags)->Unit (benchmark::kMillisecond)->Iterations (3);

void writeUserKits (int count)
{
    const auto folder = KadroTest::ScopedTempHome::configFolder().getChildFile ("MIRALE/Kadro/profiles");
    folder.createDirectory();
    for (int i = 0; i < count; ++i)
    {
        DeviceProfiles::DeviceProfile kit;
        kit.id = "user_bench_" + juce::String (i);
        kit.name = "Bench kit " + juce::String (i);
        kit.vendor = "Bench";
        for (const auto row : Kadro::allInstruments)
        {
            DeviceProfiles::DeviceProfile::InstrumentMapping mapping;
            mapping.notes = { { 36 + (int) row, "Main", true }, { 37 + (int) row, "Other", false } };
            mapping.channel = 10;
            kit.instruments[row] = mapping;
        }
        folder.getChildFile (kit.id + ".json").replaceWithText (Kadro::JsonText::toMultiLine (kit.toJson()));
    }
}

// Arg 1: the first instance of the process, which reads the kit folder
// (forced by giving the folder another date before each instantiate); arg 0:
// a further instance while the folder is unchanged.
void BM_InstantiateWith10000UserKits (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const KadroTest::ScopedTempHome home;
    writeUserKits (10000);
    const bool firstInstance = state.range (0) != 0;
    const auto folder = KadroTest::ScopedTempHome::configFolder().getChildFile ("MIRALE/Kadro/profiles");
    auto warm = std::make_unique<KadroAudioProcessor>();
    long age = 3600;

    for (auto _ : state)
    {
        if (firstInstance)
        {
            state.PauseTiming();
            const struct timespec times[2] = { { ::time (nullptr) - ++age, 0 }, { ::time (nullptr) - age, 0 } };
            ::utimensat (AT_FDCWD, folder.getFullPathName().toRawUTF8(), times, 0);
            state.ResumeTiming();
        }

        auto processor = std::make_unique<KadroAudioProcessor>();
        benchmark::DoNotOptimize (processor.get());
        state.PauseTiming();
        processor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_InstantiateWith10000UserKits)->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond)->Iterations (3);

// What each presence write of the idle plug-in costs with 10,000 kits: the
// instance description, which looks for changed kits.
void BM_DescribeWith10000UserKits (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const KadroTest::ScopedTempHome home;
    writeUserKits (10000);
    KadroAudioProcessor processor;

    for (auto _ : state)
        benchmark::DoNotOptimize (processor.describeForAssistantBridge().sectionCount);
}
BENCHMARK (BM_DescribeWith10000UserKits)->Unit (benchmark::kMillisecond)->Iterations (10);
} // namespace
