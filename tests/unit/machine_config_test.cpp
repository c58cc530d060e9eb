// The emulated PC's settings from the environment: drives, command interpreter, multitasker and
// serial lines, and the errors for bad values.
#include "platform/machine/machine_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/process/host_setup.h"
#include "support/temp_dir.h"

namespace {

using pc::Environment;
using pc::LineSetting;
using tbtest::TempDir;

// Scans the list from the front and returns the first match. A missing name gives "<unset>", which
// a test can tell from a variable that is present but empty. A second entry of the same name goes
// unseen here, so uniqueness has to be counted separately.
std::string Value(const pc::MachineSetup& setup, const std::string& name) {
  for (const auto& [key, value] : setup.environment) {
    if (key == name) return value;
  }
  return "<unset>";
}

// GoogleTest builds a new fixture object for each test, so files written under cwd by one test are
// not found through another's. The folder is only passed as an argument; the process itself does
// not change directory.
class MachineConfigTest : public ::testing::Test {
 protected:
  // The command line is fixed, so the tests using this vary the environment alone. No line opener
  // is passed, which leaves the default one in use: a serial setting given here is really opened.
  pc::SetupResult Setup(const Environment& environment) {
    return pc::SetupFromSettings({"/usr/bin/tollbell", "door.cfg", "/L"}, environment, cwd.path());
  }
  TempDir cwd;
};

TEST_F(MachineConfigTest, DefaultsWithNothingSet) {
  pc::SetupResult r = Setup({{"HOME", "/home/sysop"}, {"SHELL", "/bin/bash"}});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.setup.commandLine, (std::vector<std::string>{"/usr/bin/tollbell", "door.cfg", "/L"}));
  ASSERT_EQ(r.setup.drives.size(), 1u);
  EXPECT_EQ(r.setup.drives[0].letter, 'C');
  // With no drive variable set, the current directory handed in becomes the root of C.
  EXPECT_EQ(r.setup.drives[0].hostRoot, cwd.path());
  EXPECT_EQ(r.setup.currentDrive, 'C');
  EXPECT_EQ(Value(r.setup, "HOME"), "/home/sysop") << "the environment is copied";
  EXPECT_EQ(Value(r.setup, "COMSPEC"), "/bin/bash");
  EXPECT_EQ(r.setup.multitasker.windowsReply, 3) << "windows by default";
  EXPECT_FALSE(r.setup.multitasker.desqview);
  for (const auto& line : r.setup.lines) EXPECT_EQ(line, nullptr);
}

TEST_F(MachineConfigTest, CommandInterpreter) {
  // The choice runs COMSPEC, then SHELL, then /bin/sh. An empty COMSPEC counts as not set, so the
  // next line ends at /bin/zsh.
  EXPECT_EQ(Value(Setup({}).setup, "COMSPEC"), "/bin/sh");
  EXPECT_EQ(Value(Setup({{"COMSPEC", ""}, {"SHELL", "/bin/zsh"}}).setup, "COMSPEC"), "/bin/zsh");
  pc::SetupResult r = Setup({{"COMSPEC", "/usr/bin/dash"}, {"SHELL", "/bin/zsh"}});
  EXPECT_EQ(Value(r.setup, "COMSPEC"), "/usr/bin/dash");
  // Value() stops at the first match and would hide a leftover duplicate, so the entries are
  // counted: each comparison adds 0 or 1.
  int count = 0;
  for (const auto& entry : r.setup.environment) count += entry.first == "COMSPEC";
  EXPECT_EQ(count, 1);
}

TEST_F(MachineConfigTest, DrivesFromTheirVariables) {
  tbtest::MakeDirs(cwd / "bbs");
  tbtest::MakeDirs(cwd / "other");
  // Given as D, C, A to show that the result is ordered by letter, not by position in the
  // environment. The relative "bbs" is joined to the directory passed in, the trailing slash of
  // "other/" is dropped, and the empty A makes no drive, which leaves two.
  pc::SetupResult r = Setup({{"TOLLBELL_DRIVE_D", "bbs"},  // relative to the current directory
                             {"TOLLBELL_DRIVE_C", cwd / "other/"},
                             {"TOLLBELL_DRIVE_A", ""}});
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.setup.drives.size(), 2u);
  EXPECT_EQ(r.setup.drives[0].letter, 'C');
  EXPECT_EQ(r.setup.drives[0].hostRoot, cwd / "other");
  EXPECT_EQ(r.setup.drives[1].letter, 'D');
  EXPECT_EQ(r.setup.drives[1].hostRoot, cwd / "bbs");
}

