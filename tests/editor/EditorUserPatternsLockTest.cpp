// The user patterns file's lock kept by another process (a host stopped while
// saving, a hung instance), on a real editor driven as a user does: the first
// change waits out its limit once, every later save, rename and delete tries
// the lock once and answers at once, each saying why where it was asked for,
// and once the lock is free the next change is written.

#include "components/PresetSelectOverlayChecks.h"
#include "editor/UserPatternsTestSupport.h"
#include "pluginkit/services/ScopedUserLock.h"
#include "pluginkit/services/UserProcessLock.h"
#include "support/ChildRun.h"

#include <cstdio>

namespace
{
using namespace KadroTest;

// Another instance that holds the user patterns file's lock until released.
std::unique_ptr<ChildHolding> keepLockElsewhere()
{
    return std::make_unique<ChildHolding> ([]
    {
        // Lives until the child ends, holding the lock.
        static mirale::UserProcessLock kept (Kadro::userPatternsLockName);
        return kept.enter (60000);
    });
}

// Another instance holds the user patterns file's lock for longer than a save
// waits. Chosen from the chip's right-click menu, the save fails whether it is
// clicked (the grid lies under the pointer) or sent with Return: the prompt
// stays in front with what was typed and says why, and the status line holds
// the failure in the warning colour for its whole time.
// Once the lock is free, the same texts are saved as they stand.
TEST_F (UserPatterns, ASaveKeptOutByAnotherInstanceSaysSoAndKeepsWhatWasTyped)
{
    ASSERT_TRUE (startWithUserPatterns (twoUserPatterns()));
    openOn (songWithTwoSlots());
    EditorTestAccess::setUserPatternsLockWait (ed(), 100);
    juce::uint32 clock = 100000;
    EditorTestAccess::setClock (ed(), [&clock] { return clock; });
    const auto fileBefore = bytesOnDisk();

    auto otherInstance = keepLockElsewhere();
    ASSERT_TRUE (otherInstance->holds());

    // The chip's own menu, as the musician opens it: row 3 is "Save Pattern".
    const juce::Point<int> onFirstChip { 30, row().getHeight() / 2 };
    ASSERT_EQ (SongRowComponent::getSlotAt (onFirstChip, (int) row().chain.size(), row().getHeight()), 0);
    ASSERT_TRUE (chooseMenuRow (*user, EditorTestAccess::popupHost (ed()),
                                [&] { user->click (row(), onFirstChip, true); }, 3));
    ASSERT_TRUE (prompt().isVisible());
    ASSERT_EQ (prompt().title, "Save Pattern");
    typeName ("Night Groove");
    prompt().categoryBox.setText ("Breaks", juce::dontSendNotification);

    // Where Save is, the grid lies underneath: a closed prompt would hand the
    // pointer to a grid cell and its hint.
    auto& save = prompt().confirmButton;
    const auto onSave = save.getLocalBounds().getCentre();
    auto& grid = EditorTestAccess::grid (ed());
    ASSERT_TRUE (grid.getScreenBounds().contains (save.localPointToGlobal (onSave)));

    const juce::String busyStatus = "Status: Could not save user pattern - the user patterns file is in use elsewhere";
    const struct
    {
        const char* what;
        std::function<void()> send;
    } sends[] = {
        { "Save clicked", [&] { user->click (save, onSave); } },
        { "Return pressed", [&] { user->press (returnKey); } },
    };

    for (const auto& send : sends)
    {
        SCOPED_TRACE (send.what);
        send.send();
        pump (50);

        ASSERT_TRUE (prompt().isVisible()) << "a save that did not happen keeps the prompt";
        EXPECT_EQ (prompt().nameEditor.getText(), "Night Groove");
        EXPECT_EQ (prompt().categoryBox.getText(), "Breaks");
        EXPECT_EQ (prompt().errorLabel.getText(), "Not saved: the user patterns file is in use elsewhere.");
        EXPECT_TRUE (prompt().nameEditor.hasKeyboardFocus (false)) << "typing goes on in the name";
        EXPECT_EQ (bytesOnDisk(), fileBefore);

        // The failure holds the status line for its whole time.
        for (const juce::uint32 step : { 0u, EditorDetail::statusDurationMs - 1 })
        {
            clock += step;
            tick();
            expectStatus (busyStatus, KadroUi::accentWarning, send.what);
            EXPECT_EQ (EditorTestAccess::statusLabel (ed()).getBounds(), EditorTestAccess::statusBounds (ed()));
            EXPECT_TRUE (EditorTestAccess::statusLabel (ed()).isShowing());
        }
        if (&send == &sends[0])
            saveSnapshot (ed(), "editor-save-user-pattern-in-use");
        clock += 2;
        tick();
    }

    // The lock is free again: Save sends the kept texts. The prompt closes
    // and the pointer rests on the grid, whose hint waits for the message.
    ASSERT_TRUE (otherInstance->release().ran);
    user->click (save, onSave);
    ASSERT_TRUE (pumpWhile ([&] { return EditorTestAccess::hoverHint (ed()).isEmpty(); }))
        << "the grid under the pointer gives its hint";
    EXPECT_FALSE (prompt().isVisible());
    EXPECT_EQ (fileKeys(), (Keys { "Mine@User", "Rock Beat@Rock", "Night Groove@Breaks" }));
    expectStatus ("Status: User pattern saved - Night Groove", KadroUi::accentMain, "saved");
    clock += EditorDetail::statusDurationMs - 1;
    tick();
    expectStatus ("Status: User pattern saved - Night Groove", KadroUi::accentMain, "saved, just before its end");
    clock += 2;
    tick();
    expectStatus (EditorTestAccess::hoverHint (ed()), KadroUi::textSecondary, "then the hint");

    // Kept out again and the prompt closed with Escape after the failure:
    // the pointer rests on the grid, and the failure still holds the line.
    auto again = keepLockElsewhere();
    ASSERT_TRUE (again->holds());
    user->leaveWindow();
    chooseSavePattern (0);
    user->click (save, onSave);
    pump (50);
    ASSERT_TRUE (prompt().isVisible());
    user->press (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (pumpWhile ([&] { return EditorTestAccess::hoverHint (ed()).isEmpty(); }))
        << "the grid under the pointer gives its hint";
    EXPECT_FALSE (prompt().isVisible());
    tick();
    expectStatus (busyStatus, KadroUi::accentWarning, "after Escape");
    saveSnapshot (ed(), "editor-save-user-pattern-in-use-closed");
    clock += EditorDetail::statusDurationMs + 1;
    tick();
    expectStatus (EditorTestAccess::hoverHint (ed()), KadroUi::textSecondary, "the hint once the failure has gone");
}

// Another process keeps the lock for good. The first save waits out the
// limit, once; then a save, a rename and a delete each answer after a single
// short try (well within a second, where each would otherwise wait the whole
// limit again), with the reason where the musician looks: the name prompt shows it
// with what was typed, the browser beside its list of patterns, the status
// line as well. Nothing is written. Once the lock is free the next save is
// written, and the browser, opened again, has lost its notice and deletes.
// The limit is 3 s here instead of the product's 10 s.
TEST_F (UserPatterns, ALockKeptElsewhereHoldsUpOnlyTheFirstChange)
{
    constexpr int limitMs = 3000;
    constexpr double answerMs = mirale::ScopedUserLock::keptLockTryMs + 500.0;
    ASSERT_TRUE (startWithUserPatterns (twoUserPatterns()));
    openOn (songWithTwoSlots());
    EditorTestAccess::setUserPatternsLockWait (ed(), limitMs);
    const auto fileBefore = bytesOnDisk();

    auto otherInstance = keepLockElsewhere();
    ASSERT_TRUE (otherInstance->holds());

    // How long a click takes to be answered, in milliseconds.
    const auto clickTaking = [this] (juce::Component& target)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        user->click (target, target.getLocalBounds().getCentre());
        return juce::Time::getMillisecondCounterHiRes() - start;
    };
    const auto inUse = [] (const char* notDone) { return juce::String (notDone) + ": the user patterns file is in use elsewhere."; };
    const auto busyStatus = [] (const char* failure)
    { return "Status: Could not " + juce::String (failure) + " - the user patterns file is in use elsewhere"; };

    // The prompt stays in front with what was typed and says why, and the
    // status line says so too; false when the prompt is gone.
    const auto promptRefuses = [&] (const juce::String& typed, const char* notDone, const char* failure)
    {
        EXPECT_EQ (prompt().nameEditor.getText(), typed);
        EXPECT_EQ (prompt().errorLabel.getText(), inUse (notDone));
        expectStatus (busyStatus (failure), KadroUi::accentWarning, notDone);
        return prompt().isVisible();
    };

    // The first save waits out the limit, and only once.
    chooseSavePattern (0);
    typeName ("Night Groove");
    const auto firstMs = clickTaking (prompt().confirmButton);
    EXPECT_GE (firstMs, limitMs - 10.0);
    EXPECT_LT (firstMs, 2.0 * limitMs) << "waited for the lock more than once";
    ASSERT_TRUE (promptRefuses ("Night Groove", "Not saved", "save user pattern"));

    // The same save again.
    const auto saveMs = clickTaking (prompt().confirmButton);
    EXPECT_LT (saveMs, answerMs);
    ASSERT_TRUE (promptRefuses ("Night Groove", "Not saved", "save user pattern"));
    closeOverlays();

    // A rename from the browser.
    openBrowserOnUserPatterns();
    chooseFromUserPatternMenu ("Mine", 0);
    ASSERT_TRUE (prompt().isVisible());
    typeName ("Renamed");
    const auto renameMs = clickTaking (prompt().confirmButton);
    EXPECT_LT (renameMs, answerMs);
    ASSERT_TRUE (promptRefuses ("Renamed", "Not renamed", "rename user pattern"));
    EXPECT_TRUE (browser().isVisible()) << "the browser stays behind the prompt";
    saveSnapshot (ed(), "editor-rename-user-pattern-in-use");
    user->press (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (pumpWhile ([this] { return prompt().isVisible(); })) << "Escape closes the prompt";

    // A delete from the browser, after the question.
    chooseFromUserPatternMenu ("Rock Beat", 1);
    ASSERT_TRUE (question().isVisible());
    const auto deleteMs = clickTaking (question().primaryButton);
    EXPECT_LT (deleteMs, answerMs);
    EXPECT_FALSE (question().isVisible());
    expectStatus (busyStatus ("delete user pattern"), KadroUi::accentWarning, "delete");

    // The browser, as it was, says why.
    ASSERT_TRUE (browser().isShowing());
    EXPECT_NE (patternButton ("Rock Beat"), nullptr);
    EXPECT_EQ (browser().notice, inUse ("Not deleted"));
    expectNoticeInSight (browser());
    saveSnapshot (ed(), "editor-delete-user-pattern-in-use");

    std::printf ("Lock kept elsewhere (limit %d ms): first save %.0f ms; then save %.0f ms, rename %.0f ms, delete %.0f ms\n",
                 limitMs, firstMs, saveMs, renameMs, deleteMs);
    EXPECT_EQ (bytesOnDisk(), fileBefore);
    EXPECT_EQ (libraryKeys(), (Keys { "Mine@User", "Rock Beat@Rock" }));

    // Free again: the next save is written.
    ASSERT_TRUE (otherInstance->release().ran);
    closeOverlays();
    chooseSavePattern (0);
    typeName ("Night Groove");
    user->click (prompt().confirmButton, prompt().confirmButton.getLocalBounds().getCentre());
    EXPECT_FALSE (prompt().isVisible());
    expectStatus ("Status: User pattern saved - Night Groove", KadroUi::accentMain, "saved");
    EXPECT_EQ (fileKeys(), (Keys { "Mine@User", "Rock Beat@Rock", "Night Groove@User" }));

    // The browser opened again has no notice, and the delete goes through.
    openBrowserOnUserPatterns();
    EXPECT_TRUE (browser().notice.isEmpty());
    chooseFromUserPatternMenu ("Rock Beat", 1);
    user->click (question().primaryButton, { 10, 10 });
    expectStatus ("Status: User pattern deleted - Rock Beat", KadroUi::accentMain, "deleted");
    EXPECT_EQ (fileKeys(), (Keys { "Mine@User", "Night Groove@User" }));
    EXPECT_TRUE (browser().isVisible());
    EXPECT_TRUE (browser().notice.isEmpty());
}
} // namespace
