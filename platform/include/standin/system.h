// The platform values that the stand-ins answer when a program asks the system about itself: the Windows
// version, the system and Windows folders, the screen. They live together here so that every stand-in reads the
// same values and a test can set them in one place; an area that needs another such value adds its field here.
#ifndef TV_STANDIN_SYSTEM_H
#define TV_STANDIN_SYSTEM_H

#include <string>

#include "winapi/types.h"

namespace standin {

struct SystemSettings {
  // Windows version as GetVersionEx reports it.
  DWORD majorVersion = 6;
  DWORD minorVersion = 1;
  DWORD buildNumber = 7601;
  DWORD platformId = 2;  // VER_PLATFORM_WIN32_NT
  std::string csdVersion = "Service Pack 1";
  WORD servicePackMajor = 1;
  WORD servicePackMinor = 0;
  WORD suiteMask = 0;
  BYTE productType = 1;  // VER_NT_WORKSTATION

  // Real folders of the stand-in ('/'-separated). The Windows folder holds the system folder.
  std::string windowsDirectory;
  std::string systemDirectory;

  // The screen: size in pixels, depth, and logical pixels per inch.
  int screenWidth = 1920;
  int screenHeight = 1080;
  int screenBitsPerPixel = 32;
  int screenDpiX = 96;
  int screenDpiY = 96;
};

// A copy of the values in force. On first use they are the defaults above, with the folders under
// $TV_STANDIN_ROOT, else $XDG_DATA_HOME/tavrin-standin, else $HOME/.local/share/tavrin-standin, else a folder
// in /tmp: <root>/windows and <root>/windows/system32.
SystemSettings GetSystemSettings();

// The screen's logical pixels per inch of the values in force, for the measures that follow them.
void GetScreenDpi(int* dpiX, int* dpiY);

// Replaces the values in force (tests).
void SetSystemSettings(const SystemSettings& settings);

// Puts the first-use values back (tests).
void ResetSystemSettings();

// Creates a folder and its parents when they are missing; false when it cannot. A run as the administrator makes
// them in a user's folder acting as that user, so that they are the user's.
bool EnsureDirectory(const std::string& path);

}  // namespace standin

#endif  // TV_STANDIN_SYSTEM_H
