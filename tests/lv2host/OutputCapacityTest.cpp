// The output sequence within the host's capacity, through a real LV2 host:
// the same song and the same incoming MIDI (a 10 KB sysex with a note-off
// after it) go to two instances, one with a roomy output buffer and one with
// a small one. Every block of the small one must be a well-formed sequence
// within its capacity, made of whole events of the roomy one in their order,
// leaving out only events that no longer fit, and note-offs only when even
// they alone did not fit.

#include "lv2host/HostTestSupport.h"
#include "lv2host/Lv2TestHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
constexpr const char* kadroUri = "urn:mirale:kadro";

using KadroTest::Lv2TestHost;
using KadroTest::MidiEvent;
using KadroTest::Transport;

// Every row on every sixteenth: each step ends six notes and starts six.
std::string denseSong()
{
    std::string rows;
    for (const char* row : { "BD", "SN", "D1", "D2", "CH", "OH" })
        rows += std::string (rows.empty() ? "" : ", ") + "\"" + row + "\": \"aaaaaaaaaaaaaaaa\"";
    const auto pattern = "{\"name\": \"Dense\", \"section\": \"Basic Patterns\", \"instruments\": {" + rows + "}}";
    return "{\"activeSectionIndex\": 0, \"sectionPlaybackMode\": \"loopSection\", \"sections\": [{\"name\": \"Dense\", "
           "\"speed\": 4, \"humanize\": 0, \"drift\": 0, \"chaos\": 0, \"sequence\": ["
           + std::string (pattern) + "]}]}";
}

bool endsNote (const MidiEvent& e)
{
    const auto status = e.bytes.empty() ? 0 : e.bytes[0] & 0xF0;
    return status == 0x80 || (status == 0x90 && e.bytes.size() >= 3 && e.bytes[2] == 0);
}

// Bytes one MIDI event takes in a sequence: time stamp, atom header and
// body, padded to 8.
uint32_t costOf (const MidiEvent& e) { return (uint32_t) ((16 + e.bytes.size() + 7) & ~(size_t) 7); }

constexpr int blockSize = 1024;
constexpr int blocks = 48;

// A 10 KB sysex, then a note-off, in every fourth block (frames from the
// first block's start).
std::vector<MidiEvent> incoming (bool withSysex)
{
    std::vector<uint8_t> sysex (10 * 1024, 0x22);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;

    std::vector<MidiEvent> events;
    for (int block = 0; block < blocks; block += 4)
    {
        const int64_t start = (int64_t) block * blockSize;
        if (withSysex)
            events.push_back ({ start + 3, sysex });
        events.push_back ({ start + 5, { 0x80, 60, 0 } });
    }
    return events;
}

class OutputCapacity : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = std::make_unique<KadroTest::ScopedHome> ("kadro-lv2-output");
        for (auto* host : { &roomy, &small })
        {
            *host = std::make_unique<Lv2TestHost> (KADRO_LV2_BUNDLE_DIR);
            ASSERT_TRUE ((*host)->instantiate (kadroUri));
            ASSERT_EQ ((*host)->restoreStateProperty (KadroTest::stateStringProperty,
                                                       KadroTest::makeSongStateText (denseSong(), "Dense",
                                                                                     "<PARAM id=\"speed\" value=\"4.0\"/>")),
                       0);
        }
    }

    std::unique_ptr<KadroTest::ScopedHome> home;
    std::unique_ptr<Lv2TestHost> roomy, small;
};

TEST_F (OutputCapacity, SmallBuffersGetWholeEventsAndNoteOffsFirst)
{
    const auto declaredMinimum = small->portMinimumSize ("out");
    ASSERT_GT (declaredMinimum, 0u);

    Transport transport;
    for (const uint32_t capacity : { 0u, 8u, 16u, 24u, 32u, 48u, 64u, declaredMinimum })
    {
        for (const bool withSysex : { false, true })
        {
            SCOPED_TRACE ("capacity " + std::to_string (capacity) + (withSysex ? ", with sysex" : ""));
            small->setOutputCapacity (capacity);

            const auto input = incoming (withSysex);
            int noteOffsDropped = 0, sysexKept = 0, sysexPlayed = 0, notesPlayed = 0;
            for (int block = 0; block < blocks; ++block)
            {
                // Both hosts stand at the same frame.
                const auto blockStart = roomy->currentFrame();
                std::vector<MidiEvent> blockInput;
                for (const auto& e : input)
                    if (e.frame >= (int64_t) block * blockSize && e.frame < (int64_t) (block + 1) * blockSize)
                        blockInput.push_back ({ blockStart + e.frame - (int64_t) block * blockSize, e.bytes });

                const auto expected = roomy->run (1, blockSize, transport, blockInput);
                const auto got = small->run (1, blockSize, transport, blockInput);

                ASSERT_TRUE (roomy->takeOutputProblems().empty());
                const auto problems = small->takeOutputProblems();
                ASSERT_TRUE (problems.empty()) << problems.front();

                // Whole events of the roomy output, in its order.
                std::vector<bool> kept (expected.size(), false);
                size_t next = 0;
                for (const auto& e : got)
                {
                    while (next < expected.size() && ! (expected[next] == e))
                        ++next;
                    ASSERT_LT (next, expected.size()) << "an event the plug-in did not produce";
                    kept[next++] = true;
                }

                for (const auto& e : expected)
                {
                    sysexPlayed += e.bytes.size() > 3 ? 1 : 0;
                    notesPlayed += endsNote (e) ? 0 : 1;
                }

                uint32_t used = 0, noteOffBytes = 0;
                for (const auto& e : got)
                {
                    used += costOf (e);
                    noteOffBytes += endsNote (e) ? costOf (e) : 0;
                    sysexKept += e.bytes.size() > 3 ? 1 : 0;
                }

                const uint32_t room = capacity >= 8 ? capacity - 8 : 0;
                ASSERT_LE (used, room);
                for (size_t i = 0; i < expected.size(); ++i)
                {
                    if (kept[i])
                        continue;
                    EXPECT_GT (used + costOf (expected[i]), room) << "an event was dropped that still fit";
                    if (endsNote (expected[i]))
                    {
                        ++noteOffsDropped;
                        EXPECT_GT (noteOffBytes + costOf (expected[i]), room) << "a note-off lost its room to other events";
                    }
                }
            }

            // The roomy instance passes every sysex and plays the song.
            EXPECT_EQ (sysexPlayed, withSysex ? blocks / 4 : 0);
            EXPECT_GE (notesPlayed, 16 * 6); // sixteen steps of six rows

            // The sysex never fits these buffers; with the declared minimum
            // every note-off does.
            EXPECT_EQ (sysexKept, 0);
            if (capacity == declaredMinimum)
                EXPECT_EQ (noteOffsDropped, 0);
        }
    }
}
} // namespace
