/*
 * Reads whole regular files and replaces files atomically, reaching both through the admitted
 * folder's descriptor and the bare name. replace_file drives a FileReplacement through begin,
 * write, flush and put_in_place, in that order. Each step refuses to run out of order. On any
 * failure, abandon closes and unlinks the temporary file and marks the object done, so its
 * destructor does nothing more. Temporary names are a dot, the target name, ".sedorin-" and twelve
 * hex digits, the pattern remove_stale_temporaries looks for.
 */
#include "fs/whole_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "acl/private_files.hpp"
#include "core/unique_fd.hpp"

namespace sedorin {

namespace fs = std::filesystem;

namespace {

std::string reason(int error) {
  return std::strerror(error);
}

// Loops because write may take only part of the bytes; an interrupted call (EINTR) is retried, and
// any other failure leaves errno for the caller to report.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

constexpr std::size_t kSuffixLength = 12;

// The temporary files of a write to `name` are called this, followed by kSuffixLength random hex
// digits.
std::string temporary_name(std::string_view name) {
  return "." + std::string(name) + ".sedorin-";
}

// Twelve hex digits come from the low 48 bits of one 64-bit draw, least significant nibble first:
// a draw ending in 0x...3f starts with "f3". The generator is thread_local, so threads share no
// state.
std::string random_suffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  std::uint64_t value = generator();
  for (std::size_t i = 0; i < kSuffixLength; ++i, value >>= 4) out += kDigits[value & 15];
  return out;
}

}  // namespace

Result<std::string> read_whole_file(const AdmittedPath& file, std::optional<std::uint64_t> max_bytes) {
  const std::string shown = file.path().string();
  // Not blocking: a FIFO at the name would otherwise hold the call until someone writes to it.
  UniqueFd fd(::openat(file.folder(), file.name().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) {
    const int error = errno;
    if (error == ENOENT) return make_error(ErrorCategory::kNotFound, "No such file: " + shown);
    if (error == ELOOP) return make_error(ErrorCategory::kDenied, "Refusing to follow a symlink: " + shown);
    return make_error(ErrorCategory::kFailed, "Cannot open " + shown + ": " + reason(error));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    return make_error(ErrorCategory::kFailed, "Cannot examine " + shown + ": " + reason(errno));
  }
  if (!S_ISREG(info.st_mode)) return make_error(ErrorCategory::kBadRequest, "Not a file: " + shown);
  const auto too_large = [&](std::uint64_t size) {
    return make_error(ErrorCategory::kBadRequest, std::string(kFileTooLarge) + ": " + shown + " holds " +
                                                      std::to_string(size) + " bytes, more than the " +
                                                      std::to_string(*max_bytes) + " allowed");
  };
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // The size from fstat decides first, so an over-large or sparse file is refused without reading:
  // a 100-byte file passes a limit of 100 and is refused at 99.
  if (max_bytes && size > *max_bytes) return too_large(size);
  std::string content;
  content.reserve(static_cast<std::size_t>(size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return make_error(ErrorCategory::kFailed, "Cannot read " + shown + ": " + reason(errno));
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
    // Checked again for each chunk because the file may grow after fstat; the count reported is
    // then what has been read so far.
    if (max_bytes && content.size() > *max_bytes) return too_large(content.size());
  }
  return content;
}

Status replace_file(const AdmittedPath& file, std::string_view bytes, FileAccess access) {
  Result<FileReplacement> replacement = FileReplacement::begin(file, access);
  if (!replacement) return replacement.error();
  if (Status written = replacement.value().write(bytes); !written) return written;
  if (Status flushed = replacement.value().flush(); !flushed) return flushed;
  return replacement.value().put_in_place();
}

namespace {

Error write_error(const AdmittedPath& file, const std::string& what, int error) {
  return Error{ErrorCategory::kFailed,
               "Cannot write " + file.path().string() + ": " + what + ": " + reason(error)};
}

}  // namespace

Result<FileReplacement> FileReplacement::begin(const AdmittedPath& file, FileAccess access) {
  const int folder = file.folder();
  const std::string& name = file.name();
  struct stat existing {};
  // AT_SYMLINK_NOFOLLOW examines a symlink at the name itself, so a symlink is neither folder nor
  // regular file: the rename replaces it and its mode is not copied.
  const bool replacing = ::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (replacing && S_ISDIR(existing.st_mode)) {
    return make_error(ErrorCategory::kBadRequest, "Not a file: " + file.path().string());
  }

  const bool keeps_mode = replacing && S_ISREG(existing.st_mode);
  // Made the owner's alone unless it is to become a new file as the umask makes it: another account
  // that opened it while it was wider would read all that is written to it afterwards.
  const mode_t made = access == FileAccess::kOwnerOnly || keeps_mode ? kPrivateFileMode : 0666;
  std::string temporary;
  int raw_fd = -1;
  // O_EXCL makes creation fail if the name exists; up to 16 fresh suffixes are tried on EEXIST,
  // while any other error ends the attempt at once.
  for (int attempt = 0; attempt < 16 && raw_fd < 0; ++attempt) {
    temporary = temporary_name(name) + random_suffix();
    raw_fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, made);
    if (raw_fd < 0 && errno != EEXIST) return write_error(file, "cannot create a temporary file", errno);
  }
  if (raw_fd < 0) return write_error(file, "cannot create a temporary file", EEXIST);
  FileReplacement replacement(file, std::move(temporary), raw_fd);
  if (keeps_mode) {
    // Set with fchmod because the mode given to openat is cut by the umask. Owner-only keeps the
    // owner and special bits and drops group and others: 0640 becomes 0600, while kAsUsual keeps
    // 0640.
    const mode_t kept = existing.st_mode & (access == FileAccess::kOwnerOnly ? 07700 : 07777);
    if (::fchmod(raw_fd, kept) != 0) return replacement.abandon("cannot set permissions", errno).error();
  }
  return replacement;
}

FileReplacement::FileReplacement(const AdmittedPath& file, std::string temporary, int fd)
    : file_(&file), temporary_(std::move(temporary)), fd_(fd) {}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : file_(other.file_), temporary_(std::move(other.temporary_)), fd_(other.fd_), done_(other.done_) {
  // The moved-from object is marked done with no descriptor, so its destructor neither closes nor
  // unlinks what the new object now holds.
  other.fd_ = -1;
  other.done_ = true;
}

FileReplacement::~FileReplacement() {
  // Dropped before put_in_place: the temporary file is closed and removed, and the error built
  // here is discarded.
  if (!done_) (void)abandon("", 0);
}

Status FileReplacement::abandon(const std::string& what, int error) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!done_) ::unlinkat(file_->folder(), temporary_.c_str(), 0);
  done_ = true;
  return write_error(*file_, what, error);
}

