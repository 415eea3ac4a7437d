/*
 * Decides whether a folder or a file can be trusted as the user's own, and narrows write
 * permission where the user owns it. Each check first resolves the folder with realpath, then
 * reopens it from the root one name at a time without following links. A step is refused when it
 * is not a folder, is owned by someone other than the user or root, or is writable by others; a
 * sticky ancestor is excused. A file is looked at and opened inside the descriptor of its checked
 * folder. Writers keeps its verdict on the group it last judged, because a private group's write
 * bit is not foreign.
 */
#include "core/support/FileTrust.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

#include "core/support/FileIO.h"
#include "core/support/ShellWord.h"

namespace ovel {
namespace fs = std::filesystem;
namespace {

// Group and other write bits. foreignWrite drops the group bit when that group is the user's
// private one.
constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;
constexpr uid_t kRoot = 0;

// Who may write what one check meets, the files read once a group needs it.
class Writers {
 public:
  explicit Writers(const TrustedUser& user) : user_(user) {}
  uid_t uid() const { return user_.uid; }

  // The write bits that let someone other than the user write.
  mode_t foreignWrite(const struct stat& info) {
    // Example: mode 0664 gives 020 when the group is shared, and 0 when the group is the user's
    // private group.
    mode_t write = info.st_mode & kOthersWrite;
    if ((write & S_IWGRP) && isPrivate(info.st_gid)) write &= ~mode_t{S_IWGRP};
    return write;
  }

 private:
  bool isPrivate(gid_t group) {
    // Only the last group judged is cached, so a walk whose folders share one group reads the
    // passwd and group files once.
    if (!judged_ || judged_->first != group) judged_ = {group, user_.ownsGroup(group)};
    return judged_->second;
  }

