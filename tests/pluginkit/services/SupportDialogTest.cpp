/*
 * Drives the support dialog end to end against a loopback HTTP server whose canned reply a test
 * can replace or hold back. The fixture places the dialog in a desktop window of the editor's
 * size, and the tests then drive it through open, fill and send. They check validation messages
 * and focus, the JSON body that reaches the server, the sending, sent and failed states of the
 * buttons and status line, cancellation on dismissal, layout rectangles and sampled pixel colours.
 * Sends finish on a worker, so each outcome is awaited by pumping the message loop rather than
 * read straight away.
 */
#include <gtest/gtest.h>

#include "pluginkit/services/SupportDialog.h"
#include "support/GuiTestSupport.h"
#include "support/LoopbackHttpServer.h"
#include "ServiceTestSupport.h"

#include <iostream>

using mirale::SupportDialog;
using KadroTest::LoopbackHttpServer;
using juce::Rectangle;

namespace
{
constexpr const char* validEmail = "someone@example.com";
constexpr const char* validMessage = "The grid stops after the second bar.";

// The dialog inside a window of the editor's size, as the editor holds it.
class SupportDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KADRO_REQUIRE_DISPLAY();

        // The server must be listening before its URL goes into the config, so a failed start ends
        // SetUp here.
        ASSERT_TRUE (server.start());

        SupportDialog::Config config;
        config.product = "kadro";
        config.productName = "Kadro";
        config.version = "1.3.5";
        config.format = "lv2";
        config.includeProjectLabel = "Include current project JSON";
        // Every send in these tests lands at the loopback server, where getRequestCount and
        // getRequests read what arrived.
        config.endpointUrl = server.url ("/api/plugin-support");

        dialog = std::make_unique<SupportDialog> (config);
        // Counting onClose calls lets the tests check that Close and Escape each report exactly
        // once.
        dialog->onClose = [this] { ++closeCalls; };

        // The layout test's rectangles follow from this size: the 520 by 314 panel is centred, so
        // (960 - 520) / 2 = 220 and (518 - 314) / 2 = 102.
        window.setSize (960, 518);
        // addChildComponent does not make the child visible, so the dialog stays hidden until
        // open() is called, as the first test expects.
        window.addChildComponent (*dialog);
        dialog->setBounds (window.getLocalBounds());
        window.addToDesktop (0);
        window.setVisible (true);
    }

    void TearDown() override
    {
        // Destroying the dialog detaches it from window before the window leaves the desktop.
        dialog.reset();
        window.removeFromDesktop();
    }

    void fill (const juce::String& email, const juce::String& message)
    {
        // Passing false keeps setText from sending change notifications, so filling the fields
        // never validates or sends by itself.
        dialog->getReplyEmailEditor().setText (email, false);
        dialog->getMessageEditor().setText (message, false);
    }

    // Presses Send once the previous request's worker has ended (until then
    // Send does nothing and shows nothing).
    void sendWhenIdle()
    {
        // sendRequest is retried inside the pump because it does nothing while an earlier worker
        // is still ending. The first call that puts any status text up counts as the press. This
        // relies on open() having cleared the status beforehand.
        ASSERT_TRUE (KadroTest::pumpUntil ([&] { dialog->sendRequest(); return dialog->getStatusText().isNotEmpty(); }));
    }

    bool inputsEnabled() const
    {
        return dialog->getReplyEmailEditor().isEnabled() && dialog->getMessageEditor().isEnabled()
               && dialog->getIncludeProjectToggle().isEnabled() && dialog->getSendButton().isEnabled();
    }

    // This is not the negation of inputsEnabled: both require all four controls to agree, so a
    // mixed state fails both checks.
    bool inputsDisabled() const
    {
        return ! dialog->getReplyEmailEditor().isEnabled() && ! dialog->getMessageEditor().isEnabled()
               && ! dialog->getIncludeProjectToggle().isEnabled() && ! dialog->getSendButton().isEnabled();
    }

    // Saves the dialog as a PNG into the test's temporary folder and prints
    // where, for a person to look at.
    juce::Image saveScreenshot (const juce::String& name)
    {
        // The snapshot includes children at scale 1, so its pixels map one to one onto dialog
        // coordinates, which the palette test's getPixelAt positions rely on.
        const auto image = dialog->createComponentSnapshot (dialog->getLocalBounds(), true, 1.0f);
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kadro-test-screenshots");
        folder.createDirectory();
        const auto file = folder.getChildFile ("support-dialog-" + name + ".png");
        // An earlier file is deleted first because a JUCE FileOutputStream appends to an existing
        // file instead of replacing it.
        file.deleteFile();

        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        std::cout << "[ screenshot ] " << file.getFullPathName() << std::endl;
        return image;
    }

    // The fourth field is hold, which keeps the reply back until releaseHeldReplies. Tests
    // overwrite this member, and the server's handler returns it by value, so a change applies to
    // the next request. SR-9 is the reference the sent state shows.
    LoopbackHttpServer::Response reply { 200, R"({"ok": true, "requestId": "SR-9"})", "application/json", false };
    // Declared after reply, so it is destroyed first and its handler never outlives the reply it
    // reads.
    LoopbackHttpServer server { [this] (const LoopbackHttpServer::Request&) { return reply; } };
    juce::Component window;
    std::unique_ptr<SupportDialog> dialog;
    int closeCalls = 0;
};