// The private folder: the setting, else the user's state folder by the XDG rules; none where
// there is no absolute place to put it.
TEST_F(MachineConfigTest, ThePrivateFolderComesFromItsSettingOrTheUsersStateFolder) {
  // The explicit setting is used as it stands, while the other folders get "tollbell" appended. A
  // relative XDG_STATE_HOME such as "state" is passed over in favour of HOME; a relative HOME has
  // nothing left to fall back on and gives the empty string.
  const std::pair<Environment, std::string> cases[] = {
      {{{"TOLLBELL_STATE_DIR", "/var/lib/tollbell"}, {"HOME", "/home/sysop"}},
       "/var/lib/tollbell"},
      {{{"XDG_STATE_HOME", "/home/sysop/state"}, {"HOME", "/home/sysop"}},
       "/home/sysop/state/tollbell"},
      {{{"XDG_STATE_HOME", "state"}, {"HOME", "/home/sysop"}},
       "/home/sysop/.local/state/tollbell"},
      {{{"HOME", "/home/sysop"}}, "/home/sysop/.local/state/tollbell"},
      {{{"HOME", "relative"}}, ""},
      {{}, ""},
  };
  for (const auto& [environment, folder] : cases) {
    EXPECT_EQ(Setup(environment).setup.privateFolder, folder) << folder;
  }
}

TEST_F(MachineConfigTest, MissingDriveDirectoryIsAnError) {
  pc::SetupResult r = Setup({{"TOLLBELL_DRIVE_E", cwd / "nowhere"}});
  EXPECT_EQ(r.error, "TOLLBELL_DRIVE_E=" + (cwd / "nowhere") + ": no such directory");
  tbtest::WriteFile(cwd / "plain", "x");
  EXPECT_NE(Setup({{"TOLLBELL_DRIVE_C", cwd / "plain"}}).error, "") << "a file is no drive";
}

// The configuration file named by its host path reaches the program as a DOS name: on the
// drive that holds it (the deepest root), else on a drive of its own for its folder.
TEST_F(MachineConfigTest, AConfigurationFileNamedByItsHostPathGetsADosName) {
  // A second folder outside cwd, so that no drive in the cases below holds its files until one is
  // added for them.
  TempDir elsewhere;
  // The files must exist before the loop, since an argument that names no existing file is passed
  // on unchanged. folder.cfg is made as a directory to show that existing is not enough.
  tbtest::WriteFile(cwd / "door.cfg", "x");
  tbtest::WriteFile(cwd / "Doors/Tollbell/Door.Cfg", "x");
  tbtest::WriteFile(cwd / "node1/door.cfg", "x");
  tbtest::WriteFile(cwd / "with blank/door.cfg", "x");
  tbtest::WriteFile(cwd / "back\\slash/door.cfg", "x");
  tbtest::WriteFile(cwd / "wild*/door.cfg", "x");
  tbtest::WriteFile(elsewhere / "door.cfg", "x");
  tbtest::WriteFile(elsewhere / "my door.cfg", "x");
  tbtest::MakeDirs(cwd / "folder.cfg");
  struct Case {
    std::string argument;
    Environment environment;
    std::string dosName;   // ParamStr(1) as the program gets it
    std::string newDrive;  // the host root of a drive added for it ("": none)
  };
  // In the node1 case both C (cwd) and D (cwd/node1) hold the file; D has the deeper root, so the
  // name is D:\door.cfg and not C:\node1\door.cfg. The "." and ".." steps are resolved first and
  // letter case is kept. A new drive takes the next free letter: D normally, E where the
  // environment already uses D.
  const Case cases[] = {
      {cwd / "door.cfg", {}, "C:\\door.cfg", ""},
      {cwd / "Doors/./Tollbell/../Tollbell/Door.Cfg", {}, "C:\\Doors\\Tollbell\\Door.Cfg", ""},
      {cwd / "node1/door.cfg", {{"TOLLBELL_DRIVE_D", cwd / "node1"}}, "D:\\door.cfg", ""},
      {elsewhere / "door.cfg", {}, "D:\\door.cfg", elsewhere.path()},
      {elsewhere / "door.cfg",
       {{"TOLLBELL_DRIVE_D", cwd.path()}},
       "E:\\door.cfg",
       elsewhere.path()},
      // A blank would split the command tail: the folder becomes a drive of its own.
      {cwd / "with blank/door.cfg", {}, "D:\\door.cfg", cwd / "with blank"},
      {cwd / "back\\slash/door.cfg", {}, "D:\\door.cfg", cwd / "back\\slash"},
      {cwd / "wild*/door.cfg", {}, "D:\\door.cfg", cwd / "wild*"},
      // What stays as given: no such file, a folder, a file name with a blank, DOS names.
      {cwd / "missing.cfg", {}, cwd / "missing.cfg", ""},
      {cwd / "folder.cfg", {}, cwd / "folder.cfg", ""},
      {elsewhere / "my door.cfg", {}, elsewhere / "my door.cfg", ""},
      {"door.cfg", {}, "door.cfg", ""},
      {"C:\\DOOR.CFG", {}, "C:\\DOOR.CFG", ""},
  };
  for (const Case& c : cases) {
    pc::SetupResult r =
        pc::SetupFromSettings({"/usr/bin/tollbell", c.argument, "/L"}, c.environment, cwd.path());
    ASSERT_EQ(r.error, "") << c.argument;
    EXPECT_EQ(r.setup.commandLine, (std::vector<std::string>{"/usr/bin/tollbell", c.dosName, "/L"}))
        << c.argument;
    // An added drive is expected at the end of the list, behind C and any drive from the
    // environment.
    const pc::DriveMapping& last = r.setup.drives.back();
    // One for C, which defaults to cwd, one for each environment entry and one for an added drive.
    // With D set and a file in elsewhere that is 1 + 1 + 1 = 3. The sum holds only while each
    // entry in the table sets a drive letter other than C.
    size_t drives = 1 + c.environment.size() + (c.newDrive.empty() ? 0 : 1);
    ASSERT_EQ(r.setup.drives.size(), drives) << c.argument;
    if (!c.newDrive.empty()) {
      EXPECT_EQ(last.letter, c.dosName[0]) << c.argument;
      EXPECT_EQ(last.hostRoot, c.newDrive) << c.argument;
    }
  }
}

