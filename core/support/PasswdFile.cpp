/*
 * Reads home folders and account records from password-file text. Each public call reads the whole
 * file afresh and hands its contents to a static parser, and the parsers split seven-field entries
 * with accountFileLines. homeIn lets the first matching entry decide, while usersIn keeps every
 * entry whose ids parse.
 */
#include "core/support/PasswdFile.h"

#include <array>

#include "core/support/AccountFileLines.h"
#include "core/support/FileIO.h"

namespace ovel {
namespace {

constexpr std::size_t kFieldCount = 7;
constexpr std::size_t kNameField = 0, kUidField = 2, kGidField = 3, kHomeField = 5;

std::optional<uid_t> uidOf(std::string_view text) { return accountFileLines::idOf<uid_t>(text); }

bool matches(const std::array<std::string_view, kFieldCount>& fields, const PasswdFile::Account& account) {
  // An unparsable uid field gives nullopt, which equals no uid. An empty name is refused so that
  // it cannot match an entry whose name field is empty.
  if (const uid_t* uid = std::get_if<uid_t>(&account)) return uidOf(fields[kUidField]) == *uid;
  std::string_view name = std::get<std::string_view>(account);
  return !name.empty() && fields[kNameField] == name;
}

}  // namespace

std::optional<std::string> PasswdFile::homeIn(std::string_view contents, Account account) {
  std::optional<std::string> home;
  accountFileLines::forEachEntry<kFieldCount>(contents, [&](const auto& fields) {
    if (!matches(fields, account)) return false;
    // The first entry decides, as the C library's own file lookup does.
    if (fields[kHomeField].starts_with('/')) home = std::string(fields[kHomeField]);
    // A match returns true even when its home is not absolute, so that first entry still decides
    // and home stays empty.
    return true;
  });
  return home;
}

std::vector<PasswdFile::User> PasswdFile::usersIn(std::string_view contents) {
  std::vector<User> users;
  accountFileLines::forEachEntry<kFieldCount>(contents, [&](const auto& fields) {
    auto uid = uidOf(fields[kUidField]);
    auto gid = accountFileLines::idOf<gid_t>(fields[kGidField]);
    // An entry whose uid or gid does not parse is dropped, and returning false moves on to the
    // next line.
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
