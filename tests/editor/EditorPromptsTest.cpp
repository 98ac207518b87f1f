// The editor's in-window prompts: the confirmation box (plain and as the kit
// editor's message box) and the name prompt, driven with real keys and clicks
// inside a real editor; their geometry as pure rules; snapshots over the
// editor.

#include "editor/EditorTestSupport.h"
#include "ui/KadroUi.h"

#include <vector>

namespace
{
using namespace KadroTest;
using Confirmation = KadroAudioProcessorEditor::ConfirmationOverlay;
using NamePrompt = KadroAudioProcessorEditor::ChainNameOverlay;

// The keys the prompt tests press through the simulated user, built once so every case presses the
// same KeyPress values.
const juce::KeyPress returnKey (juce::KeyPress::returnKey);
const juce::KeyPress escapeKey (juce::KeyPress::escapeKey);
const juce::KeyPress tabKey (juce::KeyPress::tabKey);

//==============================================================================
TEST (ConfirmationLayout, PanelAndButtonsFollowModeAndSize)
{
    // One row of the confirmation's layout rule: the content size, whether it is the message-box
    // form, whether a third button is wanted, the confirming text's length, and the three
    // rectangles expected.
    struct Case
    {
        int width, height;
        bool messageMode, secondary;
        int primaryLength;
        juce::Rectangle<int> panel, primary, cancel;
    };

    // Every panel is centred: (960 - 480) / 2 = 240 and (518 - 216) / 2 = 151. Buttons keep 25 px
    // from the panel's right edge and 10 px apart in message mode: 599 + 96 = 695 = 720 - 25, and
    // cancel ends at 589 = 599 - 10. Plain mode keeps 8 px gaps, so 623 - 8 = 615 = 465 + 150;
    // with three buttons they sit at 402, 560 and 718 in a 690-wide panel.
    const Case cases[] = {
        // Message box: an 8-character confirming text gets 96 px, 9 get 154.
        { 960, 518, true, false, 8, { 240, 151, 480, 216 }, { 599, 319, 96, 30 }, { 469, 319, 120, 30 } },
        { 960, 518, true, false, 9, { 240, 151, 480, 216 }, { 541, 319, 154, 30 }, { 411, 319, 120, 30 } },
        // Plain: at most 500 wide with two buttons, 690 with three.
        { 960, 518, false, false, 6, { 230, 164, 500, 190 }, { 465, 180, 150, 23 }, { 623, 180, 82, 23 } },
        { 960, 518, false, true, 6, { 135, 164, 690, 190 }, { 402, 180, 150, 23 }, { 718, 180, 82, 23 } },
        // A small window: the panel keeps its minimum size.
        { 400, 200, false, false, 6, { 30, 15, 340, 170 }, { 105, 31, 150, 23 }, { 263, 31, 82, 23 } },
    };

    for (const auto& c : cases)
    {
        // computeLayout is a pure function of its five arguments, so the geometry is checked here
        // without building any component.
        const auto layout = Confirmation::computeLayout (c.width, c.height, c.messageMode, c.secondary, c.primaryLength);
        // A label such as "960x518 message" that names the failing row in each expectation.
        const auto where = juce::String (c.width) + "x" + juce::String (c.height) + (c.messageMode ? " message" : " plain")
                         + (c.secondary ? " three" : "");
        EXPECT_EQ (layout.panel, c.panel) << where;
        EXPECT_EQ (layout.primary, c.primary) << where;
        EXPECT_EQ (layout.cancel, c.cancel) << where;
        // The secondary rectangle is empty exactly when no third button is asked for.
        EXPECT_EQ (layout.secondary.isEmpty(), ! c.secondary) << where;
        // The secondary button is placed from the panel's top-right corner: for the 690-wide panel
        // at 135 that is x = 825 - 265 = 560 and y = 164 + 16 = 180.
        if (c.secondary)
            EXPECT_EQ (layout.secondary, juce::Rectangle<int> (c.panel.getRight() - 265, c.panel.getY() + 16, 150, 23));
        // The header band is 46 px in the message form and 55 px in the plain form, whatever the
        // window size.
        EXPECT_EQ (layout.headerHeight, c.messageMode ? 46 : 55) << where;
    }
}

TEST (NamePromptLayout, PanelGrowsForTheErrorAndRowsShrinkToTheSpaceLeft)
{
    // One row of the name prompt's layout rule: the content size, whether the category row and
    // caption are shown, whether an error is shown, and the panel, name field and error row
    // expected.
    struct Case
    {
        int width, height;
        bool category, caption, hasError;
        juce::Rectangle<int> panel, nameEditor, error;
    };

    // With an error the panel grows from 162 to 192 and stays centred, (518 - 192) / 2 = 163, so
    // the name field moves up 15 px. The category form is 265 high at y 126 and already reserves
    // an error row. At 380 wide the 320 panel sits at 30 and the field keeps 25 px on each side
    // (270). At 240 high the panel is capped at 180, and the name field is left 0 px high.
    const Case cases[] = {
        { 960, 518, false, false, false, { 250, 178, 460, 162 }, { 275, 280, 410, 34 }, {} },
        { 960, 518, false, false, true, { 250, 163, 460, 192 }, { 275, 265, 410, 34 }, { 275, 308, 410, 22 } },
        { 960, 518, true, true, false, { 250, 126, 460, 265 }, { 275, 307, 410, 34 }, { 275, 353, 410, 22 } },
        // Narrower than 400: the panel stays 320 wide.
        { 380, 518, false, false, false, { 30, 178, 320, 162 }, { 55, 280, 270, 34 }, {} },
        // Lower than 260: at most 180 high, the lower rows get what is left.
        { 960, 240, true, true, false, { 250, 30, 460, 180 }, { 275, 164, 410, 0 }, { 275, 172, 410, 22 } },
    };

    for (const auto& c : cases)
    {
        // Called with the same flags a shown prompt would pass, so rows and panel come from one
        // rule.
        const auto layout = NamePrompt::computeLayout (c.width, c.height, c.category, c.caption, c.hasError);
        const auto where = juce::String (c.width) + "x" + juce::String (c.height) + (c.category ? " category" : " plain")
                         + (c.hasError ? " error" : "");
        EXPECT_EQ (layout.panel, c.panel) << where;
        EXPECT_EQ (layout.nameEditor, c.nameEditor) << where;
        EXPECT_EQ (layout.error, c.error) << where;
        // Cancel (76 wide) ends 25 px inside the panel's right edge and Confirm (64 wide) ends 8
        // px before Cancel: 173 - 64 = 109 = 101 + 8. Both sit 16 px below the panel's top in
        // every row.
        EXPECT_EQ (layout.cancel, juce::Rectangle<int> (c.panel.getRight() - 101, c.panel.getY() + 16, 76, 23)) << where;
        EXPECT_EQ (layout.confirm, juce::Rectangle<int> (c.panel.getRight() - 173, c.panel.getY() + 16, 64, 23)) << where;
        EXPECT_EQ (layout.categoryBox.isEmpty(), ! c.category) << where;
    }
}

//==============================================================================
class EditorPrompts : public EditorFixture
{
protected:
    // The editor's one confirmation overlay; every test below shares it, so each case leaves it
    // closed.
    Confirmation& confirmation() { return EditorTestAccess::confirmation (ed()); }
    // The editor's one name prompt, shared the same way.
    NamePrompt& prompt() { return EditorTestAccess::namePrompt (ed()); }

