// Snapshots of the windows a program shows: a picture and the texts of each top-level window once it has
// painted, and, when asked, closing it afterwards, so that a program can be run and looked at without a display.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "file_replace.h"
#include "folder_lock.h"
#include "folder_user.h"
#include "standin/session.h"
#include "text_utf.h"
#include "user_internal.h"

namespace tvuser {
namespace {

struct Snapshots {
  bool loaded = false;
  standin::SnapshotSettings settings;
  std::set<HWND> taken;  // handles are never reused, so a window is taken once
  int count = 0;
  int failures = 0;  // files that could not be written
  bool folderFailed = false;  // the folder could not be made (said once)
  std::set<std::string> cleaned;  // folders whose abandoned temporary files were looked for
  bool refused = false;  // a setting of the environment holds a value it cannot have (said)
};

// A yes-or-no setting: 1, yes, true or on, and 0, no, false, off or nothing, in any case; false for anything
// else.
bool ReadSwitch(const char* text, bool* on) {
  std::string word;
  for (const char* c = text; *c; ++c) word += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  if (word == "1" || word == "yes" || word == "true" || word == "on") {
    *on = true;
  } else if (word.empty() || word == "0" || word == "no" || word == "false" || word == "off") {
    *on = false;
  } else {
    return false;
  }
  return true;
}

Snapshots& Shots() {
  static Snapshots* shots = new Snapshots();
  if (!shots->loaded) {
    shots->loaded = true;
    const char* folder = std::getenv("TV_SNAPSHOT_DIR");
    const char* close = std::getenv("TV_CLOSE_AFTER_PAINT");
    if (folder != nullptr) shots->settings.folder = folder;
    if (close != nullptr && !ReadSwitch(close, &shots->settings.closeAfterPaint)) {
      std::fprintf(stderr,
                   "window stand-in: TV_CLOSE_AFTER_PAINT=%s is neither a yes (1, yes, true, on) nor a no (0, no, "
                   "false, off)\n",
                   close);
      shots->refused = true;
    }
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

// Says that a snapshot's file could not be written, and counts it.
void Failed(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "window stand-in: cannot write %s: %s\n", file.c_str(), reason.c_str());
  ++Shots().failures;
}

// Whether a folder entry is a temporary file of a snapshot's picture or texts: "window-" + its number + ".png" or
// ".txt", as a write names its temporary file (see MakeTemporaryFile).
bool IsSnapshotTemporary(const char* name) {
  std::string file;
  if (!standin_internal::IsTemporaryName(name, nullptr, &file) || file.compare(0, 7, "window-") != 0) return false;
  const size_t dot = file.size() >= 4 ? file.size() - 4 : 0;
  if (dot <= 7 || (file.compare(dot, 4, ".png") != 0 && file.compare(dot, 4, ".txt") != 0)) return false;
  for (size_t i = 7; i < dot; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(file[i]))) return false;
  }
  return true;
}

// Removes, once a run, the temporary files that snapshots of killed runs left in the folder (opened as fd).
void RemoveAbandonedSnapshots(Snapshots& shots, int fd) {
  if (!shots.cleaned.insert(shots.settings.folder).second) return;
  const int listed = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  standin_internal::RemoveAbandonedTemporaries(listed, IsSnapshotTemporary);
  close(listed);
}

// Writes the window's picture and texts into the snapshot folder, as the user whose folder it is (see FolderUser),
// each file reached in the folder as the walk to it opened it; a failure is said on standard error, counted, and
// the program goes on.
void Take(HWND hwnd, int number) {
  Snapshots& shots = Shots();
  char name[32];
  std::snprintf(name, sizeof(name), "window-%02d", number);
  const std::string& folder = shots.settings.folder;
  const std::string base = folder + "/" + name;
  standin::Picture picture;
  bool pictured = false;
  if (S().presentation == standin::Presentation::kX11 && PresenterAvailable()) {
    pictured = standin::ReadBackDisplayed(hwnd, &picture);
    if (!pictured) std::fprintf(stderr, "window stand-in: %s is not on the display; its pixels are taken\n", name);
  }
  if (!pictured) pictured = standin::TakePicture(hwnd, &picture);
  std::string texts;
  if (const Window* w = Find(hwnd)) DescribeTree(w, 0, &texts);
  // The folder is made when missing; when it cannot be, that is said and counted once, and no more pictures are
  // tried.
  const standin_internal::FolderUser user(folder, 0755);
  if (!user.ok() || user.folder() < 0) {
    struct stat st;
    const bool blocked = user.ok() && stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    const std::string why = !user.ok() ? user.reason()
                            : blocked  ? "a file of that name is in the way"
                                       : std::strerror(user.error());
    std::fprintf(stderr, "window stand-in: cannot make the snapshot folder %s: %s\n", folder.c_str(), why.c_str());
    shots.folderFailed = true;
    ++shots.failures;
    return;
  }
  RemoveAbandonedSnapshots(shots, user.folder());
  standin_internal::ReplaceOptions how;
  how.folder = user.folder();
  std::string reason = "the window has no picture";
  if (!pictured || !standin_internal::WritePngFile(picture, std::string(name) + ".png", &reason, how)) {
    Failed(base + ".png", reason);
  }
  if (!standin_internal::ReplaceFile(std::string(name) + ".txt", texts, &reason, how)) Failed(base + ".txt", reason);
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
    if (!shots.settings.folder.empty() && !shots.folderFailed) Take(*it, ++shots.count);
    if (shots.settings.closeAfterPaint && Find(*it) != nullptr) {
      PostMessageW(*it, WM_CLOSE, 0, 0);
      posted = true;
    }
  }
  return posted;
}

}  // namespace tvuser

int standin::SnapshotFailures() { return tvuser::Shots().failures; }

bool standin::SnapshotSettingsUsable() { return !tvuser::Shots().refused; }

void standin::SetSnapshotSettings(const standin::SnapshotSettings& settings) {
  tvuser::Shots().settings = settings;
  tvuser::Shots().folderFailed = false;
}

standin::SnapshotSettings standin::GetSnapshotSettings() { return tvuser::Shots().settings; }
