#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The dictionaries exchanged with the privileged helper, and their wire form.
namespace Corvane::Platform {

// A text (no zero byte) or a run of arbitrary bytes.
struct MessageValue
{
    enum class Type : std::uint8_t
    {
        String = 's',
        Data = 'd',
    };
    Type type = Type::Data;
    std::string bytes;

    static MessageValue String(std::string text) { return {Type::String, std::move(text)}; }
    static MessageValue Data(std::string bytes) { return {Type::Data, std::move(bytes)}; }
    bool operator==(MessageValue const& other) const { return type == other.type && bytes == other.bytes; }
    bool operator!=(MessageValue const& other) const { return !(*this == other); }
};

using MessageDictionary = std::map<std::string, MessageValue>;

// The frame: a 4-byte big-endian body length, then the body: a 2-byte entry count and per
// entry its type byte ('s' or 'd'), a 2-byte key length, the key, a 4-byte value length and
// the value. Everything a peer sends is checked before it is used.
namespace MessageFrame {

inline constexpr std::size_t kHeaderSize = 4;
inline constexpr std::size_t kMaxBodySize = 1 << 20;
inline constexpr std::size_t kMaxEntries = 64;

// The whole frame (header and body). Throws std::length_error when the dictionary cannot
// be framed (too large, too many entries, a key over 65535 bytes) and
// std::invalid_argument for an empty key or a zero byte in a key or a text value.
std::string Encode(MessageDictionary const& dictionary);

// The body length a header announces, or nothing when it exceeds kMaxBodySize.
std::optional<std::size_t> BodyLength(std::string_view header);

// The dictionary of a body, or nothing when the body is malformed: truncated or trailing
// bytes, an unknown type, an empty or repeated key, a zero byte in a key or a text value.
std::optional<MessageDictionary> Decode(std::string_view body);

} // namespace MessageFrame

} // namespace Corvane::Platform
