#include "common/display_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace tvtest {

DisplayFacts ProbeDisplay() {
  DisplayFacts facts;
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return facts;
  const int screen = DefaultScreen(dpy);
  facts.open = true;
  facts.width = DisplayWidth(dpy, screen);
  facts.height = DisplayHeight(dpy, screen);
  facts.depth = DefaultDepth(dpy, screen);
  XCloseDisplay(dpy);
  return facts;
}

int ReadBackTolerance(int depth) {
  if (depth >= 24) return 0;
  if (depth >= 15) return 8;
  return 56;
}

bool PicturesMatch(const standin::Picture& a, const standin::Picture& b, int tolerance, std::string* why) {
  if (a.width != b.width || a.height != b.height) {
    *why = "sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " + std::to_string(b.width) +
           "x" + std::to_string(b.height);
    return false;
  }
  int bad = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = static_cast<int>((a.pixels[i] >> shift) & 0xFF) - static_cast<int>((b.pixels[i] >> shift) & 0xFF);
      if (d > tolerance || d < -tolerance) {
        if (bad == 0)
          *why = "pixel " + std::to_string(i % a.width) + "," + std::to_string(i / a.width) + ": " +
                 std::to_string(a.pixels[i]) + " against " + std::to_string(b.pixels[i]);
        ++bad;
        break;
      }
    }
  }
  if (bad > 0) *why += " (" + std::to_string(bad) + " pixels differ)";
  return bad == 0;
}

int DistinctColours(const standin::Picture& picture) {
  std::set<uint32_t> colours(picture.pixels.begin(), picture.pixels.end());
  return static_cast<int>(colours.size());
}

void MakeDisplayRefuseARequest() {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return;
  XMapWindow(dpy, static_cast<::Window>(0x7FFFFF0));
  XSync(dpy, False);
  XCloseDisplay(dpy);
}

struct ClipboardPeer::Impl {
  Display* dpy = nullptr;
  ::Window window = 0;
  Atom clipboard = 0, utf8 = 0, incr = 0, property = 0;
  std::string text;
  size_t partBytes = 0;
  // A text being sent in parts: where the asker wants it and how much of it went.
  struct Sending {
    ::Window requestor;
    Atom property;
    size_t sent;
  };
  std::vector<Sending> sending;
  std::atomic<int> partsFinished{0};
  std::thread server;
  std::atomic<bool> stop{false};

  void Answer(const XSelectionRequestEvent& rq);
  void SendNextPart(const XPropertyEvent& ev);
};

void ClipboardPeer::Impl::Answer(const XSelectionRequestEvent& rq) {
  XEvent reply;
  std::memset(&reply, 0, sizeof(reply));
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = rq.requestor;
  reply.xselection.selection = rq.selection;
  reply.xselection.target = rq.target;
  reply.xselection.time = rq.time;
  reply.xselection.property = None;
  if (rq.target == utf8 && partBytes == 0) {
    XChangeProperty(dpy, rq.requestor, rq.property, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    reply.xselection.property = rq.property;
  } else if (rq.target == utf8) {
    // The announcement gives the text's size; the parts follow as the asker deletes each property value.
    XSelectInput(dpy, rq.requestor, PropertyChangeMask);
    long size = static_cast<long>(text.size());
    XChangeProperty(dpy, rq.requestor, rq.property, incr, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&size), 1);
    sending.push_back(Sending{rq.requestor, rq.property, 0});
    reply.xselection.property = rq.property;
  }
  XSendEvent(dpy, rq.requestor, False, 0, &reply);
  XFlush(dpy);
}

void ClipboardPeer::Impl::SendNextPart(const XPropertyEvent& ev) {
  if (ev.state != PropertyDelete) return;
  for (size_t i = 0; i < sending.size(); ++i) {
    Sending& s = sending[i];
    if (s.requestor != ev.window || s.property != ev.atom) continue;
    const size_t n = std::min(partBytes, text.size() - s.sent);
    if (n == 0) ++partsFinished;
    XChangeProperty(dpy, s.requestor, s.property, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data() + s.sent), static_cast<int>(n));
    s.sent += n;
    if (n == 0) sending.erase(sending.begin() + static_cast<std::ptrdiff_t>(i));
    XFlush(dpy);
    return;
  }
}

ClipboardPeer::ClipboardPeer() : impl_(new Impl) {
  impl_->dpy = XOpenDisplay(nullptr);
  if (impl_->dpy == nullptr) return;
  impl_->window = XCreateSimpleWindow(impl_->dpy, DefaultRootWindow(impl_->dpy), 0, 0, 1, 1, 0, 0, 0);
  impl_->clipboard = XInternAtom(impl_->dpy, "CLIPBOARD", False);
  impl_->utf8 = XInternAtom(impl_->dpy, "UTF8_STRING", False);
  impl_->incr = XInternAtom(impl_->dpy, "INCR", False);
  impl_->property = XInternAtom(impl_->dpy, "TV_TEST_PEER", False);
}

ClipboardPeer::~ClipboardPeer() {
  impl_->stop = true;
  if (impl_->server.joinable()) impl_->server.join();
  if (impl_->dpy != nullptr) XCloseDisplay(impl_->dpy);
  delete impl_;
}

bool ClipboardPeer::Offer(const std::string& utf8, size_t partBytes) {
  Impl* p = impl_;
  if (p->dpy == nullptr || p->server.joinable()) return false;
  p->text = utf8;
  p->partBytes = partBytes;
  XSetSelectionOwner(p->dpy, p->clipboard, p->window, CurrentTime);
  if (XGetSelectionOwner(p->dpy, p->clipboard) != p->window) return false;
  XSync(p->dpy, False);
  p->server = std::thread([p] {
    while (!p->stop) {
      while (XPending(p->dpy) > 0) {
        XEvent ev;
        XNextEvent(p->dpy, &ev);
        if (ev.type == SelectionRequest) p->Answer(ev.xselectionrequest);
        if (ev.type == PropertyNotify) p->SendNextPart(ev.xproperty);
      }
      pollfd fd{ConnectionNumber(p->dpy), POLLIN, 0};
      poll(&fd, 1, 20);
    }
  });
  return true;
}

int ClipboardPeer::PartsFinished() const { return impl_->partsFinished; }

bool ClipboardPeer::Ask(std::string* utf8, void (*serve)()) {
  Impl* p = impl_;
  if (p->dpy == nullptr || p->server.joinable()) return false;
  XConvertSelection(p->dpy, p->clipboard, p->utf8, p->property, p->window, CurrentTime);
  XFlush(p->dpy);
  for (int i = 0; i < 200; ++i) {
    serve();
    XEvent ev;
    if (XCheckTypedWindowEvent(p->dpy, p->window, SelectionNotify, &ev)) {
      if (ev.xselection.property == None) return false;
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(p->dpy, p->window, p->property, 0, 65536, True, AnyPropertyType, &type, &format,
                             &count, &after, &data) != Success)
        return false;
      if (data != nullptr) {
        utf8->assign(reinterpret_cast<char*>(data), count);
        XFree(data);
      }
      return type == p->utf8;
    }
    pollfd fd{ConnectionNumber(p->dpy), POLLIN, 0};
    poll(&fd, 1, 10);
  }
  return false;
}

}  // namespace tvtest