// Only red, green and blue are compared, each within 2, to absorb blending and rounding; the scrim
// check tests alpha separately.
void expectColourNear (juce::Colour actual, juce::Colour expected, const char* where)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), 2) << where;
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 2) << where;
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 2) << where;
}
} // namespace

TEST_F (SupportDialogTest, StartsHiddenAndOpensResetWithTheAddressTrimmed)
{
    EXPECT_FALSE (dialog->isVisible());
    EXPECT_EQ (dialog->getName(), "Contact MIRALE support");
    EXPECT_EQ (dialog->getSendButton().getButtonText(), "Send to MIRALE");
    // The Send button is marked primary through a component property rather than its own type.
    EXPECT_TRUE ((bool) dialog->getSendButton().getProperties()["isPrimary"]);

    // Surrounding spaces and the newline are trimmed, and open also clears the message, toggle and
    // status and puts focus in the address field.
    dialog->open ("  someone@example.com \n");
    EXPECT_TRUE (dialog->isVisible());
    EXPECT_EQ (dialog->getReplyEmailEditor().getText(), "someone@example.com");
    EXPECT_TRUE (dialog->getMessageEditor().getText().isEmpty());
    EXPECT_FALSE (dialog->getIncludeProjectToggle().getToggleState());
    EXPECT_TRUE (dialog->getStatusText().isEmpty());
    EXPECT_TRUE (inputsEnabled());
    EXPECT_TRUE (dialog->getReplyEmailEditor().hasKeyboardFocus (true));

    // An empty address clears the field instead of keeping the previous one.
    dialog->open ({});
    EXPECT_TRUE (dialog->getReplyEmailEditor().getText().isEmpty());

    // Field limits.
    dialog->getReplyEmailEditor().insertTextAtCaret (juce::String::repeatedString ("a", 300));
    // The editors cap input length, so 300 typed characters leave 254 and 4100 leave 4000.
    dialog->getMessageEditor().insertTextAtCaret (juce::String::repeatedString ("b", 4100));
    EXPECT_EQ (dialog->getReplyEmailEditor().getText().length(), 254);
    EXPECT_EQ (dialog->getMessageEditor().getText().length(), 4000);
}

