/*
 * Gives tests host folders and files of their own, and a way to make writes fail. A folder gets a
 * unique name when its object is built and goes away with it. The file size limit belongs to the
 * whole process, so it also reaches files that the test itself writes meanwhile.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tbtest {

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tollbell-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the pattern must be a writable string and afterwards
  // holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Give write permission back so that read-only fixtures can be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it); ++it) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

void WriteFile(const std::string& hostPath, const std::string& bytes) {
  fs::path p(hostPath);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + hostPath);
  out << bytes;
}

std::string ReadFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool FileExistsOnHost(const std::string& hostPath) { return fs::exists(hostPath); }

void MakeDirs(const std::string& hostPath) { fs::create_directories(hostPath); }

DiskFullPast::DiskFullPast(rlim_t bytes) {
  getrlimit(RLIMIT_FSIZE, &before_);
  struct sigaction ignore {};
  // By default SIGXFSZ ends the process; when it is ignored, the write fails with an error
  // instead.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &signalBefore_);
  rlimit limit = before_;
  // Only the soft limit is lowered: an unprivileged process could not raise a lowered hard limit
  // again.
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

DiskFullPast::~DiskFullPast() {
  setrlimit(RLIMIT_FSIZE, &before_);
  sigaction(SIGXFSZ, &signalBefore_, nullptr);
}

}  // namespace tbtest
