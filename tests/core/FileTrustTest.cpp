// What may be trusted to hold a command we run: a file that no one but the
// user could have written, in folders that no one else could rearrange.
#include "core/support/FileTrust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/OddFiles.h"
#include "support/TestSupport.h"

namespace ovel {
namespace {

namespace fs = std::filesystem;
using Reason = Untrusted::Reason;
using test::TempDir;

constexpr std::uint64_t kLimit = 1024;
// No account of this machine's: what another user would own.
constexpr uid_t kOtherUser = 4242;

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

void setMode(const fs::path& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path; }

// A folder "box/data" holding "record", all of the test's own, writable by
// the user alone whatever the umask.
class FileTrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data);
    setMode(box, 0755);
    setMode(data, 0700);
    test::writeText(record, "saved");
    setMode(record, 0644);
    // The user's group, as the test's files have it, is shared until a test says otherwise.
    test::writeText(user.passwdFile,
                    "ada:x:" + std::to_string(::geteuid()) + ":" + std::to_string(group()) + "::/home/ada:/bin/sh\n");
    test::writeText(user.groupFile, "");
  }

  gid_t group() const {
    struct stat info {};
    return ::stat(dir.path().c_str(), &info) == 0 ? info.st_gid : ::getegid();
  }

  std::optional<Untrusted> read(std::string* bytes = nullptr) {
    std::string contents = "left over";
    auto refusal = readTrustedFile(record, contents, kLimit, user);
    if (bytes) *bytes = contents;
    if (refusal) { EXPECT_EQ(contents, "") << "nothing is given of a file refused"; }
    return refusal;
  }

  TempDir dir;
  fs::path box = dir / "box";
  fs::path data = box / "data";
  fs::path record = data / "record";
  TrustedUser user{::geteuid(), dir / "passwd", dir / "group"};
};

TEST_F(FileTrustTest, ReadsWhatOnlyTheUserCouldHaveWritten) {
  std::string bytes;
  EXPECT_EQ(read(&bytes), std::nullopt);
  EXPECT_EQ(bytes, "saved");
  EXPECT_EQ(checkTrustedFolder(data, user), std::nullopt);
  // Read-only, or readable by all, is fine; a sticky folder above, as /tmp is.
  setMode(record, 0400);
  setMode(box, 01777);
  EXPECT_EQ(read(), std::nullopt);
}

TEST_F(FileTrustTest, RefusesWhatOthersCouldHaveWritten) {
  const struct {
    const char* name;
    fs::path path;
    mode_t mode;
    Reason reason;
    fs::path atFault;
  } cases[] = {
      {"record its group may write", record, 0664, Reason::writableByOthers, record},
      {"record anyone may write", record, 0646, Reason::writableByOthers, record},
      {"folder its group may write", data, 0770, Reason::writableByOthers, data},
      {"folder anyone may write", data, 0703, Reason::writableByOthers, data},
      {"its own folder sticky and open to all", data, 01777, Reason::writableByOthers, data},
      {"a folder above open to all", box, 0777, Reason::writableByOthers, box},
      {"a folder above its group may write", box, 0775, Reason::writableByOthers, box},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const mode_t before = modeOf(c.path);
    setMode(c.path, c.mode);
    EXPECT_EQ(read(), (Untrusted{c.reason, c.atFault, {}}));
    setMode(c.path, before);
  }
}

