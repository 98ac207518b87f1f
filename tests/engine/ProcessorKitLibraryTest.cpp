// A large user kit library and a kit a song needs that is not installed.
//  - With 10,000 kit files the kit store is read from disk once at
//    instantiate and again only when the kit folder changes, however many
//    presence ticks the assistant bridge runs.
//  - A state naming a user kit that is missing keeps naming it when saved,
//    and the kit is taken as soon as its file appears.

#include "engine/PluginProcessor.h"
#include "model/JsonText.h"
#include "support/TempHome.h"
#include "support/TestBuilders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{
using DeviceProfiles::DeviceProfileManager;

juce::File kitFolder() { return DeviceProfileManager::getUserProfileDirectory(); }

void dateAnHourBack (const juce::File& file)
{
    const struct timespec times[2] = { { ::time (nullptr) - 3600, 0 }, { ::time (nullptr) - 3600, 0 } };
    ASSERT_EQ (::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0);
}

// Writes a kit file and dates its last change (and the folder's) an hour
// back, so that it counts as settled: a file changed in the very clock tick
// the store is read in is read again next time.
void writeSettledKit (const DeviceProfiles::DeviceProfile& kit)
{
    const auto file = kitFolder().getChildFile (kit.id + ".json");
    ASSERT_TRUE (file.replaceWithText (Kadro::JsonText::toMultiLine (kit.toJson())));
    dateAnHourBack (file);
    dateAnHourBack (kitFolder());
}

juce::String savedText (KadroAudioProcessor& p)
{
    juce::MemoryBlock state;
    p.getStateInformation (state);
    return juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 9);
}

// A bridge on the processor's hooks with a hand-driven clock: every call of
// presenceTick writes presence, as the idle plug-in does every 5 seconds.
struct ManualBridge
{
    explicit ManualBridge (KadroAudioProcessor& p)
    {
        mirale::McpPluginBridge::Options options;
        options.clock = [this] { return now; };
        options.runTimer = false;
        bridge = std::make_unique<mirale::McpPluginBridge> (p.makeAssistantBridgeConfig(), options);
    }

    void presenceTick()
    {
        now += mirale::McpPluginBridge::presenceIntervalMs;
        bridge->timerCallback();
    }

    juce::int64 now = 1700000000000;
    std::unique_ptr<mirale::McpPluginBridge> bridge;
};
} // namespace

TEST (ProcessorKitLibrary, TenThousandKitsAreReadOnlyWhenTheFolderChanges)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const KadroTest::ScopedTempHome home;
    ASSERT_TRUE (kitFolder().createDirectory());
    for (int i = 0; i < 10000; ++i)
        writeSettledKit (KadroTest::makeTwoNoteKit ("user_many_" + juce::String (i), "Many " + juce::String (i)));

    const auto loadsBefore = DeviceProfileManager::getDiskLoadCount();
    KadroAudioProcessor processor;
    ManualBridge assistant (processor);

    // Both engines, the start-up kit, the processor's own bridge and this
    // one: the folder was read once.
    EXPECT_EQ (DeviceProfileManager::getDiskLoadCount() - loadsBefore, 1);
    ASSERT_TRUE (processor.liveEngine.getDeviceProfileSnapshot ("user_many_9999").has_value());

    for (int i = 0; i < 60; ++i)
        assistant.presenceTick();
    EXPECT_EQ (DeviceProfileManager::getDiskLoadCount() - loadsBefore, 1);

    // One kit more: read again once, and both engines know it.
    writeSettledKit (KadroTest::makeTwoNoteKit ("user_new", "New"));
    assistant.presenceTick();
    EXPECT_EQ (DeviceProfileManager::getDiskLoadCount() - loadsBefore, 2);
    EXPECT_TRUE (processor.liveEngine.getDeviceProfileSnapshot ("user_new").has_value());
    EXPECT_TRUE (processor.playbackEngine.getDeviceProfileSnapshot ("user_new").has_value());

    for (int i = 0; i < 60; ++i)
        assistant.presenceTick();
    EXPECT_EQ (DeviceProfileManager::getDiskLoadCount() - loadsBefore, 2);

    // A kit rewritten in place with the same size, and one removed.
    auto renamed = KadroTest::makeTwoNoteKit ("user_new", "Wen");
    writeSettledKit (renamed);
    ASSERT_TRUE (kitFolder().getChildFile ("user_many_0.json").deleteFile());
    dateAnHourBack (kitFolder());
    assistant.presenceTick();
    EXPECT_EQ (DeviceProfileManager::getDiskLoadCount() - loadsBefore, 3);
    EXPECT_EQ (processor.liveEngine.getDeviceProfileSnapshot ("user_new")->name, "Wen");
    EXPECT_FALSE (processor.liveEngine.getDeviceProfileSnapshot ("user_many_0").has_value());
}

