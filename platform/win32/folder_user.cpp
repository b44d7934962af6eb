#include "folder_user.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "folder_lock.h"

namespace standin_internal {

namespace {

// Links followed on the way down before the look gives up (the kernel's own bound).
constexpr int kMaxLinks = 40;

// The parts of a path, without empty ones and "." (".." stays: it is a step to the folder above).
std::vector<std::string> PartsOf(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") parts.push_back(part);
    at = slash + 1;
  }
  return parts;
}

// Whose the path is: the owner of the first folder or link on it, from the root down (the working folder first for
// a relative path), that is not the administrator's; false when every part that exists is the administrator's. The
// administrator's links are followed, as the kernel would follow them; where it goes no further (a part missing, a
// folder it cannot open) the look ends there. *place gets that part's path, for what is said.
bool OwnerOfPath(const std::string& path, uid_t* uid, gid_t* gid, std::string* place) {
  int fd = open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string walked = path[0] == '/' ? "" : ".";
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_uid != 0) {
    close(fd);
    *uid = st.st_uid;
    *gid = st.st_gid;
    *place = path[0] == '/' ? "/" : ".";
    return true;
  }
  std::vector<std::string> parts = PartsOf(path);
  std::vector<std::string> left(parts.rbegin(), parts.rend());
  int links = 0;
  bool found = false;
  while (!left.empty()) {
    const std::string part = left.back();
    left.pop_back();
    walked += "/" + part;
    if (fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) break;
    if (st.st_uid != 0) {
      *uid = st.st_uid;
      *gid = st.st_gid;
      *place = walked;
      found = true;
      break;
    }
    if (S_ISLNK(st.st_mode)) {
      std::string target(4096, '\0');
      const ssize_t n = readlinkat(fd, part.c_str(), &target[0], target.size());
      if (++links > kMaxLinks || n <= 0 || static_cast<size_t>(n) >= target.size()) break;
      target.resize(static_cast<size_t>(n));
      const std::vector<std::string> more = PartsOf(target);
      left.insert(left.end(), more.rbegin(), more.rend());
      if (target[0] == '/') {
        const int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root < 0) break;
        close(fd);
        fd = root;
      }
      continue;
    }
    if (!S_ISDIR(st.st_mode)) break;
    const int next = openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) break;
    close(fd);
    fd = next;
  }
  close(fd);
  return found;
}

// The groups of the user of that id: their own group first. A user the password database does not know has the
// folder's group alone.
std::vector<gid_t> GroupsOf(uid_t uid, gid_t folderGroup) {
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {folderGroup};
  std::vector<gid_t> groups(64);
  for (int attempt = 0; attempt < 4; ++attempt) {
    int count = static_cast<int>(groups.size());
    if (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) >= 0) {
      groups.resize(static_cast<size_t>(count));
      break;
    }
    groups.resize(static_cast<size_t>(count) > groups.size() ? static_cast<size_t>(count) : groups.size() * 2);
  }
  // getgrouplist puts the user's own group in the list; it goes first, as the thread's group.
  std::vector<gid_t> ordered{entry.pw_gid};
  for (gid_t g : groups) {
    if (g != entry.pw_gid) ordered.push_back(g);
  }
  return ordered;
}

// The supplementary groups of the calling thread alone: glibc's setgroups gives them to every thread of the
// process, the system call to the caller only.
bool SetThreadGroups(const std::vector<gid_t>& groups) {
  return syscall(SYS_setgroups, groups.size(), groups.empty() ? nullptr : groups.data()) == 0;
}

}  // namespace

uid_t FileUser() {
  // An id that cannot be taken changes nothing and answers the one in force.
  return static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1)));
}

FolderUser::FolderUser(const std::string& path) {
  if (path.empty() || geteuid() != 0 || FileUser() != 0) return;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string place;
  if (!OwnerOfPath(path, &uid, &gid, &place)) return;
  if (!Become(uid, gid)) {
    reason_ = place + " is a folder of " + DescribeUser(uid) +
              ", and this run as the administrator cannot act as that user (it lacks CAP_SETUID or CAP_SETGID), so "
              "it does nothing there";
  }
}

FolderUser::~FolderUser() { Restore(); }

bool FolderUser::Become(uid_t uid, gid_t folderGroup) {
  const std::vector<gid_t> groups = GroupsOf(uid, folderGroup);
  const int count = getgroups(0, nullptr);
  if (count < 0) return false;
  oldGroups_.resize(static_cast<size_t>(count));
  if (getgroups(count, oldGroups_.data()) != count || !SetThreadGroups(groups)) return false;
  groupsSet_ = true;
  switched_ = true;
  // Each call answers the id in force before it: a second call tells whether the first took.
  oldGid_ = static_cast<gid_t>(setfsgid(groups[0]));
  if (static_cast<gid_t>(setfsgid(groups[0])) != groups[0]) {
    Restore();
    return false;
  }
  oldUid_ = static_cast<uid_t>(setfsuid(uid));
  if (static_cast<uid_t>(setfsuid(uid)) != uid) {
    Restore();
    return false;
  }
  return true;
}

void FolderUser::Restore() {
  if (switched_) {
    setfsuid(oldUid_);
    setfsgid(oldGid_);
  }
  if (groupsSet_) SetThreadGroups(oldGroups_);
  switched_ = false;
  groupsSet_ = false;
}

}  // namespace standin_internal
