/*
 * Hooks a sink into the global Boost.Log core for the lifetime of a LogCapture, storing channel,
 * severity and message of each record the core passes to sinks. Tests read the stored records as
 * copies, search them for a substring or print them line by line. The sink and its backend live in
 * a shared Sink, so the header needs no Boost.Log sink types.
 */
#include "LogCapture.h"

#include <sstream>

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>

namespace Corvane::Testing {

namespace {

class CaptureBackend : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding>
{
public:
    void consume(boost::log::record_view const& record)
    {
        CapturedRecord captured;
        // A record without a Channel or Message attribute gives an empty string; one without
        // Severity counts as trace.
        captured.channel = boost::log::extract_or_default<std::string>(record["Channel"], std::string());
        captured.severity = boost::log::extract_or_default<boost::log::trivial::severity_level>(
            record["Severity"], boost::log::trivial::trace);
        captured.message = boost::log::extract_or_default<std::string>(record["Message"], std::string());
        // The frontend already serializes consume calls; this mutex guards the vector against
        // Records() called on the test's thread.
        std::lock_guard<std::mutex> lock(mMutex);
        mRecords.push_back(std::move(captured));
    }

    std::vector<CapturedRecord> Records() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mRecords;
    }

private:
    mutable std::mutex mMutex;
    std::vector<CapturedRecord> mRecords;
};

using CaptureSink = boost::log::sinks::synchronous_sink<CaptureBackend>;

} // namespace

struct LogCapture::Sink
{
    boost::shared_ptr<CaptureBackend> backend = boost::make_shared<CaptureBackend>();
    boost::shared_ptr<CaptureSink> sink = boost::make_shared<CaptureSink>(backend);
};

LogCapture::LogCapture() : mSink(std::make_shared<Sink>())
{
    boost::log::core::get()->add_sink(mSink->sink);
}

LogCapture::~LogCapture()
{
    // Without removal the core would keep feeding a sink whose owner is gone.
    boost::log::core::get()->remove_sink(mSink->sink);
}

std::vector<CapturedRecord> LogCapture::Records() const
{
    return mSink->backend->Records();
}

bool LogCapture::Contains(std::string const& text) const
{
    for (CapturedRecord const& record : Records()) {
        if (record.message.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string LogCapture::Dump() const
{
    std::ostringstream out;
    for (CapturedRecord const& record : Records()) {
        out << record.channel << "<" << record.severity << "> " << record.message << "\n";
    }
    return out.str();
}

} // namespace Corvane::Testing
