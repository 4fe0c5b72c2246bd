#pragma once

#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/log/sources/global_logger_storage.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_channel_logger.hpp>
#include <boost/log/trivial.hpp>

namespace Corvane::UpdateManager {

using ChannelLogger = boost::log::sources::severity_channel_logger_mt<boost::log::trivial::severity_level, std::string>;

namespace Log {

inline constexpr char const* kInternetChannelPrefix = "| internet | ";
inline constexpr char const* kResourcesChannelPrefix = "| resource | ";
inline constexpr char const* kLocalChannelPrefix = "| local    | ";
inline constexpr char const* kApplicationChannelPrefix = "| app      | ";
inline constexpr char const* kUserChannelPrefix = "| user     | ";
inline constexpr char const* kDownloadChannelPrefix = "| download | ";
inline constexpr char const* kInstallChannelPrefix = "| install  | ";

inline constexpr char const* kFileFomatString = "updatemanager_%N.log";
inline constexpr char const* kMessageFormatString = "[%TimeStamp%]: %Channel% <%Severity%> %Message%";
inline constexpr int kFileRotationSize = 2097152;
inline constexpr int kFileMaxSize = 262144;

// HOME/updatemanager/logs ("~/updatemanager/logs" when HOME is unset). Creates nothing.
boost::filesystem::path GetLogDir();

// Creates the log folder, installs the rotating file sink and writes the start banner.
// Call once per process: a second call adds a second sink. Throws
// boost::filesystem::filesystem_error when the folder cannot be created.
void InitLog();

ChannelLogger CreateLoggerWithChannel(char const* channel);

} // namespace Log

// The seven channels; each is a thread-safe global logger created on first use.
BOOST_LOG_GLOBAL_LOGGER(internet, ChannelLogger)
BOOST_LOG_GLOBAL_LOGGER(resources, ChannelLogger)
BOOST_LOG_GLOBAL_LOGGER(local, ChannelLogger)
BOOST_LOG_GLOBAL_LOGGER(app, ChannelLogger)
BOOST_LOG_GLOBAL_LOGGER(user, ChannelLogger)
BOOST_LOG_GLOBAL_LOGGER(download, ChannelLogger)
BOOST_LOG_GLOBAL_LOGGER(install, ChannelLogger)

} // namespace Corvane::UpdateManager

// Writes one record: UM_LOG(download, error) << "Could not open " << path;
// A boost::filesystem::path streamed into a record appears in its quoted form.
#define UM_LOG(channel, severity)                                                                                      \
    BOOST_LOG_SEV(::Corvane::UpdateManager::channel::get(), ::boost::log::trivial::severity)
