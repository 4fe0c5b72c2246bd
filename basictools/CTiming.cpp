#include "CTiming.h"

#include "CLog.h"

namespace Corvane {

CTiming::CTiming(std::string const& name, bool inMilliseconds)
    : mName(name), mInMilliseconds(inMilliseconds), mStartTime(Clock::now())
{}

CTiming::~CTiming()
{
    try {
        std::int64_t const duration = GetDuration();
        CSingleton<CLog>::getInstance()->buildLog("timing", kLogNotice, mName, " : ", duration, " ", GetUnit());
    } catch (...) {
        // A measure must never break the scope it measures (an engine that cannot
        // start its writer thread, say): the report is dropped.
    }
}

std::int64_t CTiming::GetDuration()
{
    mEndTime = Clock::now();
    std::int64_t const micros = std::chrono::duration_cast<std::chrono::microseconds>(mEndTime - mStartTime).count();
    return mInMilliseconds ? micros / 1000 : micros;
}

std::string CTiming::GetUnit()
{
    return mInMilliseconds ? "ms" : "micros";
}

} // namespace Corvane
