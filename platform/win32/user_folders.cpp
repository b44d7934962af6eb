// The user's folders as the stand-ins find them.
#include "user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace standin_internal {

namespace {

// The home folder is $HOME when set and not empty, else the password database's entry for the real
// user id, else "".
std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buffer[4096];
  // The entry's strings live in buffer, so an entry too long for it makes the lookup fail and
  // gives "".
  if (getpwuid_r(getuid(), &pw, buffer, sizeof(buffer), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return std::string();
}

}  // namespace

std::string UserConfigDirectory() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Only a value starting with '/' counts; an empty or relative one falls back to the home folder.
  if (xdg && *xdg == '/') return std::string(xdg) + "/tavrin";
  std::string home = HomeDirectory();
  if (!home.empty()) return home + "/.config/tavrin";
  return std::string();
}

}  // namespace standin_internal
