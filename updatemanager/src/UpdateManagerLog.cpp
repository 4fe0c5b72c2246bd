/*
 * Sets up the update manager's file logging. InitLog creates the folder from GetLogDir and
 * registers formatters for the Severity and TimeStamp placeholders in kMessageFormatString. It
 * then adds one rotating file sink that keeps records of info and above, adds the common
 * attributes, and creates all seven channel loggers. Each channel logger is built by its
 * BOOST_LOG_GLOBAL_LOGGER_INIT body, which tags records with the channel's padded prefix that
 * %Channel% prints.
 */
#include "UpdateManagerLog.h"

#include <cstdlib>

#include <boost/date_time/posix_time/posix_time_io.hpp>
#include <boost/date_time/posix_time/time_formatters.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/log/utility/setup/file.hpp>
#include <boost/log/utility/setup/formatter_parser.hpp>

namespace Corvane::UpdateManager {

namespace Log {

namespace {

// Writes the "TimeStamp" attribute in the date-time library's own text form
// ("2015-Mar-04 10:11:12.123456", fractional seconds only when non-zero) rather than
// the logging library's numeric default.
class TimeStampFormatterFactory : public boost::log::formatter_factory<char>
{
public:
    formatter_type create_formatter(boost::log::attribute_name const& name, args_map const&) override
    {
        return [name](boost::log::record_view const& record, boost::log::formatting_ostream& out) {
            // A record without the attribute gets nothing written for it.
            if (auto const stamp = boost::log::extract<boost::posix_time::ptime>(name, record)) {
                out << boost::posix_time::to_simple_string(*stamp);
            }
        };
    }
};

} // namespace

boost::filesystem::path GetLogDir()
{
    std::string home = "~/";
    char const* homeValue = std::getenv("HOME");
    // Only a leading ~ is replaced; for example, HOME=/home/u gives /home/u/updatemanager/logs,
    // and with HOME unset the path keeps the literal ~.
    if (!home.empty() && home[0] == '~' && homeValue != nullptr) {
        home.replace(0, 1, homeValue);
    }
    return boost::filesystem::path(home) / "updatemanager" / "logs";
}

ChannelLogger CreateLoggerWithChannel(char const* channel)
{
    // The channel value is the prefix string itself.
    return ChannelLogger(boost::log::keywords::channel = std::string(channel));
}

void InitLog()
{
    namespace logging = boost::log;
    namespace keywords = boost::log::keywords;

    boost::filesystem::path const dir = GetLogDir();
    // Throws out of InitLog before any sink exists when the folder cannot be made.
    boost::filesystem::create_directories(dir);
    std::string const file = (dir / kFileFomatString).string();

    // Both factories must be registered before add_file_log parses the format string that names
    // them.
    logging::register_simple_formatter_factory<logging::trivial::severity_level, char>("Severity");
    logging::register_formatter_factory("TimeStamp", boost::make_shared<TimeStampFormatterFactory>());
    // %N numbers the files. A new file starts after rotation_size bytes or at midnight, an
    // existing one is appended to, and rotated files are collected in the same folder, bounded by
    // max_size.
    logging::add_file_log(keywords::file_name = file, keywords::rotation_size = kFileRotationSize,
                          keywords::time_based_rotation = logging::sinks::file::rotation_at_time_point(0, 0, 0),
                          keywords::open_mode = std::ios_base::out | std::ios_base::app,
                          keywords::target = dir.string(), keywords::max_size = kFileMaxSize,
                          keywords::format = kMessageFormatString,
                          keywords::filter = logging::expressions::attr<logging::trivial::severity_level>("Severity")
                                             >= logging::trivial::info);
    // Adds TimeStamp, which the formatter above reads, with the library's other common attributes.
    logging::add_common_attributes();

    // Create every channel now, on this thread, before any worker thread exists: two
    // threads making the first record of the same channel at once would race in the
    // logging library's lazy set-up.
    internet::get();
    resources::get();
    local::get();
    app::get();
    user::get();
    download::get();
    install::get();

    UM_LOG(app, info) << "======================================";
    UM_LOG(app, info) << "=     UPDATE MANAGER LOG INIT        =";
    UM_LOG(app, info) << "Current directory: " << boost::filesystem::current_path();
}

} // namespace Log

// Runs on the channel's first get(), which InitLog forces for all seven.
BOOST_LOG_GLOBAL_LOGGER_INIT(internet, ChannelLogger)
{
    return Log::CreateLoggerWithChannel(Log::kInternetChannelPrefix);
}
BOOST_LOG_GLOBAL_LOGGER_INIT(resources, ChannelLogger)
{
    return Log::CreateLoggerWithChannel(Log::kResourcesChannelPrefix);
}
BOOST_LOG_GLOBAL_LOGGER_INIT(local, ChannelLogger)
{
    return Log::CreateLoggerWithChannel(Log::kLocalChannelPrefix);
}
BOOST_LOG_GLOBAL_LOGGER_INIT(app, ChannelLogger)
{
    return Log::CreateLoggerWithChannel(Log::kApplicationChannelPrefix);
}
BOOST_LOG_GLOBAL_LOGGER_INIT(user, ChannelLogger)
{
    return Log::CreateLoggerWithChannel(Log::kUserChannelPrefix);
}
BOOST_LOG_GLOBAL_LOGGER_INIT(download, ChannelLogger)
{
    return Log::CreateLoggerWithChannel(Log::kDownloadChannelPrefix);
}
BOOST_LOG_GLOBAL_LOGGER_INIT(install, ChannelLogger)
{
    return Log::CreateLoggerWithChannel(Log::kInstallChannelPrefix);
}

} // namespace Corvane::UpdateManager
