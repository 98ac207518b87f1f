// A scale the user chose holds in a host that does not shrink its window:
// the menu's 100 % after 125 %, and the reset corner, keep 100 %, store 1.0
// exactly and leave the plug-in's window at the chosen size, while the
// host's later resizes of its window still rescale. A host window too small
// for a choice is followed, so the editor is never cut off.

#include <gtest/gtest.h>

#include "components/MenuTestSupport.h"
#include "pluginkit/services/SettingsStore.h"
#include "pluginkit/ui/EditorScaling.h"
#include "support/GuiTestSupport.h"
#include "support/TempHome.h"
#include "support/TestEditor.h"

#include <memory>

namespace
{
const juce::String settingsPath ("MIRALE/Kadro");

// The plug-in's window (a window of its own) holding the editor, as an LV2
// host shows it: when the editor asks for a size, the window takes it at
// once and the host answers later, from the message loop, by giving the
// plug-in's window the size of its own window. A host that only grows grows
// its window for a larger editor but keeps it for a smaller one (jalv.gtk3);
// one that insists also puts its size back whenever the plug-in's window
// changes size by itself; one that never grows keeps its window's size. The
// scaling control's clock stands still unless the test moves it.
class HostedEditor : public juce::Component,
                     private juce::ComponentListener
{
public:
    enum class Host { onlyGrows, insists, neverGrows };

    explicit HostedEditor (Host kind) : host (kind)
    {
        editor.enableScaling (settingsPath, [this] { return clock; });
        hostSize = { editor.getWidth(), editor.getHeight() };
        setOpaque (true);
        setBounds (20, 20, editor.getWidth(), editor.getHeight());
        addAndMakeVisible (editor);
        editor.addComponentListener (this);
        addToDesktop (0);
        setVisible (true);
        KadroTest::pumpWhile ([this] { return ! isShowing(); }, 5000);
        user = std::make_unique<KadroTest::UserInput> (*this);
    }

    ~HostedEditor() override
    {
        user.reset();
        editor.removeComponentListener (this);
        removeFromDesktop();
    }

    // The user resizes the host's window.
    void resizeHostWindow (int width, int height)
    {
        hostSize = { width, height };
        answer();
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void resized() override
    {
        const juce::ScopedValueSetter<bool> scope (sizingEditor, true);
        editor.setBoundsConstrained (getLocalBounds());

        // A size the plug-in's window took by itself.
        if (host == Host::insists && ! takingRequest && ! answering)
            answerLater();
    }

    juce::Point<int> size() const { return { getWidth(), getHeight() }; }

    Host host;
    KadroTest::ScopedTempHome home;
    mirale::SettingsStore store { settingsPath };
    KadroTest::TestEditor editor;
    juce::Point<int> hostSize;
    int answers = 0;
    juce::uint32 clock = 1000;
    std::unique_ptr<KadroTest::UserInput> user;

private:
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (! wasResized || sizingEditor)
            return;

        // The editor asks: the plug-in's window takes the size, the host
        // answers later.
        {
            const juce::ScopedValueSetter<bool> scope (takingRequest, true);
            setSize (editor.getWidth(), editor.getHeight());
        }
        if (host != Host::neverGrows)
            hostSize = { juce::jmax (hostSize.x, editor.getWidth()), juce::jmax (hostSize.y, editor.getHeight()) };
        answerLater();
    }

    void answerLater()
    {
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<HostedEditor> (this)]
        {
            if (auto* self = safe.getComponent())
                self->answer();
        });
    }

    void answer()
    {
        ++answers;
        const juce::ScopedValueSetter<bool> scope (answering, true);
        setSize (hostSize.x, hostSize.y);
    }

    bool takingRequest = false, answering = false, sizingEditor = false;
};

double storedScale (HostedEditor& h)
{
    return (double) h.store.getProperty ("ui", "scale");
}

// Waits until the host has answered as often as given and the plug-in's
// window has the size.
bool settle (HostedEditor& h, int answers, juce::Point<int> pluginWindow)
{
    return KadroTest::pumpWhile ([&] { return h.answers < answers || h.size() != pluginWindow; }, 5000);
}
} // namespace

