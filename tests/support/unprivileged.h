// Permission cases as a player meets them. Root ignores file permissions, so
// when the tests run as root each case runs in a child process that becomes
// an unprivileged user for good ("nobody", or users made for the test); its
// folders live under /tmp, where that user can reach them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zorax {

class UnprivilegedPlayer {
 public:
  // Looks the user up ("nobody", else the numbers 65534).
  UnprivilegedPlayer();
  // A given user with these supplementary groups.
  UnprivilegedPlayer(uid_t uid, gid_t gid, std::vector<gid_t> groups);

  // Why permission cases cannot run here, "" when they can: the tests must
  // run as root to make folders that belong to the player or to someone
  // else, and to become the player.
  const std::string& unavailable() const { return unavailable_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

  // In a forked child: becomes the player (group, no supplementary groups,
  // user; real, effective and saved) and checks that no privilege is left.
  // Returns "" when done, else why not.
  std::string Become() const;

  // Runs `body` in a child process that has become the player. Returns the
  // body's result (0..200), or sets `skipped` to why the child could not
  // become the player and returns -1; -2 when the child died.
  int RunAsPlayer(const std::function<int()>& body, std::string& skipped) const;

  // Starts `body` in a child process that has become the user and returns
  // at once with its process number (the caller ends it and waits for it),
  // or -1 with `skipped` set.
  pid_t StartAsPlayer(const std::function<int()>& body, std::string& skipped) const;

 private:
  uid_t uid_ = 65534;
  gid_t gid_ = 65534;
  std::vector<gid_t> groups_;
  std::string unavailable_;
};

// Two users who share folders through a group of their own: the player and
// someone else, both members. Made for the test (groupadd, useradd; no home
// folder, no login) and removed with it; users left by a test that was
// killed go at the next one.
class SharedFolderUsers {
 public:
  SharedFolderUsers();
  ~SharedFolderUsers();
  SharedFolderUsers(const SharedFolderUsers&) = delete;
  SharedFolderUsers& operator=(const SharedFolderUsers&) = delete;

  // Why the users could not be made, "" when they were.
  const std::string& unavailable() const { return unavailable_; }
  const UnprivilegedPlayer& player() const { return *player_; }
  const UnprivilegedPlayer& other() const { return *other_; }
  gid_t group() const { return group_; }

 private:
  std::string groupName_, playerName_, otherName_;
  gid_t group_ = 0;
  std::unique_ptr<UnprivilegedPlayer> player_, other_;
  std::string unavailable_;
};

// A folder of its own under /tmp that everyone may enter (0755, root's), for
// the folders of the permission cases; removed with all in it at the end.
class ReachableFolder {
 public:
  ReachableFolder();
  ~ReachableFolder();
  ReachableFolder(const ReachableFolder&) = delete;
  ReachableFolder& operator=(const ReachableFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A folder or file made for a case: its owner (`uid`/`gid`) and its mode.
void MakeFolder(const std::string& path, uid_t uid, gid_t gid, mode_t mode);
void MakeFile(const std::string& path, const std::string& bytes, uid_t uid, gid_t gid, mode_t mode);

}  // namespace zorax