TEST_F(MachineConfigTest, MultitaskerNames) {
  struct Case {
    std::string value;
    bool desqview;
    uint8_t windowsReply, dosMajor, dosMinor;
  };
  // Only the windows rows expect a nonzero windowsReply, and the empty value behaves like windows.
  // The OS/2 rows differ in the DOS version alone: 2.0 reads as 20.0 and 2.1 as 20.10, where the
  // others give 6.22.
  const Case cases[] = {{"none", false, 0, 6, 22},     {"desqview", true, 0, 6, 22},
                        {"windows", false, 3, 6, 22},  {"os2-2.0", false, 0, 20, 0},
                        {"os2-2.1", false, 0, 20, 10}, {"", false, 3, 6, 22}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    pc::SetupResult r = Setup({{"TOLLBELL_MULTITASKER", c.value}});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.setup.multitasker.desqview, c.desqview);
    EXPECT_EQ(r.setup.multitasker.windowsReply, c.windowsReply);
    EXPECT_EQ(r.setup.multitasker.dosMajor, c.dosMajor);
    EXPECT_EQ(r.setup.multitasker.dosMinor, c.dosMinor);
  }
  // Names are matched with their case, so "Windows" is refused although "windows" is accepted.
  EXPECT_EQ(Setup({{"TOLLBELL_MULTITASKER", "Windows"}}).error,
            "TOLLBELL_MULTITASKER=Windows: unknown multitasker; expected none, desqview, windows, "
            "os2-2.0 or os2-2.1");
}

