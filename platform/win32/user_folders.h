// Where the stand-ins keep the user's own data: the configuration folder of this system.
#ifndef TV_PLATFORM_WIN32_USER_FOLDERS_H
#define TV_PLATFORM_WIN32_USER_FOLDERS_H

#include <string>

namespace standin_internal {

// The user's configuration folder of this system: $XDG_CONFIG_HOME/tavrin when that is an absolute path, else
// ~/.config/tavrin ($HOME, else the password database); "" when no home folder is known.
std::string UserConfigDirectory();

}  // namespace standin_internal

#endif  // TV_PLATFORM_WIN32_USER_FOLDERS_H
