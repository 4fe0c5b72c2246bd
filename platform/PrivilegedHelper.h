#pragma once

#include <string>

// Installing the privileged helper: obtaining the right to do so, and making sure the
// helper serves its service.
namespace Corvane::Platform::PrivilegedHelper {

// Asks for the right to install a privileged helper; the system may ask the user for an
// administrator's credentials here. False when the right is refused or cannot be asked
// for. (Stand-in: the AUTHORIZATION setting decides.)
bool ObtainBlessRight();

// Installs the helper with the launchd label `label` and makes it serve the service of
// the same name. Blocks until it serves; false when it cannot be started. (Stand-in: when
// nothing accepts connections on the service's socket, starts HELPER_PATH --daemon and
// waits for it to report that it serves.)
bool Bless(std::string const& label);

} // namespace Corvane::Platform::PrivilegedHelper