TEST_F (SupportDialogTest, RefusesAddressesThatFailTheEmailTest)
{
    // The table fixes which addresses pass. For example, a second @ passes, while a missing dot in
    // the domain or a trailing dot fails.
    struct Case { const char* address; bool accepted; };
    const Case cases[] = {
        { "userexample.com", false }, { "@example.com", false }, { "user@example", false },
        { "user@.com", false },       { "user@example.", false }, { "user@example.com.", false },
        { "", false },                { "a.b@example", false },
        { "a@b.co", true },           { "  a@b.co  ", true },    { "a@b@c.de", true },
        { "first.last@sub.example.org", true },
    };

    dialog->open ({});

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        EXPECT_EQ (SupportDialog::isPlausibleEmail (juce::String (c.address).trim()), c.accepted);

        // "short" has five characters, below the ten the description needs, so an accepted address
        // always stops at the description error. No request is ever sent, which the final count of
        // 0 confirms.
        fill (c.address, "short");
        dialog->sendRequest();

        // An accepted address moves on to the description check.
        EXPECT_EQ (dialog->getStatusText(), c.accepted ? "Describe the issue in at least 10 characters."
                                                       : "Enter a valid reply email.");
        EXPECT_TRUE (dialog->isStatusError());
        // Focus goes to whichever field failed its check.
        EXPECT_TRUE ((c.accepted ? dialog->getMessageEditor() : dialog->getReplyEmailEditor()).hasKeyboardFocus (true));
    }

    EXPECT_EQ (server.getRequestCount(), 0);
}

TEST_F (SupportDialogTest, DescriptionNeedsTenCharactersAfterTrimming)
{
    dialog->open (validEmail);

    // After trimming, "123456789" is nine characters, one short; the next message trims to exactly
    // ten and passes.
    fill (validEmail, "   123456789  \n ");
    dialog->sendRequest();
    EXPECT_EQ (dialog->getStatusText(), "Describe the issue in at least 10 characters.");
    EXPECT_EQ (server.getRequestCount(), 0);

    fill (validEmail, "  1234567890  ");
    dialog->sendRequest();
    // Pumping until the dialog reports the send done also guarantees the request is in the
    // server's list.
    ASSERT_TRUE (KadroTest::pumpUntil ([&] { return dialog->wasRequestSent(); }));

    const auto body = juce::JSON::parse (server.getRequests().front().body);
    EXPECT_EQ (body["message"].toString(), "1234567890");
    EXPECT_EQ (body["reply_email"].toString(), validEmail);
    EXPECT_EQ (body["product"].toString(), "kadro");
    EXPECT_EQ (body["product_name"].toString(), "Kadro");
    EXPECT_EQ (body["version"].toString(), "1.3.5");
    // The platform comes from the client, so this expectation holds only on Linux.
    EXPECT_EQ (body["platform"].toString(), "linux");
    EXPECT_EQ (body["format"].toString(), "lv2");
    // With the toggle off, the body has no project_json key at all.
    EXPECT_FALSE (body.hasProperty ("project_json"));
}

