#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace mirale
{
// A hyperlink button whose click opens its address through DesktopOpener
// (the desktop's opener program with the address as its one argument)
// instead of JUCE's launcher, which runs a shell command line. An empty
// address, or one that acceptsTarget refuses, makes the click do nothing.
class OpenerLink : public juce::HyperlinkButton
{
public:
    OpenerLink (const juce::String& linkText, const juce::String& target);

    // Sets the address exactly as given (no parsing or re-escaping of its
    // query or anchor) and shows it as the tooltip.
    void setTarget (const juce::String& target);

    // The address a click opens, as set.
    juce::String getTarget() const;

    // Optional test of the address at click time; empty accepts every
    // address that DesktopOpener itself accepts.
    std::function<bool (const juce::String&)> acceptsTarget;

protected:
    void clicked() override;

private:
    void clicked (const juce::ModifierKeys&) override { clicked(); }

    juce::String target;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OpenerLink)
};

// Opens a link from one of the dialogs; empty links do nothing.
void openLink (const juce::String& target);
} // namespace mirale