    // Opens the plain confirmation whose actions count into ran.
    void openPlain (bool withSecondary = false)
    {
        // The secondary text and action are passed only together; without them an empty text and a
        // null action give the two-button form.
        confirmation().open ("Delete Section", "Delete \"Verse\" and its patterns?", "Delete Section",
                             [this] { ran.add ("primary"); }, withSecondary ? "Write & Continue" : "",
                             withSecondary ? Confirmation::Action ([this] { ran.add ("secondary"); }) : nullptr);
        pump (20);
    }

    // Asks the kit editor's question through the editor's hook.
    void askAsKitEditor (juce::StringArray& answers)
    {
        // "Delete" is added first and "Keep" second; the cases below expect a click on the first
        // to report 1 and on the second to report 0.
        auto options = juce::MessageBoxOptions()
                           .withTitle ("Delete kit?")
                           .withMessage ("Delete the kit \"My Kit\"? This cannot be undone.")
                           .withButton ("Delete")
                           .withButton ("Keep");
        // The answer callback captures answers by reference, so the caller's array must outlive
        // the question until it is answered.
        EditorTestAccess::kitEditor (ed()).callbacks.showConfirmation (options, [&answers] (int r) { answers.add (juce::String (r)); });
        pump (20);
    }

    // The prompt's drawing over the editor: the scrim over everything outside
    // the panel, the header band and the panel's own fill where nothing else
    // is drawn.
    static void expectPanelFills (juce::Component& overlay, juce::Rectangle<int> panel, int headerHeight)
    {
        // The overlay is drawn alone to an image, so the pixels read are the overlay's own
        // drawing.
        const auto image = render (overlay);
        const auto at = [&image] (int x, int y) { return image.getPixelAt (x, y); };
        // The scrim is translucent and the panel fill opaque; both are compared with a tolerance
        // through closeTo.
        const juce::Colour scrim (0xd8070911), panelFill (0xff11111b);

        // (4, 4) lies outside every panel the layout rules give (the smallest panel starts at x
        // 30), so it must show the scrim.
        EXPECT_TRUE (closeTo (at (4, 4), scrim)) << at (4, 4).toString();
        EXPECT_TRUE (closeTo (at (panel.getRight() + 4, panel.getCentreY()), scrim));
        // 12 px in and 8 px above the header's lower edge lies in the header band, which is filled
        // with bgMain.
        EXPECT_TRUE (closeTo (at (panel.getX() + 12, panel.getY() + headerHeight - 8), KadroUi::bgMain))
            << at (panel.getX() + 12, panel.getY() + headerHeight - 8).toString();
        // 12 px in from the panel's lower-left corner is a spot where no control is drawn, so the
        // bare panel fill shows there.
        EXPECT_TRUE (closeTo (at (panel.getX() + 12, panel.getBottom() - 12), panelFill))
            << at (panel.getX() + 12, panel.getBottom() - 12).toString();
    }

