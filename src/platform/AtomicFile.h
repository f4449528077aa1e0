#pragma once

#include <string>

namespace quillon::platform {

// A file written whole or not at all: what is written goes to a temporary file beside `path`,
// which replaces `path` on commit() by a rename (atomic within one file system), so a reader
// never sees half a report and a failed run leaves the old file as it was. Without a commit the
// temporary is removed. A `path` that is a folder or a special file is refused. Used on one
// thread.
class AtomicFile {
  public:
    explicit AtomicFile(std::string path) : path_(std::move(path)) {}
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file; false with `failure` saying why.
    bool open(std::string& failure);
    // The temporary file's descriptor, to write to; -1 before open().
    int fd() const { return fd_; }
    // Flushes the temporary file to disk and puts it in place; false with `failure` saying why
    // (the temporary is then removed).
    bool commit(std::string& failure);

  private:
    std::string path_;
    std::string temporary_;
    int fd_ = -1;
};

}  // namespace quillon::platform
