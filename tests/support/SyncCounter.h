#pragma once

namespace KadroTest
{
// The disk syncs (fsync, fdatasync, syncfs, sync) any thread of the process
// has asked for since it started, counted by the binary that links
// SyncCounter.cpp and exports its symbols, so that a plug-in loaded into it
// reaches the counter instead of the C library.
long diskSyncCalls() noexcept;

// The same, only those the calling thread asked for.
long diskSyncCallsOnThisThread() noexcept;

// False in sanitizer builds, whose runtimes stand in front of the same calls.
bool diskSyncsAreCounted() noexcept;
} // namespace KadroTest
