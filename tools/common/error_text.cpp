/*
 * Turns errno values into lower-case phrases that can follow a name and a colon. Common causes
 * have fixed wording, and everything else falls back to the C library's own text.
 */
#include "tools/common/error_text.h"

#include <cerrno>
#include <cstring>

namespace quandrel::tools {

std::string CauseText(int errorNumber, const char* missingWord) {
  switch (errorNumber) {
    case ENOENT:
      return std::string("no such ") + missingWord;
    case EACCES:
    case EPERM:
      return "permission denied";
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return "disk full";
    case EFBIG:
      return "file too large";
    case EROFS:
      return "read-only file system";
    case EISDIR:
      return "it is a directory";
    case ENOTDIR:
      return "a part of the path is not a directory";
    case ENAMETOOLONG:
      return "name too long";
#ifdef ELOOP
    case ELOOP:
      return "too many symbolic links";
#endif
    case EPIPE:
      return "the reader has gone";
    case EINTR:
      return "interrupted";
    case EIO:
      return "input/output error";
    case ENXIO:
    case ENODEV:
      return "no device there";
    case ENOMEM:
      return "out of memory";
    default: {
      std::string text = std::strerror(errorNumber);
      // Only the first letter changes, and only if it is an ASCII capital, so an unlisted cause
      // reads like the fixed phrases: "Bad address" becomes "bad address".
      if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
      return text;
    }
  }
}

}  // namespace quandrel::tools
