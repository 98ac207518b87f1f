// What the size limits of the user's own files cost at most: the files are
// read on the message thread (the project library) and while the plug-in is
// constructed (the user patterns file), so the largest file each accepts
// sets the longest wait they can cause.
//  - reading a user patterns file of nearly 4 MiB of patterns, as every
//    engine does when it is built;
//  - listing one project file of the largest project the portable form
//    allows, as the project library does for each file it shows;
//  - refusing a 300 MB file, a FIFO and a link to /dev/zero (no reading).

#include "model/PatternLibrary.h"
#include "model/Limits.h"
#include "model/PortableProject.h"
#include "model/ProjectFile.h"
#include "support/HostileFiles.h"
#include "support/LargestProject.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

namespace
{
using Kadro::Instrument;

void BM_ReadUserPatternsAtTheLimit (benchmark::State& state)
{
    KadroTest::ScopedTempHome home;
    Kadro::PatternData pattern;
    pattern.section = "User";
    pattern.instruments[Instrument::BD] = "a...x...[xgx]...a...x...a...x..4";
    pattern.instruments[Instrument::SN] = "....x.......x.......x.......x...";
    pattern.instruments[Instrument::CH] = "x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.";
    pattern.noteLayers[Instrument::BD] = { 35, 36 };

    std::vector<Kadro::PatternData> patterns;
    for (int i = 0;; ++i)
    {
        pattern.name = "User pattern number " + std::to_string (i);
        patterns.push_back (pattern);
        if (i % 100 == 0
            && (long long) Kadro::userPatternsToText (patterns).getNumBytesAsUTF8() > Kadro::Limits::maxUserPatternsFileBytes * 95 / 100)
            break;
    }
    if (! Kadro::writeUserPatternsFile (getUserPatternsFile(), patterns, {}))
        return state.SkipWithError ("could not write the file");

    for (auto _ : state)
        benchmark::DoNotOptimize (Kadro::readUserPatternsFromDisk());

    state.counters["patterns"] = (double) patterns.size();
    state.counters["bytes"] = (double) getUserPatternsFile().getSize();
}
BENCHMARK (BM_ReadUserPatternsAtTheLimit)->Unit (benchmark::kMillisecond);

void BM_ListTheLargestProjectFile (benchmark::State& state)
{
    KadroTest::ScopedTempHome home;
    const auto folder = Kadro::ProjectFile::getProjectDirectory();
    folder.createDirectory();
    const auto file = folder.getChildFile ("Largest.json");
    const auto project = makePortableProjectJson (KadroTest::makeLargestPortableProject());
    const auto text = Kadro::ProjectFile::toFileText (
        Kadro::ProjectFile::createProjectEnvelope (Kadro::ProjectFile::newProjectId(), "Largest", "", project));
    if (! file.replaceWithText (text))
        return state.SkipWithError ("could not write the file");

    for (auto _ : state)
        benchmark::DoNotOptimize (Kadro::ProjectFile::readListedProject (file));

    state.counters["bytes"] = (double) file.getSize();
}
BENCHMARK (BM_ListTheLargestProjectFile)->Unit (benchmark::kMillisecond);

// Arg: 0 a 300 MB file, 1 a FIFO, 2 a link to /dev/zero.
void BM_RefuseAHostileProjectFile (benchmark::State& state)
{
    KadroTest::ScopedTempHome home;
    const KadroTest::HostileFile kinds[] = { KadroTest::HostileFile::oversized, KadroTest::HostileFile::fifo,
                                             KadroTest::HostileFile::devZeroLink };
    const auto file = home.getHome().getChildFile ("Hostile.json");
    if (! KadroTest::makeHostileFile (file, kinds[state.range (0)]))
        return state.SkipWithError ("could not make the file");

    for (auto _ : state)
        benchmark::DoNotOptimize (Kadro::ProjectFile::readListedProject (file));

    state.SetLabel (KadroTest::describe (kinds[state.range (0)]));
}
BENCHMARK (BM_RefuseAHostileProjectFile)->DenseRange (0, 2)->Unit (benchmark::kMicrosecond);
} // namespace
