#include "core/support/PasswdFile.h"

#include <array>
#include <charconv>

#include "core/support/FileIO.h"

namespace ovel {
namespace {

constexpr std::size_t kFieldCount = 7;
constexpr std::size_t kNameField = 0, kUidField = 2, kGidField = 3, kHomeField = 5;

// The seven fields of one line, or nothing when it has another number.
std::optional<std::array<std::string_view, kFieldCount>> fieldsOf(std::string_view line) {
  std::array<std::string_view, kFieldCount> fields;
  for (std::size_t index = 0; index < kFieldCount; ++index) {
    std::size_t colon = line.find(':');
    if ((colon == std::string_view::npos) != (index == kFieldCount - 1)) return std::nullopt;
    fields[index] = line.substr(0, colon);
    if (colon != std::string_view::npos) line.remove_prefix(colon + 1);
  }
  return fields;
}

// A uid or gid written whole in decimal.
template <typename Id>
std::optional<Id> idOf(std::string_view text) {
  Id id = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

std::optional<uid_t> uidOf(std::string_view text) { return idOf<uid_t>(text); }

// Calls `each` with the fields of every line of the usual shape, in order,
// until it gives true.
template <typename Each>
void forEachEntry(std::string_view contents, Each each) {
  while (!contents.empty()) {
    std::size_t end = contents.find('\n');
    std::string_view line = contents.substr(0, end);
    contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
    if (line.starts_with('+') || line.starts_with('-')) continue;
    if (auto fields = fieldsOf(line); fields && each(*fields)) return;
  }
}

bool matches(const std::array<std::string_view, kFieldCount>& fields, const PasswdFile::Account& account) {
  if (const uid_t* uid = std::get_if<uid_t>(&account)) return uidOf(fields[kUidField]) == *uid;
  std::string_view name = std::get<std::string_view>(account);
  return !name.empty() && fields[kNameField] == name;
}

}  // namespace

std::optional<std::string> PasswdFile::homeIn(std::string_view contents, Account account) {
  std::optional<std::string> home;
  forEachEntry(contents, [&](const auto& fields) {
    if (!matches(fields, account)) return false;
    // The first entry decides, as the C library's own file lookup does.
    if (fields[kHomeField].starts_with('/')) home = std::string(fields[kHomeField]);
    return true;
  });
  return home;
}

std::vector<PasswdFile::User> PasswdFile::usersIn(std::string_view contents) {
  std::vector<User> users;
  forEachEntry(contents, [&](const auto& fields) {
    auto uid = idOf<uid_t>(fields[kUidField]);
    auto gid = idOf<gid_t>(fields[kGidField]);
    if (uid && gid) users.push_back({std::string(fields[kNameField]), *uid, *gid});
    return false;
  });
  return users;
}

std::optional<std::vector<PasswdFile::User>> PasswdFile::users() const {
  std::string contents;
  if (readWholeFile(path_, contents, kSizeLimit)) return std::nullopt;
  return usersIn(contents);
}

std::optional<std::string> PasswdFile::homeOf(Account account) const {
  std::string contents;
  if (readWholeFile(path_, contents, kSizeLimit)) return std::nullopt;
  return homeIn(contents, account);
}

}  // namespace ovel