    // The confirmation as shown: over the whole content, with its texts, its
    // controls where its layout puts them and its flat fills.
    void expectConfirmationShown (const juce::String& title, const juce::String& message, const juce::String& primary,
                                  const juce::String& cancel, const juce::String& secondary = {})
    {
        auto& box = confirmation();
        ASSERT_TRUE (box.isVisible());
        // The overlay covers the whole content component, not just its panel, which is what lets
        // the scrim catch clicks.
        EXPECT_EQ (box.getBounds(), EditorTestAccess::content (ed()).getLocalBounds());
        EXPECT_EQ (box.title, title);
        EXPECT_EQ (box.messageLabel.getText(), message);
        EXPECT_EQ (box.primaryButton.getButtonText(), primary);
        EXPECT_EQ (box.cancelButton.getButtonText(), cancel);
        // An assertion, because the secondary button's text and bounds are checked only when it is
        // shown.
        ASSERT_EQ (box.secondaryButton.isVisible(), secondary.isNotEmpty());

        // The expected bounds are recomputed from the box's own size and mode, so this check holds
        // at any window size.
        const auto layout = Confirmation::computeLayout (box.getWidth(), box.getHeight(), box.messageMode, secondary.isNotEmpty(),
                                                         primary.length());
        EXPECT_EQ (box.primaryButton.getBounds(), layout.primary);
        EXPECT_EQ (box.cancelButton.getBounds(), layout.cancel);
        EXPECT_EQ (box.messageLabel.getBounds(), layout.message);
        if (secondary.isNotEmpty())
        {
            EXPECT_EQ (box.secondaryButton.getButtonText(), secondary);
            EXPECT_EQ (box.secondaryButton.getBounds(), layout.secondary);
        }

        // The header height comes from the same layout: 46 in the message form, 55 in the plain
        // form.
        expectPanelFills (box, layout.panel, layout.headerHeight);
    }

    // The name prompt as shown, as expectConfirmationShown checks the
    // confirmation.
    void expectNamePromptShown (const juce::String& title, const juce::String& name, const juce::String& error)
    {
        auto& shown = prompt();
        ASSERT_TRUE (shown.isVisible());
        EXPECT_EQ (shown.getBounds(), EditorTestAccess::content (ed()).getLocalBounds());
        EXPECT_EQ (shown.title, title);
        EXPECT_EQ (shown.nameEditor.getText(), name);
        EXPECT_EQ (shown.errorLabel.getText(), error);

        // The name prompt's layout depends on its category mode, whether a caption is set and
        // whether an error is shown.
        const auto layout = NamePrompt::computeLayout (shown.getWidth(), shown.getHeight(), shown.categoryMode,
                                                       shown.caption.isNotEmpty(), error.isNotEmpty());
        EXPECT_EQ (shown.confirmButton.getBounds(), layout.confirm);
        EXPECT_EQ (shown.cancelButton.getBounds(), layout.cancel);
        EXPECT_EQ (shown.nameEditor.getBounds(), layout.nameEditor);
        EXPECT_EQ (shown.errorLabel.getBounds(), layout.error);
        EXPECT_EQ (shown.categoryBox.isVisible(), shown.categoryMode);
        if (shown.categoryMode)
        {
            EXPECT_EQ (shown.categoryBox.getBounds(), layout.categoryBox);
        }

        // The header band is checked at a fixed 55 px, the height the plain confirmation's layout
        // reports.
        expectPanelFills (shown, layout.panel, 55);
    }

