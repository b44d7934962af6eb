// The CLIPBOARD selection of the display: taken for the program's text, given to other programs that ask for it,
// and read from the program that holds it, also when it sends a large text in parts.
#include "user_present.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "text_utf.h"

namespace tvuser {

void AnswerSelectionRequest(const XSelectionRequestEvent& rq) {
  Display11& d = D();
  XEvent reply;
  std::memset(&reply, 0, sizeof(reply));
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = rq.display;
  reply.xselection.requestor = rq.requestor;
  reply.xselection.selection = rq.selection;
  reply.xselection.target = rq.target;
  reply.xselection.time = rq.time;
  reply.xselection.property = None;
  const Atom property = rq.property != None ? rq.property : rq.target;
  if (d.ownsClipboard && rq.selection == d.clipboard) {
    if (rq.target == d.targets) {
      Atom offered[3] = {d.targets, d.utf8, XA_STRING};
      XChangeProperty(rq.display, rq.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(offered), 3);
      reply.xselection.property = property;
    } else if (rq.target == d.utf8 || rq.target == XA_STRING) {
      std::string bytes;
      if (rq.target == d.utf8) {
        bytes = standin_internal::Utf16ToUtf8(S().clipboard);
      } else {
        for (char16_t c : S().clipboard) bytes.push_back(static_cast<char>(c <= 0xFF ? c : u'?'));
      }
      XChangeProperty(rq.display, rq.requestor, property, rq.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
      reply.xselection.property = property;
    }
  }
  XSendEvent(rq.display, rq.requestor, False, 0, &reply);
  XFlush(rq.display);
}

namespace {
// A pasted text is read 128 KiB at a time, and no more than 128 KiB of it is kept: even in characters of three
// bytes that fills an edit field's 32767 units.
constexpr long kClipboardReadWords = 32768;
constexpr size_t kClipboardKeep = 128 * 1024;
// How long the holder of the selection may take to answer, and to send each part of a text sent in parts; and how
// long a paste may take in all, however the holder goes on sending.
constexpr int kClipboardWaitMs = 2000;
constexpr int kClipboardPasteMs = 4000;

typedef std::chrono::steady_clock::time_point Deadline;

::Window ClipboardWindow(::Display* dpy) {
  Display11& d = D();
  if (d.clipboardWindow == 0) {
    d.clipboardWindow = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    // Texts sent in parts arrive as changes of the window's transfer property.
    XSelectInput(dpy, d.clipboardWindow, PropertyChangeMask);
  }
  return d.clipboardWindow;
}

// Ends a transfer of parts before its end: the window that receives them goes, so that what the holder still sends
// reaches no later paste, and a new one takes its place when one is needed.
void AbandonTransfer(::Display* dpy) {
  Display11& d = D();
  if (d.clipboardWindow == 0 || d.ownsClipboard) return;
  XDestroyWindow(dpy, d.clipboardWindow);
  d.clipboardWindow = 0;
  XFlush(dpy);
}

struct EventWanted {
  ::Window window;
  int type;
  Atom property;  // for PropertyNotify: a new value of this property
};

Bool IsWanted(::Display*, XEvent* ev, XPointer arg) {
  const auto* wanted = reinterpret_cast<const EventWanted*>(arg);
  if (ev->type != wanted->type || ev->xany.window != wanted->window) return False;
  if (ev->type != PropertyNotify) return True;
  return ev->xproperty.atom == wanted->property && ev->xproperty.state == PropertyNewValue ? True : False;
}

Bool IsExposureOrEnd(::Display*, XEvent* ev, XPointer) {
  return ev->type == Expose || ev->type == DestroyNotify ? True : False;
}

// Waits up to kClipboardWaitMs, and not past the paste's deadline, for the event; other events wait in the queue
// meanwhile, except that the windows go on showing their pixels where they are uncovered, and a window whose X
// window another program destroyed is no longer shown.
bool WaitForEvent(::Display* dpy, EventWanted wanted, Deadline end, XEvent* ev) {
  end = std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(kClipboardWaitMs));
  for (;;) {
    if (XCheckIfEvent(dpy, ev, IsWanted, reinterpret_cast<XPointer>(&wanted))) return true;
    XEvent exposure;
    bool exposed = false;
    while (XCheckIfEvent(dpy, &exposure, IsExposureOrEnd, nullptr)) {
      Translate(exposure);
      exposed = true;
    }
    if (exposed) PresenterFlush();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(std::min<long long>(left, 50)));
  }
}

// Drops the property changes of the holder window that wait in the queue: they belong to no transfer now.
void DropPropertyEvents(::Display* dpy, ::Window holder) {
  XEvent ev;
  while (XCheckTypedWindowEvent(dpy, holder, PropertyNotify, &ev)) {
  }
}

// The text taken so far: its bytes up to the first NUL (clipboard text ends there) and up to kClipboardKeep.
struct Received {
  std::string bytes;
  Atom type = None;     // the form the holder sent it in
  bool ended = false;   // a NUL was reached
  bool full() const { return ended || bytes.size() >= kClipboardKeep; }
  void Take(const char* data, size_t count) {
    size_t n = std::min(count, kClipboardKeep - std::min(kClipboardKeep, bytes.size()));
    if (const void* nul = std::memchr(data, 0, n)) {
      n = static_cast<size_t>(static_cast<const char*>(nul) - data);
      ended = true;
    }
    bytes.append(data, n);
  }
};

// What a read of the transfer property found.
struct PropertyRead {
  bool exists = false;
  bool empty = false;
  Atom type = None;
  int format = 0;
};

// Reads the transfer property (without deleting it), taking the bytes of a value of 8-bit items until nothing more
// can be kept.
bool ReadTransfer(::Display* dpy, ::Window holder, Atom property, Received* got, PropertyRead* read) {
  long offset = 0;
  for (;;) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, holder, property, offset, got->full() ? 0 : kClipboardReadWords, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) != Success)
      return false;
    if (type != None) {
      read->exists = true;
      read->empty = offset == 0 && count == 0 && after == 0;
      read->type = type;
      read->format = format;
      if (format == 8 && data != nullptr) got->Take(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr) XFree(data);
    if (type == None || after == 0 || format != 8 || got->full()) return true;
    offset += static_cast<long>(count / 4);
  }
}

