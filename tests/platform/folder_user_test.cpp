// A run as the administrator in a user's folder (sudo keeping HOME, a service handed the user's folder) works there
// as the user whose folder it is: links that the user put on the way lead it into no other user's folder, one in
// the lock's place nowhere the user could not go, what it makes (window pictures too) is the user's, made through
// the folders it opened, a hive it cannot read as the user is kept and said, the user is looked up once, and a root
// without the right to act as the user refuses; afterwards it is the administrator again. A user's own run in a
// folder that others share works as in their own. Each test makes the users it needs, and so runs only as the
// administrator; each run is a process of its own.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <stdlib.h>
#include <sys/fanotify.h>
#include <sys/fsuid.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/cms_fixture.h"
#include "file_replace.h"
#include "made_user.h"
#include "platform_test_util.h"
#include "registry_values.h"
#include "standin/crypt32.h"
#include "standin/registry.h"
#include "standin/session.h"
#include "standin/system.h"
#include "standin/user.h"

namespace {

const char16_t kKey[] = u"Software\\Tavrin Software\\Settings";

struct stat StatOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// Makes the folder as the administrator and gives it to the user.
bool MakeFolderOf(const tvtest::MadeUser& user, const std::string& path, mode_t mode) {
  return mkdir(path.c_str(), mode) == 0 && chmod(path.c_str(), mode) == 0 && user.Give(path);
}

// Uses the home folder as a run with that HOME does: the registry, the certificate stores and the stand-in's
// folders below it.
void UseHome(const std::string& home) {
  for (const char* name :
       {"TV_REGISTRY_DIR", "TV_CERT_STORE_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TV_STANDIN_ROOT"}) {
    unsetenv(name);
  }
  setenv("HOME", home.c_str(), 1);
  standin::SetRegistryDirectory(nullptr);
  standin::ResetSystemSettings();
}

// Takes the capabilities from this process for good, as a service started with a bounding set without them has
// none of them: out of the bounding set, and out of the sets the process holds.
bool DropCapabilities(const std::vector<int>& capabilities) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (int capability : capabilities) {
    if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) return false;
    const unsigned bit = 1u << (capability % 32);
    data[capability / 32].effective &= ~bit;
    data[capability / 32].permitted &= ~bit;
    data[capability / 32].inheritable &= ~bit;
  }
  return syscall(SYS_capset, &header, data) == 0;
}

// Every file and folder below the folder (itself not), by path.
void Below(const std::string& folder, std::vector<std::string>* paths) {
  for (const std::string& name : tvtest::ListDir(folder)) {
    const std::string path = folder + "/" + name;
    paths->push_back(path);
    if (S_ISDIR(StatOf(path).st_mode)) Below(path, paths);
  }
}

class FolderUserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    carol_ = new tvtest::CmsIdentity("Carol", 0x4321);
    dave_ = new tvtest::CmsIdentity("Dave", 0x77);
  }
  static void TearDownTestSuite() {
    delete carol_;
    delete dave_;
  }
  void SetUp() override {
    TV_REQUIRE_MADE_USER(user_);
    TV_REQUIRE_MADE_USER(other_);
    ASSERT_FALSE(base_.path().empty());
    ASSERT_EQ(0, chmod(base_.path().c_str(), 0755));
    home_ = base_.path() + "/home";
    ASSERT_TRUE(MakeFolderOf(user_, home_, 0700));
  }

  // Makes the user's configuration folder of this system, ~/.config/tavrin, as the user would have it.
  std::string UsersConfig() {
    const std::string config = home_ + "/.config";
    EXPECT_TRUE(MakeFolderOf(user_, config, 0700));
    EXPECT_TRUE(MakeFolderOf(user_, config + "/tavrin", 0700));
    return config + "/tavrin";
  }

  // Each of the paths is a file or folder of the user and of the user's group.
  void ExpectTheUsers(const std::vector<std::string>& paths) const {
    for (const std::string& path : paths) {
      EXPECT_EQ(user_.uid(), StatOf(path).st_uid) << path;
      EXPECT_EQ(user_.gid(), StatOf(path).st_gid) << path;
    }
  }

  // A run of the program as the administrator with the user's HOME; answers as RunInChild does.
  int AdministratorsRun(const std::function<int()>& body, std::string* said) {
    said->clear();
    return tvtest::RunInChild(
        [&] {
          UseHome(home_);
          return body();
        },
        said);
  }
  // A run as the administrator with the folder that the setting names at path.
  int AdministratorsRunWith(const char* variable, const std::string& path, const std::function<int()>& body,
                            std::string* said) {
    return AdministratorsRun(
        [&] {
          setenv(variable, path.c_str(), 1);
          standin::SetRegistryDirectory(nullptr);
          return body();
        },
        said);
  }
  // A run of the program as the user.
  int UsersRun(const std::function<int()>& body, std::string* said) {
    said->clear();
    return tvtest::RunAs(
        user_,
        [&] {
          UseHome(home_);
          return body();
        },
        said);
  }

  static int Import(const tvtest::CmsIdentity& id) {
    std::vector<uint8_t> pfx = id.Pfx("pw");
    return standin::ImportPfxToSystemStore("MY", pfx.data(), pfx.size(), "pw") ? 0 : 1;
  }

  static tvtest::CmsIdentity* carol_;
  static tvtest::CmsIdentity* dave_;
  tvtest::MadeUser user_;
  tvtest::MadeUser other_;
  tvtest::TempDir base_;
  std::string home_;
};

tvtest::CmsIdentity* FolderUserTest::carol_ = nullptr;
tvtest::CmsIdentity* FolderUserTest::dave_ = nullptr;