    // The names of the actions that ran, in order; the cases clear it before each question.
    juce::StringArray ran;
};

TEST_F (EditorPrompts, PlainConfirmationKeysAndButtons)
{
    openEditor();

    // One way of answering the plain question and the actions it must run.
    struct Case
    {
        const char* what;
        std::function<void()> act;
        juce::StringArray expected;
    };

    // Return right after opening confirms because the overlay itself holds the focus when it
    // opens; one Tab moves the focus to Cancel, and Return then clicks Cancel.
    const Case cases[] = {
        { "Escape closes and runs nothing", [this] { user->press (escapeKey); }, {} },
        { "Return right after opening confirms", [this] { user->press (returnKey); }, { "primary" } },
        { "Tab reaches Cancel; Return clicks it", [this]
          {
              EXPECT_TRUE (confirmation().hasKeyboardFocus (false));
              user->press (tabKey);
              EXPECT_TRUE (confirmation().cancelButton.hasKeyboardFocus (false));
              user->press (returnKey);
          }, {} },
        { "the primary button", [this] { user->click (confirmation().primaryButton, { 20, 10 }); }, { "primary" } },
        { "the cancel button", [this] { user->click (confirmation().cancelButton, { 20, 10 }); }, {} },
        { "a click on the scrim does nothing", [this] { user->click (confirmation(), { 10, 10 }); }, {} },
    };

    // Each case opens a fresh question at the editor's 960 x 518 content size.
    for (const auto& c : cases)
    {
        ran.clear();
        openPlain();
        ASSERT_TRUE (confirmation().isVisible()) << c.what;
        EXPECT_EQ (confirmation().getBounds(), juce::Rectangle<int> (0, 0, 960, 518)) << c.what;
        c.act();
        pump (30);
        EXPECT_EQ (ran, c.expected) << c.what;
        // Only the scrim case keeps the box open; it is picked by its text's prefix, so that text
        // must keep its opening words.
        const bool staysOpen = juce::String (c.what).startsWith ("a click on the scrim");
        EXPECT_EQ (confirmation().isVisible(), staysOpen) << c.what;
        // Once the box closes, its primary action must be cleared, so it cannot run later.
        EXPECT_FALSE (confirmation().primaryAction != nullptr && ! staysOpen) << c.what;
        // Closes the box before the next case; for the scrim case this is the only way it closes.
        confirmation().dismiss();
    }

    // A letter on a plain confirmation is not the overlay's: it reaches the
    // editor (which does nothing with it).
    openPlain();
    // keyPressed returns false for a letter and for Shift+Return, so the plain box leaves them to
    // its parent and only a bare Return confirms.
    EXPECT_FALSE (confirmation().keyPressed (juce::KeyPress ('a')));
    EXPECT_FALSE (confirmation().keyPressed (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0)));
    confirmation().dismiss();
    pump (20);
    // Dismissing runs neither action.
    EXPECT_TRUE (ran.isEmpty());
}

TEST_F (EditorPrompts, ThreeButtonsOnlyWithASecondAction)
{
    openEditor();

    // A second text without an action: two buttons, the narrower panel.
    confirmation().open ("Unsaved", "Save first?", "Discard", [] {}, "Write & Continue", nullptr);
    // The secondary text alone is not enough; without an action the button stays hidden.
    pump (20);
    EXPECT_FALSE (confirmation().secondaryButton.isVisible());
    // The panel is 500 wide at 230, so Cancel starts at 730 - 107 = 623 and Primary ends 8 px
    // before it, at 615.
    EXPECT_EQ (confirmation().primaryButton.getRight(), 230 + 500 - 107 - 8);

    openPlain (true);
    EXPECT_TRUE (confirmation().secondaryButton.isVisible());
    // With the secondary action, the panel is 690 wide at x 135, so the secondary starts at 825 -
    // 265 = 560.
    EXPECT_EQ (confirmation().secondaryButton.getBounds(), juce::Rectangle<int> (135 + 690 - 265, 180, 150, 23));
    // A click on the secondary button runs only the secondary action and closes the box.
    user->click (confirmation().secondaryButton, { 20, 10 });
    pump (30);
    EXPECT_EQ (ran, juce::StringArray ("secondary"));
    EXPECT_FALSE (confirmation().isVisible());
}

