// Learning a sound from the next incoming note (through the processor's
// blocks end to end), the audition keyboard driven with the mouse (held
// keys, drags, the range buttons, tooltips), the one-shot row audition as
// it reaches the plug-in's output, and host notes lighting keys and moving
// the keyboard's range.

#include "kit-editor/KitEditorTestFixtures.h"

namespace
{
using namespace KadroTest;
using Kadro::Instrument;

// A point on the key that no other key covers: a black key's middle, a
// white key's lower end.
juce::Point<int> keyCentre (KitOverlay::AuditionKeyboard& keyboard, int note)
{
    const auto key = keyboard.getRectangleForKey (note);
    const bool black = juce::MidiMessage::isMidiNoteBlack (note);
    return juce::Point<float> (key.getCentreX(), black ? key.getCentreY() : key.getBottom() - 10.0f).toInt();
}

//==============================================================================
struct NoteLearnOnProcessor : public KitEditorOnProcessor
{
    void editActiveKit()
    {
        open();
        clickId ("profile-map-learn");
        ASSERT_EQ (overlay().getView(), KitView::kitEditor);
    }
};

TEST_F (NoteLearnOnProcessor, TheFirstPlayedNoteBecomesANewDefaultSound)
{
    editActiveKit(); // General MIDI, the kick row (36, 35) selected
    const auto before = overlay().draftProfile.instruments[Instrument::BD].notes.size();

    clickId ("profile-variant-add");
    ASSERT_TRUE (overlay().isRecording());
    EXPECT_EQ (overlay().addSoundRow.getButtonText(), "Cancel");
    EXPECT_EQ (overlay().addPromptLabel.getText(), "Play a key or MIDI pad to add a sound.");

    // One block: a note-on of velocity 0 (a note-off), then a note-on of
    // velocity 1, both channel 10, note 40.
    const std::vector<OutputEvent> input = { { 10, 0x99, 40, 0 }, { 20, 0x99, 40, 1 } };
    const auto out = harness.run (1, 256, input);
    host->tick();

    const auto& kick = overlay().draftProfile.instruments[Instrument::BD];
    ASSERT_EQ (kick.notes.size(), before + 1);
    EXPECT_EQ (kick.notes.back().note, 40);
    EXPECT_EQ (kick.notes.back().name, "MIDI 40");
    EXPECT_EQ (kick.defaultIndex, (int) before);
    EXPECT_EQ (overlay().rows[0].noteEditor.getText(), "40");
    EXPECT_FALSE (overlay().isRecording());
    EXPECT_EQ (overlay().statusLabel.isVisible(), false);

    // The learned note still reached the plug-in's output.
    EXPECT_TRUE (std::any_of (out.begin(), out.end(), [] (const OutputEvent& e) { return e.isNoteOn() && e.data1 == 40; }));

    // The running pattern now plays the new sound for the kick row.
    EXPECT_EQ (harness.processor->liveEngine.getRowPreviewNote (Instrument::BD), 10 * 256 + 40 + 1);
}

TEST_F (NoteLearnOnProcessor, EscapeCancelsWithItsMessage)
{
    editActiveKit();
    clickId ("profile-variant-add");
    ASSERT_TRUE (overlay().isRecording());

    EXPECT_TRUE (user->press (juce::KeyPress::escapeKey));
    EXPECT_FALSE (overlay().isRecording());
    EXPECT_EQ (overlay().statusLabel.getText(), "Adding a sound cancelled. Your sounds are unchanged.");

    // A note played after the cancel is not learned.
    harness.run (1, 256, { { 0, 0x99, 50, 100 } });
    host->tick();
    EXPECT_EQ (overlay().rows[0].noteEditor.getText(), "36");
}

//==============================================================================
struct KeyboardOnRecorder : public KitEditorOnRecorder
{
    void SetUp() override
    {
        KitEditorOnRecorder::SetUp();
        if (IsSkipped())
            return;
        edit (kitWithRows ("user_keys", "Keys", { { Instrument::BD, { 36 } }, { Instrument::D1, { 60 } } }));
    }

    std::vector<juce::String> audition()
    {
        std::vector<juce::String> seen;
        for (const auto& c : recorder.calls)
            if (c.hook == "pressAuditionKey")
                seen.push_back ("press " + juce::String (c.a));
            else if (c.hook == "releaseAuditionKey")
                seen.push_back ("release");
        return seen;
    }

