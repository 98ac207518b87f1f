// How long the window's word-wrapped text fields take to show long words
// (each run sets the text and paints the field scrolled to its end):
//  - the JSON window with one word of 200,000 characters (minified JSON
//    pasted in, or brackets);
//  - the project library selecting a project whose description is one word
//    of 1,000,000 characters (the open project is selected at every opening
//    of the library);
//  - for comparison, the toolkit's own text field with one word of 30,000
//    and 61,000 characters, whose time grows with the square of the length.

#include "components/ProjectLibraryOverlay.h"
#include "components/SongJsonOverlay.h"

#include <benchmark/benchmark.h>

namespace
{
juce::Image paint (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds());
}

// Arg: the word's length in characters.
void BM_JsonWindowShowsALongWord (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    SongJsonOverlay overlay;
    overlay.setBounds (0, 0, 960, 518);
    const auto text = juce::String::repeatedString ("[", (int) state.range (0));

    for (auto _ : state)
    {
        overlay.jsonEditor.setText (text, false);
        overlay.jsonEditor.moveCaretToEnd();
        benchmark::DoNotOptimize (paint (overlay));

        state.PauseTiming();
        overlay.jsonEditor.setText ({}, false);
        state.ResumeTiming();
    }
}
BENCHMARK (BM_JsonWindowShowsALongWord)->Arg (200000)->Unit (benchmark::kMillisecond)->Iterations (5);

// Arg: the description's length in characters.
void BM_LibrarySelectsALongDescription (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    ProjectLibraryOverlay library;
    library.setBounds (0, 0, 960, 518);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const std::vector<ProjectLibraryOverlay::ProjectEntry> entries {
        { folder.getChildFile ("Long.json"), "Long", juce::String::repeatedString ("0123456789", (int) state.range (0) / 10) },
        { folder.getChildFile ("Short.json"), "Short", "About Short" },
    };

    for (auto _ : state)
    {
        library.setProjectsKeepingSelection (entries, entries[0].file.getFullPathName());
        library.descriptionEditor.moveCaretToEnd();
        benchmark::DoNotOptimize (paint (library));

        state.PauseTiming();
        library.setProjectsKeepingSelection (entries, entries[1].file.getFullPathName());
        state.ResumeTiming();
    }
}
BENCHMARK (BM_LibrarySelectsALongDescription)->Arg (1000000)->Unit (benchmark::kMillisecond)->Iterations (5);

// Arg: the word's length in characters.
void BM_ToolkitTextFieldShowsALongWord (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::TextEditor field;
    field.setMultiLine (true, true);
    field.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::plain));
    field.setBounds (0, 0, 830, 311);
    const auto text = juce::String::repeatedString ("[", (int) state.range (0));

    for (auto _ : state)
    {
        field.setText (text, false);
        field.moveCaretToEnd();
        benchmark::DoNotOptimize (paint (field));

        state.PauseTiming();
        field.setText ({}, false);
        state.ResumeTiming();
    }
}
BENCHMARK (BM_ToolkitTextFieldShowsALongWord)->Arg (30000)->Arg (61000)->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace
