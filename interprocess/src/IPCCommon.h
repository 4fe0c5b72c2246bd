#pragma once

#include <string>

#include "MessageDictionary.h"

namespace Corvane::IPC {

// Prefix of the helper's service name.
extern std::string const kMacDomainName;
// Request key: the sending client's name (text).
extern std::string const kPropertySource;
// Request and reply key: the message bytes (data, any byte allowed).
extern std::string const kPropertyMessage;

// The request: exactly the two entries "source" (text) and "message" (the bytes of
// `message`, without a terminating zero).
Platform::MessageDictionary CreateMessage(std::string const& source, std::string const& message);

} // namespace Corvane::IPC
