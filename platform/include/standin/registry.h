// Test hook of the registry stand-in: where the hive files live.
#ifndef TV_STANDIN_REGISTRY_H
#define TV_STANDIN_REGISTRY_H

#include <string>

namespace standin {

// Keeps the hive files in this folder from now on (created on the first write); null goes back to the default
// ($TV_REGISTRY_DIR, else the user's configuration folder). The hives are read again from the new folder.
void SetRegistryDirectory(const char* directory);

// The folder that the next registry call uses.
std::string GetRegistryDirectory();

}  // namespace standin

#endif  // TV_STANDIN_REGISTRY_H
