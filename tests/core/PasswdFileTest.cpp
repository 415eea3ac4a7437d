// Home folders from the password file read as a plain file, and the data
// directory's rule when $HOME does not say: found there, or not at all.
#include "core/support/PasswdFile.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/engine/OvelPaths.h"
#include "core/support/GroupFile.h"
#include "support/OddFiles.h"
#include "support/TestSupport.h"

namespace ovel {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// Each line probes one parsing rule: NIS lines starting with + or -, a uid and a name given twice,
// lines with six and eight fields instead of seven, a uid that is not all digits, a relative home,
// an empty home, a blank line, and a last line with no line feed.
constexpr const char* kPasswd =
    "root:x:0:0:root:/root:/bin/bash\n"
    "+nisuser::::::\n"
    "-kim:x:1000:1000::/nis/kim:/bin/sh\n"
    "kim:x:1000:1000:Kim,,,:/home/kim:/bin/bash\n"
    "kim:x:1000:1000:second entry:/home/kim2:/bin/bash\n"
    "short:x:1001:1001:/home/short:/bin/sh\n"
    "long:x:1002:1002::/home/long:/bin/sh:extra\n"
    "badid:x:10x3:1003::/home/badid:/bin/sh\n"
    "relative:x:1004:1004::home/relative:/bin/sh\n"
    "nohome:x:1005:1005:::/bin/sh\n"
    "\n"
    "last:x:1006:1006::/home/last:/bin/sh";

// homeIn reads the lines in order and answers from the first well-formed one whose uid or name
// matches; a rejected line counts as absent, and a well-formed line with a relative or empty home
// still gives nullopt.
TEST(PasswdFileTest, FindsTheFirstWellFormedEntryByUidOrName) {
  const struct {
    // Either a uid or a name, as the holds_alternative check below reads it; home is nullopt where
    // no home may be given.
    PasswdFile::Account account;
    std::optional<std::string> home;
  } cases[] = {
      {uid_t{0}, "/root"},
      {std::string_view("root"), "/root"},
      {uid_t{1000}, "/home/kim"},  // the first of two, never the NIS line before them
      {std::string_view("kim"), "/home/kim"},
      {std::string_view("nisuser"), std::nullopt},
      {std::string_view("+nisuser"), std::nullopt},
      {uid_t{1001}, std::nullopt},  // six fields
      {uid_t{1002}, std::nullopt},  // eight fields
      {std::string_view("badid"), "/home/badid"},
      {uid_t{1003}, std::nullopt},
      {uid_t{10}, std::nullopt},
      {uid_t{1004}, std::nullopt},  // a relative home is no home
      {uid_t{1005}, std::nullopt},
      {std::string_view("last"), "/home/last"},  // no final line feed
      {std::string_view(""), std::nullopt},
      {std::string_view("nobody-here"), std::nullopt},
      {uid_t{4242}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The rows share one loop, so each failure is labelled with its uid or name.
    SCOPED_TRACE(std::holds_alternative<uid_t>(c.account) ? std::to_string(std::get<uid_t>(c.account))
                                                          : std::string(std::get<std::string_view>(c.account)));
    // The badid line shows the two lookups part ways: by name it yields /home/badid, yet neither
    // 1003 nor 10 finds it, so a uid field of 10x3 is neither read whole nor cut to its leading
    // digits.
    EXPECT_EQ(PasswdFile::homeIn(kPasswd, c.account), c.home);
  }
}

// usersIn keeps every line whose fields parse, whatever its home: relative and nohome appear
// though homeIn refuses their homes, and kim appears twice in file order. The NIS lines, the six-
// and eight-field lines and badid are left out.
TEST(PasswdFileTest, ListsTheWellFormedEntriesWithTheirPrimaryGroups) {
  using User = PasswdFile::User;
  EXPECT_EQ(PasswdFile::usersIn(kPasswd), (std::vector<User>{{"root", 0, 0},
                                                             {"kim", 1000, 1000},
                                                             {"kim", 1000, 1000},
                                                             {"relative", 1004, 1004},
                                                             {"nohome", 1005, 1005},
                                                             {"last", 1006, 1006}}));
}

TEST(GroupFileTest, FindsTheFirstWellFormedEntryByGid) {
  // short has three fields, so gid 5 is not found; kim and kim2 share gid 1000 and the first wins;
  // staff's member list drops the empty name between its two commas; last has no line feed yet is
  // read.
  constexpr const char* kGroups =
      "root:x:0:\n"
      "+nisgroup:::\n"
      "short:x:5\n"
      "badid:x:1x:kim\n"
      "kim:x:1000:\n"
      "kim2:x:1000:ann\n"
      "staff:x:50:kim,,ann\n"
      "last:x:60:ann";
  const struct {
    gid_t gid;
    std::optional<GroupFile::Group> group;
  } cases[] = {
      {0, GroupFile::Group{"root", 0, {}}},
      {1000, GroupFile::Group{"kim", 1000, {}}},
      {50, GroupFile::Group{"staff", 50, {"kim", "ann"}}},
      {60, GroupFile::Group{"last", 60, {"ann"}}},
      {5, std::nullopt},
      {4242, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(GroupFile::groupIn(kGroups, c.gid), c.group) << c.gid;
  TempDir dir;
  // A missing group file gives no group, not an error.
  EXPECT_EQ(GroupFile(dir / "missing").groupOf(0), std::nullopt);
}

// One PasswdFile object answers from whatever the file holds at each call, so it sees the file
// appear and then change.
TEST(PasswdFileTest, ReadsTheFileOnEveryCallAndNeverWaits) {
  TempDir dir;
  const fs::path file = dir / "passwd";
  PasswdFile accounts(file);
  EXPECT_EQ(accounts.homeOf(uid_t{1000}), std::nullopt) << "no file";
  test::writeText(file, kPasswd);
  EXPECT_EQ(accounts.homeOf(std::string_view("kim")), "/home/kim");
  // Same uid, new home: an answer kept from the earlier read would still say /home/kim.
  test::writeText(file, "kim:x:1000:1000::/srv/kim:/bin/sh\n");
  EXPECT_EQ(accounts.homeOf(uid_t{1000}), "/srv/kim");

  // Each kind in kSpecialFiles is made at the passwd path with the size limit and the fixture
  // text; whatever the kind, the lookup must give nullopt, and returnsPromptly checks that the
  // read does not hang on it.
  for (test::SpecialFile kind : test::kSpecialFiles) {
    SCOPED_TRACE(test::nameOf(kind));
    TempDir odd;
    test::makeSpecialFile(odd / "passwd", kind, PasswdFile::kSizeLimit, kPasswd);
    test::returnsPromptly(
        odd.path(), [&] { EXPECT_EQ(PasswdFile(odd / "passwd").homeOf(uid_t{0}), std::nullopt); }, "the read");
  }
}

// Each test gets a password file naming the running user and ann, a second PasswdFile whose file
// is never written, and HOME, XDG_DATA_HOME and OVEL_HOME unset, so only the file can supply a
// home.
class HomeFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ::getuid() makes the first line match whoever runs the test, so the current user's home is
    // /srv/me without a real account.
    test::writeText(dir / "passwd", "me:x:" + std::to_string(::getuid()) + ":0::/srv/me:/bin/sh\n" +
                                        "ann:x:4242:4242::/srv/ann:/bin/sh\n");
  }

  TempDir dir;
  PasswdFile accounts{dir / "passwd"};
  PasswdFile empty{dir / "no-passwd"};
  ScopedEnv homeEnv{"HOME", std::nullopt};
  ScopedEnv dataEnv{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv ovelEnv{"OVEL_HOME", std::nullopt};
};

// With HOME unset, the password file's entry for the current uid is the home. A HOME that is
// empty, "." or relative is passed over the same way, and an absolute HOME such as /h is used even
// with no password entry.
TEST_F(HomeFolderTest, HomeComesFromHomeElseThePasswordFile) {
  EXPECT_EQ(findHomeDirectory(accounts), fs::path("/srv/me"));
  EXPECT_EQ(findHomeDirectory(empty), std::nullopt);
  for (const char* unusable : {"", ".", "relative/home"}) {
    ScopedEnv home("HOME", unusable);
    EXPECT_EQ(findHomeDirectory(accounts), fs::path("/srv/me")) << '"' << unusable << '"';
    EXPECT_EQ(findHomeDirectory(empty), std::nullopt) << '"' << unusable << '"';
  }
  ScopedEnv set("HOME", "/h");
  EXPECT_EQ(findHomeDirectory(empty), fs::path("/h"));
}

// A leading "~" or "~/" takes the current user's home and "~name" that user's, both through the
// password file since HOME is unset. An unknown user or an empty file gives nullopt rather than
// the literal text, and a text with no leading tilde is returned as it is.
TEST_F(HomeFolderTest, TildesExpandThroughThePasswordFileOrNotAtAll) {
  const struct {
    const char* text;
    std::optional<std::string> withAccounts, withoutAny;
  } cases[] = {
      {"~", "/srv/me", std::nullopt},
      {"~/x/y", "/srv/me/x/y", std::nullopt},
      {"~ann/x", "/srv/ann/x", std::nullopt},
      {"~ann", "/srv/ann", std::nullopt},
      {"~nosuchuser/x", std::nullopt, std::nullopt},
      {"/a/~ann", "/a/~ann", "/a/~ann"},
      {"relative/x", "relative/x", "relative/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(findTildeExpansion(c.text, accounts), c.withAccounts);
    EXPECT_EQ(findTildeExpansion(c.text, empty), c.withoutAny);
  }
}

// findRoot appends .local/share/Ovel to the password file's home, needs no home once XDG_DATA_HOME
// is set, expands a tilde in OVEL_HOME and gives nullopt when that tilde names no user; an
// override set with setRootOverride beats all of these.
TEST_F(HomeFolderTest, TheRelaysRootIsFoundOrAbsent) {
  EXPECT_EQ(OvelPaths::findRoot(accounts), fs::path("/srv/me/.local/share/Ovel"));
  EXPECT_EQ(OvelPaths::findRoot(empty), std::nullopt) << "no home, no data directory";
  {
    ScopedEnv data("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(OvelPaths::findRoot(empty), fs::path("/srv/data/Ovel")) << "no home needed";
  }
  {
    ScopedEnv ovel("OVEL_HOME", "~ann/ovel");
    EXPECT_EQ(OvelPaths::findRoot(accounts), fs::path("/srv/ann/ovel"));
  }
  ScopedEnv ovel("OVEL_HOME", "~nosuchuser/x");
  EXPECT_EQ(OvelPaths::findRoot(accounts), std::nullopt) << "never a folder named ~nosuchuser";
  // The application's own rule keeps the text as written, as before.
  EXPECT_EQ(OvelPaths::root(), fs::path("~nosuchuser/x"));
  OvelPaths::setRootOverride(fs::path("/override"));
  EXPECT_EQ(OvelPaths::findRoot(empty), fs::path("/override"));
  // The override is cleared at once so the tests after this one find the environment rules in
  // force.
  OvelPaths::setRootOverride(std::nullopt);
}

}  // namespace
}  // namespace ovel