    KitOverlay::AuditionKeyboard& keyboard() { return overlay->auditionKeyboard; }
};

TEST_F (KeyboardOnRecorder, PressDragAndReleasePlayOneHeldKey)
{
    overlay->setAuditionRange (48);
    auto& k = keyboard();

    user->mouseDown (k, keyCentre (k, 60));
    user->dragTo (k, keyCentre (k, 62));
    user->mouseUp (k, keyCentre (k, 62));

    EXPECT_EQ (audition(), (std::vector<juce::String> { "press 60", "press 62", "release" }));
    EXPECT_EQ (k.heldNote, -1);
    const auto first = std::find_if (recorder.calls.begin(), recorder.calls.end(),
                                     [] (const auto& c) { return c.hook == "pressAuditionKey"; });
    EXPECT_EQ (first->b, 10); // the selected row's channel

    // The right button plays nothing.
    recorder.forget();
    user->mouseDown (k, keyCentre (k, 64), true);
    user->mouseUp (k, keyCentre (k, 64));
    EXPECT_TRUE (audition().empty());

    // Dragging out of the keys releases.
    recorder.forget();
    user->mouseDown (k, keyCentre (k, 65));
    user->dragTo (*overlay, { 480, 300 });
    EXPECT_EQ (audition(), (std::vector<juce::String> { "press 65", "release" }));
    user->mouseUp (*overlay, { 480, 300 });

    // A refused press says so.
    recorder.auditionAccepted = false;
    user->mouseDown (k, keyCentre (k, 67));
    user->mouseUp (k, keyCentre (k, 67));
    EXPECT_EQ (overlay->statusLabel.getText(), "Could not queue the MIDI audition. Try again.");
}

TEST_F (KeyboardOnRecorder, TheRangeButtonsStopAtTheEnds)
{
    struct Case
    {
        int request;
        int start, end;
        bool down, up;
    };
    const Case cases[] = {
        { -5, 0, 35, false, true }, { 0, 0, 35, false, true }, { 36, 36, 71, true, true },
        { 96, 96, 127, true, false }, { 200, 96, 127, true, false },
    };
    for (const auto& c : cases)
    {
        overlay->setAuditionRange (c.request);
        EXPECT_EQ (keyboard().getRangeStart(), c.start) << c.request;
        EXPECT_EQ (keyboard().getRangeEnd(), c.end) << c.request;
        EXPECT_EQ (overlay->octaveDownButton.isEnabled(), c.down) << c.request;
        EXPECT_EQ (overlay->octaveUpButton.isEnabled(), c.up) << c.request;
    }

    // Clicked as the user does: down by octaves to 0.
    overlay->setAuditionRange (24);
    user->click (overlay->octaveDownButton, { 12, 14 });
    EXPECT_EQ (overlay->auditionLowestNote, 12);
    user->click (overlay->octaveDownButton, { 12, 14 });
    EXPECT_EQ (overlay->auditionLowestNote, 0);
    EXPECT_FALSE (overlay->octaveDownButton.isEnabled());
    user->click (overlay->octaveUpButton, { 12, 14 });
    EXPECT_EQ (overlay->auditionLowestNote, 12);
}

TEST_F (KeyboardOnRecorder, TooltipsNameTheRowsOfAKey)
{
    overlay->setAuditionRange (36);
    auto& k = keyboard();
    k.hostLitNotes[50] = true;

    struct Case
    {
        int note;
        const char* tip;
    };
    const Case cases[] = {
        { 36, "MIDI 36: Sound 36" },
        { 60, "MIDI 60: Drums" },
        { 50, "MIDI 50 (host input): Unassigned" },
    };
    for (const auto& c : cases)
    {
        user->moveTo (k, keyCentre (k, c.note));
        EXPECT_EQ (k.getTooltip(), c.tip) << c.note;
    }

    // Hovering a key highlights it and names it in the description.
    EXPECT_EQ (k.highlightedNote, 50);
    EXPECT_EQ (overlay->hoverNote, 50);
    EXPECT_TRUE (k.getDescription().endsWith (" Incoming MIDI notes: 50. Hovered MIDI note: 50.")) << k.getDescription();
    EXPECT_EQ (k.mappedRows[60], 1u << 2); // Drum 1 and Drum 2 share bit 2
}

TEST_F (KeyboardOnRecorder, AKeyPressedWhileRecordingBecomesTheLearnedNote)
{
    clickId ("profile-variant-add");
    ASSERT_TRUE (overlay->isRecording());

    auto& k = keyboard();
    user->mouseDown (k, keyCentre (k, 40));
    user->mouseUp (k, keyCentre (k, 40));

    EXPECT_FALSE (overlay->isRecording());
    EXPECT_EQ (notesOf (0), (std::vector<int> { 36, 40 }));
    EXPECT_EQ (defaultOf (0), 1);
    EXPECT_EQ (audition(), (std::vector<juce::String> { "press 40", "release" }));
}

//==============================================================================
struct RowAuditionOnProcessor : public KitEditorOnProcessor
{
};

TEST_F (RowAuditionOnProcessor, ThePlayButtonSendsOneShortNote)
{
    open();
    clickId ("profile-map-learn");
    harness.run (1, 512); // settle

    clickId ("sound-audition-1"); // Snare, MIDI 38 on channel 10
    const auto out = harness.run (16, 512);

    std::vector<OutputEvent> snare;
    for (const auto& e : out)
        if (e.data1 == 38)
            snare.push_back (e);

    ASSERT_EQ (snare.size(), 2u);
    EXPECT_TRUE (snare[0].isNoteOn());
    EXPECT_EQ (snare[0].data2, 100);
    EXPECT_EQ (snare[0].channel(), 10);
    EXPECT_TRUE (snare[1].isNoteOff());
    EXPECT_EQ (snare[1].sample - snare[0].sample, 5760); // 0.12 s at 48 kHz
}

//==============================================================================
struct HostNotes : public KeyboardOnRecorder
{
    void SetUp() override
    {
        KeyboardOnRecorder::SetUp();
        if (IsSkipped())
            return;
        overlay->hostNoteClock = [this] { return now; };
        overlay->resetHostNoteFeedback();
    }

