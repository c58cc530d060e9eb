#include "platform/host/console/console_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/host/console/private_directory.h"
#include "support/temp_dir.h"

namespace {

class ConsoleSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    directory_ = pc::OpenPrivateDirectory(root_, false, why);
    ASSERT_GE(directory_, 0) << why;
  }
  void TearDown() override {
    close(directory_);
  }
  bool IsSocket(const std::string& name) const {
    struct stat info {};
    return lstat((root_ + "/" + name).c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
  }
  // A socket file that no one listens on, as a killed door leaves it.
  void LeaveStale(const std::string& name) const {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = root_ + "/" + name;
    std::memcpy(address.sun_path, path.data(), path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
  }
  std::unique_ptr<pc::ConsoleSocket> Node(int number) {
    std::string why;
    auto node = pc::ConsoleSocket::OpenNode(directory_, root_, number, why);
    EXPECT_NE(node, nullptr) << why;
    return node;
  }

  tbtest::TempDir temp_;
  const std::string root_ = temp_.path();
  int directory_ = -1;
};

TEST_F(ConsoleSocketTest, ANodeIsNamedForItsNumberElseTheNextFreeName) {
  auto five = Node(5);
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(five->Path(), root_ + "/node5");
  EXPECT_TRUE(IsSocket("node5"));
  // node5 is served: a second node 5 and a node without a number take the first free names;
  // a file that is no socket is passed over, a dead door's socket is taken.
  int file = open((root_ + "/node2").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  close(file);
  LeaveStale("node3");
  auto again = Node(5);
  auto plain = Node(0);
  auto third = Node(0);
  ASSERT_NE(again, nullptr);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(again->Path(), root_ + "/node1");
  EXPECT_EQ(plain->Path(), root_ + "/node3");
  EXPECT_EQ(third->Path(), root_ + "/node4");
  struct stat info {};
  ASSERT_EQ(lstat((root_ + "/node3").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Each socket goes with its node; the file that was there stays.
  five.reset();
  again.reset();
  EXPECT_FALSE(IsSocket("node5"));
  EXPECT_FALSE(IsSocket("node1"));
  EXPECT_TRUE(IsSocket("node3"));
  EXPECT_EQ(access((root_ + "/node2").c_str(), F_OK), 0);
}

TEST_F(ConsoleSocketTest, AFixedPathIsNotTakenFromALiveDoorAndAStaleOneIsReplaced) {
  std::string why;
  auto first = pc::ConsoleSocket::Open(root_ + "/node1", why);
  ASSERT_NE(first, nullptr) << why;
  EXPECT_EQ(pc::ConsoleSocket::Open(root_ + "/node1", why), nullptr);
  EXPECT_EQ(why, root_ + "/node1: another door serves its console there");
  LeaveStale("node2");
  auto second = pc::ConsoleSocket::Open(root_ + "/node2", why);
  EXPECT_NE(second, nullptr) << why;
  EXPECT_EQ(pc::ConsoleSocket::Open(root_ + "/", why), nullptr);
  EXPECT_EQ(why, "the socket path must end in a file name");
}

TEST_F(ConsoleSocketTest, ASocketReplacedUnderTheDoorIsNotRemovedByIt) {
  std::string why;
  auto node = pc::ConsoleSocket::Open(root_ + "/node1", why);
  ASSERT_NE(node, nullptr) << why;
  // Someone of the door's own user put another file in its place: it stays.
  ASSERT_EQ(unlink((root_ + "/node1").c_str()), 0);
  int file = open((root_ + "/node1").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  close(file);
  node.reset();
  EXPECT_EQ(access((root_ + "/node1").c_str(), F_OK), 0);
}

}  // namespace