TEST_F (SupportDialogTest, ProjectSnapshotOnlyWhenTheToggleIsOnAndTheCaptureGivesText)
{
    int captures = 0;
    // The padding around the captured JSON lets the sent value show trimming; captures counts how
    // often the provider runs.
    dialog->captureProjectJson = [&] { ++captures; return juce::String ("  {\"format\": \"mirale-plugin-project\"}  "); };

    // Toggle off: no snapshot, even with a provider.
    dialog->open (validEmail);
    fill (validEmail, validMessage);
    dialog->sendRequest();
    ASSERT_TRUE (KadroTest::pumpUntil ([&] { return dialog->wasRequestSent(); }));
    EXPECT_FALSE (juce::JSON::parse (server.getRequests().back().body).hasProperty ("project_json"));
    // With the toggle off, the provider is not even called.
    EXPECT_EQ (captures, 0);

    // Toggle on: the trimmed snapshot.
    dialog->open (validEmail);
    fill (validEmail, validMessage);
    dialog->getIncludeProjectToggle().setToggleState (true, juce::dontSendNotification);
    // sendWhenIdle is used because the first request's worker may still be ending.
    sendWhenIdle();
    ASSERT_TRUE (KadroTest::pumpUntil ([&] { return dialog->wasRequestSent(); }));
    EXPECT_EQ (juce::JSON::parse (server.getRequests().back().body)["project_json"].toString(),
               "{\"format\": \"mirale-plugin-project\"}");

    // Toggle on with a blank capture or none: nothing is sent.
    for (const bool withProvider : { true, false })
    {
        SCOPED_TRACE (withProvider);
        const auto before = server.getRequestCount();
        // A capture of only whitespace and no provider at all are both treated as a failed
        // capture.
        dialog->captureProjectJson = withProvider ? std::function<juce::String()> ([] { return juce::String (" \n "); }) : nullptr;

        dialog->open (validEmail);
        fill (validEmail, validMessage);
        dialog->getIncludeProjectToggle().setToggleState (true, juce::dontSendNotification);
        sendWhenIdle();

        EXPECT_EQ (dialog->getStatusText(), "The current project could not be captured.");
        EXPECT_TRUE (dialog->isStatusError());
        EXPECT_TRUE (inputsEnabled());
        // A 50 ms pump gives a late request time to show up; the count staying at before shows
        // none was made.
        KadroTest::pumpFor (50);
        EXPECT_EQ (server.getRequestCount(), before);
    }
}

TEST_F (SupportDialogTest, SendingThenSent)
{
    // Holding the reply keeps the dialog in its sending state long enough to inspect it.
    reply.hold = true;
    dialog->open (validEmail);
    fill (validEmail, validMessage);
    dialog->getIncludeProjectToggle().setToggleState (true, juce::dontSendNotification);
    dialog->captureProjectJson = [] { return juce::String ("{}"); };

    // triggerClick posts the click asynchronously, so the status is awaited instead of read at
    // once.
    dialog->getSendButton().triggerClick();
    ASSERT_TRUE (KadroTest::pumpUntil ([&] { return dialog->getStatusText().isNotEmpty(); }));

    EXPECT_EQ (dialog->getStatusText(), "Sending securely...");
    EXPECT_FALSE (dialog->isStatusError());
    EXPECT_TRUE (inputsDisabled());
    // Cancel stays enabled while sending, so the request can still be abandoned.
    EXPECT_TRUE (dialog->getCancelButton().isEnabled());
    // This confirms the request really left before the held reply is released.
    ASSERT_TRUE (server.waitForRequestCount (1));
    saveScreenshot ("sending");

    // A second Send while the first runs does nothing at all.
    dialog->sendRequest();
    EXPECT_EQ (dialog->getStatusText(), "Sending securely...");

    // Releasing the held reply lets the worker finish and the dialog switch to its sent state.
    server.releaseHeldReplies();
    ASSERT_TRUE (KadroTest::pumpUntil ([&] { return dialog->wasRequestSent(); }));

    EXPECT_EQ (dialog->getStatusText(), "Message sent. Reference: SR-9");
    EXPECT_FALSE (dialog->isStatusError());
    EXPECT_EQ (dialog->getSendButton().getButtonText(), "Sent");
    EXPECT_EQ (dialog->getCancelButton().getButtonText(), "Close");
    EXPECT_TRUE (inputsDisabled());
    EXPECT_TRUE (dialog->getCancelButton().isEnabled());
    saveScreenshot ("sent");

    // After a success Send stays inert; Close hides the dialog.
    dialog->sendRequest();
    EXPECT_EQ (server.getRequestCount(), 1);

    dialog->getCancelButton().triggerClick();
    ASSERT_TRUE (KadroTest::pumpUntil ([&] { return ! dialog->isVisible(); }));
    EXPECT_EQ (closeCalls, 1);
}