// Takes back the bytes of a character that a cut split at the end.
void DropSplitCharacter(std::string* bytes) {
  size_t start = bytes->size();
  for (size_t back = 0; back < 4 && start > 0; ++back) {
    const unsigned char c = static_cast<unsigned char>((*bytes)[start - 1]);
    if ((c & 0xC0) != 0x80) {
      const size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
      if (bytes->size() - (start - 1) < length) bytes->resize(start - 1);
      return;
    }
    --start;
  }
}

// Takes a text sent in parts: each part is a new value of the transfer property, read and deleted to ask for the
// next, until an empty one ends it. Once nothing more can be kept, the transfer is left and what was taken is kept.
// False when no text came, or when the holder stopped sending or the paste's time was up before the text's end: a
// part of a text is not the text.
bool ReceiveParts(::Display* dpy, ::Window holder, Atom property, Deadline end, Received* got) {
  bool text = true;
  for (;;) {
    XEvent ev;
    if (!WaitForEvent(dpy, EventWanted{holder, PropertyNotify, property}, end, &ev)) {
      AbandonTransfer(dpy);
      return false;
    }
    PropertyRead part;
    if (!ReadTransfer(dpy, holder, property, got, &part)) {
      AbandonTransfer(dpy);
      return false;
    }
    // A new value that an earlier read took already leaves nothing to read: no part.
    if (!part.exists) continue;
    if (part.format != 8) {
      text = false;
    } else if (!part.empty) {
      got->type = part.type;
    }
    if (part.empty) {
      XDeleteProperty(dpy, holder, property);
      return text && got->type != None;
    }
    if (got->full()) {
      AbandonTransfer(dpy);
      return text;
    }
    XDeleteProperty(dpy, holder, property);
    XFlush(dpy);
  }
}

enum class Answer { kTaken, kRefused, kFailed };

// Asks the holder of the selection for its text in one form and takes what it sends, whole or in parts.
Answer Receive(::Display* dpy, Atom target, Deadline end, Received* got) {
  Display11& d = D();
  const ::Window holder = ClipboardWindow(dpy);
  XDeleteProperty(dpy, holder, d.transfer);
  XSync(dpy, False);
  DropPropertyEvents(dpy, holder);
  XConvertSelection(dpy, d.clipboard, target, d.transfer, holder, CurrentTime);
  XFlush(dpy);
  XEvent ev;
  if (!WaitForEvent(dpy, EventWanted{holder, SelectionNotify, None}, end, &ev)) {
    // A holder that answers after the wait must not answer a later paste with this one's text.
    AbandonTransfer(dpy);
    return Answer::kFailed;
  }
  if (ev.xselection.property == None) return Answer::kRefused;
  PropertyRead first;
  if (!ReadTransfer(dpy, holder, d.transfer, got, &first) || !first.exists) {
    AbandonTransfer(dpy);
    return Answer::kFailed;
  }
  // A large text comes in parts; deleting the announcement asks for the first.
  XDeleteProperty(dpy, holder, d.transfer);
  XFlush(dpy);
  if (first.type == d.incr) {
    *got = Received();
    return ReceiveParts(dpy, holder, d.transfer, end, got) ? Answer::kTaken : Answer::kFailed;
  }
  got->type = first.type;
  return first.format == 8 ? Answer::kTaken : Answer::kFailed;
}
}  // namespace

bool PresenterTakeClipboard() {
  ::Display* dpy = Open();
  if (dpy == nullptr) return false;
  Display11& d = D();
  const ::Window holder = ClipboardWindow(dpy);
  XSetSelectionOwner(dpy, d.clipboard, holder, CurrentTime);
  d.ownsClipboard = XGetSelectionOwner(dpy, d.clipboard) == holder;
  XFlush(dpy);
  return d.ownsClipboard;
}

bool PresenterReadClipboard(std::u16string* text, bool* ours, bool* failed) {
  ::Display* dpy = Open();
  *ours = false;
  *failed = false;
  if (dpy == nullptr) return false;
  Display11& d = D();
  const ::Window owner = XGetSelectionOwner(dpy, d.clipboard);
  if (owner != None && owner == d.clipboardWindow) {
    *ours = true;
    return false;
  }
  if (owner == None) return false;
  // UTF-8 text, else Latin-1 text (STRING) from a holder that offers no other.
  const Deadline end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClipboardPasteMs);
  Received got;
  Answer answer = Receive(dpy, d.utf8, end, &got);
  if (answer == Answer::kRefused) {
    got = Received();
    answer = Receive(dpy, XA_STRING, end, &got);
  }
  if (d.clipboardWindow != 0) DropPropertyEvents(dpy, d.clipboardWindow);
  *failed = answer == Answer::kFailed;
  if (answer != Answer::kTaken) return false;
  if (got.type == XA_STRING) {
    text->clear();
    for (char c : got.bytes) text->push_back(static_cast<unsigned char>(c));
    return true;
  }
  if (!got.ended) DropSplitCharacter(&got.bytes);
  *text = standin_internal::Utf8ToUtf16(got.bytes);
  return true;
}

}  // namespace tvuser
