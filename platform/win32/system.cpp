// The platform values the stand-ins answer (version, folders, screen), and the kernel calls that report them.
// The values are built on first use and never destroyed, so they answer during static start-up and exit too.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "folder_user.h"
#include "standin/system.h"
#include "winapi/error.h"
#include "winapi/module.h"

namespace {

std::string StandinRoot() {
  const char* root = std::getenv("TV_STANDIN_ROOT");
  if (root && *root) return root;
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data) return std::string(data) + "/tavrin-standin";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.local/share/tavrin-standin";
  return "/tmp/tavrin-standin-" + std::to_string(static_cast<unsigned long>(getuid()));
}

standin::SystemSettings FirstUseSettings() {
  standin::SystemSettings s;
  s.windowsDirectory = StandinRoot() + "/windows";
  s.systemDirectory = s.windowsDirectory + "/system32";
  return s;
}

struct SettingsStore {
  std::mutex lock;
  standin::SystemSettings settings = FirstUseSettings();
};

SettingsStore& Store() {
  static SettingsStore* store = new SettingsStore;
  return *store;
}

}  // namespace

namespace standin {

SystemSettings GetSystemSettings() {
  SettingsStore& store = Store();
  std::lock_guard<std::mutex> hold(store.lock);
  return store.settings;
}

void SetSystemSettings(const SystemSettings& settings) {
  SettingsStore& store = Store();
  std::lock_guard<std::mutex> hold(store.lock);
  store.settings = settings;
}

void ResetSystemSettings() { SetSystemSettings(FirstUseSettings()); }

bool EnsureDirectory(const std::string& path) {
  if (path.empty()) return false;
  // Made as the user whose folder it is in (a run as the administrator keeping a user's HOME), so that the folders
  // it makes there are the user's, each in the folder made or found before it.
  const standin_internal::FolderUser user(path, 0755);
  if (!user.ok()) {
    std::fprintf(stderr, "standin: cannot make the folder %s: %s\n", path.c_str(), user.reason().c_str());
    errno = EPERM;
    return false;
  }
  errno = user.error();
  return user.folder() >= 0;
}

}  // namespace standin

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  standin::SystemSettings s = standin::GetSystemSettings();
  info->dwMajorVersion = s.majorVersion;
  info->dwMinorVersion = s.minorVersion;
  info->dwBuildNumber = s.buildNumber;
  info->dwPlatformId = s.platformId;
  std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
  std::strncpy(info->szCSDVersion, s.csdVersion.c_str(), sizeof(info->szCSDVersion) - 1);
  return TRUE;
}

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) {
  std::string path = standin::GetSystemSettings().systemDirectory;
  // The folder is real: it is made on first request, as the system's own folder always exists.
  standin::EnsureDirectory(path);
  const UINT length = static_cast<UINT>(path.size());
  if (!buffer || size <= length) return length + 1;
  std::memcpy(buffer, path.c_str(), length + 1);
  return length;
}