// A file of another user that the user may read and write (0660, the user's group), hard-linked by the user as the
// lock file of their registry or of their certificate store: the administrator's change takes the lock and is kept,
// and the file stays as it was, its owner's, with its mode and its data.
TEST_F(FolderUserTest, ALockFileLinkedToAnotherUsersFileStaysTheirs) {
  struct Case {
    const char* what;
    const char* folder;  // below ~/.config/tavrin
    std::function<int()> change;
  } cases[] = {
      {"the registry", "registry",
       [] { return tvtest::SetRegistryString(kKey, u"v", u"administrator") == ERROR_SUCCESS ? 0 : 1; }},
      {"the certificate store", "certificates/MY", [] { return Import(*carol_); }},
  };
  const std::string config = UsersConfig();
  ASSERT_TRUE(MakeFolderOf(user_, config + "/certificates", 0700));
  const std::string others = base_.path() + "/others";
  ASSERT_TRUE(MakeFolderOf(other_, others, 0755));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = config + "/" + c.folder;
    ASSERT_TRUE(MakeFolderOf(user_, folder, 0700));
    const std::string data = others + "/shared-" + std::to_string(++n) + ".txt";
    ASSERT_TRUE(tvtest::WriteText(data, "the other user's data\n"));
    ASSERT_EQ(0, chown(data.c_str(), other_.uid(), user_.gid()));
    ASSERT_EQ(0, chmod(data.c_str(), 0660));
    ASSERT_EQ(0, link(data.c_str(), (folder + "/.lock").c_str()));

    std::string said;
    EXPECT_EQ(0, AdministratorsRun(c.change, &said)) << said;
    const struct stat after = StatOf(data);
    EXPECT_EQ(other_.uid(), after.st_uid);
    EXPECT_EQ(user_.gid(), after.st_gid);
    EXPECT_EQ(0660u, after.st_mode & 07777);
    EXPECT_EQ("the other user's data\n", tvtest::ReadText(data));
    // What the change wrote is the user's.
    for (const std::string& path : tvtest::ListDir(folder)) {
      if (path == ".lock") continue;
      EXPECT_EQ(user_.uid(), StatOf(folder + "/" + path).st_uid) << path;
    }
  }
}

// Takes a snapshot of a window, as a program run with that snapshot folder does; answers the number of snapshot
// files that could not be written.
LRESULT CALLBACK ShotProc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, message, w, l);
}

