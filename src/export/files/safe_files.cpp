// The parts of safe_files.h that are the same on POSIX and on Windows.
#include "export/files/safe_files.h"

namespace safe_files {

const char* KindText(Kind kind) {
  switch (kind) {
    case Kind::Missing:
      return "missing";
    case Kind::File:
      return "a file";
    case Kind::Link:
      return "a link (a symbolic link or junction)";
    case Kind::Folder:
      return "a folder";
    case Kind::Pipe:
      return "a FIFO (a named pipe)";
    case Kind::HardLinked:
      return "a file with more than one name (a hard link)";
    case Kind::Other:
      break;
  }
  return "a device or socket";
}

}  // namespace safe_files
