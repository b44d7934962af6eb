// Snapshots of the windows a program shows: a picture and the texts of each top-level window once it has
// painted, and, when asked, closing it afterwards, so that a program can be run and looked at without a display.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "standin/system.h"
#include "text_utf.h"
#include "user_internal.h"

namespace tvuser {
namespace {

struct Snapshots {
  bool loaded = false;
  standin::SnapshotSettings settings;
  std::set<HWND> taken;  // handles are never reused, so a window is taken once
  int count = 0;
};

Snapshots& Shots() {
  static Snapshots* shots = new Snapshots();
  if (!shots->loaded) {
    shots->loaded = true;
    const char* folder = std::getenv("TV_SNAPSHOT_DIR");
    const char* close = std::getenv("TV_CLOSE_AFTER_PAINT");
    if (folder != nullptr) shots->settings.folder = folder;
    shots->settings.closeAfterPaint = close != nullptr && std::strcmp(close, "1") == 0;
  }
  return *shots;
}

std::string Quoted(const std::u16string& text) {
  std::string utf8 = standin_internal::Utf16ToUtf8(text);
  std::string out = "\"";
  for (char c : utf8) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c; break;
    }
  }
  return out + "\"";
}

void DescribeTree(const Window* w, int depth, std::string* out) {
  RECT r = ScreenWindowRect(w);
  out->append(static_cast<size_t>(depth) * 2, ' ');
  *out += standin_internal::Utf16ToUtf8(w->cls->name) + " " + std::to_string(static_cast<long long>(w->id)) + " " +
          Quoted(w->text) + " " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
          std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top) + "\n";
  for (HWND h : w->children) {
    if (const Window* child = Find(h)) DescribeTree(child, depth + 1, out);
  }
}

bool WriteText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

// Writes the window's picture and texts; a failure is told on standard error and the program goes on.
void Take(HWND hwnd, const std::string& folder, int number) {
  char name[32];
  std::snprintf(name, sizeof(name), "window-%02d", number);
  const std::string base = folder + "/" + name;
  standin::Picture picture;
  bool pictured = false;
  if (S().presentation == standin::Presentation::kX11 && PresenterAvailable()) {
    pictured = standin::ReadBackDisplayed(hwnd, &picture);
    if (!pictured) std::fprintf(stderr, "window stand-in: %s is not on the display; its pixels are taken\n", name);
  }
  if (!pictured) pictured = standin::TakePicture(hwnd, &picture);
  if (!pictured || !standin::WritePng(picture, base + ".png"))
    std::fprintf(stderr, "window stand-in: cannot write %s.png\n", base.c_str());
  std::string texts;
  if (const Window* w = Find(hwnd)) DescribeTree(w, 0, &texts);
  if (!WriteText(base + ".txt", texts)) std::fprintf(stderr, "window stand-in: cannot write %s.txt\n", base.c_str());
}

}  // namespace

bool TakeFirstPaintSnapshots() {
  Snapshots& shots = Shots();
  if (shots.settings.folder.empty() && !shots.settings.closeAfterPaint) return false;
  bool posted = false;
  // The list is copied: taking a picture under X11 runs the queue, which may create or destroy windows.
  const std::vector<HWND> tops = S().topLevels;
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    Window* top = Find(*it);
    if (top == nullptr || top->destroyed || !(top->style & WS_VISIBLE) || shots.taken.count(*it) != 0) continue;
    shots.taken.insert(*it);
    if (!shots.settings.folder.empty()) {
      if (!standin::EnsureDirectory(shots.settings.folder)) {
        std::fprintf(stderr, "window stand-in: cannot make the snapshot folder %s\n", shots.settings.folder.c_str());
      } else {
        Take(*it, shots.settings.folder, ++shots.count);
      }
    }
    if (shots.settings.closeAfterPaint && Find(*it) != nullptr) {
      PostMessageW(*it, WM_CLOSE, 0, 0);
      posted = true;
    }
  }
  return posted;
}

}  // namespace tvuser

void standin::SetSnapshotSettings(const standin::SnapshotSettings& settings) { tvuser::Shots().settings = settings; }

standin::SnapshotSettings standin::GetSnapshotSettings() { return tvuser::Shots().settings; }
