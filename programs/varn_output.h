// Output files of the varn tool that never leave partial data behind: data is
// written to a temporary file beside the destination, which takes the final
// name only after everything was written and closed successfully. On failure,
// or when the tool is interrupted by a signal, the temporary file is removed.
#ifndef VARN_PROGRAMS_OUTPUT_H
#define VARN_PROGRAMS_OUTPUT_H

#include <cstdio>
#include <string>
#include <sys/types.h>
#include <time.h>

#include "varn_util.h"

namespace varn_cli {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { abandon(); }

  // Standard output: written in place, nothing to rename or remove.
  bool openStdout(std::string& message);
  // A named destination. Without `force`, an existing file is refused.
  // Existing non-regular files (devices such as /dev/null, FIFOs) are written
  // in place. `mode` is given to the final file (the input's permissions).
  ExitCode open(const std::string& path, bool force, mode_t mode, std::string& message);

  // Access and modification times to give the final file (those of the input).
  void keepTimes(const timespec& atime, const timespec& mtime) {
    times_[0] = atime;
    times_[1] = mtime;
    haveTimes_ = true;
  }

  FILE* file() const { return file_; }
  const std::string& name() const { return path_; }

  // Flushes and closes; moves the temporary file to the final name. On any
  // failure the temporary file is removed and false is returned.
  bool commit(std::string& message);
  // Drops what was written (removes the temporary file).
  void abandon();

  // Removes signal-time leftovers: installs handlers once.
  static void installSignalHandlers();

 private:
  FILE* file_ = nullptr;
  std::string path_;
  std::string temp_;
  bool inPlace_ = false;  // stdout or a device: nothing to rename
  bool isStdout_ = false;
  bool force_ = false;
  mode_t mode_ = 0644;
  timespec times_[2] = {};
  bool haveTimes_ = false;
};

}  // namespace varn_cli

#endif