TEST(LineSettings, EveryDocumentedFormParses) {
  struct Case {
    std::string value;
    LineSetting::Kind kind;
    std::string host;
    int port, descriptor;
    std::string path;
  };
  using K = LineSetting::Kind;
  // Fields that a form does not use keep their defaults: port 0, descriptor -1, empty strings. The
  // -1 matters because descriptor 0 is valid, as "fd:0" shows. A bracketed IPv6 host keeps its
  // brackets, and its inner colons are not taken for the one before the port. Ports 1 and 65535
  // are the ends of the range.
  const Case cases[] = {
      {"", K::None, "", 0, -1, ""},
      {"telnet:127.0.0.1:2323", K::Telnet, "127.0.0.1", 2323, -1, ""},
      {"telnet:localhost:23", K::Telnet, "localhost", 23, -1, ""},
      {"telnet:[::1]:65535", K::Telnet, "[::1]", 65535, -1, ""},
      {"connect:127.0.0.1:4000", K::Connect, "127.0.0.1", 4000, -1, ""},
      {"connect:[::1]:1", K::Connect, "[::1]", 1, -1, ""},
      {"telnet-fd:3", K::TelnetFd, "", 0, 3, ""},
      {"fd:0", K::Fd, "", 0, 0, ""},
      {"stdio", K::Stdio, "", 0, -1, ""},
      {"pty", K::Pty, "", 0, -1, ""},
      {"device:/dev/ttyS0", K::Device, "", 0, -1, "/dev/ttyS0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // A fresh setting for each case, so the unused fields show their defaults and nothing carried
    // over from the previous row.
    LineSetting s;
    std::string why;
    ASSERT_TRUE(pc::ParseLineSetting(c.value, s, why)) << why;
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.host, c.host);
    EXPECT_EQ(s.port, c.port);
    EXPECT_EQ(s.descriptor, c.descriptor);
    EXPECT_EQ(s.path, c.path);
  }
}