Status FileReplacement::write(std::string_view bytes) {
  if (done_ || fd_ < 0) return abandon("written after its end", EBADF);
  if (!write_all(fd_, bytes)) return abandon("write failed", errno);
  return ok_status();
}

Status FileReplacement::flush() {
  if (done_ || fd_ < 0) return abandon("flushed twice", EBADF);
  if (::fsync(fd_) != 0) return abandon("flush failed", errno);
  // fd_ is cleared before close so that abandon, if close fails, does not close the descriptor a
  // second time.
  const int fd = fd_;
  fd_ = -1;
  // close() may be the first to report a failed write.
  if (::close(fd) != 0) return abandon("close failed", errno);
  return ok_status();
}

Status FileReplacement::put_in_place() {
  // Runs only after a successful flush has set fd_ to -1, and only once.
  if (done_ || fd_ >= 0) return abandon("put in place before it was flushed", EBADF);
  const int folder = file_->folder();
  if (::renameat(folder, temporary_.c_str(), folder, file_->name().c_str()) != 0) {
    return abandon("cannot put the new content in place", errno);
  }
  // Marked done right after the rename so the destructor never unlinks at the temporary name
  // afterwards.
  done_ = true;
  // Make the rename itself durable; a folder that cannot be flushed still holds the new file.
  UniqueFd dir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return ok_status();
}

void remove_stale_temporaries(const std::filesystem::path& folder, std::string_view name) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  const std::string prefix = temporary_name(name);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view found = entry->d_name;
    // For "seating.db" only ".seating.db.sedorin-" followed by exactly twelve characters matches;
    // the length test also skips "." and "..".
    if (found.size() != prefix.size() + kSuffixLength || found.substr(0, prefix.size()) != prefix) continue;
    const std::string_view suffix = found.substr(prefix.size());
    // Only lowercase hex suffixes, as random_suffix makes them, are removed; other names sharing
    // the prefix stay.
    if (suffix.find_first_not_of("0123456789abcdef") != std::string_view::npos) continue;
    ::unlinkat(::dirfd(listing), entry->d_name, 0);
  }
  ::closedir(listing);
}

}  // namespace sedorin
