#pragma once

#include "engine/PatternEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The drop-down beside one grid row: it names the row by the active kit's
// label for the note the row plays, and lets the user pick which of the kit's
// candidate notes the row sends, or the row's MIDI channel. A choice is
// written straight into the live engine; the row then rebuilds itself and
// raises onMappingChanged. Message thread only.
class InstrumentRowComponent : public juce::Component
{
public:
    // The drop-down: the toolkit's combo box with the row's name drawn over
    // it as a caption (the box's own text is transparent).
    class InstrumentSelectorComboBox : public juce::ComboBox
    {
    public:
        InstrumentSelectorComboBox() = default;

        void paint (juce::Graphics&) override;

        juce::String caption;
        juce::Colour captionColour { 0xffcad3f5 };
    };

    // The id of the first channel item; channel j has the id 1000 + j.
    static constexpr int channelItemBase = 1000;

    InstrumentRowComponent (Kadro::Instrument, PatternEngine&);
    ~InstrumentRowComponent() override;

    // Raised after a choice in the selector changed the row's note or channel.
    std::function<void()> onMappingChanged;

    // The row's name: the active kit's label of the note the row plays (the
    // note's name when the label is blank), or "Row " and the row number when
    // the kit has no candidates for the row.
    juce::String getInstrumentDisplayName() const;

    // The row's candidate notes in the active kit, or the built-in ones when
    // no kit maps the row.
    std::vector<Kadro::NoteCandidate> getCandidateNotesSnapshot() const;

    // Rebuilds the caption, tooltip and menu from the live engine. Called by
    // the owner whenever the kit, the mapping or the pattern may have changed.
    void rebuildNoteSelector();

    InstrumentSelectorComboBox& getSelector() noexcept { return noteSelector; }

    void resized() override;

private:
    void handleSelection();
    int readRowChannel() const;

    Kadro::Instrument instrument;
    PatternEngine& engine;
    std::vector<int> itemNotes;
    juce::String selectorKitId;
    InstrumentSelectorComboBox noteSelector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentRowComponent)
};
