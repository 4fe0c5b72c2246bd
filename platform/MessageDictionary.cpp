/*
 * Converts a MessageDictionary to and from its framed byte form. Encode checks every entry and
 * throws before it emits a 4-byte length header followed by the body. BodyLength and Decode take a
 * received header and body apart without throwing, and answer nothing for anything out of range or
 * malformed. The helpers in the anonymous namespace write and read big-endian integers and byte
 * runs; TakeNumber and TakeBytes advance a shared position and fail rather than read past the end.
 * A reader calls BodyLength on the first kHeaderSize bytes, reads that many bytes more, then
 * passes them to Decode.
 */
#include "MessageDictionary.h"

#include <stdexcept>

namespace Corvane::Platform::MessageFrame {

namespace {

void PutNumber(std::string& out, std::uint64_t value, int bytes)
{
    // Writes the most significant byte first. For bytes = 2 and value 0x0102 the shifts are 8 and
    // then 0, which appends 0x01 and then 0x02. Bits above the given width are dropped, so callers
    // check sizes first.
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

// Reads `bytes` big-endian bytes at `pos`, or fails when the body is too short.
bool TakeNumber(std::string_view body, std::size_t& pos, int bytes, std::uint64_t& value)
{
    // Compares the remaining length instead of computing pos + bytes, so the test cannot overflow.
    // This relies on pos never exceeding body.size(), and every advance in these helpers keeps
    // that true.
    if (body.size() - pos < static_cast<std::size_t>(bytes)) {
        return false;
    }
    value = 0;
    for (int i = 0; i < bytes; ++i) {
        // The cast to unsigned char stops a byte such as 0xFF from sign-extending into the high
        // bits of value.
        value = (value << 8) | static_cast<unsigned char>(body[pos++]);
    }
    return true;
}

bool TakeBytes(std::string_view body, std::size_t& pos, std::uint64_t length, std::string& out)
{
    // This is the same remaining-length test, here against a length that may come from a 4-byte
    // field.
    if (body.size() - pos < length) {
        return false;
    }
    out.assign(body.substr(pos, length));
    pos += length;
    return true;
}

bool HasZero(std::string const& text)
{
    return text.find('\0') != std::string::npos;
}

} // namespace

std::string Encode(MessageDictionary const& dictionary)
{
    // The count is written in two bytes, and Decode refuses any count above kMaxEntries.
    if (dictionary.size() > kMaxEntries) {
        throw std::length_error("message dictionary has too many entries");
    }
    std::string body;
    PutNumber(body, dictionary.size(), 2);
    for (auto const& [key, value] : dictionary) {
        // Encode applies the same entry rules that Decode enforces, so a frame it builds passes
        // Decode's checks. Data values may contain zero bytes.
        if (key.empty() || HasZero(key) || (value.type == MessageValue::Type::String && HasZero(value.bytes))) {
            throw std::invalid_argument("message key or text holds a zero byte or is empty");
        }
        // A key gets a 2-byte length and a value a 4-byte one. A value larger than kMaxBodySize
        // could never fit in a body.
        if (key.size() > 0xFFFF || value.bytes.size() > kMaxBodySize) {
            throw std::length_error("message entry too large");
        }
        body += static_cast<char>(value.type);
        PutNumber(body, key.size(), 2);
        body += key;
        PutNumber(body, value.bytes.size(), 4);
        body += value.bytes;
    }
    // The per-entry checks bound each part but not their sum: 64 values of nearly kMaxBodySize
    // each pass them. The total is therefore checked here.
    if (body.size() > kMaxBodySize) {
        throw std::length_error("message too large");
    }
    std::string frame;
    frame.reserve(kHeaderSize + body.size());
    PutNumber(frame, body.size(), 4);
    frame += body;
    return frame;
}

std::optional<std::size_t> BodyLength(std::string_view header)
{
    std::size_t pos = 0;
    std::uint64_t length = 0;
    // A length above kMaxBodySize is refused before any caller allocates a buffer of that size.
    if (!TakeNumber(header, pos, 4, length) || length > kMaxBodySize) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(length);
}

std::optional<MessageDictionary> Decode(std::string_view body)
{
    std::size_t pos = 0;
    std::uint64_t count = 0;
    if (!TakeNumber(body, pos, 2, count) || count > kMaxEntries) {
        return std::nullopt;
    }
    MessageDictionary dictionary;
    for (std::uint64_t i = 0; i < count; ++i) {
        // The type byte must be present before it is read; the later reads check their own bounds.
        if (pos >= body.size()) {
            return std::nullopt;
        }
        auto const type = static_cast<MessageValue::Type>(body[pos++]);
        if (type != MessageValue::Type::String && type != MessageValue::Type::Data) {
            return std::nullopt;
        }
        std::uint64_t keyLength = 0;
        std::uint64_t valueLength = 0;
        std::string key;
        MessageValue value{type, {}};
        if (!TakeNumber(body, pos, 2, keyLength) || !TakeBytes(body, pos, keyLength, key)
            || !TakeNumber(body, pos, 4, valueLength) || !TakeBytes(body, pos, valueLength, value.bytes)) {
            return std::nullopt;
        }
        if (key.empty() || HasZero(key) || (type == MessageValue::Type::String && HasZero(value.bytes))) {
            return std::nullopt;
        }
        // emplace reports false for a key that is already present. A repeated key makes the whole
        // body invalid, so no single value silently wins.
        if (!dictionary.emplace(std::move(key), std::move(value)).second) {
            return std::nullopt;
        }
    }
    // Bytes left after the last announced entry make the body malformed.
    if (pos != body.size()) {
        return std::nullopt;
    }
    return dictionary;
}

} // namespace Corvane::Platform::MessageFrame
