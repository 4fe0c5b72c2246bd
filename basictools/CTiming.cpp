#include "CTiming.h"

namespace Corvane {

CTiming::CTiming(std::string const& name, bool inMilliseconds)
    : mName(name), mInMilliseconds(inMilliseconds), mStartTime(Clock::now())
{}

CTiming::~CTiming()
{
    // The report to the log engine comes with the engine.
    GetDuration();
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