TEST_F (SupportDialogTest, SuccessWithoutAReferenceAndFailureReply)
{
    // A success reply without requestId gives the plain sent text; the server's "Thanks!" is not
    // shown here.
    reply = { 200, R"({"ok": true, "message": "Thanks!"})", "application/json", false };
    dialog->open (validEmail);
    fill (validEmail, validMessage);
    dialog->sendRequest();
    ASSERT_TRUE (KadroTest::pumpUntil ([&] { return dialog->wasRequestSent(); }));
    EXPECT_EQ (dialog->getStatusText(), "Message sent.");

    // A 429 maps to the rate-limit text. The failure re-enables the inputs and restores the Send
    // label so the user can retry.
    reply = { 429, "{}", "application/json", false };
    dialog->open (validEmail);
    fill (validEmail, validMessage);
    sendWhenIdle();
    ASSERT_TRUE (KadroTest::pumpUntil ([&] { return dialog->isStatusError(); }));

    EXPECT_EQ (dialog->getStatusText(), "Too many support requests. Please wait a minute and try again.");
    EXPECT_FALSE (dialog->wasRequestSent());
    EXPECT_TRUE (inputsEnabled());
    EXPECT_EQ (dialog->getSendButton().getButtonText(), "Send to MIRALE");
    saveScreenshot ("failed");
}