TEST(LineSettings, MalformedFormsAreRefusedWithAReason) {
  struct Case {
    std::string value, why;
  };
  // An empty host is refused with the form's message, but once a host is there the complaint is
  // about the port. 0 and 65536 lie just outside the range, and "23x" shows that the whole text
  // must be a number. 99999999999 does not fit a 32-bit int and must be refused, not wrapped.
  // Kinds are matched with their case, hence "STDIO".
  const Case cases[] = {
      {"telnet:2323", "expected telnet:HOST:PORT"},
      {"telnet::2323", "expected telnet:HOST:PORT"},
      {"telnet:host:", "the port must be a number from 1 to 65535"},
      {"telnet:host:0", "the port must be a number from 1 to 65535"},
      {"telnet:host:65536", "the port must be a number from 1 to 65535"},
      {"telnet:host:23x", "the port must be a number from 1 to 65535"},
      {"connect:4000", "expected connect:HOST:PORT"},
      {"connect:host:0", "the port must be a number from 1 to 65535"},
      {"telnet-fd:", "expected telnet-fd:N with N a descriptor number"},
      {"fd:-1", "expected fd:N with N a descriptor number"},
      {"fd:99999999999", "expected fd:N with N a descriptor number"},
      {"device:", "expected device:PATH"},
      {"serial",
       "unknown line kind; expected telnet:HOST:PORT, telnet-fd:N, fd:N, connect:HOST:PORT, "
       "stdio, pty or device:PATH"},
      {"STDIO",
       "unknown line kind; expected telnet:HOST:PORT, telnet-fd:N, fd:N, connect:HOST:PORT, "
       "stdio, pty or device:PATH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    LineSetting s;
    std::string why;
    EXPECT_FALSE(pc::ParseLineSetting(c.value, s, why));
    EXPECT_EQ(why, c.why);
  }
}

TEST_F(MachineConfigTest, SerialLineSettingsInThisBuild) {
  EXPECT_EQ(Setup({{"TOLLBELL_COM1", ""}}).error, "");
  // This setting parses, so the error comes from trying to open the device and ends in the
  // system's own text. The COM3 one fails in parsing, and carries the parser's reason behind the
  // same NAME=value prefix.
  EXPECT_EQ(Setup({{"TOLLBELL_COM2", "device:/nonexistent/ttyS9"}}).error,
            "TOLLBELL_COM2=device:/nonexistent/ttyS9: cannot open: No such file or directory");
  EXPECT_EQ(Setup({{"TOLLBELL_COM3", "fd:x"}}).error,
            "TOLLBELL_COM3=fd:x: expected fd:N with N a descriptor number");
}

// A line that is there and does nothing.
struct IdleLine : pc::LineBackend {
  // The sink is not kept, so this line never delivers anything to the machine.
  void Attach(pc::LineSink*) override {}
  void Transmit(uint8_t) override {}
  void SetControlLines(bool, bool) override {}
  void SetLineFormat(uint32_t, int, char, int) override {}
  void Pump() override {}
};

TEST_F(MachineConfigTest, TheCallersCharsetGoesWithEveryAttachedLine) {
  using C = pc::CallerCharset;
  const std::pair<std::string, C> cases[] = {
      {"", C::LineDefault}, {"cp437", C::Cp437}, {"utf8", C::Utf8}, {"auto", C::Auto}};
  for (const auto& [value, charset] : cases) {
    SCOPED_TRACE(value);
    std::vector<C> seen;
    // Stands in for the real opener: it notes the character set of each request and touches
    // neither stdio nor descriptor 5. It refers to seen, which is declared before r and so
    // outlives the setup that may still call it.
    auto open = [&](const LineSetting& s, const std::string&, std::string&) {
      seen.push_back(s.charset);
      return std::unique_ptr<pc::LineBackend>(new IdleLine);
    };
    Environment environment = {{"TOLLBELL_COM1", "stdio"}, {"TOLLBELL_COM3", "fd:5"}};
    // The empty row means the variable is absent, not set to an empty value.
    if (!value.empty()) environment.emplace_back("TOLLBELL_CALLER_CHARSET", value);
    pc::SetupResult r =
        pc::SetupFromSettings({"tollbell", "door.cfg"}, environment, cwd.path(), open);
    EXPECT_EQ(r.error, "");
    // and the line of a handle the door attaches once it has read its drop file
    ASSERT_TRUE(r.setup.openHandleLine);
    std::string why;
    r.setup.openHandleLine(pc::HandleLineKind::TelnetSocket, 9, "COM2", why);
    // Three requests are expected: COM1 and COM3 during setup, then the handle line opened by the
    // call above.
    EXPECT_EQ(seen, (std::vector<C>{charset, charset, charset}));
  }
}

TEST_F(MachineConfigTest, AnUnknownCallersCharsetIsRefusedBeforeAnyLineIsOpened) {
  // COM1 is set to a valid kind below, so the opener would be called if the character set were
  // checked after the lines. The count runs across all three values.
  int opened = 0;
  auto open = [&](const LineSetting&, const std::string&, std::string&) {
    ++opened;
    return std::unique_ptr<pc::LineBackend>();
  };
  for (const std::string value : {"UTF8", "utf-8", "latin1"}) {
    pc::SetupResult r = pc::SetupFromSettings(
        {"tollbell", "door.cfg"}, {{"TOLLBELL_COM1", "pty"}, {"TOLLBELL_CALLER_CHARSET", value}},
        cwd.path(), open);
    EXPECT_EQ(r.error, "TOLLBELL_CALLER_CHARSET=" + value +
                           ": unknown character set; expected cp437, utf8 or auto");
  }
  EXPECT_EQ(opened, 0);
}

TEST(SetupFromEnvironment, TakesTheProcessCommandLineAndEnvironment) {
  TempDir drive;
  ::setenv("TOLLBELL_DRIVE_C", drive.path().c_str(), 1);
  ::setenv("TOLLBELL_MULTITASKER", "os2-2.1", 1);
  ::setenv("TOLLBELL_TEST_MARK", "here", 1);
  // Writable arrays, because argv has the type main() receives, char*[], and string literals do
  // not convert to char*. The closing nullptr is not part of the count of 2.
  char arg0[] = "tollbell", arg1[] = "door.cfg";
  char* argv[] = {arg0, arg1, nullptr};
  pc::SetupResult r = pc::SetupFromEnvironment(2, argv);
  ::unsetenv("TOLLBELL_DRIVE_C");
  ::unsetenv("TOLLBELL_MULTITASKER");
  ::unsetenv("TOLLBELL_TEST_MARK");
  // The first check comes after the variables are removed, because a failed ASSERT returns at once
  // and would leave them set for later tests in this process. That the mark is still found below
  // also shows the setup holds its own copy of the environment.
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.setup.commandLine, (std::vector<std::string>{"tollbell", "door.cfg"}));
  EXPECT_EQ(Value(r.setup, "TOLLBELL_TEST_MARK"), "here");
  ASSERT_FALSE(r.setup.drives.empty());
  EXPECT_EQ(r.setup.drives[0].hostRoot, drive.path());
  // Of the multitasker names only os2-2.1 gives minor version 10, so this proves the variable was
  // read.
  EXPECT_EQ(r.setup.multitasker.dosMinor, 10);
}

}  // namespace
