/*
 * Carries the web console's password from typing to a stored hash, and back to a check of an
 * attempt. A new password goes through ReadNewPassword, HashPassword and WritePasswordFile in that
 * order; ReadPasswordFile later fetches the hash for PasswordMatches to test against. Apart from
 * that test, these functions return false on failure and leave a sentence for the user in why. The
 * two that hand out a hash initialise libsodium first, so whoever holds one can go on to
 * PasswordMatches.
 */
#include "web/password_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/console/private_directory.h"

namespace web {

namespace {

constexpr size_t kMaxPasswordLength = 1024;
constexpr size_t kMaxFileBytes = 512;

std::string Reason(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// sodium_memzero is not optimised away as a plain memset before clear might be; clear alone would
// leave the characters in memory.
void Wipe(std::string& secret) {
  if (!secret.empty()) sodium_memzero(secret.data(), secret.size());
  secret.clear();
}

// One line from descriptor 0, without its line end. False at the end of input with nothing.
bool ReadLine(std::string& line) {
  line.clear();
  char c;
  bool any = false;
  for (;;) {
    ssize_t n = read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return any;
    any = true;
    if (c == '\n') break;
    // Keeps at most one byte over the limit: 1025 stored bytes are enough for refusal to see the
    // excess, while the rest of the line is read and dropped.
    if (line.size() <= kMaxPasswordLength) line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Echo goes off before the prompt shows (dropping only what was typed before it), so that an
// answer typed as soon as the prompt is there is kept.
bool Prompted(const char* prompt, std::string& line) {
  termios original{};
  tcgetattr(0, &original);
  termios quiet = original;
  quiet.c_lflag &= ~tcflag_t(ECHO);
  // ECHONL still shows the line end, so the next output starts on a fresh line.
  quiet.c_lflag |= ECHONL;
  tcsetattr(0, TCSAFLUSH, &quiet);
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  bool read = ReadLine(line);
  tcsetattr(0, TCSANOW, &original);
  return read;
}

}  // namespace

// An empty why marks success: every branch below either sets a reason or assigns refusal's empty
// string. On success the caller holds the plain password and has to wipe it; after a failed
// reading it comes back wiped.
bool ReadNewPassword(std::string& password, std::string& why) {
  if (sodium_init() < 0) {
    why = "libsodium cannot start";
    return false;
  }
  password.clear();
  // The length is judged on the first reading: a password that will be refused is not asked
  // for again.
  auto refusal = [](const std::string& typed) -> std::string {
    if (typed.size() > kMaxPasswordLength) {
      return "the password is longer than " + std::to_string(kMaxPasswordLength) + " bytes";
    }
    if (typed.size() < kMinimumPasswordLength) {
      return "the password must have at least " + std::to_string(kMinimumPasswordLength) +
             " characters";
    }
    return "";
  };
  if (isatty(0)) {
    if (!Prompted("New password: ", password)) {
      why = "no password was typed";
    } else if (why = refusal(password); why.empty()) {
      std::string again;
      if (!Prompted("Again: ", again)) {
        why = "no password was typed";
      } else if (password != again) {
        why = "the two passwords differ";
      }
      Wipe(again);
    }
  } else if (!ReadLine(password)) {
    why = "no password on standard input";
  } else {
    why = refusal(password);
  }
  if (why.empty()) return true;
  Wipe(password);
  return false;
}

// The string carries its own salt and cost settings, so PasswordMatches needs nothing else, and
// hashes already stored stay usable if the limits here change.
bool HashPassword(const std::string& password, std::string& hash, std::string& why) {
  if (sodium_init() < 0) {
    why = "libsodium cannot start";
    return false;
  }
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    why = "not enough memory to hash the password";
    return false;
  }
  hash = out;
  return true;
}

bool WritePasswordFile(const std::string& path, const std::string& hash, std::string& why) {
  // Beside path because rename can replace a file in one step only within one file system.
  std::string temporary = path + ".XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) {
    why = Reason("cannot write beside " + path);
    return false;
  }
  std::string line = hash + "\n";
  // fsync comes before the rename, so that a crash does not leave path naming a file whose
  // contents never reached the disk.
  bool written = WriteAll(fd, line) && fsync(fd) == 0;
  int error = errno;
  written = close(fd) == 0 && written;
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    // With written still true it was rename that failed, so its errno is the one to report. It is
    // put back after unlink, which may set its own.
    if (written) error = errno;
    unlink(temporary.c_str());
    errno = error;
    why = Reason("cannot write " + path);
    return false;
  }
  return true;
}

// why must come in empty: the checks report through it, and finding it empty afterwards is what
// lets the hash through.
bool ReadPasswordFile(const std::string& path, std::string& hash, std::string& why) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the regular file check
  // below then turns it away.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    bool missing = errno == ENOENT;
    why = Reason(path);
    if (missing) why += " (make it with: tollbell-web --web-password " + path + ")";
    return false;
  }
  struct stat info {};
  std::string text;
  // Asked of the descriptor, not the path, so the checks speak of the very file that is read.
  if (fstat(fd, &info) != 0) {
    why = Reason(path);
  } else if (!S_ISREG(info.st_mode)) {
    why = path + " is not a regular file";
  } else if (!pc::IsTrustedUser(info.st_uid)) {
    why = path + " belongs to user " + pc::UserName(info.st_uid) +
          ", not to this user or root (make a password file of this user's with "
          "tollbell-web --web-password FILE)";
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    why = path + " may be written by others (make it chmod 600)";
  } else if ((info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    // The hash is slow to test, not impossible: whoever can read it can try passwords offline.
    why = path + " may be read by others (make it chmod 600)";
  } else {
    // The spare byte reveals an oversized file: a read of 513 bytes means it holds more than the
    // 512 allowed.
    char buffer[kMaxFileBytes + 1];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      why = Reason(path);
    } else {
      text.assign(buffer, size_t(n));
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      if (size_t(n) > kMaxFileBytes || text.rfind("$argon2", 0) != 0 ||
          text.find('\n') != std::string::npos) {
        why = path + " does not hold a password hash (make one with tollbell-web --web-password " +
              path + ")";
      }
    }
  }
  close(fd);
  if (!why.empty()) return false;
  if (sodium_init() < 0) {
    why = "libsodium cannot start";
    return false;
  }
  hash = text;
  return true;
}

bool PasswordMatches(const std::string& hash, const std::string& password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace web