TEST (EditorScalingHost, AChosenScaleHoldsInAHostThatDoesNotShrink)
{
    KADRO_REQUIRE_DISPLAY();

    enum class Choice { menu, corner };
    struct Case
    {
        HostedEditor::Host host;
        Choice choice;
        juce::Point<int> pluginWindow; // after 100 % was chosen
    };

    const Case cases[] = {
        // The plug-in's window takes the editor's size again.
        { HostedEditor::Host::onlyGrows, Choice::menu, { 960, 518 } },
        { HostedEditor::Host::onlyGrows, Choice::corner, { 960, 518 } },
        // The host puts its size back: the editor stays at 100 % within it.
        { HostedEditor::Host::insists, Choice::menu, { 1200, 648 } },
        { HostedEditor::Host::insists, Choice::corner, { 1200, 648 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.host == HostedEditor::Host::insists ? "insisting host, " : "growing host, ")
                      + (c.choice == Choice::menu ? "menu" : "corner"));
        HostedEditor h (c.host);
        auto& scaling = *h.editor.scaling;
        ASSERT_EQ (scaling.getScale(), 1.0);

        // 125 %: the host grows its window.
        int answers = h.answers;
        ASSERT_TRUE (KadroTest::chooseMenuRow (*h.user, h.editor.host,
                                               [&] { h.user->click (scaling, scaling.getLocalBounds().getCentre()); }, 4));
        ASSERT_TRUE (settle (h, answers + 1, { 1200, 648 }));
        EXPECT_EQ (h.editor.getBounds(), juce::Rectangle<int> (0, 0, 1200, 648));
        EXPECT_EQ (scaling.getButtonText(), "UI 125%");
        h.clock += mirale::EditorScaling::settleMs;
        EXPECT_TRUE (KadroTest::pumpWhile ([&] { return storedScale (h) != 1.25; })) << storedScale (h);

        // 100 %, from the menu or the reset corner.
        answers = h.answers;
        if (c.choice == Choice::menu)
            ASSERT_TRUE (KadroTest::chooseMenuRow (*h.user, h.editor.host,
                                                   [&] { h.user->click (scaling, scaling.getLocalBounds().getCentre()); }, 2));
        else
            h.user->doubleClick (*h.editor.resetCorner, { 9, 9 });

        // The host answers the request; the insisting one answers the
        // plug-in's window taking the editor's size too.
        const int expectedAnswers = answers + (c.host == HostedEditor::Host::insists ? 2 : 1);
        EXPECT_TRUE (settle (h, expectedAnswers, c.pluginWindow)) << h.answers << " answers, " << h.size().toString();

        EXPECT_EQ (scaling.getScale(), 1.0);
        EXPECT_EQ (scaling.getButtonText(), "UI 100%");
        EXPECT_EQ (h.editor.getBounds(), juce::Rectangle<int> (0, 0, 960, 518));
        h.clock += mirale::EditorScaling::settleMs;
        EXPECT_TRUE (KadroTest::pumpWhile ([&] { return storedScale (h) != 1.0; })) << storedScale (h);

        // The menu ticks the chosen preset.
        const auto entries = KadroTest::readMenu (scaling.createMenu());
        ASSERT_EQ (entries.size(), 8u);
        EXPECT_TRUE (entries[2].ticked);

        // Later resizes of the host's window rescale.
        h.clock += mirale::EditorScaling::hostAnswerWaitMs;
        h.resizeHostWindow (1440, 777);
        EXPECT_EQ (h.editor.getBounds(), juce::Rectangle<int> (0, 0, 1440, 777));
        EXPECT_EQ (scaling.getButtonText(), "UI 150%");
        h.resizeHostWindow (1200, 648);
        EXPECT_EQ (h.editor.getBounds(), juce::Rectangle<int> (0, 0, 1200, 648)) << "the whole editor fits the window";
        EXPECT_EQ (scaling.getButtonText(), "UI 125%");
    }
}

// A host window that never grows: the 125 % it cannot hold gives way to the
// host's size, as any size the host gives does; the editor is not cut off.
TEST (EditorScalingHost, AChoiceTheHostWindowCannotHoldFollowsTheHost)
{
    KADRO_REQUIRE_DISPLAY();

    HostedEditor h (HostedEditor::Host::neverGrows);
    auto& scaling = *h.editor.scaling;
    const int answers = h.answers;
    ASSERT_TRUE (KadroTest::chooseMenuRow (*h.user, h.editor.host,
                                           [&] { h.user->click (scaling, scaling.getLocalBounds().getCentre()); }, 4));
    ASSERT_TRUE (settle (h, answers + 1, { 960, 518 }));
    EXPECT_EQ (h.editor.getBounds(), juce::Rectangle<int> (0, 0, 960, 518));
    EXPECT_EQ (scaling.getButtonText(), "UI 100%");
}
