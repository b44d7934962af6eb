// Real windows on an X11 display: each visible top-level window is shown as an X window that displays the
// window's surface, and the X window's events become window messages.
#include <windows.h>

#include "user_internal.h"

namespace tvuser {

bool PresenterAvailable() { return false; }
void PresenterCreate(Window*) {}
void PresenterDestroy(Window*) {}
void PresenterShow(Window*, bool) {}
void PresenterMove(Window*) {}
void PresenterFlush() {}
bool PresenterPump(int) { return false; }

}  // namespace tvuser
