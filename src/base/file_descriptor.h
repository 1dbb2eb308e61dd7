// An open file descriptor, closed when the object goes.
#pragma once

#include <unistd.h>

namespace velloran {

class FileDescriptor {
 public:
  // Takes over `fd`; a negative one (a failed open) is kept as no file.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace velloran
