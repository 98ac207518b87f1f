#pragma once

// A stand-in for the outside assistant server that talks to the plug-in's
// assistant bridge through files. It relies only on the folder layout and the
// file formats, and on nothing of JUCE or the product's code, so it works the
// same in the unit tests and in a test binary that hosts the built plug-in.
//
//   <config>/MIRALE/MCP/bridge/v1/instances/<instanceId>/presence.json
//                                                       /requests/<id>.json
//                                                       /responses/<id>.json
//
// Requests are written under a hidden temporary name and renamed into place,
// so the bridge never sees half a file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KadroTest
{
// A small JSON value with object keys kept in their order.
struct Json
{
    enum class Type
    {
        null,
        boolean,
        integer,
        number,
        string,
        array,
        object
    };

    Type type = Type::null;
    bool boolean = false;
    int64_t integer = 0;
    double number = 0.0;
    std::string string;
    std::vector<Json> array;
    std::vector<std::pair<std::string, Json>> object;

    Json() = default;
    Json (std::nullptr_t) {}
    Json (bool value) : type (Type::boolean), boolean (value) {}
    Json (int value) : type (Type::integer), integer (value) {}
    Json (long value) : type (Type::integer), integer (value) {}
    Json (long long value) : type (Type::integer), integer (static_cast<int64_t> (value)) {}
    Json (double value) : type (Type::number), number (value) {}
    Json (const char* value) : type (Type::string), string (value) {}
    Json (std::string value) : type (Type::string), string (std::move (value)) {}

    static Json makeObject();
    static Json makeArray (std::vector<Json> elements = {});

    bool isNull() const noexcept { return type == Type::null; }
    bool isObject() const noexcept { return type == Type::object; }
    bool isArray() const noexcept { return type == Type::array; }
    bool isString() const noexcept { return type == Type::string; }
    bool isInteger() const noexcept { return type == Type::integer; }

    // Sets a key (replacing its value in place, or appending it).
    Json& set (const std::string& key, Json value);
    void remove (const std::string& key);
    bool has (const std::string& key) const;

    // The member, or a null value when missing or not an object.
    const Json& operator[] (const std::string& key) const;

    std::string asString() const { return string; }
    int64_t asInt() const { return integer; }
    bool asBool() const { return boolean; }
    std::vector<std::string> keys() const;

    bool operator== (const Json& other) const;
    bool operator!= (const Json& other) const { return ! (*this == other); }
};

// Strict JSON reader (objects keep key order; integers without fraction or
// exponent become integers). Returns false on any syntax error.
bool parseJson (const std::string& text, Json& out);

// One-line JSON text.
std::string writeJson (const Json& value);

std::optional<std::string> readFileBytes (const std::filesystem::path& path);

class McpTestClient
{
public:
    explicit McpTestClient (std::filesystem::path instancesDirectory);

    // <configFolder>/MIRALE/MCP/bridge/v1/instances.
    static std::filesystem::path instancesDirectoryIn (const std::filesystem::path& configFolder);

    struct Instance
    {
        std::string instanceId;
        std::filesystem::path directory;
        Json presence;
    };

    // Every instance whose presence file is readable and whose lease lasts
    // beyond nowMs, by instance id.
    std::vector<Instance> findInstances (int64_t nowMs) const;

    // The first live instance of the product (any product when empty).
    std::optional<Instance> findInstance (int64_t nowMs, const std::string& product = {}) const;

    // Reads the instance's presence file again.
    std::optional<Json> readPresence (const Instance& instance) const;

    // A request with a fresh id, created at nowMs and expiring lifetimeMs later.
    Json makeRequest (const Instance& instance, const std::string& operation, int64_t nowMs,
                      int64_t lifetimeMs = 60000);

    // Writes the request as requests/<requestId>.json; returns the id.
    std::string sendRequest (const Instance& instance, const Json& request) const;

    // Writes raw bytes as requests/<fileName>, through a temporary name.
    bool writeRequestFile (const Instance& instance, const std::string& fileName, const std::string& bytes) const;

    // The response for a request id, when its file exists; removed after
    // reading unless keep is true.
    std::optional<Json> takeResponse (const Instance& instance, const std::string& requestId, bool keep = false) const;

    // Calls pump (which lets the plug-in run) until the response appears or
    // maxPumps calls have been made.
    std::optional<Json> waitForResponse (const Instance& instance, const std::string& requestId,
                                         const std::function<void()>& pump, int maxPumps) const;

    // sendRequest, then waitForResponse.
    std::optional<Json> call (const Instance& instance, const Json& request, const std::function<void()>& pump,
                              int maxPumps = 50) const;

    std::filesystem::path requestsFolder (const Instance& instance) const { return instance.directory / "requests"; }
    std::filesystem::path responsesFolder (const Instance& instance) const { return instance.directory / "responses"; }

private:
    std::filesystem::path instancesDirectory;
    uint64_t requestCounter = 0;
};
} // namespace KadroTest
