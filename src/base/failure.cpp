#include "base/failure.h"

#include <cerrno>
#include <cstring>

namespace fragsum {

void Fail(int number, std::string detail) { throw Failure{number, std::move(detail)}; }

int FailureNumberForErrno(int err, bool creating) {
  switch (err) {
    case ENOENT:
      return creating ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
    case EISDIR:
      return kPathFileAccess;
    case EACCES:
    case EPERM:
    case EROFS:
      return kPermissionDenied;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return kDiskFull;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENAMETOOLONG:
      return kBadFileName;
    default:
      return kPathFileAccess;
  }
}

void FailForErrno(int err, bool creating, const std::string& path) {
  Fail(FailureNumberForErrno(err, creating), path + ": " + std::strerror(err));
}

}  // namespace fragsum
