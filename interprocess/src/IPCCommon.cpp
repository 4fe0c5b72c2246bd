/*
 * Defines the helper's service prefix and message keys, and builds a request dictionary from a
 * client name and message bytes.
 */
#include "IPCCommon.h"

namespace Corvane::IPC {

std::string const kMacDomainName = "com.Corvane.";
std::string const kPropertySource = "source";
std::string const kPropertyMessage = "message";

Platform::MessageDictionary CreateMessage(std::string const& source, std::string const& message)
{
    return {
        {kPropertySource, Platform::MessageValue::String(source)},
        {kPropertyMessage, Platform::MessageValue::Data(message)},
    };
}

} // namespace Corvane::IPC
