/*
 * Lets a test act as the assistant side of a file-based bridge: a small ordered JSON value type
 * with a strict parser and a one-line writer, plus a client that finds live instance folders,
 * writes request files and collects response files. Data goes from makeRequest to sendRequest,
 * which serialises with writeJson and moves the bytes into requests/ through writeRequestFile.
 * takeResponse reads and parses the matching file in responses/, and waitForResponse calls it
 * between pump calls. The only state that changes is the client's request counter and the
 * process-wide random generator behind the ids.
 */
#include "McpTestClient.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace KadroTest
{
namespace fs = std::filesystem;

//==============================================================================
Json Json::makeObject()
{
    Json value;
    value.type = Type::object;
    return value;
}

Json Json::makeArray (std::vector<Json> elements)
{
    Json value;
    value.type = Type::array;
    value.array = std::move (elements);
    return value;
}

Json& Json::set (const std::string& key, Json value)
{
    // Setting a key turns any value into an object; members that were already in the list stay and
    // keep their positions.
    type = Type::object;

    for (auto& member : object)
    {
        if (member.first == key)
        {
            member.second = std::move (value);
            return *this;
        }
    }

    // A new key goes to the end, so members keep the order in which they were first set.
    object.emplace_back (key, std::move (value));
    return *this;
}

void Json::remove (const std::string& key)
{
    // Removes every member with that key; a missing key leaves the object unchanged.
    object.erase (std::remove_if (object.begin(), object.end(), [&] (const auto& m) { return m.first == key; }),
                  object.end());
}

bool Json::has (const std::string& key) const
{
    return std::any_of (object.begin(), object.end(), [&] (const auto& m) { return m.first == key; });
}

const Json& Json::operator[] (const std::string& key) const
{
    // One shared null is returned for any miss, so callers can chain lookups such as a["x"]["y"]
    // without checks.
    static const Json none;

    // Non-object values built by the parser or the constructors have an empty member list, so a
    // lookup on them yields the shared null.
    for (const auto& member : object)
        if (member.first == key)
            return member.second;

    return none;
}

std::vector<std::string> Json::keys() const
{
    std::vector<std::string> result;

    for (const auto& member : object)
        result.push_back (member.first);

    return result;
}

bool Json::operator== (const Json& other) const
{
    // Integer and floating values have different types, so 1 and 1.0 compare unequal.
    if (type != other.type)
        return false;

    switch (type)
    {
        case Type::null:    return true;
        case Type::boolean: return boolean == other.boolean;
        case Type::integer: return integer == other.integer;
        case Type::number:  return number == other.number;
        case Type::string:  return string == other.string;
        case Type::array:   return array == other.array;
        // Members are compared as an ordered list, so {"a":1,"b":2} differs from {"b":2,"a":1}.
        case Type::object:  return object == other.object;
    }

    return false;
}

//==============================================================================
namespace
{
// Recursive-descent reader over a borrowed string; pos is the next unread byte and depth counts
// the objects and arrays that are open.
struct Parser
{
    const std::string& text;
    size_t pos = 0;
    int depth = 0;

    void skipSpace()
    {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
            ++pos;
    }

    bool literal (const char* word)
    {
        const std::string w (word);

        // compare clamps at the end of the text, so a shortened word near the end simply fails to
        // match.
        if (text.compare (pos, w.size(), w) != 0)
            return false;

        pos += w.size();
        return true;
    }

    // Encodes one code point as UTF-8; for example 0xE9 falls in the two-byte range and becomes
    // 0xC3 then 0xA9.
    static void appendUtf8 (std::string& out, uint32_t c)
    {
        if (c < 0x80)
        {
            out += static_cast<char> (c);
        }
        else if (c < 0x800)
        {
            out += static_cast<char> (0xc0 | (c >> 6));
            out += static_cast<char> (0x80 | (c & 0x3f));
        }
        else if (c < 0x10000)
        {
            out += static_cast<char> (0xe0 | (c >> 12));
            out += static_cast<char> (0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char> (0x80 | (c & 0x3f));
        }
        else
        {
            out += static_cast<char> (0xf0 | (c >> 18));
            out += static_cast<char> (0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char> (0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char> (0x80 | (c & 0x3f));
        }
    }

    // Reads exactly four hex digits and advances pos past each digit it reads; the caller gives up
    // on any failure, so the moved pos does not matter then.
    bool hex4 (uint32_t& out)
    {
        if (pos + 4 > text.size())
            return false;

        out = 0;

        for (int i = 0; i < 4; ++i)
        {
            const char c = text[pos++];
            out <<= 4;

            if (c >= '0' && c <= '9')      out |= static_cast<uint32_t> (c - '0');
            else if (c >= 'a' && c <= 'f') out |= static_cast<uint32_t> (c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') out |= static_cast<uint32_t> (c - 'A' + 10);
            else return false;
        }

        return true;
    }

    bool parseString (std::string& out)
    {
        if (pos >= text.size() || text[pos] != '"')
            return false;

        ++pos;

        while (pos < text.size())
        {
            const char c = text[pos++];

            if (c == '"')
                return true;

            // Raw control characters must appear escaped inside a JSON string, so one found here
            // fails the parse.
            if (static_cast<unsigned char> (c) < 0x20)
                return false;

            if (c != '\\')
            {
                out += c;
                continue;
            }

            if (pos >= text.size())
                return false;

            const char e = text[pos++];

            switch (e)
            {
                case '"':  out += '"'; break;
                case '\\': out += '\\'; break;
                case '/':  out += '/'; break;
                case 'b':  out += '\b'; break;
                case 'f':  out += '\f'; break;
                case 'n':  out += '\n'; break;
                case 'r':  out += '\r'; break;
                case 't':  out += '\t'; break;
                case 'u':
                {
                    uint32_t c1 = 0;

                    if (! hex4 (c1))
                        return false;

                    if (c1 >= 0xd800 && c1 < 0xdc00 && text.compare (pos, 2, "\\u") == 0)
                    {
                        pos += 2;
                        uint32_t c2 = 0;

                        // The second escape must be a low surrogate in 0xdc00 to 0xdfff, or the
                        // whole string is rejected.
                        if (! hex4 (c2) || c2 < 0xdc00 || c2 > 0xdfff)
                            return false;

                        c1 = 0x10000 + ((c1 - 0xd800) << 10) + (c2 - 0xdc00);
                    }

                    appendUtf8 (out, c1);
                    break;
                }
                default:
                    return false;
            }
        }

        // Reaching the end of the text without a closing quote fails the parse.
        return false;
    }

    bool parseNumber (Json& out)
    {
        const auto start = pos;

        // Only called when text[pos] is a minus sign or a digit, so reading it here stays inside
        // the text.
        if (text[pos] == '-')
            ++pos;

        bool isDouble = false;

        // Scans a loose set of number characters first and leaves the real validation to
        // from_chars or strtod below.
        while (pos < text.size())
        {
            const char c = text[pos];

            if (c >= '0' && c <= '9')
                ++pos;
            else if (c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')
            {
                isDouble = true;
                ++pos;
            }
            else
                break;
        }

        const auto token = text.substr (start, pos - start);

        if (token.empty() || token == "-")
            return false;

        // Tokens without '.', 'e', 'E', '+' or a second '-' become integers; a value that does not
        // fit in int64 makes from_chars report an error, so the parse fails instead of becoming a
        // double.
        if (! isDouble)
        {
            int64_t value = 0;
            const auto result = std::from_chars (token.data(), token.data() + token.size(), value);

            if (result.ec != std::errc() || result.ptr != token.data() + token.size())
                return false;

            out = Json (static_cast<long long> (value));
            return true;
        }

        char* end = nullptr;
        const double value = std::strtod (token.c_str(), &end);

        // strtod must use the whole token; for example "1e" converts only "1", so end stops short
        // and the parse fails.
        if (end != token.c_str() + token.size())
            return false;

        out = Json (value);
        return true;
    }

    bool parseValue (Json& out)
    {
        skipSpace();

        if (pos >= text.size())
            return false;

        const char c = text[pos];

        if (c == '{' || c == '[')
        {
            // Nesting is capped at 1000 open containers, so deep input fails instead of running
            // the recursion down without limit.
            if (++depth > 1000)
                return false;

            const bool ok = c == '{' ? parseObject (out) : parseArray (out);
            --depth;
            return ok;
        }

        if (c == '"')
        {
            // The value becomes an empty string first, so parseString can append straight into its
            // storage.
            out = Json (std::string());
            return parseString (out.string);
        }

        if (c == '-' || (c >= '0' && c <= '9'))
            return parseNumber (out);

        if (literal ("true"))  { out = Json (true); return true; }
        if (literal ("false")) { out = Json (false); return true; }
        if (literal ("null"))  { out = Json(); return true; }

        return false;
    }

    bool parseObject (Json& out)
    {
        out = Json::makeObject();
        ++pos;
        skipSpace();

        if (pos < text.size() && text[pos] == '}')
        {
            ++pos;
            return true;
        }

        for (;;)
        {
            skipSpace();
            std::string key;

            // Keys must be quoted strings; a trailing comma such as {"a":1,} fails here because
            // '}' is not a quote.
            if (! parseString (key))
                return false;

            skipSpace();

            if (pos >= text.size() || text[pos] != ':')
                return false;

            ++pos;
            Json value;

            if (! parseValue (value))
                return false;

            // Duplicate keys are all kept in order, and operator[] later returns the first of
            // them.
            out.object.emplace_back (std::move (key), std::move (value));
            skipSpace();

            if (pos < text.size() && text[pos] == ',')
            {
                ++pos;
                continue;
            }

            if (pos < text.size() && text[pos] == '}')
            {
                ++pos;
                return true;
            }

            return false;
        }
    }

    bool parseArray (Json& out)
    {
        out = Json::makeArray();
        ++pos;
        skipSpace();

        if (pos < text.size() && text[pos] == ']')
        {
            ++pos;
            return true;
        }

        for (;;)
        {
            Json value;

            if (! parseValue (value))
                return false;

            out.array.push_back (std::move (value));
            skipSpace();

            if (pos < text.size() && text[pos] == ',')
            {
                ++pos;
                continue;
            }

            if (pos < text.size() && text[pos] == ']')
            {
                ++pos;
                return true;
            }

            return false;
        }
    }
};

void writeString (std::string& out, const std::string& text)
{
    out += '"';

    for (const char c : text)
    {
        switch (c)
        {
            case '"':  out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char> (c) < 0x20)
                {
                    char buffer[8];
                    std::snprintf (buffer, sizeof (buffer), "\\u%04x", static_cast<unsigned> (c));
                    out += buffer;
                }
                else
                {
                    out += c;
                }
        }
    }

    out += '"';
}

void writeValue (std::string& out, const Json& value)
{
    switch (value.type)
    {
        case Json::Type::null:    out += "null"; break;
        case Json::Type::boolean: out += value.boolean ? "true" : "false"; break;
        case Json::Type::integer: out += std::to_string (value.integer); break;
        case Json::Type::number:
        {
            std::ostringstream stream;
            // Seventeen significant digits are enough for a double to read back as the same value.
            stream.precision (17);
            stream << value.number;
            auto text = stream.str();

            // A whole value such as 2.0 prints as "2", so ".0" is appended to keep it a number
            // rather than an integer when read back; output that has an exponent, such as 1e+20,
            // already counts as a number.
            if (text.find_first_of (".eE") == std::string::npos && std::isfinite (value.number))
                text += ".0";

            out += text;
            break;
        }
        case Json::Type::string:  writeString (out, value.string); break;
        case Json::Type::array:
            out += '[';

            for (size_t i = 0; i < value.array.size(); ++i)
            {
                if (i > 0)
                    out += ", ";

                writeValue (out, value.array[i]);
            }

            out += ']';
            break;
        case Json::Type::object:
            out += '{';

            for (size_t i = 0; i < value.object.size(); ++i)
            {
                if (i > 0)
                    out += ", ";

                writeString (out, value.object[i].first);
                out += ": ";
                writeValue (out, value.object[i].second);
            }

            out += '}';
            break;
    }
}

// Gives 16 lowercase hex digits from a generator seeded once per process; the 20-byte buffer holds
// those digits and the terminator.
std::string randomHex()
{
    static std::mt19937_64 generator (std::random_device {}());
    char buffer[20];
    std::snprintf (buffer, sizeof (buffer), "%016llx", static_cast<unsigned long long> (generator()));
    return buffer;
}
} // namespace

bool parseJson (const std::string& text, Json& out)
{
    Parser parser { text };
    Json value;

    // On any failure out is left as it was.
    if (! parser.parseValue (value))
        return false;

    // Whitespace after the value is allowed, but any other trailing text makes the whole parse
    // fail.
    parser.skipSpace();

    if (parser.pos != text.size())
        return false;

    out = std::move (value);
    return true;
}

std::string writeJson (const Json& value)
{
    std::string out;
    writeValue (out, value);
    return out;
}

// Reads the whole file in binary mode; nullopt only when it cannot be opened.
std::optional<std::string> readFileBytes (const fs::path& path)
{
    std::ifstream stream (path, std::ios::binary);

    if (! stream)
        return std::nullopt;

    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

//==============================================================================
McpTestClient::McpTestClient (fs::path directory) : instancesDirectory (std::move (directory))
{
}

fs::path McpTestClient::instancesDirectoryIn (const fs::path& configFolder)
{
    return configFolder / "MIRALE" / "MCP" / "bridge" / "v1" / "instances";
}

std::vector<McpTestClient::Instance> McpTestClient::findInstances (int64_t nowMs) const
{
    std::vector<Instance> found;
    std::error_code error;

    // The error_code overload means a missing or unreadable folder ends the loop with no instances
    // instead of throwing.
    for (const auto& entry : fs::directory_iterator (instancesDirectory, error))
    {
        // Only real subfolders count; symlinked folders are skipped.
        if (! entry.is_directory (error) || entry.is_symlink (error))
            continue;

        Instance instance;
        instance.directory = entry.path();

        const auto presence = readPresence (instance);

        // A missing leaseUntilMs reads as 0 through the shared null, so such an instance counts as
        // expired for any positive nowMs.
        if (! presence.has_value() || (*presence)["format"].asString() != "mirale-mcp-instance"
            || (*presence)["leaseUntilMs"].asInt() <= nowMs)
            continue;

        instance.instanceId = (*presence)["instanceId"].asString();
        instance.presence = *presence;

        // The id inside the presence file must match the folder name, or the folder is ignored.
        if (instance.instanceId == entry.path().filename().string())
            found.push_back (std::move (instance));
    }

    // Sorting by id makes the order stable, so findInstance picks the same instance whenever the
    // set of live instances is the same.
    std::sort (found.begin(), found.end(), [] (const Instance& a, const Instance& b) { return a.instanceId < b.instanceId; });
    return found;
}

std::optional<McpTestClient::Instance> McpTestClient::findInstance (int64_t nowMs, const std::string& product) const
{
    // Returns the first match in id order; an empty product matches the first live instance.
    for (auto& instance : findInstances (nowMs))
        if (product.empty() || instance.presence["product"].asString() == product)
            return instance;

    return std::nullopt;
}

std::optional<Json> McpTestClient::readPresence (const Instance& instance) const
{
    const auto bytes = readFileBytes (instance.directory / "presence.json");
    Json presence;

    // nullopt covers a missing file, invalid JSON and JSON that is not an object.
    if (! bytes.has_value() || ! parseJson (*bytes, presence) || ! presence.isObject())
        return std::nullopt;

    return presence;
}

Json McpTestClient::makeRequest (const Instance& instance, const std::string& operation, int64_t nowMs, int64_t lifetimeMs)
{
    auto request = Json::makeObject();
    request.set ("format", "mirale-mcp-request");
    request.set ("version", 1);
    // The counter gives ids within one client their order, and the random suffix keeps ids from
    // separate clients or runs apart; the first id looks like "req-1-" followed by 16 hex digits.
    request.set ("requestId", "req-" + std::to_string (++requestCounter) + "-" + randomHex());
    request.set ("instanceId", instance.instanceId);
    request.set ("operation", operation);
    request.set ("createdAtMs", static_cast<long long> (nowMs));
    request.set ("expiresAtMs", static_cast<long long> (nowMs + lifetimeMs));
    return request;
}

std::string McpTestClient::sendRequest (const Instance& instance, const Json& request) const
{
    const auto requestId = request["requestId"].asString();
    // The file is named after the requestId inside the request, so takeResponse can find the
    // answer by the same id.
    writeRequestFile (instance, requestId + ".json", writeJson (request));
    return requestId;
}

bool McpTestClient::writeRequestFile (const Instance& instance, const std::string& fileName, const std::string& bytes) const
{
    const auto folder = requestsFolder (instance);
    // The staging file sits in the same folder, so the rename below stays on one file system, and
    // its leading dot and random suffix keep it apart from real request names.
    const auto staging = folder / ("." + fileName + ".part-" + randomHex());
    {
        std::ofstream stream (staging, std::ios::binary | std::ios::trunc);

        if (! stream)
            return false;

        // The inner scope closes the stream before the rename, so all bytes are flushed when the
        // file appears under its final name.
        stream.write (bytes.data(), static_cast<std::streamsize> (bytes.size()));

        if (! stream)
            return false;
    }

    std::error_code error;
    fs::rename (staging, folder / fileName, error);

    if (error)
    {
        // If the rename fails the staging file is deleted, so no partial file is left behind.
        fs::remove (staging, error);
        return false;
    }

    return true;
}

std::optional<Json> McpTestClient::takeResponse (const Instance& instance, const std::string& requestId, bool keep) const
{
    const auto path = responsesFolder (instance) / (requestId + ".json");
    const auto bytes = readFileBytes (path);

    if (! bytes.has_value())
        return std::nullopt;

    Json response;

    // A file that is present but not valid JSON still yields a value, the null Json, so callers
    // can tell a malformed answer from no answer.
    if (! parseJson (*bytes, response))
        response = Json();

    // Unless keep is set the file is deleted even when it was malformed, so each response is taken
    // only once.
    if (! keep)
    {
        std::error_code error;
        fs::remove (path, error);
    }

    return response;
}

std::optional<Json> McpTestClient::waitForResponse (const Instance& instance, const std::string& requestId,
                                                    const std::function<void()>& pump, int maxPumps) const
{
    // Checks maxPumps + 1 times and pumps maxPumps times; for example maxPumps 0 means one check
    // and no pump. Without a pump it only checks again without waiting.
    for (int i = 0; i <= maxPumps; ++i)
    {
        if (auto response = takeResponse (instance, requestId))
            return response;

        if (i < maxPumps && pump)
            pump();
    }

    return std::nullopt;
}

std::optional<Json> McpTestClient::call (const Instance& instance, const Json& request,
                                         const std::function<void()>& pump, int maxPumps) const
{
    return waitForResponse (instance, sendRequest (instance, request), pump, maxPumps);
}
} // namespace KadroTest
