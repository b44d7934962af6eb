// The X display as the tests see it from outside the window stand-in, through a connection of their own: its
// screen, how closely pictures read back from it may match a window's own pixels, another program that holds or
// asks for the clipboard, and a request the display refuses.
#ifndef TESTS_COMMON_DISPLAY_PROBE_H
#define TESTS_COMMON_DISPLAY_PROBE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "standin/user.h"

namespace tvtest {

struct DisplayFacts {
  bool open = false;
  int width = 0;
  int height = 0;
  int depth = 0;
};
DisplayFacts ProbeDisplay();

// How far a channel of a picture read back from a display of this depth may lie from the window's own pixels: not
// at all with 24 bits or more, by the rounding of 5 or 6 bits a channel at 15 or 16, by the spacing of the colours
// the stand-in puts in an 8-bit colour map below that (a cube of at least 5 levels a channel, or a grey that is
// nearer).
int ReadBackTolerance(int depth);

// Whether two pictures have the same size and every channel within the tolerance; why not, when they differ.
bool PicturesMatch(const standin::Picture& a, const standin::Picture& b, int tolerance, std::string* why);

// How many different colours a picture holds (a flat picture holds one).
int DistinctColours(const standin::Picture& picture);

// Makes the display refuse a request of this process (mapping a window that does not exist) and waits for the
// refusal, as a program that sends a stale window gets one.
void MakeDisplayRefuseARequest();

// Another program of the display, for the clipboard: Offer holds the CLIPBOARD selection with a text and gives it
// to whoever asks until the peer is destroyed (answered on a thread of its own), whole or, with partBytes, in parts
// of that many bytes as holders send large texts (an INCR announcement, then a part each time the asker deletes the
// last, then an empty one); PartsFinished counts the texts sent in parts up to their empty end. Ask asks the
// selection's holder for its text as UTF-8, while `serve` runs now and then so that a holder in this thread can
// answer.
class ClipboardPeer {
 public:
  ClipboardPeer();
  ~ClipboardPeer();
  ClipboardPeer(const ClipboardPeer&) = delete;
  ClipboardPeer& operator=(const ClipboardPeer&) = delete;
  bool Offer(const std::string& utf8, size_t partBytes = 0);
  int PartsFinished() const;
  bool Ask(std::string* utf8, void (*serve)());

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace tvtest

#endif  // TESTS_COMMON_DISPLAY_PROBE_H
