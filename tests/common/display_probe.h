// The X display as the tests see it from outside the window stand-in, through a connection of their own: its
// screen, how closely pictures read back from it may match a window's own pixels, another program that holds or
// asks for the clipboard, and a request the display refuses.
#ifndef TESTS_COMMON_DISPLAY_PROBE_H
#define TESTS_COMMON_DISPLAY_PROBE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
// last, then an empty one); PartsFinished counts the texts sent in parts up to their empty end. An offering may
// instead be of Latin-1 text only (STRING), or in parts without end: the text's parts again and again (with a
// pause before each), for 15 seconds before the empty end, and its answers may come late. Ask asks the selection's holder for its text as UTF-8,
// while `serve` runs now and then so that a holder in this thread can answer.
class ClipboardPeer {
 public:
  struct Offering {
    std::string text;
    size_t partBytes = 0;     // 0: the text whole
    bool latin1Only = false;  // offered as STRING alone, its bytes as they are
    bool endless = false;     // with partBytes: parts again and again
    int pauseMs = 0;          // before each part
    int answerDelayMs = 0;    // before answering a request, as a busy program answers late
  };
  ClipboardPeer();
  ~ClipboardPeer();
  ClipboardPeer(const ClipboardPeer&) = delete;
  ClipboardPeer& operator=(const ClipboardPeer&) = delete;
  bool Offer(const Offering& offering);
  bool Offer(const std::string& utf8, size_t partBytes = 0) {
    Offering offering;
    offering.text = utf8;
    offering.partBytes = partBytes;
    return Offer(offering);
  }
  int PartsFinished() const;
  bool Ask(std::string* utf8, void (*serve)());

 private:
  struct Impl;
  Impl* impl_;
};

// A person at the display's keyboard, through the XTest extension: key presses and releases as the server delivers
// them to the window with the keyboard's focus. A keysym that no key of the keyboard types at its first or second
// level is given to a key that had nothing (the keyboard map's other keys stay as they were); the destructor gives
// those keys back nothing and lets go of Caps Lock and Num Lock when they were left on. It also finds the
// top-level windows shown, puts the focus on one, and counts the times the display's bell rang.
class KeyboardPeer {
 public:
  KeyboardPeer();
  ~KeyboardPeer();
  KeyboardPeer(const KeyboardPeer&) = delete;
  KeyboardPeer& operator=(const KeyboardPeer&) = delete;
  // The display opened and has XTest.
  bool Usable() const;

  struct Key {
    unsigned code = 0;
    bool shifted = false;  // the keysym is at the key's second level
  };
  Key KeyFor(unsigned long keysym);
  void Press(unsigned code);
  void Release(unsigned code);
  // Presses and releases the key of each keysym in turn, with Shift around those at the second level.
  void Type(const std::vector<unsigned long>& keysyms);
  // The same for text of ASCII and Latin-1 characters, each its own keysym.
  void TypeLatin1(const std::string& text);
  // Presses and releases the keysym's key with the modifier keys' keysyms held.
  void Chord(const std::vector<unsigned long>& held, unsigned long keysym);
  void Sync();

  // A viewable top-level window: the one named `name`, or with an empty name any but `other`; 0 when none appears
  // while `serve` runs (up to 200 turns of 50 ms).
  unsigned long WaitForWindow(const std::string& name, unsigned long other, void (*serve)());
  bool Focus(unsigned long window);
  // Whether a window still exists and is viewable.
  bool Shown(unsigned long window);
  int Bells();

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace tvtest

#endif  // TESTS_COMMON_DISPLAY_PROBE_H