    void hit (int note)
    {
        ++recorder.activity.noteOnCounts[note];
        recorder.activity.lastNote = note;
        ++recorder.activity.lastSequence;
    }

    double now = 1000.0;
};

TEST_F (HostNotes, ANoteWithTheHostStoppedMovesTheKeysAndLightsBriefly)
{
    struct Case
    {
        int start;
        int note;
        bool playing;
        int startAfter;
    };
    const Case cases[] = {
        { 0, 60, false, 48 },  // the octave below, its own and the one above
        { 36, 5, false, 0 },   { 36, 127, false, 96 },
        { 0, 60, true, 0 },    // the host plays: nothing moves
        { 36, 38, false, 36 }, // in range: nothing moves
    };

    for (const auto& c : cases)
    {
        overlay->setAuditionRange (c.start);
        recorder.hostPlaying = c.playing;
        hit (c.note);
        overlay->pollHostNoteFeedback();
        EXPECT_EQ (overlay->auditionLowestNote, c.startAfter) << c.note << c.playing;
        EXPECT_TRUE (keyboard().hostLitNotes[(size_t) c.note]) << c.note;

        now += 159.0;
        overlay->pollHostNoteFeedback();
        EXPECT_TRUE (keyboard().hostLitNotes[(size_t) c.note]) << c.note;
        now += 2.0;
        overlay->pollHostNoteFeedback();
        EXPECT_FALSE (keyboard().hostLitNotes[(size_t) c.note]) << c.note;
    }
}

TEST_F (HostNotes, AHeldNoteStaysLitAndAResetForgetsEarlierNotes)
{
    overlay->setAuditionRange (36);
    hit (40);
    recorder.activity.held[40] = true;
    overlay->pollHostNoteFeedback();
    now += 1000.0;
    overlay->pollHostNoteFeedback();
    EXPECT_TRUE (keyboard().hostLitNotes[40]);
    EXPECT_TRUE (keyboard().getDescription().contains ("Incoming MIDI notes: 40."));

    recorder.activity.held[40] = false;
    overlay->pollHostNoteFeedback();
    EXPECT_FALSE (keyboard().hostLitNotes[40]);

    // Notes that arrived before a view switch neither light nor move.
    hit (90);
    overlay->setView (KitView::library);
    overlay->setView (KitView::kitEditor);
    overlay->pollHostNoteFeedback();
    EXPECT_FALSE (keyboard().hostLitNotes[90]);
    EXPECT_EQ (overlay->auditionLowestNote, 36);

    // Nothing moves while the user holds a key.
    auto& k = keyboard();
    user->mouseDown (k, keyCentre (k, 48));
    hit (100);
    overlay->pollHostNoteFeedback();
    EXPECT_EQ (overlay->auditionLowestNote, 36);
    user->mouseUp (k, keyCentre (k, 48));
}
} // namespace
