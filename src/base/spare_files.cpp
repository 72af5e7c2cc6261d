#include "base/spare_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "base/failure.h"

namespace fragsum {

namespace {

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

void SyncFolderOf(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

void RemoveStaleSpare(const std::string& spare_path) {
  struct stat st;
  if (::lstat(spare_path.c_str(), &st) != 0) {
    // No folder to hold it is nothing there either: the first file the run
    // makes in that folder reports it.
    if (errno == ENOENT || errno == ENOTDIR) return;
    FailForErrno(errno, true, spare_path);
  }
  if (S_ISDIR(st.st_mode)) FailForErrno(EISDIR, true, spare_path);
  // ENOENT here means the spare vanished after the lstat, which serves as well.
  if (::unlink(spare_path.c_str()) != 0 && errno != ENOENT) FailForErrno(errno, true, spare_path);
}

SpareFiles::~SpareFiles() {
  for (const Spare& spare : spares_) {
    if (!spare.step && !spare.placed) ::unlink(spare.spare_path.c_str());
  }
  for (const Spare& spare : spares_) {
    if (spare.kept) ::unlink(KeptPathOf(spare.final_path).c_str());
  }
}

void SpareFiles::AddStep(std::function<void()> step) { spares_.push_back({{}, {}, std::move(step)}); }

void SpareFiles::MoveToEnd(const std::string& final_path) {
  for (size_t i = renamed_; i < spares_.size(); ++i) {
    if (!spares_[i].step && spares_[i].final_path == final_path) {
      Spare moved = std::move(spares_[i]);
      spares_.erase(spares_.begin() + static_cast<std::ptrdiff_t>(i));
      spares_.push_back(std::move(moved));
      return;
    }
  }
}

void SpareFiles::Add(const std::string& spare_path, const std::string& final_path) {
  struct stat st;
  if (::lstat(final_path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) FailForOwnFileErrno(ELOOP, true, final_path);
    if (S_ISDIR(st.st_mode)) FailForErrno(EISDIR, true, final_path);
    if (!S_ISREG(st.st_mode)) FailForErrno(EINVAL, true, final_path);
  } else if (errno != ENOENT) {
    FailForErrno(errno, true, final_path);
  }
  RemoveStaleSpare(spare_path);
  // An old file kept by a run killed while it renamed goes too.
  RemoveStaleSpare(KeptPathOf(final_path));
  spares_.push_back({spare_path, final_path, {}});
}

void SpareFiles::KeepOld(Spare& spare) {
  struct stat st;
  if (::lstat(spare.final_path.c_str(), &st) != 0) {
    if (errno == ENOENT) return;  // nothing to keep: putting back empties the place
    FailForErrno(errno, true, spare.final_path);
  }
  const std::string kept = KeptPathOf(spare.final_path);
  if (!copy_kept_ && ::link(spare.final_path.c_str(), kept.c_str()) == 0) {
    spare.kept = true;
    return;
  }
  // A file system without links (or a file the run may not link): a copy,
  // with the old file's permission bits, serves as well.
  const int in = ::open(spare.final_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) FailForErrno(errno, false, spare.final_path);
  const int out = ::open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    FailForErrno(err, true, kept);
  }
  spare.kept = true;
  char buf[64 * 1024];
  int err = 0;
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    for (ssize_t done = 0; done < n && err == 0;) {
      const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) err = errno;
      if (w == 0) err = ENOSPC;
      if (w > 0) done += w;
    }
    if (err != 0) break;
  }
  if (err == 0) ::fchmod(out, st.st_mode & 07777);
  if (::close(out) != 0 && err == 0) err = errno;
  ::close(in);
  if (err != 0) FailForErrno(err, true, kept);
}

// A spare over an old file is exchanged with it: a rename over the old file
// would do as well, but ext4 writes out the new file's data at such a
// rename, which on a run over the last pages costs about as much as writing
// the pages. Where the file system exchanges files, the old file then stays
// under the spare's name until every rename is done (putting back exchanges
// them again); else it is kept (KeepOld) and its name beside the place goes.
bool SpareFiles::PlaceSpare(Spare& spare) const {
  const char* from = spare.spare_path.c_str();
  const char* to = spare.final_path.c_str();
  if (exchanging_ && spare.had_old) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) {
      spare.exchanged = true;
      return true;
    }
    if (errno != ENOENT) return false;
    // The old file went meanwhile: the place is empty.
  } else if (spare.kept && ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) {
    ::unlink(from);
    return true;
  }
  return ::rename(from, to) == 0;
}

bool SpareFiles::ExchangesFiles() const {
  if (copy_kept_) return false;
  for (const Spare& spare : spares_) {
    if (spare.step || !spare.had_old) continue;
    // Tried on the spare and an empty file beside its place (where its old
    // file would be kept), the place left alone: a kill meanwhile leaves no
    // place changed out of turn.
    const std::string probe = KeptPathOf(spare.final_path);
    ::unlink(probe.c_str());
    const int fd =
        ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    const char* from = spare.spare_path.c_str();
    const bool works = ::renameat2(AT_FDCWD, from, AT_FDCWD, probe.c_str(), RENAME_EXCHANGE) == 0;
    if (works && ::renameat2(AT_FDCWD, from, AT_FDCWD, probe.c_str(), RENAME_EXCHANGE) != 0) {
      ::rename(probe.c_str(), from);  // the spare's bytes back under its name
    }
    ::unlink(probe.c_str());
    return works;
  }
  return false;  // no old file: nothing to keep either way
}