TEST_F (EditorPrompts, AnActionMayAskAgain)
{
    openEditor();

    // The primary action opens the box once more: the second question shows.
    confirmation().open ("First", "One?", "Yes", [this]
    {
        ran.add ("first");
        confirmation().open ("Second", "Two?", "Yes", [this] { ran.add ("second"); });
    });
    pump (20);
    user->press (returnKey);
    pump (30);
    ASSERT_TRUE (confirmation().isVisible());
    EXPECT_EQ (confirmation().title, "Second");
    user->press (returnKey);
    pump (30);
    EXPECT_EQ (ran, juce::StringArray ({ "first", "second" }));

    // Opening over an open question drops the first one's action unrun.
    openPlain();
    // Opening over the open plain question replaces it: its "primary" action never runs, only
    // "other".
    confirmation().open ("Other", "Other?", "Yes", [this] { ran.add ("other"); });
    user->press (returnKey);
    pump (30);
    EXPECT_EQ (ran, juce::StringArray ({ "first", "second", "other" }));
}

TEST_F (EditorPrompts, KitEditorQuestionsAreAnsweredInTheBox)
{
    openEditor();

    // The kit button holds the focus before the question.
    auto& kitButton = EditorTestAccess::kitButton (ed());
    // The focus is put on the kit button so the test can check that closing the box gives it back.
    kitButton.grabKeyboardFocus();

    struct Case
    {
        const char* what;
        std::function<void()> act;
        const char* answer;
    };

    // The focus starts on the second button ("Keep"), so Return and Escape both report 0; only the
    // first button reports 1.
    const Case cases[] = {
        { "Return on the focused second button", [this] { user->press (returnKey); }, "0" },
        { "Escape", [this] { user->press (escapeKey); }, "0" },
        { "focus moved to the first button, then Return", [this]
          {
              confirmation().primaryButton.grabKeyboardFocus();
              user->press (returnKey);
          }, "1" },
        { "a click on the first button", [this] { user->click (confirmation().primaryButton, { 20, 10 }); }, "1" },
        { "a click on the second button", [this] { user->click (confirmation().cancelButton, { 20, 10 }); }, "0" },
    };

    for (const auto& c : cases)
    {
        // The focus is restored before each case, since the previous case's close moved it back
        // only if the box worked.
        kitButton.grabKeyboardFocus();
        juce::StringArray answers;
        askAsKitEditor (answers);

        ASSERT_TRUE (confirmation().isVisible()) << c.what;
        EXPECT_TRUE (confirmation().messageMode) << c.what;
        // The message form is modal; the plain form checked after this loop is not.
        EXPECT_TRUE (confirmation().isCurrentlyModal (false)) << c.what;
        EXPECT_EQ (confirmation().title, "Delete kit?") << c.what;
        EXPECT_EQ (confirmation().primaryButton.getButtonText(), "Delete") << c.what;
        EXPECT_EQ (confirmation().cancelButton.getButtonText(), "Keep") << c.what;
        // The second, non-destructive button takes the focus when the question opens.
        EXPECT_TRUE (confirmation().cancelButton.hasKeyboardFocus (false)) << c.what;
        // "Delete" has 6 characters, within the 8 that the layout rule gives a 96 px button.
        EXPECT_EQ (confirmation().primaryButton.getWidth(), 96) << c.what;

        // Letters are swallowed while the box is up; Tab is not.
        EXPECT_TRUE (confirmation().keyPressed (juce::KeyPress ('x'))) << c.what;
        EXPECT_FALSE (confirmation().keyPressed (tabKey)) << c.what;

        c.act();
        pump (40);
        EXPECT_EQ (answers, juce::StringArray (c.answer)) << c.what;
        EXPECT_FALSE (confirmation().isVisible()) << c.what;
        EXPECT_FALSE (confirmation().isCurrentlyModal (false)) << c.what;
        // After the answer the focus returns to the control that held it before the question.
        EXPECT_TRUE (kitButton.hasKeyboardFocus (false)) << c.what << ": the focus goes back";
    }

    // After a message box a plain confirmation is plain again.
    openPlain();
    // Opening a plain question clears the message form and its button texts and modality.
    EXPECT_FALSE (confirmation().messageMode);
    EXPECT_EQ (confirmation().cancelButton.getButtonText(), "Cancel");
    EXPECT_FALSE (confirmation().isCurrentlyModal (false));
    confirmation().dismiss();

    // Without the box the question is answered "cancel" at once.
    EditorTestAccess::dropConfirmation (ed());
    juce::StringArray answers;
    askAsKitEditor (answers);
    EXPECT_EQ (answers, juce::StringArray ("0"));
}

