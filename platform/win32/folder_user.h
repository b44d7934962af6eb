// A run as the administrator in a folder of another user (sudo keeping HOME, a service handed a user's folder) does
// its file steps there as that user: the calling thread takes the user's file-system ids and groups while the
// object lives. The kernel then refuses what the user could not do (follow a link into another user's folder, open
// a file the user cannot read, link to a file that is not theirs), and what is made there is the user's without
// any change of owner. Elsewhere, and in a run of any other user, nothing changes.
#ifndef TV_PLATFORM_WIN32_FOLDER_USER_H
#define TV_PLATFORM_WIN32_FOLDER_USER_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace standin_internal {

// The user whose ids the calling thread's file steps run with now.
uid_t FileUser();

class FolderUser {
 public:
  // Looks at the folder path (made or not yet) from the root down: the first folder or link on it that is not the
  // administrator's is the one of the user whose folder it is, and the thread then acts as that user until the
  // object goes. A thread that acts as a user already stays as it is.
  explicit FolderUser(const std::string& path);
  ~FolderUser();
  FolderUser(const FolderUser&) = delete;
  FolderUser& operator=(const FolderUser&) = delete;

  // False when the folder is another user's and this run cannot act as them (a run as the administrator without
  // CAP_SETUID or CAP_SETGID): nothing may then be done there, and reason() says why.
  bool ok() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }

 private:
  bool Become(uid_t uid, gid_t folderGroup);
  void Restore();

  bool switched_ = false;
  bool groupsSet_ = false;
  uid_t oldUid_ = 0;
  gid_t oldGid_ = 0;
  std::vector<gid_t> oldGroups_;
  std::string reason_;
};

}  // namespace standin_internal

#endif  // TV_PLATFORM_WIN32_FOLDER_USER_H