TEST_F (SupportDialogTest, DismissingWhileSendingCancelsAndReopeningResets)
{
    reply.hold = true;
    dialog->open (validEmail);
    fill (validEmail, validMessage);
    dialog->sendRequest();
    ASSERT_TRUE (server.waitForRequestCount (1));

    // keyPressed returns true because Escape is consumed. It hides the dialog, calls onClose once
    // and abandons the held request.
    EXPECT_TRUE (dialog->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (dialog->isVisible());
    EXPECT_EQ (closeCalls, 1);

    // Reopening trims the new address and clears the previous message and status.
    dialog->open ("  other@example.com  ");
    EXPECT_EQ (dialog->getReplyEmailEditor().getText(), "other@example.com");
    EXPECT_TRUE (dialog->getMessageEditor().getText().isEmpty());
    EXPECT_TRUE (dialog->getStatusText().isEmpty());
    EXPECT_TRUE (inputsEnabled());

    // The cancelled request never answers.
    server.releaseHeldReplies();
    // The 300 ms pump after the release shows that the abandoned request never writes a status or
    // marks the dialog sent.
    KadroTest::pumpFor (300);
    EXPECT_TRUE (dialog->getStatusText().isEmpty());
    EXPECT_FALSE (dialog->wasRequestSent());

    // Other keys are not consumed and leave the dialog open.
    EXPECT_FALSE (dialog->keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (dialog->isVisible());
}

TEST_F (SupportDialogTest, LayoutAtFullSize)
{
    dialog->open (validEmail);

    // The contents sit 16 pixels inside the panel: 220 + 16 = 236 and 520 - 32 = 488. The Send
    // button ends at 608 + 116 = 724, the same right edge, with Cancel 8 pixels to its left (524 +
    // 76 = 600).
    EXPECT_EQ (dialog->getDialogBounds(), Rectangle<int> (220, 102, 520, 314));
    EXPECT_EQ (dialog->getSendButton().getBounds(), Rectangle<int> (608, 380, 116, 30));
    EXPECT_EQ (dialog->getCancelButton().getBounds(), Rectangle<int> (524, 380, 76, 30));
    EXPECT_EQ (dialog->getReplyEmailLabelBounds(), Rectangle<int> (236, 150, 488, 15));
    EXPECT_EQ (dialog->getReplyEmailEditor().getBounds(), Rectangle<int> (236, 165, 488, 25));
    EXPECT_EQ (dialog->getMessageLabelBounds(), Rectangle<int> (236, 195, 488, 15));
    EXPECT_EQ (dialog->getMessageEditor().getBounds(), Rectangle<int> (236, 210, 488, 68));
    EXPECT_EQ (dialog->getIncludeProjectToggle().getBounds(), Rectangle<int> (236, 283, 488, 22));
    EXPECT_EQ (dialog->getNoteBounds(), Rectangle<int> (236, 308, 488, 32));
    EXPECT_EQ (dialog->getStatusBounds(), Rectangle<int> (236, 340, 488, 18));

    // A size that leaves exactly the full panel, then smaller ones.
    dialog->setBounds (0, 0, 536, 330);
    EXPECT_EQ (dialog->getDialogBounds(), Rectangle<int> (8, 8, 520, 314));

    dialog->setBounds (0, 0, 500, 300);
    // Here the panel takes the size minus the margins (500 - 16 = 484, 300 - 16 = 284). Its
    // contents start at 8 + 16 = 24 and are 484 - 32 = 452 wide.
    EXPECT_EQ (dialog->getDialogBounds(), Rectangle<int> (8, 8, 484, 284));
    EXPECT_EQ (dialog->getNoteBounds(), Rectangle<int> (24, 214, 452, 28)) << "the note keeps what is left";
    EXPECT_EQ (dialog->getStatusBounds().getHeight(), 0) << "the status line loses its height first";

    dialog->setBounds (0, 0, 10, 10);
    // Below the margins the panel collapses to zero size at the margin corner rather than going
    // negative.
    EXPECT_EQ (dialog->getDialogBounds(), Rectangle<int> (8, 8, 0, 0));
}

TEST_F (SupportDialogTest, PaintsItsPaletteAndSavesAScreenshot)
{
    dialog->open (validEmail);
    fill (validEmail, "When I press play in the host the grid lights up but no notes reach the drum plug-in.");
    dialog->getIncludeProjectToggle().setToggleState (true, juce::dontSendNotification);
    // An error status and a checked toggle make the screenshot show every element at once.
    dialog->showStatus ("Enter a valid reply email.", true);

    const auto image = saveScreenshot ("editing");
    ASSERT_EQ (image.getWidth(), 960);
    ASSERT_EQ (image.getHeight(), 518);

    const juce::Colour scrim (SupportDialog::kScrimColour);
    const juce::Colour dialogColour (SupportDialog::kDialogColour);
    // The footer is the footer colour at 78% alpha over the panel, so the expected colour is
    // blended the same way.
    const auto footer = dialogColour.overlaidWith (juce::Colour (SupportDialog::kFooterColour).withAlpha (0.78f));

    // (4, 4) lies outside the panel, so only the scrim shows there. Its alpha is checked too,
    // since the snapshot has nothing behind the dialog.
    expectColourNear (image.getPixelAt (4, 4), scrim, "scrim");
    EXPECT_NEAR (image.getPixelAt (4, 4).getAlpha(), scrim.getAlpha(), 2);
    // (226, 240) is inside the panel body, left of the 236 content column.
    expectColourNear (image.getPixelAt (226, 240), juce::Colour (dialogColour), "panel");
    expectColourNear (image.getPixelAt (700, 120), juce::Colour (SupportDialog::kHeaderColour), "header");
    // (300, 395) is in the footer row below y 380, left of both buttons.
    expectColourNear (image.getPixelAt (300, 395), footer, "footer");
    // (720, 395) falls inside the Send button (x 608 to 724).
    expectColourNear (image.getPixelAt (720, 395), juce::Colour (SupportDialog::kAccentColour), "send button");
    // (530, 395) falls inside the Cancel button (x 524 to 600).
    expectColourNear (image.getPixelAt (530, 395), juce::Colour (SupportDialog::kRaisedColour), "cancel button");
    // (700, 180) lies inside the reply field (y 165 to 190), which is painted in the header
    // colour.
    expectColourNear (image.getPixelAt (700, 180), juce::Colour (SupportDialog::kHeaderColour), "reply field");
    // x 220 is the panel's left edge, where the border is drawn.
    expectColourNear (image.getPixelAt (220, 250), juce::Colour (SupportDialog::kBorderColour), "panel border");
}
