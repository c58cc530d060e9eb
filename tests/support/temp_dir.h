// A temporary host directory for a test's drives and files, removed with everything in it.
#pragma once
#include <sys/resource.h>

#include <csignal>
#include <string>

namespace tbtest {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Host path of a file below the directory (relative name with '/' separators).
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// Whole-file helpers for fixtures; directories on the way are created.
void WriteFile(const std::string& hostPath, const std::string& bytes);
std::string ReadFile(const std::string& hostPath);  // empty when missing
bool FileExistsOnHost(const std::string& hostPath);
void MakeDirs(const std::string& hostPath);

// A full disk for as long as it lives: no file of this process grows past bytes (the host then
// says "File too large", which a program sees as a short write, as on a full disk).
class DiskFullPast {
 public:
  explicit DiskFullPast(rlim_t bytes);
  ~DiskFullPast();
  DiskFullPast(const DiskFullPast&) = delete;
  DiskFullPast& operator=(const DiskFullPast&) = delete;

 private:
  rlimit before_{};
  struct sigaction signalBefore_ {};
};

}  // namespace tbtest