int TakeSnapshot(const std::string& folder) {
  standin::SetPresentation(standin::Presentation::kOffscreen);
  standin::SnapshotSettings settings;
  settings.folder = folder;
  settings.closeAfterPaint = true;
  standin::SetSnapshotSettings(settings);
  WNDCLASSW shot{};
  shot.lpfnWndProc = ShotProc;
  shot.lpszClassName = u"TvShot";
  RegisterClassW(&shot);
  if (CreateWindowExW(0, u"TvShot", u"shot", WS_POPUP | WS_VISIBLE, 0, 0, 40, 20, nullptr, nullptr, nullptr, nullptr) ==
      nullptr) {
    return 100;
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
  return standin::SnapshotFailures();
}

// What a folder holds, as a list of "path owner mode size" lines of everything below it, and each file's text.
std::string Contents(const std::string& folder) {
  std::vector<std::string> paths;
  Below(folder, &paths);
  std::string contents;
  for (const std::string& path : paths) {
    const struct stat st = StatOf(path);
    contents += path + " " + std::to_string(st.st_uid) + " " + std::to_string(st.st_mode) + " " +
                std::to_string(st.st_size) + "\n";
    if (S_ISREG(st.st_mode)) contents += tvtest::ReadText(path);
  }
  return contents;
}

// A symbolic link of the user, wherever it is (in the user's home, in the user's folder inside another user's, in a
// sticky folder that all share), that leads into another user's folder leads the administrator's run nowhere,
// whatever uses it: the registry (the other user's values are not read, and a change is refused), the certificate
// store, the stand-in's folders and window pictures. Each says which link of which user leads into whose folder,
// and nothing of the other user's changes. A folder of the user inside the other user's folder, reached without a
// link, is the user's: what the run makes there is the user's.
TEST_F(FolderUserTest, ALinkOfOneUserIntoAnotherUsersFolderLeadsTheRunNowhere) {
  struct Use {
    const char* what;
    const char* variable;       // the setting that names the folder
    std::function<int()> body;  // answers 0 when the run was refused
  } uses[] = {
      {"the registry", "TV_REGISTRY_DIR",
       [] {
         if (tvtest::GetRegistryString(kKey, u"v") != u"<no key>") return 1;
         return tvtest::SetRegistryString(kKey, u"v", u"administrator") == ERROR_CANTWRITE ? 0 : 2;
       }},
      {"the certificate store", "TV_CERT_STORE_DIR", [] { return Import(*carol_) == 1 ? 0 : 3; }},
      {"the stand-in's folders", "TV_STANDIN_ROOT",
       [] {
         standin::ResetSystemSettings();
         char16_t windows[4096];
         return GetWindowsDirectoryW(windows, 4096) == 0 ? 0 : 4;
       }},
      {"window pictures", "TV_SNAPSHOT_DIR", [] { return TakeSnapshot(std::getenv("TV_SNAPSHOT_DIR")) > 0 ? 0 : 5; }},
  };
  // The other user's folders the links lead into: one for each use, each holding what that user keeps there.
  const std::string othersHome = base_.path() + "/other-home";
  ASSERT_TRUE(MakeFolderOf(other_, othersHome, 0700));
  const std::string outer = base_.path() + "/outer";
  ASSERT_TRUE(MakeFolderOf(other_, outer, 0755));
  const std::string othersPrivate = outer + "/private";
  ASSERT_TRUE(MakeFolderOf(other_, othersPrivate, 0700));
  for (const std::string& folder : {othersHome, othersPrivate}) {
    for (const char* name : {"registry", "certificates", "certificates/MY", "standin", "shots"}) {
      ASSERT_TRUE(MakeFolderOf(other_, folder + "/" + name, 0700));
    }
    for (const char* file : {"registry/HKEY_CURRENT_USER.txt", "shots/window-01.txt"}) {
      ASSERT_TRUE(tvtest::WriteText(folder + "/" + file,
                                    "[Software\\Tavrin Software\\Settings]\n\"v\"=sz:\"the other user's\"\n"));
      ASSERT_TRUE(other_.Give(folder + "/" + file));
    }
  }
  const std::string inner = outer + "/inner";
  ASSERT_TRUE(MakeFolderOf(user_, inner, 0755));
  const std::string sticky = base_.path() + "/sticky";
  ASSERT_EQ(0, mkdir(sticky.c_str(), 0755));
  ASSERT_EQ(0, chmod(sticky.c_str(), 01777));
  struct Layout {
    const char* what;
    std::string links;   // where the user's links are
    std::string target;  // the other user's folder they lead into
    bool made;           // the folder the link names is still to be made there
  } layouts[] = {
      {"the user's home", home_, othersHome, false},
      {"the user's folder inside the other user's", inner, othersPrivate, false},
      {"a sticky folder that all share", sticky, othersHome, false},
      {"the user's home, to a folder still to be made", home_, othersHome, true},
  };
  const std::string before = Contents(othersHome) + Contents(outer + "/private");
  int n = 0;
  for (const Layout& layout : layouts) {
    for (const Use& use : uses) {
      SCOPED_TRACE(std::string(layout.what) + ", " + use.what);
      const std::string name = std::string(use.variable) + std::to_string(++n);
      const std::string link = layout.links + "/" + name;
      const char* folder = std::string(use.variable) == "TV_REGISTRY_DIR"     ? "registry"
                           : std::string(use.variable) == "TV_CERT_STORE_DIR" ? "certificates"
                           : std::string(use.variable) == "TV_STANDIN_ROOT"   ? "standin"
                                                                              : "shots";
      // Where the folder is still to be made, the link leads into the folder that would hold it.
      const std::string target = layout.made ? layout.target : layout.target + "/" + folder;
      ASSERT_EQ(0, symlink((layout.made ? target + "/new-" + folder : target).c_str(), link.c_str()));
      ASSERT_TRUE(user_.Give(link));
      std::string said;
      EXPECT_EQ(0, AdministratorsRunWith(use.variable, link, use.body, &said)) << said;
      EXPECT_NE(std::string::npos, said.find("the symbolic link " + link + " of user " + user_.name() + " leads into " +
                                             target + ", a folder of user " + other_.name() +
                                             ", and a run as the administrator follows no link from one user's "
                                             "files to another's, so it does nothing there"))
          << said;
    }
  }
  EXPECT_EQ(before, Contents(othersHome) + Contents(outer + "/private"));

  // A step up from where the user's link led, into the other user's folder.
  const std::string up = home_ + "/up";
  ASSERT_EQ(0, symlink(inner.c_str(), up.c_str()));
  ASSERT_TRUE(user_.Give(up));
  std::string said;
  EXPECT_EQ(
      0, AdministratorsRunWith(
             "TV_REGISTRY_DIR", up + "/../private/registry",
             [] { return tvtest::SetRegistryString(kKey, u"v", u"administrator") == ERROR_CANTWRITE ? 0 : 1; }, &said))
      << said;
  EXPECT_NE(std::string::npos, said.find("the symbolic link " + up + " of user " + user_.name() + " leads into " +
                                         outer + ", a folder of user " + other_.name()))
      << said;
  EXPECT_EQ(before, Contents(othersHome) + Contents(outer + "/private"));

  // The user's folder inside the other user's, reached without a link.
  const std::string registry = inner + "/registry";
  EXPECT_EQ(0,
            AdministratorsRunWith(
                "TV_REGISTRY_DIR", registry,
                [] { return tvtest::SetRegistryString(kKey, u"v", u"administrator") == ERROR_SUCCESS ? 0 : 1; }, &said))
      << said;
  EXPECT_EQ("", said);
  std::vector<std::string> made{registry};
  Below(registry, &made);
  EXPECT_EQ(3u, made.size());
  ExpectTheUsers(made);
}

// A link of the user that lies in another user's folder (one that all may write to) leads a run as the
// administrator nowhere, also into the user's own folder: the folder's owner could have put a link of theirs in
// its place. The run says which link of whom lies in whose folder, and makes nothing where the link leads.
TEST_F(FolderUserTest, AUsersLinkInAnotherUsersFolderLeadsTheRunNowhere) {
  const std::string shared = base_.path() + "/shared";
  ASSERT_TRUE(MakeFolderOf(other_, shared, 0777));
  const std::string registry = home_ + "/registry";
  ASSERT_TRUE(MakeFolderOf(user_, registry, 0700));
  const std::string link = shared + "/registry";
  ASSERT_EQ(0, symlink(registry.c_str(), link.c_str()));
  ASSERT_TRUE(user_.Give(link));
  std::string said;
  EXPECT_EQ(
      0, AdministratorsRunWith(
             "TV_REGISTRY_DIR", link,
             [] { return tvtest::SetRegistryString(kKey, u"v", u"administrator") == ERROR_CANTWRITE ? 0 : 1; }, &said))
      << said;
  EXPECT_NE(std::string::npos,
            said.find("the symbolic link " + link + " of user " + user_.name() + " lies in " + shared +
                      ", a folder of user " + other_.name() +
                      ", and a run as the administrator follows no link from one user's files to another's, so it "
                      "does nothing there"))
      << said;
  EXPECT_EQ(std::vector<std::string>(), tvtest::ListDir(registry));
}

// Links in the path of the user's registry folder or certificate store that lead into another user's folder lead
// the administrator's run nowhere: the change is refused, naming the link, and nothing of the other user's changes.
TEST_F(FolderUserTest, LinksInTheFolderPathAreFollowedAsTheUser) {
  const std::string othersHome = base_.path() + "/other-home";
  ASSERT_TRUE(MakeFolderOf(other_, othersHome, 0700));
  ASSERT_TRUE(MakeFolderOf(other_, othersHome + "/.config", 0700));
  const std::string othersConfig = othersHome + "/.config/tavrin";
  ASSERT_TRUE(MakeFolderOf(other_, othersConfig, 0700));
  ASSERT_TRUE(MakeFolderOf(other_, othersConfig + "/registry", 0700));
  ASSERT_TRUE(MakeFolderOf(other_, othersConfig + "/certificates", 0700));
  ASSERT_TRUE(MakeFolderOf(other_, othersConfig + "/certificates/MY", 0700));
  const std::string othersHive = othersConfig + "/registry/HKEY_CURRENT_USER.txt";
  const std::string hiveText = "[Software\\Tavrin Software\\Settings]\n\"v\"=sz:\"the other user's\"\n";
  ASSERT_TRUE(tvtest::WriteText(othersHive, hiveText));
  ASSERT_TRUE(other_.Give(othersHive));

  const std::string config = UsersConfig();
  for (const char* name : {"registry", "certificates"}) {
    ASSERT_EQ(0, symlink((othersConfig + "/" + name).c_str(), (config + "/" + name).c_str()));
    ASSERT_TRUE(user_.Give(config + "/" + name));
  }
  struct Case {
    const char* what;
    const char* link;
    std::function<int()> change;
  } cases[] = {
      {"a start that sets a value", "registry",
       [] { return tvtest::SetRegistryString(kKey, u"v", u"administrator") == ERROR_CANTWRITE ? 0 : 1; }},
      {"an import", "certificates", [] { return Import(*carol_) == 1 ? 0 : 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string said;
    EXPECT_EQ(0, AdministratorsRun(c.change, &said)) << said;
    EXPECT_NE(std::string::npos,
              said.find("the symbolic link " + config + "/" + c.link + " of user " + user_.name() + " leads into " +
                        othersConfig + "/" + c.link + ", a folder of user " + other_.name()))
        << said;
  }
  EXPECT_EQ(hiveText, tvtest::ReadText(othersHive));
  EXPECT_EQ((std::vector<std::string>{"HKEY_CURRENT_USER.txt"}), tvtest::ListDir(othersConfig + "/registry"));
  EXPECT_EQ(std::vector<std::string>(), tvtest::ListDir(othersConfig + "/certificates/MY"));
}

// Window pictures and texts that a run as the administrator writes into a folder of the user are the user's, and it
// clears away what the user's killed runs left there; where the picture folder is a link of the user into another
// user's folder (from the user's home, or from a sticky folder that all share), nothing is written there, and the
// other user's own pictures stay as they were.
TEST_F(FolderUserTest, WindowPicturesAreWrittenAsTheUserOfTheirFolder) {
  const std::string othersHome = base_.path() + "/other-home";
  ASSERT_TRUE(MakeFolderOf(other_, othersHome, 0700));
  ASSERT_TRUE(tvtest::WriteText(othersHome + "/window-01.txt", "the other user's own\n"));
  ASSERT_TRUE(other_.Give(othersHome + "/window-01.txt"));
  const std::string sticky = base_.path() + "/sticky";
  ASSERT_EQ(0, mkdir(sticky.c_str(), 0755));
  ASSERT_EQ(0, chmod(sticky.c_str(), 01777));
  const std::string shots = home_ + "/shots";
  ASSERT_TRUE(MakeFolderOf(user_, shots, 0755));
  const std::string abandoned = shots + "/window-07.png.tmp-AbC123";
  ASSERT_TRUE(tvtest::WriteText(abandoned, "cut"));
  ASSERT_TRUE(user_.Give(abandoned));
  struct Case {
    const char* what;
    std::string folder;
    bool written;
  } cases[] = {
      {"the user's own folder", shots, true},
      {"the user's link into another user's home", home_ + "/linked", false},
      {"the user's link in a sticky folder", sticky + "/linked", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.written) {
      ASSERT_EQ(0, symlink(othersHome.c_str(), c.folder.c_str()));
      ASSERT_TRUE(user_.Give(c.folder));
    }
    std::string said;
    const int failures = AdministratorsRun([&] { return TakeSnapshot(c.folder); }, &said);
    if (c.written) {
      EXPECT_EQ(0, failures) << said;
      EXPECT_EQ("", said);
      EXPECT_EQ((std::vector<std::string>{"window-01.png", "window-01.txt"}), tvtest::ListDir(shots));
      for (const char* file : {"window-01.png", "window-01.txt"}) {
        EXPECT_EQ(user_.uid(), StatOf(shots + "/" + file).st_uid) << file;
        EXPECT_EQ(user_.gid(), StatOf(shots + "/" + file).st_gid) << file;
      }
      continue;
    }
    EXPECT_EQ(1, failures) << said;
    EXPECT_EQ("window stand-in: cannot make the snapshot folder " + c.folder + ": the symbolic link " + c.folder +
                  " of user " + user_.name() + " leads into " + othersHome + ", a folder of user " + other_.name() +
                  ", and a run as the administrator follows no link from one user's files to another's, so it does "
                  "nothing there\n",
              said);
    EXPECT_EQ((std::vector<std::string>{"window-01.txt"}), tvtest::ListDir(othersHome));
    EXPECT_EQ("the other user's own\n", tvtest::ReadText(othersHome + "/window-01.txt"));
  }
}

// The folders that the administrator's run makes in the user's home (the stand-in's below ~/.local/share, the
// registry's and the store's below ~/.config) and the files in them are the user's, who then makes folders of
// their own there as before.
TEST_F(FolderUserTest, WhatARunMakesInTheUsersHomeIsTheUsers) {
  std::string said;
  ASSERT_EQ(0, AdministratorsRun(
                   [] {
                     char system[4096];
                     if (GetSystemDirectoryA(system, sizeof(system)) == 0) return 1;
                     if (tvtest::SetRegistryString(kKey, u"v", u"administrator") != ERROR_SUCCESS) return 2;
                     return Import(*carol_) == 0 ? 0 : 3;
                   },
                   &said))
      << said;
  EXPECT_EQ("", said);
  std::vector<std::string> made;
  Below(home_, &made);
  for (const char* expected : {"/.local/share/tavrin-standin/windows/system32", "/.config/tavrin/registry/.lock",
                               "/.config/tavrin/certificates/MY/.lock"}) {
    EXPECT_TRUE(S_ISDIR(StatOf(home_ + expected).st_mode) || S_ISREG(StatOf(home_ + expected).st_mode)) << expected;
  }
  ExpectTheUsers(made);
  EXPECT_EQ(0, UsersRun(
                   [this] {
                     if (mkdir((home_ + "/.local/share/another-program").c_str(), 0700) != 0) return 1;
                     return tvtest::GetRegistryString(kKey, u"v") == u"administrator" ? 0 : 2;
                   },
                   &said))
      << said;
  EXPECT_EQ("", said);
}

// Whether the certificate store MY holds the identity's certificate.
bool StoreHolds(const tvtest::CmsIdentity& id) {
  std::vector<uint8_t> issuer = id.IssuerDer();
  const ASN1_INTEGER* serial = X509_get0_serialNumber(id.cert);
  // The store takes the serial number's bytes lowest first.
  std::vector<uint8_t> serialBytes(serial->data, serial->data + serial->length);
  std::reverse(serialBytes.begin(), serialBytes.end());
  CERT_INFO info{};
  info.Issuer = {static_cast<DWORD>(issuer.size()), issuer.data()};
  info.SerialNumber = {static_cast<DWORD>(serialBytes.size()), serialBytes.data()};
  HCERTSTORE store = CertOpenSystemStoreA(0, "MY");
  if (store == nullptr) return false;
  const bool held = CertGetSubjectCertificateFromStore(store, X509_ASN_ENCODING, &info) != nullptr;
  CertCloseStore(store, 0);
  return held;
}

// A folder of the user that a run as the administrator reaches where the user could not walk (inside a folder of
// the administrator's that only the administrator may enter), or by a path that steps up from a folder still to be
// made, is used as the walk reached it, whatever uses it: a value the registry kept is read back by a later run, a
// certificate imported is found in the store, the stand-in's folders and the window pictures are made. Everything
// made there is the user's.
TEST_F(FolderUserTest, AUsersFolderIsUsedWhereverTheWalkToItReachedIt) {
  struct Use {
    const char* what;
    const char* variable;       // the setting that names the folder
    const char* made;           // what the first run makes in the folder
    std::function<int()> make;  // answers 0 when it was made
    std::function<int()> find;  // in a later run: answers 0 when what was made is found
  } uses[] = {
      {"the registry", "TV_REGISTRY_DIR", "HKEY_CURRENT_USER.txt",
       [] { return tvtest::SetRegistryString(kKey, u"v", u"administrator") == ERROR_SUCCESS ? 0 : 1; },
       [] { return tvtest::GetRegistryString(kKey, u"v") == u"administrator" ? 0 : 2; }},
      {"the certificate store", "TV_CERT_STORE_DIR", "MY", [] { return Import(*carol_) == 0 ? 0 : 3; },
       [] { return StoreHolds(*carol_) ? 0 : 4; }},
      {"the stand-in's folders", "TV_STANDIN_ROOT", "windows",
       [] {
         standin::ResetSystemSettings();
         char system[4096];
         return GetSystemDirectoryA(system, sizeof(system)) == 0 ? 5 : 0;
       },
       [] { return 0; }},
      {"window pictures", "TV_SNAPSHOT_DIR", "window-01.png",
       [] { return TakeSnapshot(std::getenv("TV_SNAPSHOT_DIR")); }, [] { return 0; }},
  };
  const std::string administrators = base_.path() + "/administrators";
  ASSERT_EQ(0, mkdir(administrators.c_str(), 0700));
  const std::string inside = administrators + "/users";
  ASSERT_TRUE(MakeFolderOf(user_, inside, 0700));
  struct Layout {
    const char* what;
    std::string place;  // what the folder of each use is named in, below the user's folder
    std::string up;     // the missing folder the path steps up from, or ""
  } layouts[] = {
      {"inside a folder that only the administrator may enter", inside, ""},
      {"a step up from a folder still to be made", home_, "new"},
  };
  int n = 0;
  for (const Layout& layout : layouts) {
    for (const Use& use : uses) {
      SCOPED_TRACE(std::string(layout.what) + ", " + use.what);
      const std::string name = "folder-" + std::to_string(++n);
      const std::string folder = layout.place + "/" + name;
      const std::string path =
          layout.up.empty() ? folder : layout.place + "/" + layout.up + std::to_string(n) + "/../" + name;
      std::string said;
      EXPECT_EQ(0, AdministratorsRunWith(use.variable, path, use.make, &said)) << said;
      EXPECT_EQ("", said);
      EXPECT_EQ(0, AdministratorsRunWith(use.variable, path, use.find, &said)) << said;
      EXPECT_EQ("", said);
      const std::vector<std::string> in = tvtest::ListDir(folder);
      EXPECT_NE(in.end(), std::find(in.begin(), in.end(), use.made)) << folder;
    }
  }
  std::vector<std::string> made;
  Below(inside, &made);
  Below(home_, &made);
  EXPECT_LT(20u, made.size());
  ExpectTheUsers(made);
}

// A root whose bounding set lacks the right to change owners (CAP_CHOWN) still leaves the user's registry and store
// the user's, run after run, with no copies; one that lacks the right to act as the user (CAP_SETUID or CAP_SETGID)
// changes nothing there and says why.
TEST_F(FolderUserTest, ARootWithoutTheRightToChangeOwnersLeavesEverythingTheUsers) {
  const std::string config = UsersConfig();
  const std::string registry = config + "/registry";
  ASSERT_TRUE(MakeFolderOf(user_, registry, 0700));
  const std::string hive = registry + "/HKEY_CURRENT_USER.txt";
  struct Case {
    const char* what;
    std::vector<int> dropped;
    bool kept;
  } cases[] = {
      {"without CAP_CHOWN", {CAP_CHOWN}, true},
      {"without CAP_SETUID", {CAP_SETUID}, false},
      {"without CAP_SETGID", {CAP_SETGID}, false},
      // As where the administrator may not enter a user's folders (a user's mount that keeps them out): the user's
      // folders are walked as the user.
      {"without CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH", {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = "[Software\\Tavrin Software\\Settings]\n\"mine\"=sz:\"the user's\"\n";
    unlink(hive.c_str());
    ASSERT_TRUE(tvtest::WriteText(hive, text));
    ASSERT_TRUE(user_.Give(hive));
    ASSERT_EQ(0, chmod(hive.c_str(), 0640));
    std::vector<std::string> before;
    Below(config, &before);
    for (int run = 1; run <= 2; ++run) {
      std::string said;
      const std::u16string value = u"run " + std::u16string(1, static_cast<char16_t>(u'0' + run));
      const int result = AdministratorsRun(
          [&] {
            if (!DropCapabilities(c.dropped)) return 9;
            const LONG set = tvtest::SetRegistryString(kKey, u"v", value);
            const int imported = Import(run == 1 ? *carol_ : *dave_);
            if (c.kept) return set == ERROR_SUCCESS && imported == 0 ? 0 : 1;
            return set == ERROR_CANTWRITE && imported == 1 ? 0 : 2;
          },
          &said);
      ASSERT_NE(9, result) << "the capability could not be dropped";
      EXPECT_EQ(0, result) << said;
      if (c.kept) {
        EXPECT_EQ("", said);
      } else {
        // The registry folder and the store's (the first case made it) are the user's.
        for (const std::string& folder : {registry, config + "/certificates/MY"}) {
          EXPECT_NE(std::string::npos, said.find(folder + " is a folder of user " + user_.name() +
                                                 ", and this run as the administrator cannot act as that user (it "
                                                 "lacks CAP_SETUID or CAP_SETGID), so it does nothing there"))
              << said;
        }
      }
    }
    const struct stat after = StatOf(hive);
    EXPECT_EQ(user_.uid(), after.st_uid);
    EXPECT_EQ(user_.gid(), after.st_gid);
    EXPECT_EQ(0640u, after.st_mode & 07777);
    if (c.kept) {
      EXPECT_EQ((std::vector<std::string>{".lock", "HKEY_CURRENT_USER.txt"}), tvtest::ListDir(registry));
      EXPECT_NE(std::string::npos, tvtest::ReadText(hive).find("\"v\"=sz:\"run 2\"")) << tvtest::ReadText(hive);
      const std::string store = config + "/certificates/MY";
      std::vector<std::string> made{config + "/certificates", store};
      Below(store, &made);
      EXPECT_EQ(5u, made.size());
      for (const std::string& path : made) {
        EXPECT_EQ(user_.uid(), StatOf(path).st_uid) << path;
        EXPECT_EQ(S_ISDIR(StatOf(path).st_mode) ? 0700u : 0600u, StatOf(path).st_mode & 07777) << path;
      }
    } else {
      std::vector<std::string> after;
      Below(config, &after);
      EXPECT_EQ(before, after);
      EXPECT_EQ(text, tvtest::ReadText(hive));
    }
  }
}

// A hive of the user's settings that became the administrator's (a backup restored with sudo, readable by the
// administrator's group too) cannot be read by the administrator's run, which works as the user, with the user's
// groups: it is said, moved aside whole as a copy that stays the administrator's, and the user's next runs say that
// the copy cannot be read, so that nothing hides it.
TEST_F(FolderUserTest, AHiveThatBecameTheAdministratorsIsKeptAndSaid) {
  const std::string registry = UsersConfig() + "/registry";
  ASSERT_TRUE(MakeFolderOf(user_, registry, 0700));
  const std::string hive = registry + "/HKEY_CURRENT_USER.txt";
  const std::string text = "[Software\\Tavrin Software\\Settings]\n\"mine\"=sz:\"the user's\"\n";
  ASSERT_TRUE(tvtest::WriteText(hive, text));
  ASSERT_EQ(0, chown(hive.c_str(), 0, 0));
  ASSERT_EQ(0, chmod(hive.c_str(), 0640));
  const ino_t restored = StatOf(hive).st_ino;

  std::string said;
  EXPECT_EQ(0, AdministratorsRun(
                   [] {
                     // The administrator's own group among its groups, as a login gives it.
                     const gid_t administrators = 0;
                     if (setgroups(1, &administrators) != 0) return 2;
                     return tvtest::SetRegistryString(kKey, u"v", u"administrator") == ERROR_SUCCESS ? 0 : 1;
                   },
                   &said));
  EXPECT_EQ("registry: " + hive + " cannot be read: Permission denied; its values are not used, and it is kept as " +
                hive + ".bak when the hive is next written\n",
            said);
  const struct stat copy = StatOf(hive + ".bak");
  EXPECT_EQ(restored, copy.st_ino);
  EXPECT_EQ(0u, copy.st_uid);
  EXPECT_EQ(0640u, copy.st_mode & 07777);
  EXPECT_EQ(text, tvtest::ReadText(hive + ".bak"));
  EXPECT_EQ(user_.uid(), StatOf(hive).st_uid);

  const std::string copySaid = "registry: " + hive + ".bak, a copy kept of " + hive +
                               ", cannot be read: Permission denied; what it holds is not in the hive\n";
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(0, UsersRun([] { return tvtest::GetRegistryString(kKey, u"v") == u"administrator" ? 0 : 1; }, &said));
    EXPECT_EQ(copySaid, said);
  }
  EXPECT_EQ((std::vector<std::string>{".lock", "HKEY_CURRENT_USER.txt", "HKEY_CURRENT_USER.txt.bak"}),
            tvtest::ListDir(registry));
}

// A user's runs with the registry in a folder that all share (the administrator's, sticky, as /tmp is) keep every
// value they set, make no copies and say nothing; a registry folder that another user made is used, and said.
TEST_F(FolderUserTest, AUsersRunsInASharedFolderKeepTheirValues) {
  struct Case {
    const char* what;
    const tvtest::MadeUser* owner;  // of the folder; null: the administrator
    mode_t mode;
    bool said;
  } cases[] = {
      {"a sticky folder of the administrator's that all may write to", nullptr, 01777, false},
      {"a folder of another user's that all may write to", &other_, 0777, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string shared = base_.path() + "/shared" + std::to_string(++n);
    ASSERT_EQ(0, mkdir(shared.c_str(), 0755));
    ASSERT_EQ(0, chmod(shared.c_str(), c.mode));
    if (c.owner != nullptr) {
      ASSERT_TRUE(c.owner->Give(shared));
    }
    const std::string expected = c.said ? "registry: the folder " + shared + " belongs to user " + other_.name() +
                                              ", not to user " + user_.name() +
                                              "; its values are used all the same, though that user may have put "
                                              "them there\n"
                                        : std::string();
    for (int process = 0; process < 3; ++process) {
      std::string said;
      EXPECT_EQ(0, tvtest::RunAs(
                       user_,
                       [&] {
                         setenv("TV_REGISTRY_DIR", shared.c_str(), 1);
                         standin::SetRegistryDirectory(nullptr);
                         for (int i = 1; i <= 25; ++i) {
                           const std::string number = std::to_string(process * 25 + i);
                           const std::u16string value(number.begin(), number.end());
                           if (tvtest::SetRegistryString(kKey, u"v", value) != ERROR_SUCCESS) return i;
                           if (tvtest::GetRegistryString(kKey, u"v") != value) return 100 + i;
                         }
                         return 0;
                       },
                       &said));
      EXPECT_EQ(expected, said);
    }
    EXPECT_EQ((std::vector<std::string>{".lock", "HKEY_CURRENT_USER.txt"}), tvtest::ListDir(shared));
    EXPECT_NE(std::string::npos, tvtest::ReadText(shared + "/HKEY_CURRENT_USER.txt").find("\"v\"=sz:\"75\""));
    EXPECT_EQ(user_.uid(), StatOf(shared + "/HKEY_CURRENT_USER.txt").st_uid);
  }
}

// The file-system ids are the calling thread's own: while threads of an administrator's run import into the
// user's store as the user (its lock a link to another user's file), other threads go on writing the
// administrator's own registry and files as the administrator.
TEST_F(FolderUserTest, ThreadsEachActAsTheUserForThemselves) {
  const std::string config = UsersConfig();
  ASSERT_TRUE(MakeFolderOf(user_, config + "/certificates", 0700));
  const std::string store = config + "/certificates/MY";
  ASSERT_TRUE(MakeFolderOf(user_, store, 0700));
  const std::string data = base_.path() + "/shared.txt";
  ASSERT_TRUE(tvtest::WriteText(data, "the other user's data\n"));
  ASSERT_EQ(0, chown(data.c_str(), other_.uid(), user_.gid()));
  ASSERT_EQ(0, chmod(data.c_str(), 0660));
  ASSERT_EQ(0, link(data.c_str(), (store + "/.lock").c_str()));
  const std::string own = base_.path() + "/administrator";
  ASSERT_EQ(0, mkdir(own.c_str(), 0700));

  std::string said;
  EXPECT_EQ(0, AdministratorsRun(
                   [&] {
                     standin::SetRegistryDirectory((own + "/registry").c_str());
                     constexpr int kRounds = 10;
                     std::vector<int> failures(4, 0);
                     std::vector<std::thread> threads;
                     for (int t = 0; t < 4; ++t) {
                       threads.emplace_back([&, t] {
                         for (int i = 0; i < kRounds; ++i) {
                           if (t < 2) {
                             failures[t] += Import(t == 0 ? *carol_ : *dave_);
                             continue;
                           }
                           const std::string number = std::to_string(i);
                           const std::u16string value(number.begin(), number.end());
                           if (tvtest::SetRegistryString(kKey, t == 2 ? u"a" : u"b", value) != ERROR_SUCCESS) {
                             ++failures[t];
                           }
                           std::string reason;
                           const std::string file = own + "/file" + std::to_string(t) + ".txt";
                           if (!standin_internal::ReplaceFile(file, number, &reason)) ++failures[t];
                         }
                       });
                     }
                     for (std::thread& thread : threads) thread.join();
                     for (int t = 0; t < 4; ++t) {
                       if (failures[t] != 0) return 1 + t;
                     }
                     return 0;
                   },
                   &said))
      << said;
  EXPECT_EQ("", said);
  EXPECT_EQ(other_.uid(), StatOf(data).st_uid);
  EXPECT_EQ(0660u, StatOf(data).st_mode & 07777);
  std::vector<std::string> users;
  Below(store, &users);
  EXPECT_EQ(3u, users.size());
  for (const std::string& path : users) {
    if (path != store + "/.lock") {
      EXPECT_EQ(user_.uid(), StatOf(path).st_uid) << path;
    }
  }
  std::vector<std::string> administrators;
  Below(own, &administrators);
  EXPECT_EQ(5u, administrators.size());
  for (const std::string& path : administrators) EXPECT_EQ(0u, StatOf(path).st_uid) << path;
}

// A hive that is the user's own symbolic link to their hive in another folder of theirs is one hive under the
// administrator's runs too: writers as the administrator through the link's folder and as the user through the
// file's own each keep every value, the link stays and no copy is made, and the user's runs read every value
// through either folder.
TEST_F(FolderUserTest, AUsersOwnLinkedHiveStaysOneHiveUnderTheAdministratorsRuns) {
  const std::string one = home_ + "/one", two = home_ + "/two";
  ASSERT_TRUE(MakeFolderOf(user_, one, 0700));
  ASSERT_TRUE(MakeFolderOf(user_, two, 0700));
  ASSERT_TRUE(tvtest::WriteText(two + "/HKEY_CURRENT_USER.txt", ""));
  ASSERT_TRUE(user_.Give(two + "/HKEY_CURRENT_USER.txt"));
  ASSERT_EQ(0, symlink("../two/HKEY_CURRENT_USER.txt", (one + "/HKEY_CURRENT_USER.txt").c_str()));
  ASSERT_TRUE(user_.Give(one + "/HKEY_CURRENT_USER.txt"));
  constexpr int kWriters = 4;
  constexpr int kValues = 25;
  auto name = [](int writer, int value) {
    const std::string text = "w" + std::to_string(writer) + "-" + std::to_string(value);
    return std::u16string(text.begin(), text.end());
  };
  std::vector<std::unique_ptr<tvtest::StartedChild>> writers;
  for (int w = 0; w < kWriters; ++w) {
    // The administrator's writers through the link, the user's through the file's folder.
    const bool administrators = w % 2 == 0;
    const std::string folder = administrators ? one : two;
    writers.emplace_back(new tvtest::StartedChild(administrators ? nullptr : &user_, [&name, folder, w] {
      standin::SetRegistryDirectory(folder.c_str());
      for (int i = 0; i < kValues; ++i) {
        if (tvtest::SetRegistryString(kKey, name(w, i).c_str(), u"kept") != ERROR_SUCCESS) return 1;
      }
      return 0;
    }));
    ASSERT_GT(writers.back()->pid(), 0);
  }
  for (auto& writer : writers) writer->Go();
  for (auto& writer : writers) {
    std::string said;
    EXPECT_EQ(0, writer->Wait(&said)) << said;
    EXPECT_EQ("", said);
  }
  EXPECT_TRUE(S_ISLNK(StatOf(one + "/HKEY_CURRENT_USER.txt").st_mode));
  EXPECT_EQ((std::vector<std::string>{"HKEY_CURRENT_USER.txt"}), tvtest::ListDir(one));
  EXPECT_EQ((std::vector<std::string>{".lock", "HKEY_CURRENT_USER.txt"}), tvtest::ListDir(two));
  EXPECT_EQ(user_.uid(), StatOf(two + "/HKEY_CURRENT_USER.txt").st_uid);
  for (const std::string& folder : {one, two}) {
    SCOPED_TRACE(folder);
    std::string said;
    EXPECT_EQ(0, UsersRun(
                     [&] {
                       standin::SetRegistryDirectory(folder.c_str());
                       int missing = 0;
                       for (int w = 0; w < kWriters; ++w) {
                         for (int i = 0; i < kValues; ++i) {
                           missing += tvtest::GetRegistryString(kKey, name(w, i).c_str()) != u"kept";
                         }
                       }
                       return missing;
                     },
                     &said))
        << said;
    EXPECT_EQ("", said);
  }
}

// After acting as the user in the user's folders (the registry, the certificate store, the stand-in's folders,
// window pictures), a thread of the administrator's run is the administrator again, with the administrator's group
// and groups: what it makes in its own folder then is the administrator's, of the administrator's group.
TEST_F(FolderUserTest, AfterActingAsTheUserTheRunIsTheAdministratorAgain) {
  const std::string own = base_.path() + "/administrator";
  ASSERT_EQ(0, mkdir(own.c_str(), 0700));
  struct Case {
    const char* what;
    std::function<bool()> act;
  } cases[] = {
      {"a change of the registry",
       [] { return tvtest::SetRegistryString(kKey, u"v", u"administrator") == ERROR_SUCCESS; }},
      {"an import", [] { return Import(*carol_) == 0; }},
      {"the stand-in's folders",
       [] {
         char16_t windows[4096];
         return GetWindowsDirectoryW(windows, 4096) != 0;
       }},
      {"a window picture", [this] { return TakeSnapshot(home_ + "/shots") == 0; }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string after = own + "/after-" + std::to_string(++n) + ".txt";
    std::string said;
    EXPECT_EQ(0, AdministratorsRun(
                     [&] {
                       std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)));
                       if (getgroups(static_cast<int>(groups.size()), groups.data()) < 0) return 1;
                       if (!c.act()) return 2;
                       std::vector<gid_t> now(static_cast<size_t>(getgroups(0, nullptr)));
                       if (getgroups(static_cast<int>(now.size()), now.data()) < 0 || now != groups) return 3;
                       // An id that cannot be taken changes nothing and answers the one in force.
                       if (setfsuid(static_cast<uid_t>(-1)) != 0 || setfsgid(static_cast<gid_t>(-1)) != 0) return 4;
                       std::string reason;
                       return standin_internal::ReplaceFile(after, "made after", &reason) ? 0 : 5;
                     },
                     &said))
        << said;
    EXPECT_EQ(0u, StatOf(after).st_uid);
    EXPECT_EQ(0u, StatOf(after).st_gid);
  }
}

// Missing folders of a registry path in a folder that all may write to (not sticky, so that the kernel's link
// protection does not look there) are made one at a time, each in the folder opened before it: another user who
// puts a link to the user's private folder at a name of the path, again and again while runs as the administrator
// make it, never has one of them make or write anything there.
TEST_F(FolderUserTest, MissingFoldersAreMadeThroughOpenFoldersWhateverAnotherUserPutsInTheirWay) {
  const std::string shared = base_.path() + "/shared";
  ASSERT_EQ(0, mkdir(shared.c_str(), 0755));
  ASSERT_EQ(0, chmod(shared.c_str(), 0777));
  const std::string victim = base_.path() + "/victim";
  ASSERT_TRUE(MakeFolderOf(user_, victim, 0700));
  const std::string trash = base_.path() + "/trash";
  ASSERT_EQ(0, mkdir(trash.c_str(), 0700));
  const std::string raced = shared + "/new";
  tvtest::StartedChild racer(&other_, [&] {
    for (long i = 0; i < 100000000L; ++i) {
      (void)!symlink(victim.c_str(), raced.c_str());
      unlink(raced.c_str());
    }
    return 0;
  });
  ASSERT_GT(racer.pid(), 0);
  racer.Go();
  constexpr int kTrials = 400;
  std::string said;
  const int result = AdministratorsRun(
      [&] {
        for (int trial = 0; trial < kTrials; ++trial) {
          const std::string registry = raced + "/registry-" + std::to_string(trial);
          setenv("TV_REGISTRY_DIR", registry.c_str(), 1);
          standin::SetRegistryDirectory(nullptr);
          // Made, or refused where the link was seen.
          tvtest::SetRegistryString(kKey, u"v", u"administrator");
          // What the trial made is moved out of the racer's reach before it is removed.
          const std::string away = trash + "/" + std::to_string(trial);
          if (rename(raced.c_str(), away.c_str()) == 0) std::filesystem::remove_all(away);
        }
        return 0;
      },
      &said);
  racer.Kill();
  EXPECT_EQ(0, result);
  EXPECT_EQ(std::vector<std::string>(), tvtest::ListDir(victim));
}

// In a sticky folder that all share (the administrator's, as /tmp is), a hive of another user that the user cannot
// read stays as it is: the user's run says that its values are not used and that it stays, promising no copy,
// which the sticky folder would forbid, and a change says why it is not kept.
TEST_F(FolderUserTest, AnotherUsersHiveInAStickyFolderIsSaidToStayAsItIs) {
  const std::string sticky = base_.path() + "/sticky";
  ASSERT_EQ(0, mkdir(sticky.c_str(), 0755));
  ASSERT_EQ(0, chmod(sticky.c_str(), 01777));
  const std::string hive = sticky + "/HKEY_CURRENT_USER.txt";
  const std::string text = "[Software\\Tavrin Software\\Settings]\n\"v\"=sz:\"the other user's\"\n";
  ASSERT_TRUE(tvtest::WriteText(hive, text));
  ASSERT_TRUE(other_.Give(hive));
  ASSERT_EQ(0, chmod(hive.c_str(), 0600));
  std::string said;
  EXPECT_EQ(0, UsersRun(
                   [&] {
                     setenv("TV_REGISTRY_DIR", sticky.c_str(), 1);
                     standin::SetRegistryDirectory(nullptr);
                     if (tvtest::GetRegistryString(kKey, u"v") != u"<no key>") return 1;
                     return tvtest::SetRegistryString(kKey, u"v", u"the user's") == ERROR_CANTWRITE ? 0 : 2;
                   },
                   &said));
  const std::string why =
      "it belongs to user " + other_.name() + ", in a sticky folder where only its owner may move it";
  EXPECT_EQ("registry: " + hive +
                " cannot be read: Permission denied; its values are not used, and it stays as it is: " + why +
                "\nregistry: cannot save " + hive + ": " + why + "; the change is not kept\n",
            said);
  EXPECT_EQ(text, tvtest::ReadText(hive));
  EXPECT_EQ(other_.uid(), StatOf(hive).st_uid);
  EXPECT_EQ((std::vector<std::string>{".lock", "HKEY_CURRENT_USER.txt"}), tvtest::ListDir(sticky));
}

// A run as the administrator looks each of its users up once: after its first change in the user's folder, its
// reads and changes there open neither the password file nor the group file (where users come from a directory
// service, each look is a round trip to it).
TEST_F(FolderUserTest, TheAdministratorsRunLooksItsUserUpOnce) {
  UsersConfig();
  constexpr int kNoWatch = 50;
  std::string said;
  const int result = AdministratorsRun(
      [] {
        if (tvtest::SetRegistryString(kKey, u"v", u"first") != ERROR_SUCCESS) return 1;
        const int watch = fanotify_init(FAN_CLASS_NOTIF | FAN_NONBLOCK, O_RDONLY | O_CLOEXEC);
        if (watch < 0) return kNoWatch;
        for (const char* file : {"/etc/passwd", "/etc/group"}) {
          if (fanotify_mark(watch, FAN_MARK_ADD, FAN_OPEN, AT_FDCWD, file) != 0) return kNoWatch;
        }
        for (int i = 0; i < 20; ++i) {
          const std::u16string value = u"value " + std::u16string(1, static_cast<char16_t>(u'a' + i));
          if (tvtest::GetRegistryString(kKey, u"v") == u"<no key>") return 2;
          if (tvtest::SetRegistryString(kKey, u"v", value) != ERROR_SUCCESS) return 3;
        }
        int opened = 0;
        alignas(struct fanotify_event_metadata) char events[16384];
        ssize_t n;
        while ((n = read(watch, events, sizeof(events))) > 0) {
          const auto* event = reinterpret_cast<const struct fanotify_event_metadata*>(events);
          for (; FAN_EVENT_OK(event, n); event = FAN_EVENT_NEXT(event, n)) {
            opened += event->pid == getpid();
            if (event->fd >= 0) close(event->fd);
          }
        }
        close(watch);
        std::fprintf(stderr, "opened the password and group files %d times\n", opened);
        return opened == 0 ? 0 : 4;
      },
      &said);
  TV_REQUIRE(result != kNoWatch, "fanotify, which only the administrator may use");
  EXPECT_EQ(0, result) << said;
}

}  // namespace
