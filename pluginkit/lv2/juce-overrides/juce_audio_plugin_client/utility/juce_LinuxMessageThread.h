/*
  ==============================================================================

   This file is part of the JUCE library.
   Copyright (c) 2022 - Raw Material Software Limited

   JUCE is an open source library subject to commercial or open-source
   licensing.

   By using JUCE, you agree to the terms of both the JUCE 7 End-User License
   Agreement and JUCE Privacy Policy.

   End User License Agreement: www.juce.com/juce-7-licence
   Privacy Policy: www.juce.com/juce-privacy-policy

   Or: You may also use this code under the terms of the GPL v3 (see
   www.gnu.org/licenses).

   JUCE IS PROVIDED "AS IS" WITHOUT ANY WARRANTY, AND ALL WARRANTIES, WHETHER
   EXPRESSED OR IMPLIED, INCLUDING MERCHANTABILITY AND FITNESS FOR PURPOSE, ARE
   DISCLAIMED.

  ==============================================================================
*/

/*
    The plug-in's own copy of JUCE 7.0.5's juce_LinuxMessageThread.h (JUCE is
    used here under the GPL v3, as this product is), with two changes:

    1. How the message thread waits. JUCE's LV2 client runs the toolkit's
       messages on a thread of its own while no window is open. JUCE's loop
       checks the message queue and, finding it empty, sleeps 1 ms and checks
       again: the thread wakes several hundred times a second in a plug-in
       that has nothing to do. This loop sleeps in poll() on the queue's
       descriptors (the message queue, the X connection) until a message
       arrives, or until the next of the plug-in's service timers is due
       (pluginkit/services/ServiceTimer.h), which it then calls itself.
       Stopping the thread wakes it through a descriptor of its own.

    2. X events the X library has already read. Both this loop and
       HostDrivenEventLoop (the host's idle calls run the messages while a
       window is open) hand on X events the X library read while waiting for
       a reply (see dispatchEventsTheXLibraryHasRead), which JUCE's loops
       leave waiting.

    CMakeLists.txt puts this folder in front of JUCE's modules on the LV2
    wrapper's include path, so JUCE's LV2 client includes this file in place
    of its own.

    juce_LinuxMessageThread.h.diff beside this file is the whole difference
    from JUCE 7.0.5's file (its CRLF line ends made LF), and a test checks
    that this file is JUCE's with that diff applied. To re-apply it to another
    JUCE, in this folder: tr -d '\r' < <JUCE's file> > juce_LinuxMessageThread.h
    && patch juce_LinuxMessageThread.h juce_LinuxMessageThread.h.diff; settle
    what does not apply by hand, then write the diff again (diff -u).
*/

#pragma once

#if JUCE_LINUX || JUCE_BSD

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "pluginkit/services/ServiceTimer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <vector>

namespace juce
{

// Implemented in juce_linux_Messaging.cpp
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);

/** @internal
    Hands X events the X library has already read to the X connection's
    callback; true when there were any. A call that waits for a reply from
    the X server (the pointer queries an open menu makes twenty times a
    second, for one) also reads the events that came before the reply into
    the library's queue, and they leave nothing on the connection for the
    loop's poll() to see: a click that arrived then would wait for the next
    X event, which may never come while the pointer rests.
*/
inline bool dispatchEventsTheXLibraryHasRead()
{
    auto* display = XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr)
        return false;

    int queued = 0;
    {
        XWindowSystemUtilities::ScopedXLock xLock;
        queued = X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
    }

    if (queued <= 0)
        return false;

    LinuxEventLoopInternal::invokeEventLoopCallbackForFd (X11Symbols::getInstance()->xConnectionNumber (display));
    return true;
}

/** @internal */
class MessageThread : public Thread
{
public:
    MessageThread() : Thread ("JUCE Plugin Message Thread")
    {
        start();
    }

    ~MessageThread() override
    {
        MessageManager::getInstance()->stopDispatchLoop();

        // The last instance is going: timers left behind wait for a loop
        // that may come later instead of starting JUCE's timer thread now.
        finalStop = true;
        stop();

        if (wakeDescriptor >= 0)
            ::close (wakeDescriptor);
    }

    void start()
    {
        startThread (Priority::high);

        // Wait for setCurrentThreadAsMessageThread() and getInstance to be executed
        // before leaving this method
        threadInitialised.wait (10000);
    }

    void stop()
    {
        signalThreadShouldExit();
        wake();
        stopThread (-1);
    }

    bool isRunning() const noexcept  { return isThreadRunning(); }

    void run() override
    {
        MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        XWindowSystem::getInstance();

        mirale::ServiceTimerLoop::attach ([this] { wake(); });

        threadInitialised.signal();

        while (! threadShouldExit())
        {
            const bool dispatched = dispatchNextMessageOnSystemQueue (true);

            mirale::ServiceTimerLoop::callDueTimers();

            if (! dispatched && ! dispatchEventsTheXLibraryHasRead() && ! threadShouldExit())
                waitForWork (mirale::ServiceTimerLoop::msUntilNextDue());
        }

        // A host thread takes over the messages (a window opens), unless the
        // plug-in is going away.
        mirale::ServiceTimerLoop::detach (! finalStop);
    }

private:
    void wake() const
    {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (wakeDescriptor, &one, sizeof (one));
    }

    // Sleeps until a registered descriptor can be read, the thread is woken,
    // or timeoutMs (-1: no limit) has passed.
    void waitForWork (int timeoutMs)
    {
        descriptors.clear();

        for (const auto fd : LinuxEventLoopInternal::getRegisteredFds())
            descriptors.push_back ({ fd, POLLIN, 0 });

        descriptors.push_back ({ wakeDescriptor, POLLIN, 0 });

        if (::poll (descriptors.data(), (nfds_t) descriptors.size(), timeoutMs) > 0
            && (descriptors.back().revents & POLLIN) != 0)
        {
            uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read (wakeDescriptor, &count, sizeof (count));
        }
    }

    const int wakeDescriptor = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::vector<pollfd> descriptors;
    std::atomic<bool> finalStop { false };
    WaitableEvent threadInitialised;
    JUCE_DECLARE_NON_MOVEABLE (MessageThread)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageThread)
};

//==============================================================================
/** @internal */
class HostDrivenEventLoop
{
public:
    HostDrivenEventLoop()
    {
        messageThread->stop();
        MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    void processPendingEvents()
    {
        MessageManager::getInstance()->setCurrentThreadAsMessageThread();

        for (;;)
            if (! dispatchNextMessageOnSystemQueue (true) && ! dispatchEventsTheXLibraryHasRead())
                return;
    }

    ~HostDrivenEventLoop()
    {
        messageThread->start();
    }

private:
    SharedResourcePointer<MessageThread> messageThread;
};

} // namespace juce

#endif
