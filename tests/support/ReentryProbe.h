#pragma once

#include <map>

// Checks that a component calls its std::function callbacks through a copy.
//
// An owner may reopen or rebuild a component from inside one of its
// callbacks, which assigns the callback member anew: when the component
// called the member itself, the closure that is running is destroyed under
// its own feet. A callback built for such a test captures a Sentinel, takes
// its address and serial on entry (when it is certainly alive), does its reopening, and
// at the end asks, through that address alone and without touching any
// capture, whether its sentinel still exists:
//
//   browser.onPatternChosen = [&, sentinel = KadroTest::ReentryProbe::Sentinel()] (int index)
//   {
//       const auto entry = KadroTest::ReentryProbe::enterCall (sentinel);
//       reopen (browser);                              // assigns onPatternChosen anew
//       KadroTest::ReentryProbe::finishCall (entry);   // nothing captured is read any more
//   };
//
// afterwards calls() counts the calls that finished and survived() those whose
// closure was still alive at the end.
namespace KadroTest::ReentryProbe
{
// Every live sentinel by address, with a serial number of its own so that a
// new sentinel at a freed one's address is not taken for it.
inline std::map<const void*, long>& liveSentinels()
{
    static std::map<const void*, long> live;
    return live;
}

inline long nextSerial()
{
    static long serial = 0;
    return ++serial;
}

inline int& finishedCalls()
{
    static int count = 0;
    return count;
}

inline int& survivingCalls()
{
    static int count = 0;
    return count;
}

struct Sentinel
{
    Sentinel() { liveSentinels()[this] = serial; }
    Sentinel (const Sentinel&) { liveSentinels()[this] = serial; }
    Sentinel (Sentinel&&) noexcept { liveSentinels()[this] = serial; }
    Sentinel& operator= (const Sentinel&) { return *this; }
    Sentinel& operator= (Sentinel&&) noexcept { return *this; }
    ~Sentinel() { liveSentinels().erase (this); }

    const long serial = nextSerial();
};

// What a callback notes on entry: its sentinel's address and serial.
struct Entry
{
    const void* address;
    long serial;
};

inline Entry enterCall (const Sentinel& sentinel)
{
    return { &sentinel, sentinel.serial };
}

inline void reset()
{
    finishedCalls() = 0;
    survivingCalls() = 0;
}

// Called last in the callback with what enterCall gave.
inline void finishCall (Entry entry)
{
    ++finishedCalls();
    const auto found = liveSentinels().find (entry.address);
    if (found != liveSentinels().end() && found->second == entry.serial)
        ++survivingCalls();
}

inline int calls()    { return finishedCalls(); }
inline int survived() { return survivingCalls(); }
} // namespace KadroTest::ReentryProbe
