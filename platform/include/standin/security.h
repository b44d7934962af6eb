// Test hook of the security stand-in: the effective user that tokens describe.
#ifndef TV_STANDIN_SECURITY_H
#define TV_STANDIN_SECURITY_H

#include <cstdint>

namespace standin {

// Tokens opened after this call describe the user with this id (0 is root, the administrator).
void SetEffectiveUser(uint32_t uid);
// Tokens describe the process's real effective user again (geteuid).
void ResetEffectiveUser();
// The user id that new tokens describe.
uint32_t GetEffectiveUser();

}  // namespace standin

#endif  // TV_STANDIN_SECURITY_H