TEST_F(FileTrustTest, RefusesWhatAnotherUserOwns) {
  std::string bytes;
  if (::geteuid() != 0) {
    // For another user, the first of the test's folders is not theirs (nor root's).
    EXPECT_EQ(readTrustedFile(record, bytes, kLimit, ::geteuid() + 1),
              (Untrusted{Reason::ownedByOtherUser, dir.path(), {}}));
    GTEST_SKIP() << "only root can give a file away";
  }
  ASSERT_EQ(::chown(record.c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_EQ(read(), (Untrusted{Reason::ownedByOtherUser, record, {}}));
  ASSERT_EQ(::chown(record.c_str(), 0, 0), 0);
  ASSERT_EQ(::chown(data.c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_EQ(read(), (Untrusted{Reason::ownedByOtherUser, data, {}}));
  // Root's folders are fine above the user's; the record itself must be the user's.
  EXPECT_EQ(readTrustedFile(record, bytes, kLimit, kOtherUser), (Untrusted{Reason::ownedByOtherUser, record, {}}));

  // Securing leaves another user's folder as it is.
  setMode(data, 0777);
  EXPECT_EQ(secureFolder(data), (Untrusted{Reason::ownedByOtherUser, data, {}}));
  EXPECT_EQ(modeOf(data), 0777u);
}

TEST_F(FileTrustTest, LinksAreRefusedInPlaceOfTheFileAndFollowedInTheFolders) {
  // A link where the file belongs could point anywhere, at any time.
  fs::rename(record, data / "real");
  fs::create_symlink("real", record);
  EXPECT_EQ(read(), (Untrusted{Reason::notARegularFile, record, {}}));
  fs::remove(record);
  fs::rename(data / "real", record);

  // A link in the folders is followed, and what it leads to is checked.
  fs::create_symlink(data, dir / "link");
  std::string bytes;
  EXPECT_EQ(readTrustedFile(dir / "link" / "record", bytes, kLimit), std::nullopt);
  EXPECT_EQ(bytes, "saved");
  setMode(data, 0777);
  EXPECT_EQ(readTrustedFile(dir / "link" / "record", bytes, kLimit), (Untrusted{Reason::writableByOthers, data, {}}));
}

TEST_F(FileTrustTest, OddFilesAreRefusedWithoutWaiting) {
  for (test::SpecialFile kind : test::kSpecialFiles) {
    SCOPED_TRACE(test::nameOf(kind));
    fs::remove_all(record);
    test::makeSpecialFile(record, kind, kLimit, "saved");
    if (kind == test::SpecialFile::overLimit) setMode(record, 0644);
    if (kind == test::SpecialFile::folder) setMode(record, 0700);
    test::returnsPromptly(
        data,
        [&] {
          auto refusal = read();
          ASSERT_TRUE(refusal);
          if (kind == test::SpecialFile::overLimit)
            EXPECT_EQ(*refusal,
                      (Untrusted{Reason::unreadable, record, std::make_error_code(std::errc::file_too_large)}));
          else EXPECT_EQ(*refusal, (Untrusted{Reason::notARegularFile, record, {}}));
        },
        "the read");
  }
  fs::remove_all(record);
  EXPECT_EQ(read(), (Untrusted{Reason::missing, record, {}}));
  fs::remove_all(data);
  EXPECT_EQ(read(), (Untrusted{Reason::missing, data, {}}));
  test::writeText(data, "a file where the folder belongs");
  EXPECT_EQ(read()->reason, Reason::notAFolder);
}

TEST_F(FileTrustTest, SecuringMakesTheUsersOwnPrivateAndRefusesTheRest) {
  // Missing: made, for the user alone.
  bool tightened = true;
  EXPECT_EQ(secureFolder(data / "new/bin", user, &tightened), std::nullopt);
  EXPECT_FALSE(tightened);
  EXPECT_EQ(modeOf(data / "new/bin"), 0700u);

  // The user's own folder and file lose the write permission of the others.
  setMode(data, 0777);
  EXPECT_EQ(secureFolder(data, user, &tightened), std::nullopt);
  EXPECT_TRUE(tightened);
  EXPECT_EQ(modeOf(data), 0755u);
  setMode(record, 0666);
  tightened = false;
  EXPECT_EQ(secureFile(record, user, &tightened), std::nullopt);
  EXPECT_TRUE(tightened);
  EXPECT_EQ(modeOf(record), 0644u);
  EXPECT_EQ(read(), std::nullopt);
  tightened = false;
  EXPECT_EQ(secureFile(record, user, &tightened), std::nullopt);
  EXPECT_FALSE(tightened) << "nothing to take";

  // A folder above is the user's business: refused, never changed.
  setMode(box, 0777);
  EXPECT_EQ(secureFolder(data, user), (Untrusted{Reason::writableByOthers, box, {}}));
  EXPECT_EQ(modeOf(box), 0777u);
  setMode(box, 0755);

  fs::create_symlink(record, data / "link");
  EXPECT_EQ(secureFile(data / "link"), (Untrusted{Reason::notARegularFile, data / "link", {}}));
}

// The user-private-group scheme: with umask 002 the user's folders are
// group-writable, and the group holds the user alone.
TEST_F(FileTrustTest, APrivateGroupCountsAsTheUser) {
  const std::string uid = std::to_string(::geteuid()), gid = std::to_string(group());
  const std::string ada = "ada:x:" + uid + ":" + gid + "::/home/ada:/bin/sh\n";
  const struct {
    const char* name;
    std::string passwd, groups;
    bool trusted;
  } cases[] = {
      {"a private group", ada, "ada:x:" + gid + ":\n", true},
      {"a private group listing the user", ada, "ada:x:" + gid + ":ada\n", true},
      {"a second member", ada, "ada:x:" + gid + ":ada,kim\n", false},
      {"another account's primary group too", ada + "kim:x:4242:" + gid + "::/home/kim:/bin/sh\n",
       "ada:x:" + gid + ":\n", false},
      {"a group of another name", ada, "staff:x:" + gid + ":\n", false},
      {"not the user's primary group", "ada:x:" + uid + ":4242::/home/ada:/bin/sh\n", "ada:x:" + gid + ":\n", false},
      {"the first entry decides", ada, "staff:x:" + gid + ":\nada:x:" + gid + ":\n", false},
      {"no group file", ada, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeText(user.passwdFile, c.passwd);
    test::writeText(user.groupFile, c.groups);
    // The record, its folder and a folder above, each writable by the group.
    for (const fs::path& path : {record, data, box}) {
      const mode_t before = modeOf(path);
      setMode(path, before | S_IWGRP);
      EXPECT_EQ(read(), c.trusted ? std::nullopt : std::optional(Untrusted{Reason::writableByOthers, path, {}}))
          << path;
      // Securing leaves a private group's write, and takes any other's.
      bool tightened = false;
      if (path != box) {
        EXPECT_EQ(path == record ? secureFile(path, user, &tightened) : secureFolder(path, user, &tightened),
                  std::nullopt);
        EXPECT_EQ(tightened, !c.trusted);
        EXPECT_EQ(modeOf(path) & S_IWGRP, c.trusted ? S_IWGRP : 0u);
      }
      setMode(path, before);
    }
    // Others' write is never the user's.
    setMode(data, 0772);
    EXPECT_EQ(read(), (Untrusted{Reason::writableByOthers, data, {}}));
    setMode(data, 0700);
  }
}

TEST_F(FileTrustTest, DescriptionsSayWhyInWords) {
  EXPECT_EQ((Untrusted{Reason::writableByOthers, "/srv/ovel", {}}).description(),
            "other users can write to /srv/ovel (chmod go-w /srv/ovel mends it)");
  EXPECT_EQ((Untrusted{Reason::writableByOthers, "/home/kim/My data", {}}).description(),
            "other users can write to /home/kim/My data (chmod go-w '/home/kim/My data' mends it)");
  EXPECT_EQ((Untrusted{Reason::ownedByOtherUser, "/srv/ovel", {}}).description(), "/srv/ovel belongs to another user");
  EXPECT_EQ((Untrusted{Reason::notARegularFile, "/a/b", {}}).description(), "/a/b isn't a regular file");
  EXPECT_EQ((Untrusted{Reason::unreadable, "/a", std::make_error_code(std::errc::permission_denied)}).description(),
            "couldn't check /a: Permission denied");
}

}  // namespace
}  // namespace ovel
