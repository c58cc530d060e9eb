// The console socket's watchers and viewers, as the node monitor and tollbell-attach meet them:
// a watcher hears every status change and nothing else; a viewer that tells its terminal type
// hears how many viewers there are; the last viewer leaving a chat ends it as the sysop's ESC.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/console/console_socket.h"
#include "platform/host/console/console_wire.h"
#include "support/temp_dir.h"

namespace {

namespace wire = pc::wire;

class ConsoleWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    console_ = pc::ConsoleSocket::Open(root_ + "/node1", why);
    ASSERT_TRUE(console_) << why;
    screen_.assign(wire::kCellCount * 2, 0);
  }
  void TearDown() override {
    for (int fd : peers_) close(fd);
    console_.reset();
  }

  int Peer(wire::Want want) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = root_ + "/node1";
    std::memcpy(address.sun_path, path.data(), path.size());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    wire::Hello hello;
    hello.want = want;
    Send(fd, wire::EncodeHello(hello));
    peers_.push_back(fd);
    return fd;
  }
  static void Send(int fd, const std::string& bytes) {
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  // Serves the door's side until nothing more comes, and gives the keys it took.
  std::deque<pc::KeyPair> Serve() {
    std::deque<pc::KeyPair> keys;
    for (int round = 0; round < 5; ++round) {
      std::vector<pollfd> polls;
      console_->AddPolls(polls);
      poll(polls.data(), polls.size(), 20);
      console_->Service(keys);
    }
    return keys;
  }
  // The frames that reached a peer so far.
  static std::vector<wire::Frame> Frames(int fd, std::string& buffer) {
    char bytes[65536];
    for (;;) {
      ssize_t n = recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
      if (n <= 0) break;
      buffer.append(bytes, size_t(n));
    }
    std::vector<wire::Frame> frames;
    wire::TakeFrames(buffer, frames);
    return frames;
  }
  static int Count(const std::vector<wire::Frame>& frames, wire::Type type) {
    int n = 0;
    for (const wire::Frame& frame : frames) n += frame.type == type;
    return n;
  }
  void Present() {
    pc::ScreenView view{screen_.data(), 0, 0, 6, 7};
    console_->Present(view);
  }

  tbtest::TempDir temp_;
  const std::string root_ = temp_.path();
  std::unique_ptr<pc::ConsoleSocket> console_;
  std::vector<int> peers_;
  std::vector<uint8_t> screen_;
};

TEST_F(ConsoleWatchTest, AWatcherHearsEveryStatusChangeAndNothingElse) {
  console_->SetStatus(pc::NodeActivity::Menu, "Ann One");
  int watcher = Peer(wire::Want::Watch);
  Serve();
  std::string buffer;
  std::vector<wire::Frame> frames = Frames(watcher, buffer);
  ASSERT_EQ(frames.size(), 1u);
  wire::NodeStatus status;
  ASSERT_TRUE(wire::DecodeStatus(frames[0].payload, status));
  EXPECT_EQ(status.activity, pc::NodeActivity::Menu);
  EXPECT_EQ(status.caller, "Ann One");
  EXPECT_EQ(console_->Viewers(), 0u);  // no viewer: the door behaves as without one
  EXPECT_EQ(console_->Watchers(), 1u);

  screen_[0] = 'X';
  Present();
  console_->Bell();
  console_->SetStatus(pc::NodeActivity::Paging, "Ann One");
  console_->SetStatus(pc::NodeActivity::Paging, "Ann One");  // no change, nothing sent
  Serve();
  frames = Frames(watcher, buffer);
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_TRUE(wire::DecodeStatus(frames[0].payload, status));
  EXPECT_EQ(status.activity, pc::NodeActivity::Paging);

  console_->End("the caller hung up; the door has ended");
  frames = Frames(watcher, buffer);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].type, wire::Type::Ended);
  EXPECT_EQ(frames[0].payload, "the caller hung up; the door has ended");
}

TEST_F(ConsoleWatchTest, AViewerThatTellsItsTerminalHearsHowManyViewersThereAre) {
  int first = Peer(wire::Want::Attach);
  Serve();
  std::string firstBuffer;
  std::vector<wire::Frame> frames = Frames(first, firstBuffer);
  ASSERT_FALSE(frames.empty());
  ASSERT_EQ(frames[0].type, wire::Type::Welcome);
  ASSERT_EQ(frames[0].payload.size(), 2u);
  EXPECT_NE(uint8_t(frames[0].payload[1]) & wire::kTakesTerminal, 0);
  EXPECT_EQ(Count(frames, wire::Type::Viewers), 0);  // not before it says it understands them

  Send(first, wire::Encode(wire::Type::Terminal, "tmux-256color"));
  Serve();
  frames = Frames(first, firstBuffer);
  ASSERT_EQ(Count(frames, wire::Type::Viewers), 1);
  EXPECT_EQ(frames.back().payload, std::string(1, '\x01'));
  EXPECT_EQ(console_->ViewerTerminal(), "tmux-256color");

  int second = Peer(wire::Want::Attach);
  Send(second, wire::Encode(wire::Type::Terminal, "bad name;"));  // not taken as a TERM
  Serve();
  frames = Frames(first, firstBuffer);
  ASSERT_EQ(Count(frames, wire::Type::Viewers), 1);
  EXPECT_EQ(frames.back().payload, std::string(1, '\x02'));
  EXPECT_EQ(console_->ViewerTerminal(), "tmux-256color");

  // An older viewer, which never sent Terminal, gets no frame it would not know.
  close(second);
  peers_.pop_back();
  Serve();
  frames = Frames(first, firstBuffer);
  ASSERT_EQ(Count(frames, wire::Type::Viewers), 1);
  EXPECT_EQ(frames.back().payload, std::string(1, '\x01'));
}

TEST_F(ConsoleWatchTest, TheLastViewerLeavingAChatEndsItAsTheSysopsEscape) {
  struct Case {
    pc::NodeActivity activity;
    int viewers;
    int leaving;
    bool escape;
  } cases[] = {
      {pc::NodeActivity::Chat, 1, 1, true},
      {pc::NodeActivity::Chat, 2, 1, false},  // another viewer can still end it
      {pc::NodeActivity::Chat, 2, 2, true},
      {pc::NodeActivity::Menu, 1, 1, false},
      {pc::NodeActivity::Paging, 1, 1, false},  // a page goes on without a viewer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(wire::ActivityName(c.activity)) + " " + std::to_string(c.viewers) +
                 " " + std::to_string(c.leaving));
    console_->SetStatus(c.activity, "Ann One");
    Peer(wire::Want::Watch);  // a watcher is no viewer: it keeps no chat going
    for (int i = 0; i < c.viewers; ++i) Peer(wire::Want::Attach);
    EXPECT_TRUE(Serve().empty());
    for (int i = 0; i < c.leaving; ++i) {
      close(peers_.back());
      peers_.pop_back();
    }
    std::deque<pc::KeyPair> keys = Serve();
    if (c.escape) {
      ASSERT_EQ(keys.size(), 1u);
      EXPECT_EQ(keys[0].ch, 0x1B);
      EXPECT_EQ(keys[0].scan, 0x01);
    } else {
      EXPECT_TRUE(keys.empty());
    }
    EXPECT_FALSE(console_->KeysWaiting());
    for (int fd : peers_) close(fd);
    peers_.clear();
    Serve();
  }
}

}  // namespace
