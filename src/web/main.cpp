// tollbell-web: the sysop's console in a browser. It serves one page, behind a login, for the
// doors that serve their consoles in a directory of sockets: the nodes live, each node's
// screen, its keys, and a notification when a caller pages.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/console/visible_text.h"
#include "web/password_file.h"
#include "web/request_rules.h"
#include "web/web_server.h"

namespace {

constexpr char kUsage[] =
    "usage: tollbell-web --web-password FILE\n"
    "         reads a new password (twice from a terminal, one line otherwise) and writes its\n"
    "         salted hash to FILE\n"
    "       tollbell-web [--web ADDR:PORT] [--trust-proxy] [--host NAME]... [--allow-shell]\n"
    "                    --web-password FILE DIR\n"
    "         serves the console sockets in DIR on http://ADDR:PORT/ (127.0.0.1:8023 unless\n"
    "         given), behind a login with the password whose hash FILE holds\n"
    "  --trust-proxy  a reverse proxy on this host forwards the requests: believe its\n"
    "                 X-Forwarded-Proto (https makes the cookie Secure) and X-Forwarded-For\n"
    "  --host NAME    a name the console is reached by (the proxy's): a request's Host must\n"
    "                 be one of these or an address served\n"
    "  --allow-shell  let the page start the sysop's shell with Alt-D (off: only\n"
    "                 tollbell-attach can)\n"
    "       tollbell-web --help | --version\n";

// Hands back the exit status 1, so a caller can print and leave in one statement.
int Fail(const std::string& text) {
  std::fprintf(stderr, "tollbell-web: %s\n", text.c_str());
  return 1;
}

// ADDR:PORT, with an IPv6 address in brackets; false when it is not that.
bool ParseListen(const std::string& text, std::string& address, uint16_t& port) {
  // The last colon divides, because an IPv6 address has colons of its own: "[::1]:8023" gives
  // address ::1 and port 8023.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size()) return false;
  address = text.substr(0, colon);
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
    address = address.substr(1, address.size() - 2);
  }
  if (address.empty()) return false;
  std::string digits = text.substr(colon + 1);
  // One to five digits and nothing else reach stoul, so it can neither throw nor overflow. 99999
  // passes here and is refused by the range test below; port 0 passes both.
  if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  unsigned long value = std::stoul(digits);
  if (value > 65535) return false;
  port = uint16_t(value);
  return true;
}

int SetPassword(const std::string& file) {
  std::string password, hash, why;
  // The chain stops at the first step that fails, so the file is written only after a hash was
  // made, and no later step touches why.
  if (!web::ReadNewPassword(password, why) || !web::HashPassword(password, hash, why) ||
      !web::WritePasswordFile(file, hash, why)) {
    return Fail(why);
  }
  std::fprintf(stderr, "tollbell-web: the password's hash is in %s\n",
               pc::VisibleText(file).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // By default, writing to a socket whose other end has closed would kill the process; with the
  // signal ignored, the write fails with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);
  web::ServerOptions options;
  std::string passwordFile, directory;
  bool listenGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Accepted only as the sole argument; in company it falls through to the unknown option
    // branch.
    if (arg == "--version" && argc == 2) {
      std::printf("tollbell-web %s\n", TOLLBELL_VERSION);
      return 0;
    }
    // Checked before the branches below, which take the value with ++i and would otherwise run
    // past the last argument.
    if ((arg == "--web" || arg == "--web-password" || arg == "--host") && i + 1 >= argc) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    if (arg == "--web") {
      // Remembered apart from the address, because without DIR even a --web that repeats the
      // default is a usage error.
      listenGiven = true;
      if (!ParseListen(argv[++i], options.address, options.port)) {
        return Fail("--web wants ADDR:PORT, such as 127.0.0.1:8023, not \"" +
                    pc::VisibleText(argv[i]) + "\"");
      }
    } else if (arg == "--web-password") {
      passwordFile = argv[++i];
    } else if (arg == "--trust-proxy") {
      options.trustProxy = true;
    } else if (arg == "--allow-shell") {
      options.allowShell = true;
    } else if (arg == "--host") {
      std::string name = argv[++i];
      // HostName serves as a test here: an empty result means the name is refused. What is stored
      // is the name as typed.
      if (web::HostName(name).empty()) {
        return Fail("--host wants a host name, such as console.example.org, not \"" +
                    pc::VisibleText(name) + "\"");
      }
      options.hostNames.push_back(name);
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "tollbell-web: unknown option %s\n%s", pc::VisibleText(arg).c_str(),
                   kUsage);
      return 2;
    } else if (directory.empty()) {
      directory = arg;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (passwordFile.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (directory.empty()) {
    // Without DIR the run sets a password, and options for serving are refused rather than
    // ignored.
    if (listenGiven || options.trustProxy || options.allowShell || !options.hostNames.empty()) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    return SetPassword(passwordFile);
  }
  std::string why;
  // The hash is read before the server starts, so a password file that cannot be read ends the
  // program here with status 1.
  if (!web::ReadPasswordFile(passwordFile, options.passwordHash, why)) return Fail(why);
  options.directory = directory;
  return web::RunServer(options);
}
