#include "core/support/GroupFile.h"

#include <charconv>

#include "core/support/FileIO.h"

namespace ovel {
namespace {

std::optional<gid_t> gidOf(std::string_view text) {
  gid_t gid = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), gid);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return gid;
}

// The four fields of one line, or nothing when it has another number.
std::optional<GroupFile::Group> groupFrom(std::string_view line) {
  std::string_view fields[4];
  for (std::size_t index = 0; index < 4; ++index) {
    std::size_t colon = line.find(':');
    if ((colon == std::string_view::npos) != (index == 3)) return std::nullopt;
    fields[index] = line.substr(0, colon);
    if (colon != std::string_view::npos) line.remove_prefix(colon + 1);
  }
  auto gid = gidOf(fields[2]);
  if (!gid || fields[0].empty()) return std::nullopt;
  GroupFile::Group group{std::string(fields[0]), *gid, {}};
  for (std::string_view members = fields[3]; !members.empty();) {
    std::size_t comma = members.find(',');
    std::string_view member = members.substr(0, comma);
    if (!member.empty()) group.members.emplace_back(member);
    members.remove_prefix(comma == std::string_view::npos ? members.size() : comma + 1);
  }
  return group;
}

}  // namespace

std::optional<GroupFile::Group> GroupFile::groupIn(std::string_view contents, gid_t gid) {
  while (!contents.empty()) {
    std::size_t end = contents.find('\n');
    std::string_view line = contents.substr(0, end);
    contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
    if (line.starts_with('+') || line.starts_with('-')) continue;
    // The first entry decides, as the C library's own file lookup does.
    if (auto group = groupFrom(line); group && group->gid == gid) return group;
  }
  return std::nullopt;
}

std::optional<GroupFile::Group> GroupFile::groupOf(gid_t gid) const {
  std::string contents;
  if (readWholeFile(path_, contents, kSizeLimit)) return std::nullopt;
  return groupIn(contents, gid);
}

}  // namespace ovel
