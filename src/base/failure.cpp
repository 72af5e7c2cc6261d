/*
 * Turns host errors into thrown Failures: both errno helpers take their number from the same table
 * and end in Fail, which throws, so control never returns to their caller.
 */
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
    case ELOOP:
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
    // An errno not listed above still gets a number, the general access error.
    default:
      return kPathFileAccess;
  }
}

void FailForErrno(int err, bool creating, const std::string& path) {
  Fail(FailureNumberForErrno(err, creating), path + ": " + std::strerror(err));
}

void FailForOwnFileErrno(int err, bool creating, const std::string& path) {
  // Handled first because the plain strerror text would not say that a link is in the way.
  if (err == ELOOP) {
    Fail(FailureNumberForErrno(err, creating),
         path + ": a symbolic link stands in the place of the run's own file; it is not followed");
  }
  FailForErrno(err, creating, path);
}

std::string DiagnosticText(const std::string& detail) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(detail.size());
  for (char c : detail) {
    // Unsigned, so that bytes above 127 compare as such and both halves index kHex within 0 to 15.
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 32 || b >= 127) {
      shown += "\\x";
      // Byte 27 splits into 1 and 11 and shows as \x1B.
      shown += kHex[b >> 4];
      shown += kHex[b & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace fragsum
