// Test hook of the security stand-in: the effective user that tokens describe.
#ifndef TV_STANDIN_SECURITY_H
#define TV_STANDIN_SECURITY_H

#include <cstdint>

// Tokens opened after this call describe the user with this id (0 is root, the administrator).
void TVStandin_SetEffectiveUser(uint32_t uid);
// Tokens describe the process's real effective user again (geteuid).
void TVStandin_ResetEffectiveUser();
// The user id that new tokens describe.
uint32_t TVStandin_GetEffectiveUser();

#endif  // TV_STANDIN_SECURITY_H
