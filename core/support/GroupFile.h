// Groups from the group file, read as a plain file for the reason the
// password file is (PasswdFile): no NSS, one bounded read, no waiting.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovel {

class GroupFile {
 public:
  static constexpr const char* kSystemPath = "/etc/group";
  // Far beyond any real file; a larger one reads as having no entries.
  static constexpr std::uint64_t kSizeLimit = std::uint64_t{16} << 20;

  struct Group {
    std::string name;
    gid_t gid = 0;
    std::vector<std::string> members;  // as listed: those for whom it is a further group
    bool operator==(const Group&) const = default;
  };

  explicit GroupFile(std::filesystem::path path = kSystemPath) : path_(std::move(path)) {}

  // The first entry with that gid, read from the file on every call; absent
  // when the file cannot be read or has none.
  std::optional<Group> groupOf(gid_t gid) const;

  // The same over a file's contents: name:password:gid:member,member lines;
  // a line of another shape, or a NIS "+"/"-" line, is skipped.
  static std::optional<Group> groupIn(std::string_view contents, gid_t gid);

 private:
  std::filesystem::path path_;
};

}  // namespace ovel
