#include "RowExportButton.h"

#include "pluginkit/export/FileClipboard.h"
#include "pluginkit/ui/PopupMenuPlacement.h"

namespace
{
// A download sign on a 24-unit square: an arrow pointing down onto a short
// bar with rounded ends.
constexpr const char* downloadIconSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">)"
    R"(<path fill="#b7bdf8" d="M10.8 3.5h2.4v9.6l3.4-3.4 1.7 1.7-6.3 6.3-6.3-6.3 1.7-1.7 3.4 3.4z"/>)"
    R"(<rect fill="#b7bdf8" x="5" y="18.6" width="14" height="2.4" rx="1.2" ry="1.2"/>)"
    R"(</svg>)";

std::unique_ptr<juce::Drawable> makeDownloadIcon()
{
    if (const auto svg = juce::parseXML (downloadIconSvg))
        return juce::Drawable::createFromSVG (*svg);
    return {};
}

constexpr const char* heldSuffix = " / held notes";
} // namespace

RowExportButton::RowExportButton (KadroAudioProcessor& p, int exportRow, std::function<void (const juce::String&)> hint,
                                  mirale::FileDragController::Performer dragPerformer)
    : juce::DrawableButton (exportRow < 0 ? "ExportAll" : "ExportRow", juce::DrawableButton::ImageOnButtonBackground),
      processor (p),
      row (exportRow),
      onHintChanged (std::move (hint)),
      dragController (std::move (dragPerformer))
{
    if (const auto icon = makeDownloadIcon())
        setImages (icon.get());

    setTooltip ("Drag to export | Right-click: copy or save | Alt-drag exports held notes");
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

RowExportButton::~RowExportButton()
{
    onSaveToDisk = nullptr;
    onStatus = nullptr;
}

juce::String RowExportButton::getSaveLabel (bool held) const
{
    juce::String label = "All rows";
    if (row >= 0 && row < Kadro::numInstruments)
        label = Kadro::toJuceString (Kadro::InstrumentNames.at (static_cast<Kadro::Instrument> (row))) + " row";
    return held ? label + heldSuffix : label;
}

juce::String RowExportButton::getDragDescription (bool held) const
{
    return juce::String ("Kadro ") + JucePlugin_VersionString + " row=" + juce::String (row) + " held=" + (held ? "1" : "0");
}

//==============================================================================
void RowExportButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::DrawableButton::mouseEnter (e);
    if (const auto hint = onHintChanged)
        hint (getTooltip());
}

void RowExportButton::mouseExit (const juce::MouseEvent& e)
{
    juce::DrawableButton::mouseExit (e);
    if (const auto hint = onHintChanged)
        hint ({});
}

void RowExportButton::mouseDown (const juce::MouseEvent& e)
{
    // A right click only opens the menu: the button does not go down and no
    // drag can start.
    if (e.mods.isRightButtonDown())
    {
        showExportOptionsMenu (e.mods.isAltDown());
        return;
    }

    if (e.mods.isLeftButtonDown())
        dragController.beginGesture();

    juce::DrawableButton::mouseDown (e);
}

void RowExportButton::mouseDrag (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown() || e.mods.isRightButtonDown())
        return;

    // Alt at the drag event that starts the native drag decides.
    const bool held = e.mods.isAltDown();
    const auto result = dragController.start (*this,
                                              [this, held] { return writeExportFile (held); },
                                              getDragDescription (held));

    // The controller starts one drag per gesture; the other drag events of
    // the gesture come back ignored and show nothing.
    const auto text = mirale::FileDragController::message (result, statusLabel);
    if (text.isNotEmpty())
        reportStatus ("Status: " + text, result != mirale::FileDragController::Result::started);
}

//==============================================================================
juce::File RowExportButton::writeExportFile (bool held)
{
    // Written at the moment of the gesture or the menu choice, so the file
    // holds the pattern as it is now. The folder is never removed.
    const auto folder = mirale::FileClipboard::createExportDirectory ("Kadro");
    if (folder.getFullPathName().isEmpty())
        return {};
    return processor.createMidiFile (folder, row, held);
}

void RowExportButton::reportStatus (const juce::String& text, bool failed)
{
    // The owner may delete the button from inside the call.
    if (const auto callback = onStatus)
        callback (text, failed);
}

juce::PopupMenu RowExportButton::buildExportMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addItem (copyItem, "Copy");
    menu.addItem (saveToDiskItem, "Save to Disk");
    return menu;
}

std::function<void (int)> RowExportButton::makeMenuResultHandler (bool held)
{
    return [safe = juce::Component::SafePointer<RowExportButton> (this), held] (int result)
    {
        auto* button = safe.getComponent();
        if (button == nullptr || result == 0)
            return;

        const auto file = button->writeExportFile (held);
        if (! file.existsAsFile())
        {
            button->reportStatus ("Status: Could not create MIDI file.", true);
            return;
        }

        if (result == copyItem)
        {
            button->copyMidiFileToClipboard (file);
        }
        else if (result == saveToDiskItem)
        {
            // The owner runs its save dialog and reports the outcome itself.
            if (const auto save = button->onSaveToDisk)
                save (file, button->getSaveLabel (held));
        }
    };
}

void RowExportButton::showExportOptionsMenu (bool held)
{
    buildExportMenu().showMenuAsync (
        mirale::PopupMenuPlacement::placeWithinEditor (juce::PopupMenu::Options().withTargetComponent (this)),
        makeMenuResultHandler (held));
}

void RowExportButton::copyMidiFileToClipboard (const juce::File& file)
{
    mirale::FileClipboard::copyFile (file, this, [safe = juce::Component::SafePointer<RowExportButton> (this)] (mirale::FileClipboard::Result result)
    {
        // Success or not, the outcome is shown, as long as the button lives.
        if (auto* button = safe.getComponent())
            button->reportStatus ("Status: " + result.message (statusLabel), ! result.ok);
    });
}
