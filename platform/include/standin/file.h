// Test hooks of the file stand-in.
#ifndef TV_STANDIN_FILE_H
#define TV_STANDIN_FILE_H

#include "winapi/types.h"

// Told of every ReadFile call on a valid handle, with the count asked, before the read happens.
typedef void (*TVStandin_ReadFileObserver)(HANDLE file, DWORD toRead, void* context);

// Installs an observer (null removes it); one at a time, for the whole process.
void TVStandin_SetReadFileObserver(TVStandin_ReadFileObserver observer, void* context);

#endif  // TV_STANDIN_FILE_H
