#include "folder_user.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace standin_internal {

namespace {

// Links followed on the way down before the walk gives up (the kernel's own bound).
constexpr int kMaxLinks = 40;
// Walks begun again, at most, when a folder of the path was made or replaced by another process while it was being
// made.
constexpr int kMaxWalks = 16;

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

std::string Join(const std::string& folder, const std::string& part) {
  return folder == "/" ? "/" + part : folder + "/" + part;
}

// The path of the folder above, as said: the path without its last part.
std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (path == "." || path == ".." ||
      (slash != std::string::npos && path.compare(slash + 1, std::string::npos, "..") == 0)) {
    return path + "/..";
  }
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// What the password database says of a user: looked up once a run, as each look may be a round trip to a
// directory service.
struct KnownUser {
  bool known = false;
  std::string name;
  // Their groups, their own group first.
  std::vector<gid_t> groups;
};

struct KnownUsers {
  std::mutex lock;
  std::map<uid_t, KnownUser> users;
};

KnownUsers& Known() {
  static KnownUsers* known = new KnownUsers;
  return *known;
}

KnownUser LookUp(uid_t uid) {
  KnownUser user;
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return user;
  user.known = true;
  user.name = entry.pw_name;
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
  user.groups.push_back(entry.pw_gid);
  for (gid_t g : groups) {
    if (g != entry.pw_gid) user.groups.push_back(g);
  }
  return user;
}

KnownUser UserOf(uid_t uid) {
  KnownUsers& known = Known();
  {
    std::lock_guard<std::mutex> hold(known.lock);
    auto found = known.users.find(uid);
    if (found != known.users.end()) return found->second;
  }
  // Looked up without the lock, which other threads' looks at users they know need; two threads that look up one
  // user at once keep the same answer.
  KnownUser user = LookUp(uid);
  std::lock_guard<std::mutex> hold(known.lock);
  return known.users.emplace(uid, std::move(user)).first->second;
}

// The groups of the user of that id: their own group first. A user the password database does not know has the
// folder's group alone.
std::vector<gid_t> GroupsOf(uid_t uid, gid_t folderGroup) {
  const KnownUser user = UserOf(uid);
  return user.known ? user.groups : std::vector<gid_t>{folderGroup};
}

// Whose a folder is, for what is said.
std::string Whose(uid_t uid) { return uid == 0 ? "the administrator" : DescribeUser(uid); }

// The supplementary groups of the calling thread alone: glibc's setgroups gives them to every thread of the
// process, the system call to the caller only.
bool SetThreadGroups(const std::vector<gid_t>& groups) {
  return syscall(SYS_setgroups, groups.size(), groups.empty() ? nullptr : groups.data()) == 0;
}

// A folder that the walk is in: opened as a place to reach files in, with what it is and its path as walked.
struct Place {
  int fd = -1;
  struct stat st {};
  std::string path;

