#include "LinuxMidiSaveDialog.h"

#include "ExportTheme.h"
#include "SaveBrowser.h"
#include "SaveWindowX11.h"

namespace mirale
{
//==============================================================================
SaveWindowPlacement SaveWindowPlacement::forUserArea (const juce::Rectangle<int>* area)
{
    SaveWindowPlacement placement;

    if (area == nullptr)
        return placement;

    placement.left = area->getX() + 12;
    placement.top = area->getY() + 12;
    placement.maxWidth = juce::jmax (0, area->getWidth() - 24);
    placement.maxHeight = juce::jmax (0, area->getHeight() - 24);
    placement.minWidth = juce::jmin (560, placement.maxWidth);
    placement.minHeight = juce::jmin (440, placement.maxHeight);
    return placement;
}

juce::Rectangle<int> SaveWindowPlacement::clamp (juce::Rectangle<int> bounds) const
{
    const auto width = juce::jmin (bounds.getWidth(), maxWidth);
    const auto height = juce::jmin (bounds.getHeight(), maxHeight);

    const auto x = bounds.getX() < left ? left : juce::jmin (bounds.getX(), left + juce::jmax (0, maxWidth - width));
    const auto y = bounds.getY() < top ? top : juce::jmin (bounds.getY(), top + juce::jmax (0, maxHeight - height));
    return { x, y, width, height };
}

//==============================================================================
namespace
{
// The save window: a dialog window with the save browser as its content and
// the export theme as its look. The native close button gives up the save.
class SaveWindow : public juce::DialogWindow
{
public:
    SaveWindow (const MidiFileSaveController::Presentation& presentation, std::function<void (juce::File)> chosen)
        : juce::DialogWindow ("Export MIDI", presentation.background, false, true, 1.0f),
          theme (presentation),
          onChosen (std::move (chosen))
    {
        setLookAndFeel (&theme);
        setUsingNativeTitleBar (true);
    }

    ~SaveWindow() override
    {
        clearContentComponent();
        setLookAndFeel (nullptr);
    }

    // The window's focus goes on to the name field: the browser asks for it
    // when the window is shown, but the window system may make the window
    // active only later.
    void focusGained (FocusChangeType) override
    {
        if (browser != nullptr)
            browser->focusFileName();
    }

    // JUCE 7 places the window once more when it first paints it, writing
    // its size hints without the size limits; they are put back afterwards.
    void paint (juce::Graphics& g) override
    {
        juce::DialogWindow::paint (g);

        if (! sizeLimitsRestored)
        {
            sizeLimitsRestored = true;
            juce::MessageManager::callAsync ([window = juce::Component::SafePointer<SaveWindow> (this)]
            {
                if (window != nullptr)
                    if (auto* peer = window->getPeer())
                        restoreSizeLimitHints (peer->getNativeHandle());
            });
        }
    }

    void closeButtonPressed() override
    {
        auto chosen = onChosen;

        if (chosen != nullptr)
            chosen (juce::File());
    }

    SaveBrowser* browser = nullptr;

private:
    ExportTheme theme;
    std::function<void (juce::File)> onChosen;
    bool sizeLimitsRestored = false;
};

// The backend's one open window (empty while none is open).
using WindowSlot = std::shared_ptr<std::shared_ptr<SaveWindow>>;

void openSaveWindow (const WindowSlot& slot, const MidiExportHistory& history, juce::Component& parent,
                     const juce::File& suggestedFile, const MidiFileSaveController::Presentation& presentation,
                     std::function<void (juce::File)> onChosen)
{
    const auto recentFolders = history.recentDirectories();

    auto window = std::make_shared<SaveWindow> (presentation, onChosen);
    auto* browser = new SaveBrowser (suggestedFile, presentation, std::move (onChosen), recentFolders);
    window->browser = browser;
    window->setContentOwned (browser, true);
    browser->sendLookAndFeelChange();   // it now draws with the window's theme
    window->setResizable (true, false);

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (parent.getScreenBounds());
    const auto placement = SaveWindowPlacement::forUserArea (display != nullptr ? &display->userArea : nullptr);
    window->setResizeLimits (placement.minWidth, placement.minHeight, placement.maxWidth, placement.maxHeight);

    window->centreAroundComponent (&parent,
                                   juce::jmin (window->getWidth(), placement.maxWidth),
                                   juce::jmin (window->getHeight(), placement.maxHeight));
    window->setBounds (placement.clamp (window->getBounds()));
    window->setAlwaysOnTop (true);

    if (auto* windowPeer = window->getPeer())
    {
        // JUCE 7 makes a new native window for the always-on-top flag and
        // leaves the size limits off it.
        windowPeer->setConstrainer (window->getConstrainer());

        // Before the window is shown, so the window manager sees the marks
        // when it maps the window.
        if (auto* parentPeer = parent.getPeer())
        {
            const auto scale = windowPeer->getPlatformScaleFactor();
            const auto physical = [scale] (int value) { return juce::roundToInt (value * scale); };
            const auto bounds = window->getScreenBounds();
            markAsTransientDialog (windowPeer->getNativeHandle(), parentPeer->getNativeHandle(),
                                   { physical (bounds.getX()), physical (bounds.getY()),
                                     physical (bounds.getWidth()), physical (bounds.getHeight()),
                                     physical (placement.minWidth), physical (placement.minHeight),
                                     physical (placement.maxWidth), physical (placement.maxHeight) });
        }
    }

    window->enterModalState (true, nullptr, false);
    browser->focusFileName();

    *slot = std::move (window);
}

void closeSaveWindow (const WindowSlot& slot)
{
    auto window = std::move (*slot);
    slot->reset();

    if (window == nullptr)
        return;

    window->setVisible (false);
    window->exitModalState (0);

    // Often called from inside the window's own content (a click on Save
    // ends the save): the window goes when this message has run.
    juce::MessageManager::callAsync ([window] {});
}

SaveBrowser* openBrowser (const WindowSlot& slot)
{
    return *slot != nullptr ? (*slot)->browser : nullptr;
}
} // namespace

MidiFileSaveController::Backend createLinuxMidiSaveBackend (MidiExportHistory history)
{
    const auto slot = std::make_shared<std::shared_ptr<SaveWindow>>();
    MidiFileSaveController::Backend backend;

    backend.confirmReplace = [slot] (juce::Component&, const juce::File& file, std::function<void (bool)> answer)
    {
        if (auto* browser = openBrowser (slot))
            browser->askToReplace (file, std::move (answer));
    };

    backend.close = [slot] { closeSaveWindow (slot); };

    backend.browseWithPresentation = [slot, history] (juce::Component& parent, const juce::File& suggestedFile,
                                                      const MidiFileSaveController::Presentation& presentation,
                                                      std::function<void (juce::File)> onChosen)
    {
        openSaveWindow (slot, history, parent, suggestedFile, presentation, std::move (onChosen));
    };

    backend.presentFailure = [slot] (const MidiFileSaveController::Result& result, std::function<void (juce::File)> retry)
    {
        if (auto* browser = openBrowser (slot))
            browser->showFailure (result, std::move (retry));
    };

    backend.initialDirectory = [history] { return history.initialDirectory(); };
    backend.recordSave = [history] (const juce::File& savedFile) { history.recordSave (savedFile); };

    return backend;
}
} // namespace mirale
