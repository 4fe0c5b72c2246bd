/*
 * Tests MessageFrame, which encodes a MessageDictionary into a header that announces the body
 * length followed by the body. It decodes a body back into the dictionary, or into nothing when
 * any part is malformed. Keys are unique and non-empty, values are typed as text or data, and text
 * holds no zero byte.
 */
#include <gtest/gtest.h>

#include "MessageDictionary.h"

using namespace Corvane::Platform;

namespace {

// Drops the header, leaving only the body that Decode expects.
std::string Body(std::string const& frame)
{
    return frame.substr(MessageFrame::kHeaderSize);
}

} // namespace

TEST(MessageFrame, CarriesAnyByteOfDataAndTheTypeOfEachValue)
{
    // The bytes include a zero, 0xff, quotes and shell characters, and the explicit length 12
    // keeps all of them.
    std::string const bytes("run \0\xff\n'\"$;", 12);
    MessageDictionary const sent{{"source", MessageValue::String("updater")}, {"message", MessageValue::Data(bytes)}};
    std::string const frame = MessageFrame::Encode(sent);

    // BodyLength reads the first four bytes, and they must announce exactly the rest of the frame.
    ASSERT_EQ(MessageFrame::BodyLength(frame.substr(0, 4)), frame.size() - 4);
    std::optional<MessageDictionary> const received = MessageFrame::Decode(Body(frame));
    ASSERT_TRUE(received);
    EXPECT_EQ(*received, sent);
    // The data value keeps all 12 bytes, so the zero does not end it.
    EXPECT_EQ(received->at("message").bytes.size(), 12u);
}

TEST(MessageFrame, RejectsEveryMalformedBody)
{
    std::string const good = Body(MessageFrame::Encode({{"k", MessageValue::String("v")}}));
    std::string const two =
        Body(MessageFrame::Encode({{"a", MessageValue::Data("1")}, {"b", MessageValue::Data("2")}}));
    std::string duplicate = two;
    duplicate[14] = 'a'; // the second key becomes "a" as well
    std::string unknownType = good;
    unknownType[2] = 'x';
    std::string zeroInText = good;
    // Replaces the last byte of the text value "v" with a zero.
    zeroInText.back() = '\0';
    // A body assembled by hand for the empty-key case.
    std::string emptyKey = std::string("\x00\x01", 2) + "s" + std::string("\x00\x00", 2) + std::string("\0\0\0\0", 4);
    std::string longValue = good;
    longValue[longValue.size() - 2] = '\x7f'; // announces far more bytes than follow

    struct Case
    {
        char const* rule;
        std::string body;
    } const cases[] = {
        {"an empty body has no entry count", ""},
        {"a truncated entry is not used", good.substr(0, good.size() - 1)},
        {"bytes after the last entry are not ignored", good + "x"},
        {"a value length beyond the body", longValue},
        {"a type other than text and data", unknownType},
        {"a key may appear once", duplicate},
        {"a text value holds no zero byte", zeroInText},
        {"a key is never empty", emptyKey},
        {"more entries than allowed", std::string("\xff\xff", 2)},
    };
    for (Case const& c : cases) {
        EXPECT_FALSE(MessageFrame::Decode(c.body)) << c.rule;
    }
    // BodyLength gives no value when the announced length is over its limit, so no such body is
    // read.
    EXPECT_FALSE(MessageFrame::BodyLength(std::string("\x7f\xff\xff\xff", 4))) << "a body over the size limit";
}
