#pragma once

namespace Kadro
{
// True while the plug-in is loaded by JUCE's LV2 description generator at build
// time (the "juce_lv2_helper" program constructs the processor and its editor
// to write the bundle's .ttl files). During that run nothing may touch the
// builder's home folder or the network: no settings writes, no assistant bridge
// folder, no update check or heartbeat.
bool isDescriptionDumpRun();
} // namespace Kadro
