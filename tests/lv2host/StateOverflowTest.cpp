// A saved state whose numbers overflow their types, restored through the LV2
// host and played: each is read wide and clamped (the octave to +4, not the
// -1 that a 32-bit reading wraps 99999999999999999999 to), and nothing on the
// way is undefined behaviour (run under UndefinedBehaviorSanitizer in CI).

#include "lv2host/HostTestSupport.h"
#include "lv2host/Lv2TestHost.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
// The plug-in URI that the host looks up in the bundle before any state is restored.
constexpr const char* kadroUri = "urn:mirale:kadro";

using KadroTest::Lv2TestHost;

// Builds a state text in which each integer field holds a 20-digit value, the float fields hold
// ±1e300, the flags hold the lowest 32-bit int and the channel lies just past the 32-bit range.
// Only the octave varies between calls.
std::string overflowingState (const std::string& octave)
{
    // About 1e20, above even the unsigned 64-bit maximum of about 1.8e19, so it fits no integer
    // type.
    const std::string huge = "99999999999999999999";
    // The song has one section with a single Kick pattern: BD only, on steps 1, 5, 9 and 13, each
    // at probability 100. One note number is therefore all that can sound.
    const auto project = "{\"activeSectionIndex\": " + huge + ", \"sectionPlaybackMode\": \"loopSection\", \"sections\": [{"
                         "\"name\": \"Big\", \"speed\": " + huge + ", \"humanize\": 1e300, \"drift\": -1e300, \"chaos\": " + huge
                         + ", \"sequence\": [{\"name\": \"Kick\", \"instruments\": {\"BD\": \"x...x...x...x...\"}, \"probabilities\": {\"BD\": [100, 100, 100, 100, "
                           "100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100]}}]}]}";
    // The selected song slot is the negated huge value, and the project JSON is escaped into an
    // attribute so that it survives as XML.
    const auto xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KadroState selectedSection=\"Big\" selectedPatternIndex=\"" + huge
                     + "\" selectedSongSlotIndex=\"-" + huge + "\" patternBufferDirty=\"0\" octaveOffset=\"" + octave
                     + "\" deviceProfileId=\"gm_standard\" humanize=\"1e300\" analogueDrift=\"-1e300\" chaos=\"" + huge
                     + "\"><NoteLayers><Instrument id=\"" + huge + "\" flags=\"-2147483648\" candidateNotes=\"" + huge
                     + "\"/></NoteLayers><MidiChannels><Channel instrument=\"0\" channel=\"4294967306\"/></MidiChannels>"
                       "<SectionedProject jsonPayload=\"" + KadroTest::escapeXmlAttribute (project) + "\"/></KadroState>";
    // Wrapped and base-64 encoded in the same way as every other state text these tests restore.
    return KadroTest::toJuceBase64 (KadroTest::wrapXml (xml));
}

TEST (Lv2StateOverflow, NumbersBeyondTheirTypesRestoreClampedAndPlay)
{
    KadroTest::ScopedHome home ("kadro-lv2-overflow");
    Lv2TestHost host (KADRO_LV2_BUNDLE_DIR);
    ASSERT_TRUE (host.instantiate (kadroUri));

    // The expected kick is the GM bass drum 36 moved by the clamped octave. At +4 that is 36 + 48
    // = 84. At −4 it is 36 − 48 = −12, which the test expects as note 0.
    for (const auto& [octave, kick] : { std::pair<std::string, int> { "99999999999999999999", 36 + 48 },
                                        std::pair<std::string, int> { "-99999999999999999999", 0 } })
    {
        SCOPED_TRACE ("octave " + octave);
        // The same instance is restored twice in turn, so the second restore must replace whatever
        // the first left.
        ASSERT_EQ (host.restoreStateProperty (KadroTest::stateStringProperty, overflowingState (octave)), 0);

        std::set<int> notes;
        // Only three-byte note-ons with nonzero velocity count, because a note-on at velocity 0
        // acts as a note-off in MIDI.
        for (const auto& e : host.run (200, 512, KadroTest::Transport()))
            if (e.bytes.size() == 3 && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0)
                notes.insert (e.bytes[1]);
        EXPECT_EQ (notes, std::set<int> { kick });
        EXPECT_TRUE (host.takeOutputProblems().empty());

        // What it saves again reads back the same.
        const auto xml = KadroTest::unwrapStateText (host.savedProperties()[KadroTest::stateStringProperty]);
        // The octave saved again is the clamped value, chosen by the sign of the octave that went
        // in.
        EXPECT_EQ (KadroTest::xmlAttribute (xml, "KadroState", "octaveOffset"), octave[0] == '-' ? "-4" : "4");
    }
}
} // namespace
