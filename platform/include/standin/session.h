// What a program run through the stand-in's main function (the dialog framework's) learns from the window
// stand-in about its run: whether the presentation asked for can be had, and whether every snapshot was written.
#ifndef TV_STANDIN_SESSION_H
#define TV_STANDIN_SESSION_H

namespace standin {

// Whether the windows can be shown as the environment asks: false when TV_PRESENTATION names x11 and the display
// cannot be opened, or names neither offscreen nor x11; the reason has then been said on standard error. A display
// that was only guessed from DISPLAY and cannot be opened is not a failure: a note is said once and the windows are
// kept offscreen.
bool PresentationUsable();

// Whether the settings of the snapshots in the environment can be used: false when TV_CLOSE_AFTER_PAINT holds
// neither a yes (1, yes, true, on) nor a no (0, no, false, off; in any case); the reason has then been said on
// standard error.
bool SnapshotSettingsUsable();

// How many snapshots (pictures and texts of windows, see standin/user.h) could not be written so far; each was said
// on standard error with its file and the reason.
int SnapshotFailures();

}  // namespace standin

#endif  // TV_STANDIN_SESSION_H
