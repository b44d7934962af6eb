// A run as the administrator in a folder of another user (sudo keeping HOME, a service handed a user's folder) does
// its file steps there as that user: the calling thread takes the user's file-system ids and groups while the
// object lives. The kernel then refuses what the user could not do (open a file the user cannot read, link to a file
// that is not theirs), and what is made there is the user's without any change of owner. The user is the owner of
// the folder the files live in; the path to it is walked one folder at a time, and a symbolic link on the way is
// followed only where the link, the folder that holds it and the folder it leads to agree on one user (or are all
// the administrator's), so that no link carries such a run from one user's files to another's. The folder is handed
// out opened, as the walk reached it, so that nothing done in it goes by its path again. Elsewhere, and in a run of
// any other user, nothing changes but that the folder is opened (and made) the same way.
#ifndef TV_PLATFORM_WIN32_FOLDER_USER_H
#define TV_PLATFORM_WIN32_FOLDER_USER_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace standin_internal {

// The user whose ids the calling thread's file steps run with now.
uid_t FileUser();

// The user of that id, as "user name" (or "uid 1234" when it has no name); the password database is asked once a
// user in a run.
std::string DescribeUser(uid_t uid);

class FolderUser {
 public:
  // Walks the path of the folder from the root down (the working folder first for a relative path) and acts as
  // the owner of the folder, or of the deepest folder of the path that is there, until the object goes. A thread
  // that acts as a user already stays as it is.
  explicit FolderUser(const std::string& path);
  // The same, and the folders of the path that are missing are made, with that mode (less the umask), each in
  // the folder opened before it, as the owner of the deepest folder that was there.
  FolderUser(const std::string& path, mode_t makeMissing);
  ~FolderUser();
  FolderUser(const FolderUser&) = delete;
  FolderUser& operator=(const FolderUser&) = delete;

  // False when nothing may be done there: the folder is another user's and this run cannot act as them (a run as
  // the administrator without CAP_SETUID or CAP_SETGID), or a link on the way would lead from one user's files to
  // another's. reason() says why.
  bool ok() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }
  // The folder, opened (O_PATH) where the walk reached it; -1 when it is not there or cannot be reached (or made),
  // and error() then says why (ENOENT: a part of the path is missing; ENOTDIR: something else is in its way).
  int folder() const { return folder_; }
  int error() const { return error_; }

 private:
  void Walk(const std::string& path, mode_t makeMissing);
  bool Become(uid_t uid, gid_t folderGroup);
  // Acts as the user of that id (the administrator: as the run itself) from here on.
  bool ActAs(uid_t uid, gid_t folderGroup);
  void Restore();

  bool switched_ = false;
  bool groupsSet_ = false;
  uid_t actingAs_ = 0;
  uid_t oldUid_ = 0;
  gid_t oldGid_ = 0;
  std::vector<gid_t> oldGroups_;
  std::string reason_;
  int folder_ = -1;
  int error_ = 0;
};

}  // namespace standin_internal

#endif  // TV_PLATFORM_WIN32_FOLDER_USER_H