  Place() = default;
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  ~Place() { Close(); }
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  // Takes the folder opened as fd (closed when it is no folder); false with errno set.
  bool Take(int opened, const std::string& at) {
    struct stat now;
    if (opened < 0) return false;
    if (fstat(opened, &now) != 0) {
      const int error = errno;
      close(opened);
      errno = error;
      return false;
    }
    Close();
    fd = opened;
    st = now;
    path = at;
    return true;
  }
  // Takes the folder that other is, which is left closed.
  void Take(Place& other) {
    Close();
    fd = other.fd;
    st = other.st;
    path = std::move(other.path);
    other.fd = -1;
  }
  int Release() {
    const int opened = fd;
    fd = -1;
    return opened;
  }
};

// A step of the walk: a part of the path, or the end of a link's target (the folder reached then is the one the
// link leads to).
struct Step {
  std::string part;
  int link = -1;
};

// A symbolic link that the walk followed, of one user (the administrator's own links, in the administrator's
// folders, are followed as the kernel follows them and not kept).
struct LinkSeen {
  std::string path;
  uid_t user;
};

std::string LeadsElsewhere(const LinkSeen& link, const Place& into) {
  return "the symbolic link " + link.path + " of " + Whose(link.user) + " leads into " + into.path + ", a folder of " +
         Whose(into.st.st_uid) +
         ", and a run as the administrator follows no link from one user's files to another's, so it does nothing "
         "there";
}

std::string CannotActAs(const Place& folder) {
  return folder.path + " is a folder of " + DescribeUser(folder.st.st_uid) +
         ", and this run as the administrator cannot act as that user (it lacks CAP_SETUID or CAP_SETGID), so it does "
         "nothing there";
}

// A run that is not the administrator's, or a thread that acts as a user already: the kernel walks the path as it
// walks any path of the user, and missing folders are made one at a time, each in the folder opened before it.
// The folder opened, or -1 with *error set.
int OpenAsItself(const std::string& path, mode_t makeMissing, int* error) {
  int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT || makeMissing == 0) {
    *error = fd >= 0 ? 0 : errno;
    return fd;
  }
  fd = open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (const std::string& part : PartsOf(path)) {
    if (fd < 0) break;
    int next = -1;
    for (int attempt = 0; attempt < kMaxWalks; ++attempt) {
      next = openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (next >= 0 || errno != ENOENT) break;
      if (mkdirat(fd, part.c_str(), makeMissing) != 0 && errno != EEXIST) break;
    }
    const int failure = errno;
    close(fd);
    fd = next;
    errno = failure;
  }
  *error = fd >= 0 ? 0 : errno;
  return fd;
}

}  // namespace

uid_t FileUser() {
  // An id that cannot be taken changes nothing and answers the one in force.
  return static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1)));
}

std::string DescribeUser(uid_t uid) {
  const KnownUser user = UserOf(uid);
  return user.known ? "user " + user.name : "uid " + std::to_string(static_cast<unsigned long>(uid));
}

FolderUser::FolderUser(const std::string& path) { Walk(path, 0); }

FolderUser::FolderUser(const std::string& path, mode_t makeMissing) { Walk(path, makeMissing); }

FolderUser::~FolderUser() {
  if (folder_ >= 0) close(folder_);
  Restore();
}