//==============================================================================
TEST_F (EditorPrompts, NamePromptTrimsAndRefuses)
{
    openEditor();

    juce::StringArray reported;
    // Each opening sets a fresh submit callback and the initial name "Verse".
    auto openPlainPrompt = [&]
    {
        prompt().onSubmit = [&reported] (const juce::String& name) { reported.add ("name:" + name); };
        prompt().open ("Rename Section", "SECTION NAME", "Rename", "Verse");
        pump (20);
    };

    struct Case
    {
        const char* what;
        std::function<void()> act;
        juce::StringArray expected;
        const char* error;
    };

    // Names are trimmed before they are reported; a name of blanks only is refused with an error
    // and the prompt stays open.
    const Case cases[] = {
        { "typed with blanks around, Return", [&] { user->type ("  Chorus 2  "); user->press (returnKey); }, { "name:Chorus 2" }, "" },
        { "the confirm button", [&] { user->type ("Bridge"); user->click (prompt().confirmButton, { 10, 10 }); }, { "name:Bridge" }, "" },
        { "only blanks", [&] { user->type ("   "); user->press (returnKey); }, {}, "Name cannot be empty." },
        { "Escape in the field", [&] { user->type ("Outro"); user->press (escapeKey); }, {}, "" },
        { "Cancel", [&] { user->type ("Outro"); user->click (prompt().cancelButton, { 10, 10 }); }, {}, "" },
    };

    for (const auto& c : cases)
    {
        reported.clear();
        // The prompt opens anew for each case, with "Verse" selected so typing replaces it.
        openPlainPrompt();
        ASSERT_TRUE (prompt().isVisible()) << c.what;
        EXPECT_TRUE (prompt().nameEditor.hasKeyboardFocus (false)) << c.what;
        // Like the confirmation, the prompt covers the editor's whole 960 x 518 content.
        EXPECT_EQ (prompt().getBounds(), juce::Rectangle<int> (0, 0, 960, 518)) << c.what;
        EXPECT_FALSE (prompt().categoryBox.isVisible()) << c.what;
        EXPECT_EQ (prompt().nameLabel.getText(), "SECTION NAME") << c.what;

        // The initial name is selected, so typing replaces it.
        c.act();
        pump (40);
        EXPECT_EQ (reported, c.expected) << c.what;
        EXPECT_EQ (prompt().errorLabel.getText(), juce::String (c.error)) << c.what;

        // A case counts as refused when it expects an error text.
        const bool refused = juce::String (c.error).isNotEmpty();
        EXPECT_EQ (prompt().isVisible(), refused) << c.what;
        if (refused)
        {
            // The panel grows by the message row.
            EXPECT_EQ (prompt().errorLabel.getBounds().getHeight(), 22) << c.what;
            // With the error row the panel is 192 high, so Cancel sits at (518 - 192) / 2 + 16 =
            // 179.
            EXPECT_EQ (prompt().cancelButton.getY(), (518 - 192) / 2 + 16) << c.what;
        }
        // Hides the prompt without submitting, so the next case starts closed.
        prompt().setVisible (false);
    }

    // With Shift, Ctrl or Alt, Return and Escape pressed on the prompt itself
    // do nothing.
    openPlainPrompt();
    // The prompt itself takes the focus, so these keys reach its own handler rather than the name
    // field's.
    prompt().grabKeyboardFocus();
    for (auto mods : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
    {
        // press returns false: with any of these modifiers Return and Escape are left unhandled.
        EXPECT_FALSE (user->press (juce::KeyPress::returnKey, juce::ModifierKeys (mods)));
        EXPECT_FALSE (user->press (juce::KeyPress::escapeKey, juce::ModifierKeys (mods)));
    }
    pump (20);
    EXPECT_TRUE (prompt().isVisible());
    EXPECT_TRUE (reported.isEmpty());
    // A bare Return submits the untouched initial name.
    user->press (returnKey);
    pump (20);
    EXPECT_EQ (reported, juce::StringArray ("name:Verse"));

    // Tab moves between the prompt's own controls, never behind it.
    openPlainPrompt();
    // Four Tab presses in turn; each must land on a component inside the prompt.
    for (int i = 0; i < 4; ++i)
    {
        user->press (tabKey);
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        ASSERT_NE (focused, nullptr);
        EXPECT_TRUE (prompt().isParentOf (focused)) << i;
    }
    prompt().setVisible (false);
}

TEST_F (EditorPrompts, CategoryPromptOffersAndTakesTypedCategories)
{
    openEditor();

    juce::StringArray reported;
    // The plain callback is set too, so the final check can show the category callback is not the
    // one called.
    prompt().onSubmit = [&reported] (const juce::String& name) { reported.add ("plain:" + name); };
    auto openCategory = [&] (const juce::String& initial)
    {
        prompt().onSubmitWithCategory = [&reported] (const juce::String& name, const juce::String& category)
        {
            reported.add (name + "|" + category);
        };
        // The name is passed with blanks around it, and the offered categories include blank and
        // duplicate entries.
        prompt().openWithCategory ("Save Pattern", "Save", "  Groove  ", initial,
                                   { " User ", "", "Rock", "   ", "User", "Hip Hop" });
        pump (20);
    };

    // Blank entries take no id; the list is not de-duplicated.
    openCategory ("User");
    // Of the six entries the two blank ones are dropped; " User " is trimmed and the second "User"
    // is kept, giving four items with ids 1 to 4.
    auto& box = prompt().categoryBox;
    ASSERT_EQ (box.getNumItems(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (box.getItemId (i), i + 1);
    EXPECT_EQ (box.getItemText (0), "User");
    // The initial category "User" selects the first matching item, id 1.
    EXPECT_EQ (box.getSelectedId(), 1);
    // For the category "User" the caption reads "USER PATTERN".
    EXPECT_EQ (prompt().caption, "USER PATTERN");
    EXPECT_TRUE (box.isVisible());
    // The name field shows the name untrimmed; trimming happens only on submit.
    EXPECT_EQ (prompt().nameEditor.getText(), "  Groove  ");
    user->press (returnKey);
    pump (30);
    // Submitted as name and category joined by "|", the name trimmed.
    EXPECT_EQ (reported, juce::StringArray ("Groove|User"));

    struct Case
    {
        const char* what;
        const char* initial;
        std::function<void()> act;
        const char* expected;
        const char* error;
    };

    // An initial category not on the list is shown as trimmed text with no item selected; id 3 is
    // the second "User"; typed text is trimmed; blank text is refused.
    const Case cases[] = {
        { "an initial category not offered is kept as typed", "  Breaks ", [&] { user->press (returnKey); }, "Groove|Breaks", "" },
        { "a chosen item", "User", [&] { box.setSelectedId (3, juce::sendNotificationSync); user->press (returnKey); }, "Groove|User", "" },
        { "a typed category", "User", [&] { box.setText ("  Dub Techno ", juce::dontSendNotification); user->press (returnKey); }, "Groove|Dub Techno", "" },
        { "a blank category", "User", [&] { box.setText ("  ", juce::dontSendNotification); user->press (returnKey); }, "", "Category cannot be empty." },
    };

    for (const auto& c : cases)
    {
        reported.clear();
        openCategory (c.initial);
        // Only the "Breaks" case opens with a category not on the list.
        if (juce::String (c.initial).trim() == "Breaks")
        {
            EXPECT_EQ (box.getSelectedId(), 0) << c.what;
            EXPECT_EQ (box.getText(), "Breaks") << c.what;
        }
        // The name field takes the focus so Return is pressed in it, whatever the category box
        // did.
        prompt().nameEditor.grabKeyboardFocus();
        // Cancel's y position stands for the panel's top, which moves if the panel changes height.
        const auto panelBefore = prompt().cancelButton.getY();
        c.act();
        pump (30);
        // An empty expectation means no callback ran at all.
        EXPECT_EQ (reported, juce::String (c.expected).isEmpty() ? juce::StringArray() : juce::StringArray (c.expected)) << c.what;
        EXPECT_EQ (prompt().errorLabel.getText(), juce::String (c.error)) << c.what;
        // The category form reserves its error row from the start, so an error does not resize the
        // panel.
        EXPECT_EQ (prompt().cancelButton.getY(), panelBefore) << c.what << ": the panel keeps its size";
        prompt().setVisible (false);
    }

    // The plain prompt after the category prompt: no category row, no
    // caption, and the category callback is not called.
    reported.clear();
    // Opening the plain prompt after the category one hides the category row and clears the
    // caption.
    prompt().open ("Rename Pattern", "PATTERN NAME", "Rename", "Fill");
    pump (20);
    EXPECT_FALSE (box.isVisible());
    EXPECT_TRUE (prompt().caption.isEmpty());
    user->press (returnKey);
    pump (30);
    EXPECT_EQ (reported, juce::StringArray ("plain:Fill"));
}

TEST_F (EditorPrompts, PromptsCoverEverythingAndSuppressHints)
{
    openEditor();

    // Visible prompts are laid out over the content, the confirmation on top.
    prompt().onSubmit = [] (const juce::String&) {};
    prompt().open ("Rename Pattern", "PATTERN NAME", "Rename", "Fill");
    openPlain();
    // A forced layout pass, so both prompts are placed over the content before their order is
    // checked.
    ed().resized();
    pump (20);
    auto& content = EditorTestAccess::content (ed());
    // Later children are drawn above earlier ones, so the confirmation must come after both the
    // name prompt and the kit editor.
    const int promptIndex = content.getIndexOfChildComponent (&prompt());
    const int confirmationIndex = content.getIndexOfChildComponent (&confirmation());
    EXPECT_LT (promptIndex, confirmationIndex);
    EXPECT_GT (confirmationIndex, content.getIndexOfChildComponent (&EditorTestAccess::kitEditor (ed())));

    // A click on the grid behind does nothing while a prompt covers it.
    const auto before = processor.liveEngine.getCurrentPatternSnapshot();
    // A click where the grid lies behind lands on the confirmation's scrim instead.
    user->click (confirmation(), { 400, 300 });
    pump (20);
    EXPECT_TRUE (confirmation().isVisible());
    EXPECT_TRUE (processor.liveEngine.getCurrentPatternSnapshot() == before);
    // Nothing in the editor's buffer was marked changed by that click.
    EXPECT_FALSE (bufferDirty());

    // A hover hint is set by hand; one tick with a prompt shown must clear it.
    EditorTestAccess::hoverHint (ed()) = "something";
    tick();
    EXPECT_TRUE (EditorTestAccess::hoverHint (ed()).isEmpty());
}

// The prompts over a song, as a musician sees them, at 100 and 200 percent:
// each with its texts, its controls where its layout puts them and its flat
// fills.
TEST_F (EditorPrompts, SnapshotsShowEachPromptOverTheSong)
{
    using Kadro::Instrument;
    // Each row is sixteen steps, "x" a hit and "." a rest.
    const auto groove = makePattern ("Four on the Floor", { { Instrument::BD, "x...x...x...x..." },
                                                           { Instrument::SN, "....x.......x..." },
                                                           { Instrument::CH, "x.x.x.x.x.x.x.x." } });
    const auto fill = makePattern ("Snare Fill", { { Instrument::BD, "x.......x......." },
                                                   { Instrument::SN, "....x...x.x.xxxx" } });
    // Two sections, so the snapshots show a song with several patterns behind the prompts.
    loadProject (makeProject ({ makeSection ("Verse", { groove, groove, fill }), makeSection ("Chorus", { groove }) }));
    openEditor();

    // The plain two-button question first.
    openPlain();
    expectConfirmationShown ("Delete Section", "Delete \"Verse\" and its patterns?", "Delete Section", "Cancel");
    saveSnapshot (ed(), "editor-confirm-delete-section");

    // Giving both a secondary text and an action produces the three-button form.
    confirmation().open ("Unsaved Changes", "The pattern \"Verse A\" has unsaved edits. Write them before loading?", "Discard",
                         [] {}, "Write & Continue", [] {});
    pump (20);
    expectConfirmationShown ("Unsaved Changes", "The pattern \"Verse A\" has unsaved edits. Write them before loading?",
                             "Discard", "Cancel", "Write & Continue");
    saveSnapshot (ed(), "editor-confirm-three-buttons");
    confirmation().dismiss();

    juce::StringArray answers;
    askAsKitEditor (answers);
    // The kit question must show in the message form before its layout is checked.
    ASSERT_TRUE (confirmation().messageMode);
    expectConfirmationShown ("Delete kit?", "Delete the kit \"My Kit\"? This cannot be undone.", "Delete", "Keep");
    saveSnapshot (ed(), "editor-confirm-kit-message");
    confirmation().dismiss();

    prompt().onSubmit = [] (const juce::String&) {};
    prompt().open ("Rename Section", "SECTION NAME", "Rename", "Verse");
    pump (20);
    expectNamePromptShown ("Rename Section", "Verse", "");
    saveSnapshot (ed(), "editor-name-prompt");
    // Blanks typed over the selected "Verse" replace it, so Return is refused with the error.
    user->type ("   ");
    user->press (returnKey);
    pump (30);
    // While refused, the field keeps the blanks as typed and the panel shows its error row.
    expectNamePromptShown ("Rename Section", "   ", "Name cannot be empty.");
    saveSnapshot (ed(), "editor-name-prompt-error");

    prompt().onSubmitWithCategory = [] (const juce::String&, const juce::String&) {};
    // The category form, opened with "User" preselected from the offered list.
    prompt().openWithCategory ("Save Pattern", "Save", "Four on the Floor", "User", { "User", "Rock", "Hip Hop" });
    pump (20);
    expectNamePromptShown ("Save Pattern", "Four on the Floor", "");
    EXPECT_EQ (prompt().categoryBox.getText(), "User");
    saveSnapshot (ed(), "editor-name-prompt-category");
    // Hidden at the end so the prompt is not left open over the editor.
    prompt().setVisible (false);
}
} // namespace
