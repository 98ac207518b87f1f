#pragma once

#include <string>
#include <sys/types.h>

namespace KadroTest
{
// An X server of the test's own (Xvfb on the first free display number),
// for tests that use process-wide X11 state such as the clipboard: test
// processes that run side by side under one xvfb-run display would otherwise
// take the clipboard from each other. Stopped on destruction.
//
//   KadroTest::PrivateXServer server;
//   if (! server.isRunning()) GTEST_SKIP() << "needs Xvfb";
//   ScopedEnvironment env; env.set ("DISPLAY", server.display());
class PrivateXServer
{
public:
    PrivateXServer();
    ~PrivateXServer();

    PrivateXServer (const PrivateXServer&) = delete;
    PrivateXServer& operator= (const PrivateXServer&) = delete;

    bool isRunning() const noexcept { return pid > 0 && ! name.empty(); }

    // The display name, e.g. ":3".
    const std::string& display() const noexcept { return name; }

private:
    pid_t pid = -1;
    std::string name;
};
} // namespace KadroTest