void FolderUser::Walk(const std::string& path, mode_t makeMissing) {
  if (path.empty()) {
    error_ = ENOENT;
    return;
  }
  if (geteuid() != 0 || FileUser() != 0) {
    folder_ = OpenAsItself(path, makeMissing, &error_);
    return;
  }
  for (int walk = 0; walk < kMaxWalks; ++walk) {
    // Each walk looks as the administrator, who may pass every folder.
    ActAs(0, 0);
    Place here;
    const bool absolute = path[0] == '/';
    if (!here.Take(open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC), absolute ? "/" : ".")) {
      error_ = errno;
      return;
    }
    std::vector<Step> left;
    const std::vector<std::string> parts = PartsOf(path);
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) left.push_back(Step{*part});
    std::vector<LinkSeen> links;
    // The last link of a user that the walk followed: a step up from where it led must stay in that user's
    // folders.
    int carrying = -1;
    int followed = 0;
    error_ = 0;
    while (!left.empty() && error_ == 0) {
      const Step step = left.back();
      left.pop_back();
      if (step.link >= 0) {
        if (here.st.st_uid != links[step.link].user) {
          reason_ = LeadsElsewhere(links[step.link], here);
          return;
        }
        carrying = step.link;
        continue;
      }
      if (step.part == "..") {
        Place up;
        if (!up.Take(openat(here.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC), Parent(here.path))) {
          error_ = errno;
          break;
        }
        if (carrying >= 0 && up.st.st_uid != links[carrying].user) {
          reason_ = LeadsElsewhere(links[carrying], up);
          return;
        }
        here.Take(up);
        continue;
      }
      const std::string at = Join(here.path, step.part);
      // The part itself, a folder or a link (not followed), opened at once: what it is and whose is told by the
      // very thing that is walked on.
      Place next;
      if (next.Take(openat(here.fd, step.part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC), at)) {
        const struct stat& st = next.st;
        if (S_ISLNK(st.st_mode)) {
          std::string target(4096, '\0');
          const ssize_t n = readlinkat(next.fd, "", &target[0], target.size());
          if (++followed > kMaxLinks || n <= 0 || static_cast<size_t>(n) >= target.size()) {
            error_ = followed > kMaxLinks ? ELOOP : n < 0 ? errno : ENAMETOOLONG;
            break;
          }
          target.resize(static_cast<size_t>(n));
          if (st.st_uid != 0 || here.st.st_uid != 0) {
            // Of one user: its owner, or the owner of the folder that holds it (who may replace it), and they must
            // be the same where neither is the administrator.
            if (st.st_uid != 0 && here.st.st_uid != 0 && st.st_uid != here.st.st_uid) {
              reason_ = "the symbolic link " + at + " of " + Whose(st.st_uid) + " lies in " + here.path +
                        ", a folder of " + Whose(here.st.st_uid) +
                        ", and a run as the administrator follows no link from one user's files to another's, so it "
                        "does nothing there";
              return;
            }
            links.push_back(LinkSeen{at, st.st_uid != 0 ? st.st_uid : here.st.st_uid});
            left.push_back(Step{std::string(), static_cast<int>(links.size() - 1)});
          }
          const std::vector<std::string> more = PartsOf(target);
          for (auto part = more.rbegin(); part != more.rend(); ++part) left.push_back(Step{*part});
          if (target[0] == '/' && !here.Take(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC), "/")) {
            error_ = errno;
            break;
          }
          continue;
        }
        if (!S_ISDIR(st.st_mode)) {
          error_ = ENOTDIR;
          break;
        }
        here.Take(next);
        continue;
      }
      const int error = errno;
      if (error == EACCES && here.st.st_uid != 0 && actingAs_ != here.st.st_uid) {
        // A folder that the administrator may not enter (a user's mount that keeps the administrator out): it is
        // walked on as its owner.
        if (!ActAs(here.st.st_uid, here.st.st_gid)) {
          reason_ = CannotActAs(here);
          return;
        }
        left.push_back(step);
        continue;
      }
      if (error == ENOENT) left.push_back(step);
      error_ = error;
    }
    // Where the walk ends, the folder of the path or the deepest of it that is there, is where the links whose
    // targets are not there lead.
    for (const Step& step : left) {
      if (step.link >= 0 && here.st.st_uid != links[step.link].user) {
        reason_ = LeadsElsewhere(links[step.link], here);
        return;
      }
    }
    if (!ActAs(here.st.st_uid, here.st.st_gid)) {
      reason_ = CannotActAs(here);
      return;
    }
    if (error_ == 0) {
      folder_ = here.Release();
      return;
    }
    if (error_ != ENOENT || makeMissing == 0) return;
    // The missing folders, made as that user, each in the folder opened before it; one that another process made
    // or replaced meanwhile has the walk begin again, as has a step up from one just made (the walk then passes
    // what was made and goes on from there).
    bool again = false;
    while (!left.empty() && !again) {
      const Step step = left.back();
      left.pop_back();
      if (step.link >= 0) continue;
      if (step.part == "..") {
        again = true;
        break;
      }
      if (mkdirat(here.fd, step.part.c_str(), makeMissing) != 0) {
        if (errno != EEXIST) {
          error_ = errno;
          return;
        }
        again = true;
      } else if (!here.Take(openat(here.fd, step.part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
                            Join(here.path, step.part))) {
        again = true;
      }
    }
    if (!again) {
      error_ = 0;
      folder_ = here.Release();
      return;
    }
  }
  error_ = EAGAIN;
}

bool FolderUser::ActAs(uid_t uid, gid_t folderGroup) {
  if (uid == actingAs_) return true;
  Restore();
  if (uid != 0 && !Become(uid, folderGroup)) return false;
  actingAs_ = uid;
  return true;
}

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
  actingAs_ = 0;
}

}  // namespace standin_internal