  const TrustedUser& user_;
  std::optional<std::pair<gid_t, bool>> judged_;
};

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // Swapping hands the old descriptor to the moved-from temporary, which closes it when destroyed,
  // as happens at each step of openTrustedFolder's loop.
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

Untrusted refusal(Untrusted::Reason reason, const fs::path& path, std::error_code error = {}) {
  return {reason, path, error};
}

// What a failed open or stat of `path` says, by errno.
Untrusted failureAt(const fs::path& path, bool folder) {
  // errno is taken at once, before any later call can overwrite it.
  int code = errno;
  if (code == ENOENT) return refusal(Untrusted::Reason::missing, path);
  // O_NOFOLLOW met a link, O_DIRECTORY a file.
  if (code == ELOOP || code == ENOTDIR)
    return refusal(folder ? Untrusted::Reason::notAFolder : Untrusted::Reason::notARegularFile, path);
  return refusal(Untrusted::Reason::unreadable, path, std::error_code(code, std::generic_category()));
}

std::optional<Untrusted> folderRefusal(const struct stat& info, const fs::path& path, Writers& writers,
                                       bool ownFolder) {
  if (!S_ISDIR(info.st_mode)) return refusal(Untrusted::Reason::notAFolder, path);
  if (info.st_uid != writers.uid() && info.st_uid != kRoot) return refusal(Untrusted::Reason::ownedByOtherUser, path);
  bool sticky = (info.st_mode & S_ISVTX) != 0;
  // A sticky folder that others can write to is excused only above the last folder; the folder
  // itself must never be foreign-writable.
  if ((ownFolder || !sticky) && writers.foreignWrite(info)) return refusal(Untrusted::Reason::writableByOthers, path);
  return std::nullopt;
}

std::optional<Untrusted> fileRefusal(const struct stat& info, const fs::path& path, Writers& writers) {
  if (!S_ISREG(info.st_mode)) return refusal(Untrusted::Reason::notARegularFile, path);
  // Unlike a folder, a file owned by root is refused.
  if (info.st_uid != writers.uid()) return refusal(Untrusted::Reason::ownedByOtherUser, path);
  if (writers.foreignWrite(info)) return refusal(Untrusted::Reason::writableByOthers, path);
  return std::nullopt;
}

// The folder as an O_PATH descriptor, opened from the root down one name
// at a time without following links, each step checked on what it opened.
Descriptor openTrustedFolder(const fs::path& folder, Writers& writers, std::optional<Untrusted>& refused) {
  // realpath resolves links and ".." once. The walk below checks the resolved names and, through
  // O_NOFOLLOW, refuses any name that has become a link since. An empty path stands for the
  // current folder.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.empty() ? "." : folder.c_str(), nullptr),
                                                   &std::free);
  if (!real) {
    refused = failureAt(folder, true);
    return Descriptor();
  }
  const fs::path resolved = real.get();
  fs::path walked = resolved.root_path();
  Descriptor current(::open(walked.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  auto names = resolved.relative_path();
  auto name = names.begin();
  for (;;) {
    struct stat info {};
    // If the openat below failed, errno is still its own because fstat is skipped, and walked
    // already names the step that failed.
    if (!current.valid() || ::fstat(current.get(), &info) != 0) {
      refused = failureAt(walked, true);
      return Descriptor();
    }
    // For "/" the root itself is last; an empty name is a trailing separator.
    bool last = name == names.end() || name->empty();
    if ((refused = folderRefusal(info, walked, writers, last))) return Descriptor();
    if (last) return current;
    walked /= *name;
    current = Descriptor(::openat(current.get(), name->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    ++name;
  }
}

// A regular file in the opened folder, never a link, looked at before it is
// opened (opening a device can act on it) and opened without waiting.
Descriptor openRegularFileIn(const Descriptor& folder, const fs::path& path, struct stat& info,
                             std::optional<Untrusted>& refused) {
  const fs::path name = path.filename();
  // The stat does not follow links, so a link is refused here. A link swapped in afterwards makes
  // openat fail with ELOOP, which failureAt maps to the same reason.
  if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    refused = failureAt(path, false);
    return Descriptor();
  }
  if (!S_ISREG(info.st_mode)) {
    refused = refusal(Untrusted::Reason::notARegularFile, path);
    return Descriptor();
  }
  // O_NONBLOCK keeps a FIFO swapped in after the stat from blocking the open. O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  Descriptor file(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // info is replaced by the stat of the opened file, so every check after this judges what was
  // actually opened.
  if (!file.valid() || ::fstat(file.get(), &info) != 0) {
    refused = failureAt(path, false);
    return Descriptor();
  }
  return file;
}

Descriptor openFileInTrustedFolder(const fs::path& path, Writers& writers, struct stat& info,
                                   std::optional<Untrusted>& refused) {
  Descriptor folder = openTrustedFolder(path.parent_path(), writers, refused);
  if (refused) return Descriptor();
  return openRegularFileIn(folder, path, info, refused);
}

std::optional<Untrusted> readBounded(const Descriptor& file, const fs::path& path, std::uint64_t size,
                                     std::uint64_t limit, std::string& bytes) {
  const auto tooLarge = [&] {
    return refusal(Untrusted::Reason::unreadable, path, std::make_error_code(std::errc::file_too_large));
  };
  // The loop checks the limit again because the file can grow while it is read. Example: with a
  // limit of 100 and a stat size of 80, reading 120 bytes refuses with file_too_large.
  if (size > limit) return tooLarge();
  std::string contents;
  contents.reserve(static_cast<std::size_t>(size));
  char buffer[16384];
  for (;;) {
    ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return refusal(Untrusted::Reason::unreadable, path, lastError());
    if (count == 0) break;
    if (contents.size() + static_cast<std::size_t>(count) > limit) return tooLarge();
    contents.append(buffer, static_cast<std::size_t>(count));
  }
  // bytes is set only on success, so a refusal leaves it as the caller had it.
  bytes = std::move(contents);
  return std::nullopt;
}

// Takes from what the user owns the write permission of anyone else: a
// private group's stays.
std::optional<Untrusted> tighten(const Descriptor& fd, const struct stat& info, const fs::path& path, Writers& writers,
                                 bool* tightened) {
  const mode_t foreign = writers.foreignWrite(info);
  // Files owned by another user are left unchanged; the checks that follow refuse them.
  if (info.st_uid != writers.uid() || !foreign) return std::nullopt;
  // 07777 drops the file type bits from st_mode. Example: 0664 in a shared group becomes 0644.
  if (::fchmod(fd.get(), info.st_mode & 07777 & ~foreign) != 0)
    return refusal(Untrusted::Reason::unreadable, path, lastError());
  if (tightened) *tightened = true;
  return std::nullopt;
}

}  // namespace

std::string Untrusted::description() const {
  const std::string name = path.string();
  switch (reason) {
    case Reason::missing: return name + " is missing";
    case Reason::unreadable: return "couldn't check " + name + ": " + error.message();
    case Reason::notARegularFile: return name + " isn't a regular file";
    case Reason::notAFolder: return name + " isn't a folder";
    case Reason::ownedByOtherUser: return name + " belongs to another user";
    case Reason::writableByOthers:
      // shellWord quotes the name so the suggested command works as it is.
      return "other users can write to " + name + " (chmod go-w " + shellWord(name) + " mends it)";
  }
  return name;
}

bool TrustedUser::ownsGroup(gid_t group) const {
  // When the passwd file cannot be read, no group counts as private, so its write bit stays
  // foreign.
  auto users = PasswdFile(passwdFile).users();
  if (!users) return false;
  const PasswdFile::User* self = nullptr;
  for (const auto& entry : *users) {
    if (entry.uid == uid && !self) self = &entry;
    // Another account whose primary group it is writes with it too.
    if (entry.group == group && entry.uid != uid) return false;
  }
  if (!self || self->group != group) return false;
  auto found = GroupFile(groupFile).groupOf(group);
  // The group file must name the group after the user and list no other member.
  if (!found || found->name != self->name) return false;
  for (const std::string& member : found->members)
    if (member != self->name) return false;
  return true;
}

std::optional<Untrusted> checkTrustedFolder(const fs::path& folder, const TrustedUser& user) {
  Writers writers(user);
  std::optional<Untrusted> refused;
  // The descriptor is closed at once; only the refusal is kept.
  openTrustedFolder(folder, writers, refused);
  return refused;
}

std::optional<Untrusted> readTrustedFile(const fs::path& path, std::string& bytes, std::uint64_t limit,
                                         const TrustedUser& user) {
  // bytes is cleared first, so every refusal leaves it empty.
  bytes.clear();
  Writers writers(user);
  std::optional<Untrusted> refused;
  struct stat info {};
  Descriptor file = openFileInTrustedFolder(path, writers, info, refused);
  if (!refused) refused = fileRefusal(info, path, writers);
  if (refused) return refused;
  return readBounded(file, path, static_cast<std::uint64_t>(info.st_size), limit, bytes);
}

std::optional<Untrusted> secureFolder(const fs::path& folder, const TrustedUser& user, bool* tightened) {
  if (tightened) *tightened = false;
  // A parent that could not be made shows as the folder missing.
  if (folder.has_parent_path()) (void)createPrivateFolders(folder.parent_path());
  // EEXIST also passes when the name is a regular file. The open below then fails with ENOTDIR,
  // which is reported as notAFolder.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return failureAt(folder, true);
  Descriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (!opened.valid() || ::fstat(opened.get(), &info) != 0) return failureAt(folder, true);
  Writers writers(user);
  if (auto failed = tighten(opened, info, folder, writers, tightened)) return failed;
  // The full walk runs after tightening, so a folder just made private passes, and an unsafe
  // folder above it is still reported.
  return checkTrustedFolder(folder, user);
}

std::optional<Untrusted> secureFile(const fs::path& path, const TrustedUser& user, bool* tightened) {
  if (tightened) *tightened = false;
  Writers writers(user);
  std::optional<Untrusted> refused;
  struct stat info {};
  Descriptor file = openFileInTrustedFolder(path, writers, info, refused);
  if (refused) return refused;
  if (auto failed = tighten(file, info, path, writers, tightened)) return failed;
  // The file is stat'ed again so that fileRefusal sees the mode fchmod set.
  if (::fstat(file.get(), &info) != 0) return refusal(Untrusted::Reason::unreadable, path, lastError());
  return fileRefusal(info, path, writers);
}

}  // namespace ovel
