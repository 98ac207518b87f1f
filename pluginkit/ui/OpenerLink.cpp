#include "OpenerLink.h"

#include "pluginkit/services/DesktopOpener.h"

namespace mirale
{
OpenerLink::OpenerLink (const juce::String& linkText, const juce::String& initialTarget)
    : juce::HyperlinkButton (linkText, juce::URL())
{
    setTarget (initialTarget);
}

void OpenerLink::setTarget (const juce::String& newTarget)
{
    // Kept as text rather than through the button's URL: assigning a URL
    // copies its empty post-data block with a null pointer, which the
    // undefined-behaviour checker reports inside JUCE.
    target = newTarget;
    setTooltip (newTarget);
}

juce::String OpenerLink::getTarget() const
{
    return target;
}

void OpenerLink::clicked()
{
    const auto address = target;

    if (address.isEmpty() || (acceptsTarget && ! acceptsTarget (address)))
        return;

    openLink (address);
}

void openLink (const juce::String& target)
{
    if (target.isNotEmpty())
        DesktopOpener::open (target);
}
} // namespace mirale
