// Test hook of the text stand-in: fonts that are not installed in the system's font folders.
#ifndef TV_STANDIN_TEXT_H
#define TV_STANDIN_TEXT_H

#include <string>

namespace standin {

// Makes the fonts in a folder installed for this process (fontconfig's application fonts), as a person installs
// fonts: text drawn afterwards finds them by name and for characters the requested font lacks. False when the
// folder cannot be read.
bool InstallFontFolder(const std::string& folder);

}  // namespace standin

#endif  // TV_STANDIN_TEXT_H