// A kit file may change again within the clock tick of its last change
// without its records (size, times) changing. So a read of the store that
// finds a change not older than its own look at the folder is followed by one
// more read at the next look, records changed or not; once every change is
// older than a read's look, the store holds. The file's time is set ahead of
// the clock to stand for a change in the very tick of the read.
TEST (ProcessorKitLibrary, AKitChangedInTheTickOfAReadIsReadAgainOnce)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const KadroTest::ScopedTempHome home;
    ASSERT_TRUE (kitFolder().createDirectory());

    // Written in place: the file keeps its inode and its size.
    const auto file = kitFolder().getChildFile ("user_quick.json");
    const auto write = [&] (const char* name)
    {
        std::ofstream stream (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
        stream << Kadro::JsonText::toMultiLine (KadroTest::makeTwoNoteKit ("user_quick", name).toJson());
    };
    const auto nameInStore = [] (const std::shared_ptr<const DeviceProfileManager>& store)
    {
        for (const auto& kit : store->profiles)
            if (kit.id == "user_quick")
                return kit.name;
        return juce::String();
    };

    write ("One");
    dateAnHourBack (kitFolder());
    const struct timespec ahead[2] = { { ::time (nullptr) + 3600, 0 }, { ::time (nullptr) + 3600, 0 } };
    ASSERT_EQ (::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), ahead, 0), 0);

    const auto loads = DeviceProfileManager::getDiskLoadCount();
    EXPECT_EQ (nameInStore (DeviceProfileManager::loadCurrent()), "One");
    EXPECT_EQ (DeviceProfileManager::getDiskLoadCount(), loads + 1);

    // Nothing in the folder's records changed, and yet the store is read.
    EXPECT_EQ (nameInStore (DeviceProfileManager::loadCurrent()), "One");
    EXPECT_EQ (DeviceProfileManager::getDiskLoadCount(), loads + 2);

    // The last change an hour back (and the file changed again, same size):
    // read once more, then it holds.
    write ("Two");
    dateAnHourBack (file);
    dateAnHourBack (kitFolder());
    EXPECT_EQ (nameInStore (DeviceProfileManager::loadCurrent()), "Two");
    EXPECT_EQ (DeviceProfileManager::getDiskLoadCount(), loads + 3);

    for (int i = 0; i < 10; ++i)
        DeviceProfileManager::loadCurrent();
    EXPECT_EQ (DeviceProfileManager::getDiskLoadCount(), loads + 3);
}

//==============================================================================
namespace
{
// A state naming a kit, with a song whose kick plays every quarter.
juce::MemoryBlock stateNamingKit (const juce::String& kitId)
{
    const juce::String project = R"({"activeSectionIndex": 0, "sectionPlaybackMode": "loopSection", "sections": [
        {"name": "Verse", "speed": 2, "humanize": 0, "drift": 0, "chaos": 0,
         "sequence": [{"name": "Kick", "instruments": {"BD": "x...x...x...x..."}}]}]})";

    juce::XmlElement root ("KadroState");
    root.setAttribute ("selectedSection", "Verse");
    root.setAttribute ("deviceProfileId", kitId);
    root.createNewChildElement ("SectionedProject")->setAttribute ("jsonPayload", project);

    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (root, state);
    return state;
}
} // namespace

TEST (ProcessorKitLibrary, AMissingKitIsSavedAgainAndTakenWhenItAppears)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const KadroTest::ScopedTempHome home;
    KadroAudioProcessor processor;
    ManualBridge assistant (processor);

    const auto state = stateNamingKit ("user_later");
    processor.setStateInformation (state.getData(), (int) state.getSize());

    // Played on General MIDI meanwhile, saved as the song's kit.
    EXPECT_EQ (processor.liveEngine.getActiveDeviceProfileId(), "gm_standard");
    EXPECT_TRUE (savedText (processor).contains ("deviceProfileId=\"user_later\""));
    assistant.presenceTick();
    EXPECT_TRUE (savedText (processor).contains ("deviceProfileId=\"user_later\""));

    // The kit is installed: the next kit refresh takes it, in both engines.
    const auto generation = processor.kitGeneration.load();
    ASSERT_TRUE (kitFolder().createDirectory());
    writeSettledKit (KadroTest::makeTwoNoteKit ("user_later", "Later", 7));
    assistant.presenceTick();

    EXPECT_EQ (processor.liveEngine.getActiveDeviceProfileId(), "user_later");
    EXPECT_EQ (processor.playbackEngine.getActiveDeviceProfileId(), "user_later");
    EXPECT_GT (processor.kitGeneration.load(), generation);
    EXPECT_TRUE (savedText (processor).contains ("deviceProfileId=\"user_later\""));
}

TEST (ProcessorKitLibrary, AKitChosenMeanwhileReplacesTheMissingOne)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const KadroTest::ScopedTempHome home;
    KadroAudioProcessor processor;

    const auto state = stateNamingKit ("user_later");
    processor.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (processor.activateDeviceProfile ("multi_channel", false, false));
    EXPECT_TRUE (savedText (processor).contains ("deviceProfileId=\"multi_channel\""));

    // The kit appearing later changes nothing now.
    ASSERT_TRUE (kitFolder().createDirectory());
    writeSettledKit (KadroTest::makeTwoNoteKit ("user_later", "Later", 7));
    processor.describeForAssistantBridge();
    EXPECT_EQ (processor.liveEngine.getActiveDeviceProfileId(), "multi_channel");

    // An id that can name no kit file is not kept (the current kit is saved).
    const auto odd = stateNamingKit ("../../elsewhere");
    processor.setStateInformation (odd.getData(), (int) odd.getSize());
    EXPECT_TRUE (savedText (processor).contains ("deviceProfileId=\"multi_channel\""));
}
