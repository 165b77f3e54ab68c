// Temporary-then-rename output files and the signal handlers that clean up
// after an interrupted run.
#include "varn_output.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace varn_cli {

namespace {

// The temporary file being written, for the signal handler. A plain array,
// written before the handler can see it and cleared after the file is gone.
char gTempPath[PATH_MAX + 1];
volatile sig_atomic_t gTempActive = 0;

void onSignal(int sig) {
  if (gTempActive) unlink(gTempPath);
  signal(sig, SIG_DFL);
  raise(sig);
}

void setActiveTemp(const std::string& path) {
  if (path.size() > PATH_MAX) return;
  gTempActive = 0;
  std::memcpy(gTempPath, path.c_str(), path.size() + 1);
  gTempActive = 1;
}

void clearActiveTemp() { gTempActive = 0; }

std::string directoryOf(const std::string& path) {
  size_t const slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  size_t const slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void OutputFile::installSignalHandlers() {
  // SIGBUS: a mapped input file was truncated while being read.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGBUS}) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

bool OutputFile::openStdout(std::string&) {
  file_ = stdout;
  path_ = "(stdout)";
  inPlace_ = true;
  isStdout_ = true;
  return true;
}

ExitCode OutputFile::open(const std::string& path, bool force, mode_t mode, std::string& message) {
  path_ = path;
  force_ = force;
  mode_ = mode & 0777;  // no set-id or sticky bits on a file this tool made
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      if (S_ISDIR(st.st_mode)) {
        message = path + ": is a directory";
        return kExitIo;
      }
      // A device or FIFO: written in place, it has no content to lose.
      file_ = std::fopen(path.c_str(), "wb");
      if (!file_) {
        message = ioMessage(path.c_str());
        return kExitIo;
      }
      inPlace_ = true;
      return kExitOk;
    }
    if (!force) {
      message = path + ": already exists; not overwritten (use -f to overwrite)";
      return kExitIo;
    }
  }
  std::string tmpl = directoryOf(path) + "/." + baseOf(path) + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int const fd = mkstemp(name.data());
  if (fd < 0) {
    message = ioMessage(("cannot create " + path).c_str());
    return kExitIo;
  }
  temp_ = name.data();
  setActiveTemp(temp_);
  file_ = fdopen(fd, "wb");
  if (!file_) {
    message = ioMessage(path.c_str());
    close(fd);
    abandon();
    return kExitIo;
  }
  return kExitOk;
}

bool OutputFile::commit(std::string& message) {
  if (!file_) return false;
  if (isStdout_) {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      message = ioMessage("write error on standard output");
      file_ = nullptr;
      return false;
    }
    file_ = nullptr;
    return true;
  }
  errno = 0;
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  if (!ok) message = ioMessage(("write error on " + path_).c_str());
  if (!inPlace_ && ok) {
    // Permissions and times are best effort (some file systems refuse them);
    // the data is what matters.
    (void)fchmod(fileno(file_), mode_);
    if (haveTimes_) (void)futimens(fileno(file_), times_);
  }
  errno = 0;
  if (std::fclose(file_) != 0 && ok) {
    ok = false;
    message = ioMessage(("write error on " + path_).c_str());
  }
  file_ = nullptr;
  if (inPlace_) return ok;
  if (!ok) {
    abandon();
    return false;
  }
  // Without -f, link() refuses to replace a file that appeared meanwhile;
  // file systems without hard links fall back to a checked rename.
  bool placed = false;
  if (!force_) {
    if (link(temp_.c_str(), path_.c_str()) == 0) {
      unlink(temp_.c_str());
      placed = true;
    } else if (errno == EEXIST) {
      message = path_ + ": already exists; not overwritten (use -f to overwrite)";
      abandon();
      return false;
    } else if (access(path_.c_str(), F_OK) == 0) {
      message = path_ + ": already exists; not overwritten (use -f to overwrite)";
      abandon();
      return false;
    }
  }
  if (!placed && std::rename(temp_.c_str(), path_.c_str()) != 0) {
    message = ioMessage(("cannot create " + path_).c_str());
    abandon();
    return false;
  }
  clearActiveTemp();
  temp_.clear();
  return true;
}

void OutputFile::abandon() {
  if (file_ && !isStdout_) std::fclose(file_);
  if (isStdout_ && file_) std::fflush(stdout);
  file_ = nullptr;
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    clearActiveTemp();
    temp_.clear();
  }
}

}  // namespace varn_cli
