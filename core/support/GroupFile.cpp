#include "core/support/GroupFile.h"

#include <array>
#include <utility>

#include "core/support/AccountFileLines.h"
#include "core/support/FileIO.h"

namespace ovel {
namespace {

constexpr std::size_t kFieldCount = 4;
constexpr std::size_t kNameField = 0, kGidField = 2, kMembersField = 3;

// The group of one line's fields, or nothing when its name or gid is unusable.
std::optional<GroupFile::Group> groupFrom(const std::array<std::string_view, kFieldCount>& fields) {
  auto gid = accountFileLines::idOf<gid_t>(fields[kGidField]);
  if (!gid || fields[kNameField].empty()) return std::nullopt;
  GroupFile::Group group{std::string(fields[kNameField]), *gid, {}};
  for (std::string_view members = fields[kMembersField]; !members.empty();) {
    std::size_t comma = members.find(',');
    std::string_view member = members.substr(0, comma);
    if (!member.empty()) group.members.emplace_back(member);
    members.remove_prefix(comma == std::string_view::npos ? members.size() : comma + 1);
  }
  return group;
}

}  // namespace

std::optional<GroupFile::Group> GroupFile::groupIn(std::string_view contents, gid_t gid) {
  std::optional<Group> found;
  accountFileLines::forEachEntry<kFieldCount>(contents, [&](const auto& fields) {
    // The first entry decides, as the C library's own file lookup does.
    if (auto group = groupFrom(fields); group && group->gid == gid) found = std::move(group);
    return found.has_value();
  });
  return found;
}

std::optional<GroupFile::Group> GroupFile::groupOf(gid_t gid) const {
  std::string contents;
  if (readWholeFile(path_, contents, kSizeLimit)) return std::nullopt;
  return groupIn(contents, gid);
}

}  // namespace ovel
