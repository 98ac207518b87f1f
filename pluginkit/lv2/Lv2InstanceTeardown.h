#pragma once

namespace mirale
{
// When the host frees an instance, JUCE's LV2 layer takes its own parts
// apart before the processor, and it calls the processor's listeners (its
// own parts among them) outside its listener lock. A processor whose timers
// or threads tell the host something (updateHostDisplay from the assistant
// bridge's tick, say) could then reach a part that is being destroyed. Such a
// processor implements this: the entry points call stopCallingTheHost() on
// the host's thread before JUCE's layer is freed, and once it returns no
// timer or thread of the processor calls into the host any more.
class Lv2InstanceTeardown
{
public:
    virtual ~Lv2InstanceTeardown() = default;

    virtual void stopCallingTheHost() = 0;
};
} // namespace mirale
