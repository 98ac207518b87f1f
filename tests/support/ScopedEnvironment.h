/*
 * Each variable's value before its first change through set or unset is saved once. The destructor
 * puts every saved variable back, resetting it or removing it when it did not exist.
 */
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace KadroTest
{
// Sets or removes environment variables for the lifetime of the object and
// restores their previous values (or absence) afterwards.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved)
        {
            if (value.has_value())
                ::setenv (name.c_str(), value->c_str(), 1);
            else
                ::unsetenv (name.c_str());
        }
    }

    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

    ScopedEnvironment& set (const std::string& name, const std::string& value)
    {
        remember (name);
        ::setenv (name.c_str(), value.c_str(), 1);
        return *this;
    }

    ScopedEnvironment& unset (const std::string& name)
    {
        remember (name);
        ::unsetenv (name.c_str());
        return *this;
    }

private:
    void remember (const std::string& name)
    {
        // Only the first change is recorded. After set("X","a").set("X","b"), X returns to
        // whatever it was before "a", not to "a".
        if (saved.count (name) != 0)
            return;

        const auto* value = std::getenv (name.c_str());
        saved[name] = value != nullptr ? std::optional<std::string> (value) : std::nullopt;
    }

    std::map<std::string, std::optional<std::string>> saved;
};
} // namespace KadroTest
