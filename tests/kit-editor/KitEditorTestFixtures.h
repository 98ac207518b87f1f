#pragma once

// Two ways to put the kit editor in front of a test, both in a real window
// inside an editor-shaped surface (so menus and tooltips behave as in the
// plug-in):
//  - KitEditorOnRecorder: the overlay on a hook recorder that notes every
//    hook call and answers from its fields;
//  - KitEditorOnProcessor: the overlay on a real processor (KitEditorHost),
//    in a private HOME, with the audio thread driven block by block.

#include "engine/ProcessorHarness.h"
#include "kit-editor/DeviceProfileOverlay.h"
#include "kit-editor/KitEditorHooks.h"
#include "model/JsonText.h"
#include "support/GuiTestSupport.h"
#include "support/KitEditorHookRecorder.h"
#include "support/TestBuilders.h"
#include "support/TestEditor.h"

#include <gtest/gtest.h>

namespace KadroTest
{
using KitOverlay = DeviceProfileOverlay;
using KitView = DeviceProfileOverlay::View;

// A kit with the given rows, each a list of notes (first the default unless
// defaults says otherwise), named "Sound <note>", on channel 10.
inline DeviceProfiles::DeviceProfile kitWithRows (const juce::String& id, const juce::String& name,
                                                  const std::map<Kadro::Instrument, std::vector<int>>& rows,
                                                  const std::map<Kadro::Instrument, int>& defaults = {})
{
    auto kit = makeTwoNoteKit (id, name, 10);
    for (const auto& [instrument, notes] : rows)
    {
        auto& mapping = kit.instruments[instrument];
        mapping.notes.clear();
        for (const int n : notes)
            mapping.notes.push_back ({ n, ("Sound " + juce::String (n)).toStdString(), false });
        const auto d = defaults.find (instrument);
        mapping.defaultIndex = d != defaults.end() ? d->second : 0;
        if (! mapping.notes.empty())
            mapping.notes[(size_t) juce::jlimit (0, (int) mapping.notes.size() - 1, mapping.defaultIndex)].isDefault = true;
    }
    return kit;
}

struct KitEditorOnRecorder : public ::testing::Test
{
    void SetUp() override
    {
        KADRO_REQUIRE_DISPLAY();
        editor = std::make_unique<TestEditor>();
        overlay = std::make_unique<KitOverlay> (recorder.make());
        editor->content.addAndMakeVisible (*overlay);
        overlay->setBounds (0, 0, 960, 518);
        editor->onKeyPressed = [this] (const juce::KeyPress& key) { return overlay->isVisible() && overlay->keyPressed (key); };
        window = std::make_unique<TestWindow> (*editor, 960, 518);
        user = std::make_unique<UserInput> (*window);
    }

    void TearDown() override
    {
        window.reset();
        overlay.reset();
        editor.reset();
    }

    // Loads the kit into the kit editor view, as Edit does.
    void edit (const DeviceProfiles::DeviceProfile& kit, int row = 0)
    {
        recorder.profiles = { kit };
        overlay->selectedRow = row;
        overlay->loadProfile (kit);
        overlay->setView (KitView::kitEditor);
        pump (20);
        recorder.forget();
    }

    juce::Component& byId (const juce::String& id)
    {
        auto* c = findById (*overlay, id);
        EXPECT_NE (c, nullptr) << id;
        return c != nullptr ? *c : *overlay;
    }

    // A click in the middle of the component with this id.
    void clickId (const juce::String& id)
    {
        auto& c = byId (id);
        user->click (c, c.getLocalBounds().getCentre());
        pump (10);
    }

    std::vector<int> notesOf (int row)
    {
        std::vector<int> notes;
        for (const auto& c : overlay->draftProfile.instruments[static_cast<Kadro::Instrument> (row)].notes)
            notes.push_back (c.note);
        return notes;
    }

    int defaultOf (int row) { return overlay->draftProfile.instruments[static_cast<Kadro::Instrument> (row)].defaultIndex; }

    juce::String status() const { return overlay->statusLabel.isVisible() ? overlay->statusLabel.getText() : juce::String(); }
    bool statusIsError() const
    {
        return overlay->statusLabel.findColour (juce::Label::textColourId) == KitOverlay::errorColour;
    }

    KitEditorHookRecorder recorder;
    std::unique_ptr<TestEditor> editor;
    std::unique_ptr<KitOverlay> overlay;
    std::unique_ptr<TestWindow> window;
    std::unique_ptr<UserInput> user;
};

struct KitEditorOnProcessor : public ::testing::Test
{
    void SetUp() override
    {
        KADRO_REQUIRE_DISPLAY();
        harness.playing = false;
        editor = std::make_unique<TestEditor>();
        KitEditorHooks::EditorSide side;
        side.showConfirmation = [this] (const juce::MessageBoxOptions& options, std::function<void (int)> answer)
        {
            questions.add (options.getTitle());
            if (answer != nullptr)
                answer (confirmationAnswer);
        };
        host = std::make_unique<KitEditorHost> (*harness.processor, side);
        editor->content.addChildComponent (host->getOverlay());
        editor->onKeyPressed = [this] (const juce::KeyPress& key)
        { return overlay().isVisible() && overlay().keyPressed (key); };
        window = std::make_unique<TestWindow> (*editor, 960, 518);
        user = std::make_unique<UserInput> (*window);
    }

    void TearDown() override
    {
        window.reset();
        host.reset();
        editor.reset();
    }

    // What the editor's kit button does.
    void open()
    {
        auto& o = host->getOverlay();
        o.openLibrary();
        o.setBounds (0, 0, 960, 518);
        o.toFront (false);
        pump (30);
    }

    KitOverlay& overlay() { return host->getOverlay(); }

    juce::Component& byId (const juce::String& id)
    {
        auto* c = findById (overlay(), id);
        EXPECT_NE (c, nullptr) << id;
        return c != nullptr ? *c : overlay();
    }

    void clickId (const juce::String& id)
    {
        auto& c = byId (id);
        user->click (c, c.getLocalBounds().getCentre());
        pump (10);
    }

    void writeKit (const DeviceProfiles::DeviceProfile& kit)
    {
        const auto folder = DeviceProfiles::DeviceProfileManager::getUserProfileDirectory();
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (folder.getChildFile (kit.id + ".json").replaceWithText (Kadro::JsonText::toMultiLine (kit.toJson())));
    }

    ProcessorHarness harness;
    juce::StringArray questions;
    int confirmationAnswer = 1;
    std::unique_ptr<TestEditor> editor;
    std::unique_ptr<KitEditorHost> host;
    std::unique_ptr<TestWindow> window;
    std::unique_ptr<UserInput> user;
};
} // namespace KadroTest
