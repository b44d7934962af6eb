// Test hook of the registry stand-in: where the hive files live.
#ifndef TV_STANDIN_REGISTRY_H
#define TV_STANDIN_REGISTRY_H

#include <string>

// Keeps the hive files in this folder from now on (created on the first write); null goes back to the default
// ($TV_REGISTRY_DIR, else the user's configuration folder). The hives are read again from the new folder.
void TVStandin_SetRegistryDirectory(const char* directory);

// The folder that the next registry call uses.
std::string TVStandin_GetRegistryDirectory();

#endif  // TV_STANDIN_REGISTRY_H
