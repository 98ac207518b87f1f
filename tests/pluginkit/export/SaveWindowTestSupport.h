#pragma once

#include "pluginkit/export/MidiFileSaveController.h"
#include "pluginkit/export/SaveBrowser.h"
#include "support/GuiTestSupport.h"

namespace KadroTest
{
// The colours the plug-in editor gives its save window.
inline mirale::MidiFileSaveController::Presentation editorSavePresentation (const juce::String& title = "Kadro / Kick Drum")
{
    mirale::MidiFileSaveController::Presentation p;
    p.title = title;
    p.background = juce::Colour (0xff11111b);
    p.header = juce::Colour (0xff181926);
    p.raised = juce::Colour (0xff24273a);
    p.text = juce::Colour (0xffcad3f5);
    p.mutedText = juce::Colour (0xffa5adcb);
    p.border = juce::Colour (0xff5b6078);
    p.accent = juce::Colour (0xff8bd5ca);
    p.danger = juce::Colour (0xffed8796);
    p.fieldBackground = juce::Colour (0xff181926);
    p.primaryButton = juce::Colour (0xff24273a);
    p.primaryButtonText = juce::Colour (0xff8bd5ca);
    return p;
}

// The first component below `root` (itself included) with the component ID,
// searched depth first; nullptr when there is none.
template <typename ComponentType = juce::Component>
ComponentType* findById (juce::Component& root, const juce::String& id)
{
    if (root.getComponentID() == id)
        if (auto* match = dynamic_cast<ComponentType*> (&root))
            return match;

    for (auto* child : root.getChildren())
        if (auto* found = findById<ComponentType> (*child, id))
            return found;

    return nullptr;
}

template <typename ComponentType = juce::Component>
ComponentType& childById (juce::Component& root, const juce::String& id)
{
    auto* found = findById<ComponentType> (root, id);

    if (found == nullptr)
        throw std::runtime_error (("no component with ID " + id).toStdString());

    return *found;
}

// The bounds of a component relative to another one (an ancestor).
inline juce::Rectangle<int> boundsIn (juce::Component& ancestor, juce::Component& child)
{
    return ancestor.getLocalArea (&child, child.getLocalBounds());
}

// The save window the save backend has open, if any.
inline juce::DialogWindow* findOpenSaveWindow()
{
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (window->getName() == "Export MIDI" && window->isVisible())
                return window;

    return nullptr;
}

inline int countSaveWindows()
{
    int count = 0;

    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (window->getName() == "Export MIDI")
                ++count;

    return count;
}
} // namespace KadroTest