void SpareFiles::PutBack() {
  // Best done as far as it goes: the failure that called for it is raised
  // whatever this meets.
  renamed_ = 0;
  for (size_t i = spares_.size(); i-- > 0;) {
    Spare& spare = spares_[i];
    if (!spare.placed) continue;  // a step carried out stays so
    spare.placed = false;
    if (spare.exchanged) {
      // The new file goes back under the spare's name, which is removed.
      if (::renameat2(AT_FDCWD, spare.spare_path.c_str(), AT_FDCWD, spare.final_path.c_str(),
                      RENAME_EXCHANGE) == 0) {
        spare.exchanged = false;
      }
    } else if (spare.kept) {
      if (::rename(KeptPathOf(spare.final_path).c_str(), spare.final_path.c_str()) == 0) {
        spare.kept = false;
      }
    } else {
      ::unlink(spare.final_path.c_str());
    }
    SyncFolderOf(spare.final_path);
  }
}

void SpareFiles::PlaceSpares(size_t begin, size_t end, int first_rename) {
  // A folder's renames take its lock one after another, so the spares of
  // each folder go in on a thread of their own, a folder at a time.
  std::vector<std::vector<size_t>> folders;
  std::vector<std::string> folder_names;
  for (size_t i = begin; i < end; ++i) {
    const std::string folder = FolderOf(spares_[i].final_path);
    size_t f = 0;
    while (f < folder_names.size() && folder_names[f] != folder) ++f;
    if (f == folder_names.size()) {
      folder_names.push_back(folder);
      folders.emplace_back();
    }
    folders[f].push_back(i);
  }
  std::vector<int> errors(end - begin, 0);
  auto place = [&](const std::vector<size_t>& spares) {
    for (size_t i : spares) {
      int err = 0;
      if (first_rename + static_cast<int>(i - begin) == fail_rename_) {
        err = EACCES;
      } else if (!PlaceSpare(spares_[i])) {
        err = errno;
      }
      if (err != 0) {
        errors[i - begin] = err;
        return;
      }
      spares_[i].placed = true;
    }
  };
  // A thread is worth it only for a good many files; the rest go in on
  // this thread.
  std::vector<std::thread> helpers;
  std::vector<char> on_a_helper(folders.size(), 0);
  for (size_t f = 1; f < folders.size() && static_cast<int>(helpers.size()) + 1 < threads_; ++f) {
    if (folders[f].size() < 64) continue;
    try {
      helpers.emplace_back(place, std::cref(folders[f]));
      on_a_helper[f] = 1;
    } catch (const std::system_error&) {
      break;
    }
  }
  for (size_t f = 0; f < folders.size(); ++f) {
    if (on_a_helper[f] == 0) place(folders[f]);
  }
  for (std::thread& helper : helpers) helper.join();
  // The first rename in order that failed is the failure, whatever the
  // threads placed: every one is put back.
  for (size_t i = begin; i < end; ++i) {
    if (errors[i - begin] != 0) {
      const std::string place_path = spares_[i].final_path;
      PutBack();
      FailForErrno(errors[i - begin], true, place_path);
    }
  }
}

void SpareFiles::RenameAll() {
  struct stat st;
  for (Spare& spare : spares_) {
    if (!spare.step) spare.had_old = ::lstat(spare.final_path.c_str(), &st) == 0;
  }
  exchanging_ = ExchangesFiles();
  if (!exchanging_) {
    for (Spare& spare : spares_) {
      if (!spare.step) KeepOld(spare);
    }
  }
  int renames = 0;
  while (renamed_ < spares_.size()) {
    const Spare& spare = spares_[renamed_];
    if (spare.step) {
      try {
        spare.step();
      } catch (...) {
        PutBack();
        throw;
      }
      ++renamed_;
      continue;
    }
    // The spares up to the next step go in together.
    size_t end = renamed_;
    while (end < spares_.size() && !spares_[end].step) ++end;
    PlaceSpares(renamed_, end, renames);
    renames += static_cast<int>(end - renamed_);
    renamed_ = end;
  }
  std::string synced;
  for (const Spare& spare : spares_) {
    if (spare.step) continue;
    const std::string folder = FolderOf(spare.final_path);
    if (folder == synced) continue;
    synced = folder;
    SyncFolderOf(spare.final_path);
  }
  // Every file is in place: the old ones are no longer needed.
  std::vector<std::string> kept;
  for (const Spare& spare : spares_) {
    if (spare.kept) kept.push_back(KeptPathOf(spare.final_path));
    if (spare.exchanged) kept.push_back(spare.spare_path);
  }
  std::atomic<size_t> next{0};
  auto remove = [&] {
    for (size_t i; (i = next.fetch_add(1)) < kept.size();) ::unlink(kept[i].c_str());
  };
  // A thread is worth it only for a good many files.
  const size_t wanted =
      std::min(kept.size() / 64, static_cast<size_t>(std::max(threads_, 1) - 1));
  std::vector<std::thread> helpers;
  for (size_t t = 0; t < wanted; ++t) {
    try {
      helpers.emplace_back(remove);
    } catch (const std::system_error&) {
      break;  // the files go with the threads there are
    }
  }
  remove();
  for (std::thread& helper : helpers) helper.join();
  for (Spare& spare : spares_) spare.kept = spare.exchanged = false;
}

}  // namespace fragsum
