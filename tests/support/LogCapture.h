#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/log/trivial.hpp>

namespace Corvane::Testing {

// One log record as it left a channel, before any sink filter.
struct CapturedRecord
{
    std::string channel;
    boost::log::trivial::severity_level severity;
    std::string message;
};

// Captures every record of every channel, debug included, while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(LogCapture const&) = delete;
    LogCapture& operator=(LogCapture const&) = delete;

    std::vector<CapturedRecord> Records() const;
    // Whether any record's message contains `text`.
    bool Contains(std::string const& text) const;
    // All records, one per line, as "<channel><severity> message", for failure messages.
    std::string Dump() const;

private:
    struct Sink;
    std::shared_ptr<Sink> mSink;
};

} // namespace Corvane::Testing
