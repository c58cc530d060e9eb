// The host line backends behind the emulated UARTs: raw descriptors, telnet, pseudo-terminals,
// termios devices, and how TOLLBELL_COMn settings become backends.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/process/host_setup.h"
#include "platform/host/line/line_connect.h"
#include "platform/host/line/line_device.h"
#include "platform/host/line/line_factory.h"
#include "platform/host/line/line_pty.h"
#include "platform/host/line/line_stream.h"
#include "platform/host/line/line_telnet.h"
#include "platform/machine/machine_config.h"
#include "support/line_peer.h"
#include "support/temp_dir.h"

namespace {

using pc::LineSetting;
using tbtest::ReadAvailable;
using tbtest::Send;
using tbtest::SocketPair;

// WaitFor returns as soon as its descriptor has an event, so a passing test doesn't spend this
// time; the value decides how long a failing one waits before it reports.
constexpr int kBoundMillis = 2000;  // an upper bound for the kernel to pass bytes along

// The UART's side, as the backend sees it: a FIFO with a given room, and the modem lines.
struct RecordingSink : pc::LineSink {
  std::string received;
  // Counts down with each accepted byte. A test that sets it to 3 lets three bytes through and has
  // the rest refused until it sets it again; SIZE_MAX is in effect no limit.
  size_t room = SIZE_MAX;
  bool dcd = false, cts = false;
  int reports = 0;
  // False tells the line that the byte was not taken. The line then has to keep it and offer it
  // again on a later pump, which the tests follow through HeldBackBytes.
  bool Receive(uint8_t byte) override {
    if (room == 0) return false;
    --room;
    received += char(byte);
    return true;
  }
  // Keeps the latest state, not a history. A test that wants to see a change checks dcd or cts on
  // both sides of the pump that causes it.
  void ModemLines(bool d, bool c) override {
    dcd = d;
    cts = c;
    ++reports;
  }
};

// poll reports a hang-up or an error even when events doesn't name it, so this is also true when
// the far side has closed. The tests that wait for a dropped connection rely on that. A timeout
// and a failed poll both give false.
bool WaitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  return poll(&p, 1, kBoundMillis) > 0;
}

const std::string kIac = "\xff";
// Appends the option as a char, so option 0 (kBinary) stays in the string as a real zero byte.
// Written inside a C string literal, it would end the string there.
std::string Command(uint8_t verb, uint8_t option) {
  return kIac + char(verb) + char(option);
}
// WILL and WONT speak of the sender's own side, DO and DONT of the receiver's. A refusal therefore
// crosses over: DO is refused with WONT, and WILL with DONT.
constexpr uint8_t kWill = 251, kWont = 252, kDo = 253, kDont = 254;
constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31;

// Five commands of three bytes, 15 in all. The tests compare the whole string, so the order counts
// too. The line offers to echo but does not ask the caller to, so a caller's WILL ECHO is
// something it refuses.
const std::string kOffers = Command(kWill, kBinary) + Command(kWill, kSga) +
                            Command(kWill, kEcho) + Command(kDo, kBinary) + Command(kDo, kSga);

// --- raw descriptors ------------------------------------------------------------------------

TEST(StreamLine, CarriesBytesBothWaysUnchanged) {
  SocketPair pair;
  pc::StreamLine line(pair.door, pair.door, true);
  RecordingSink sink;
  line.Attach(&sink);
  EXPECT_TRUE(sink.dcd);
  EXPECT_TRUE(sink.cts);
  EXPECT_EQ(line.WaitDescriptor(), pair.door);

  // The explicit length keeps the zero byte and what follows it. Without it the string would end
  // after the CR, and the test would miss the bytes most likely to be altered on the way.
  Send(pair.peer, std::string("a\r\0\xff\n", 5));
  line.Pump();
  EXPECT_EQ(sink.received, std::string("a\r\0\xff\n", 5));
  // Transmit just queues. The descriptor to wait on for writing is the socket's while bytes are
  // queued and -1 once SendQueued has emptied the queue, so an idle line does not wake a wait for
  // room to write.
  for (uint8_t b : {uint8_t('x'), uint8_t(0xFF), uint8_t('\r'), uint8_t(0)}) line.Transmit(b);
  EXPECT_EQ(ReadAvailable(pair.peer), "") << "sent bytes wait for the next pump or wait";
  EXPECT_EQ(line.WriteWaitDescriptor(), pair.door);
  line.SendQueued();
  EXPECT_EQ(ReadAvailable(pair.peer), std::string("x\xff\r\0", 4));
  EXPECT_EQ(line.WriteWaitDescriptor(), -1);
}

// sleep_for may last longer than asked but not shorter, which is what lets the round trip test
// below use its sleep as a lower bound.
[[maybe_unused]] void SleepMicros(int64_t micros) {
  std::this_thread::sleep_for(std::chrono::microseconds(micros));
}

// The line's clock in the batching test: it moves only when the test moves it.
int64_t gLineClock = 0;
// A plain function cannot capture a test's local variable, so the time it returns lives in a
// global. A test that uses it sets the global first.
int64_t LineClock() { return gLineClock; }

// While the program runs, what it sends waits to leave in one write: until it waits, until a
// batch is full, or until the first byte has waited long enough. Input still comes in, though a
// read that found nothing is not repeated at once.
TEST(StreamLine, WhileTheProgramRunsOutputLeavesInBatches) {
  SocketPair pair;
  pc::StreamLine line(pair.door, pair.door, true);
  gLineClock = 1'000'000;
  // The clock is replaced before any byte moves, so every age and interval measured below comes
  // from gLineClock and the test does not depend on how fast the machine runs.
  line.UseClock(LineClock);
  RecordingSink sink;
  line.Attach(&sink);

  Send(pair.peer, "k");
  line.PumpWhileBusy();
  EXPECT_EQ(sink.received, "k");

  // The size has to stay under kBatchBytes. A screen that reached it would leave as a full batch,
  // and the check below could not show that young bytes wait.
  std::string screen(2600, 's');
  for (char c : screen) line.Transmit(uint8_t(c));
  gLineClock += pc::StreamLine::kBatchAgeMicros - 1;
  line.PumpWhileBusy();
  EXPECT_EQ(ReadAvailable(pair.peer), "") << "a young screen waits for the wait";
  // SendQueued is the path taken when the program starts to wait. It sends whatever is queued,
  // without regard to age or amount.
  line.SendQueued();
  EXPECT_EQ(ReadAvailable(pair.peer), screen);

  // Exactly the limit, and the clock has not moved since these bytes were queued, so it is the
  // amount and not the age that makes them leave.
  std::string big(pc::StreamLine::kBatchBytes, 'b');
  for (char c : big) line.Transmit(uint8_t(c));
  line.PumpWhileBusy();
  EXPECT_EQ(ReadAvailable(pair.peer), big) << "a full batch leaves at once";

  // The age runs from the first byte queued. One microsecond short of kBatchAgeMicros the byte
  // stays; the next microsecond brings it to the limit and the pump sends it.
  line.Transmit('o');
  gLineClock += pc::StreamLine::kBatchAgeMicros - 1;
  line.PumpWhileBusy();
  EXPECT_EQ(ReadAvailable(pair.peer), "");
  gLineClock += 1;
  line.PumpWhileBusy();
  EXPECT_EQ(ReadAvailable(pair.peer), "o") << "an old byte leaves without a wait";

  // The last read took everything there was: the next comes an interval later.
  gLineClock += pc::StreamLine::kBusyReadIntervalMicros;
  Send(pair.peer, "j");
  line.PumpWhileBusy();
  EXPECT_EQ(sink.received, "kj");
  // The read that brought the "j" starts a new interval. At kBusyReadIntervalMicros - 1 the "m" is
  // left in the socket, and one microsecond later the pump reads it.
  Send(pair.peer, "m");
  gLineClock += pc::StreamLine::kBusyReadIntervalMicros - 1;
  line.PumpWhileBusy();
  EXPECT_EQ(sink.received, "kj") << "read again too soon";
  gLineClock += 1;
  line.PumpWhileBusy();
  EXPECT_EQ(sink.received, "kjm");
  // A plain Pump at the end shows that no byte was delivered twice and none was left over.
  line.Pump();
  EXPECT_EQ(sink.received, "kjm") << "nothing more came";
}

TEST(StreamLine, PeerClosingDropsCarrierAfterItsLastBytes) {
  SocketPair pair;
  pc::StreamLine line(pair.door, pair.door, true);
  RecordingSink sink;
  line.Attach(&sink);
  // Bytes written before the close stay readable after it. The first pump delivers them with the
  // carrier still up, and the second finds the end of the stream and drops it. Dropping the
  // carrier in the first pump could make a program lose the caller's last keys.
  Send(pair.peer, "bye");
  pair.ClosePeer();
  line.Pump();
  EXPECT_EQ(sink.received, "bye");
  EXPECT_TRUE(sink.dcd);
  line.Pump();
  EXPECT_FALSE(sink.dcd);
  EXPECT_TRUE(sink.cts);  // a door still writing is not held up: the bytes go nowhere
  EXPECT_FALSE(line.Connected());
  EXPECT_EQ(line.WaitDescriptor(), -1);  // a closed stream would wake every wait at once
  line.Transmit('x');                    // goes nowhere, harmlessly
  // Once the carrier is gone a transmitted byte is dropped rather than queued. A queue with
  // nowhere to go would fill up and hold back the door that is still writing.
  EXPECT_EQ(line.QueuedBytes(), 0u);
}

TEST(StreamLine, ClosedPipeDropsCarrierWithoutKillingTheProcess) {
  // A pipe runs one way, so the line needs two: it reads from in[0] and writes to out[1]. Closing
  // out[0], the reader of the second, is what makes the write fail.
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  // Read before the line exists, because the line makes the descriptor non-blocking. The flags
  // belong to the open file description, so the change would also be seen by another process that
  // shares it.
  int inFlags = fcntl(in[0], F_GETFL);
  {
    // The inner block ends the line's life before the flags are compared again; its destructor is
    // what restores them.
    pc::StreamLine line(in[0], out[1], false);
    EXPECT_TRUE(fcntl(in[0], F_GETFL) & O_NONBLOCK);
    RecordingSink sink;
    line.Attach(&sink);
    close(out[0]);
    line.Transmit('x');
    line.SendQueued();  // EPIPE: SIGPIPE would end the test program here
    EXPECT_FALSE(sink.dcd);
    // A signal that is merely blocked during the write would stay pending and strike when
    // unblocked. The check shows that none is left behind.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  }
  EXPECT_EQ(fcntl(in[0], F_GETFL), inFlags);  // a descriptor shared with a parent is put back
  close(in[0]);
  close(in[1]);
  close(out[1]);
}

TEST(StreamLine, BytesTheFifoRefusesAreHeldBackInOrder) {
  SocketPair pair;
  pc::StreamLine line(pair.door, pair.door, true);
  RecordingSink sink;
  line.Attach(&sink);
  // Of the eight bytes sent the sink takes "abc", and the line holds the other five. With room for
  // two more it takes "de", so "fgh" is still ahead of the "ij" that arrived later.
  sink.room = 3;
  Send(pair.peer, "abcdefgh");
  line.Pump();
  EXPECT_EQ(sink.received, "abc");
  EXPECT_EQ(line.HeldBackBytes(), 5u);
  EXPECT_EQ(line.WaitDescriptor(), -1);  // the wait is for the UART now, not for the host
  Send(pair.peer, "ij");
  sink.room = 2;
  line.Pump();
  EXPECT_EQ(sink.received, "abcde");
  sink.room = SIZE_MAX;
  line.Pump();  // the held bytes first, then what waited on the host
  EXPECT_EQ(sink.received, "abcdefghij");
  EXPECT_EQ(line.HeldBackBytes(), 0u);
  EXPECT_EQ(line.WaitDescriptor(), pair.door);
}

TEST(StreamLine, ACallerFasterThanTheUartIsHeldBackInTheHostAndNothingIsLost) {
  SocketPair pair;
  pc::StreamLine line(pair.door, pair.door, true);
  RecordingSink sink;
  line.Attach(&sink);
  // The repeating alphabet makes a lost, doubled or swapped byte show up as a difference, which a
  // run of one letter would not.
  std::string sent;
  for (int i = 0; i < 200000; ++i) sent += char('a' + i % 26);
  size_t at = 0;
  // At 7 bytes a round, 200000 bytes need at least 28572 rounds. The cap is far above that and is
  // there so that a stalled line ends in a failure instead of a hang.
  for (int round = 0; round < 1000000 && sink.received.size() < sent.size(); ++round) {
    // The same thread sends and pumps. A blocking send on a full socket would wait for a pump that
    // could never come, so this one takes what fits and the rest is tried again next round.
    ssize_t n = send(pair.peer, sent.data() + at, sent.size() - at, MSG_DONTWAIT);
    if (n > 0) at += size_t(n);
    sink.room = 7;
    line.Pump();
    ASSERT_LE(line.HeldBackBytes(), pc::StreamLine::kHeldLimit);
  }
  // Comparing inside EXPECT_TRUE keeps a failure from printing both 200000-byte strings.
  EXPECT_TRUE(sink.received == sent);
}

TEST(StreamLine, HangUpDropsCarrierWhileBytesStillWaitForTheUart) {
  SocketPair pair;
  pc::StreamLine line(pair.door, pair.door, true);
  RecordingSink sink;
  line.Attach(&sink);
  // "pasted text" has 11 bytes. Two fit, so nine are held when the peer closes, and the line has
  // to notice the hang-up although it still has bytes to hand over.
  sink.room = 2;
  Send(pair.peer, "pasted text");
  line.Pump();
  ASSERT_EQ(line.HeldBackBytes(), 9u);
  pair.ClosePeer();
  line.Pump();
  EXPECT_FALSE(sink.dcd);
  EXPECT_FALSE(line.Connected());
  // What had arrived before the hang-up still reaches the UART as it makes room.
  sink.room = SIZE_MAX;
  line.Pump();
  EXPECT_EQ(sink.received, "pasted text");
}

TEST(StreamLine, ClosedPipeWhileBytesWaitDropsCarrier) {
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  // The line needs a descriptor to write to, and /dev/null accepts everything. The output side
  // therefore cannot be what drops the carrier here.
  int devNull = open("/dev/null", O_WRONLY);
  ASSERT_GE(devNull, 0);
  {
    pc::StreamLine line(in[0], devNull, false);
    RecordingSink sink;
    line.Attach(&sink);
    sink.room = 1;
    Send(in[1], "abc");
    line.Pump();
    ASSERT_EQ(line.HeldBackBytes(), 2u);
    EXPECT_TRUE(sink.dcd);
    // This is the pipe's one writing end, so closing it is a hang-up. The sink has no room left at
    // that point: the line must detect the end even though the held "bc" cannot move.
    close(in[1]);
    line.Pump();
    EXPECT_FALSE(sink.dcd);
  }
  close(in[0]);
  close(devNull);
}

TEST(StreamLine, CtsDropsWhileTheHostIsFullAndNothingIsLost) {
  SocketPair pair;
  int small = 4096;
  // A small send buffer makes the host fill up after little data, so the line's own queue starts
  // to grow soon.
  setsockopt(pair.door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  pc::StreamLine line(pair.door, pair.door, true);
  RecordingSink sink;
  line.Attach(&sink);
  std::string sent;
  // The size bound of 1 MiB ends the loop if CTS never drops; the assertion after it then reports
  // that, instead of the test running on without end.
  while (sink.cts && sent.size() < (1u << 20)) {
    // The pattern repeats every 251 bytes. That is no divisor of the usual buffer sizes, so a lost
    // or repeated block of, say, 4096 bytes shifts the pattern and is found.
    char b = char(sent.size() % 251);
    sent += b;
    line.Transmit(uint8_t(b));
  }
  ASSERT_FALSE(sink.cts) << "the peer never filled up";
  EXPECT_TRUE(sink.dcd);
  EXPECT_GE(line.QueuedBytes(), pc::StreamLine::kOutgoingLimit);

  std::string got;
  // Reading at the peer makes room in the host, and the pump after it fills that room from the
  // queue. The two have to alternate because one thread plays both sides.
  for (int round = 0; round < 10000 && got.size() < sent.size(); ++round) {
    got += ReadAvailable(pair.peer);
    line.Pump();
  }
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
  EXPECT_TRUE(sink.cts);
  EXPECT_EQ(line.QueuedBytes(), 0u);
}

// --- telnet ---------------------------------------------------------------------------------

// A telnet line on a socket pair, attached to a sink, its offers already read by the peer.
struct AttachedTelnetLine {
  // The order of these members matters. The line is built from pair.door, so the pair comes first,
  // and on destruction the line goes before the pair. The tests also unpack the struct by position
  // as pair, line, sink.
  SocketPair pair;
  pc::TelnetLine line{pair.door};
  RecordingSink sink;
  AttachedTelnetLine() {
    // Takes the offers out of the socket, so that what a test reads later is the line's answer to
    // that test's own bytes.
    ReadAvailable(pair.peer);
    line.Attach(&sink);
  }
};

TEST(TelnetLine, OffersBinarySgaAndEchoAtOnceAndDoesNotRepeatThem) {
  SocketPair pair;
  pc::TelnetLine line(pair.door);
  // The offers leave in the constructor, before a sink is attached and before any pump.
  EXPECT_EQ(ReadAvailable(pair.peer), kOffers);
  RecordingSink sink;
  line.Attach(&sink);
  // All five commands agree to something the line offered itself. Answering an agreement with
  // another one could go on back and forth without end, so the line must stay silent.
  Send(pair.peer, Command(kDo, kBinary) + Command(kDo, kSga) + Command(kDo, kEcho) +
                      Command(kWill, kBinary) + Command(kWill, kSga));
  line.Pump();
  EXPECT_EQ(ReadAvailable(pair.peer), "");
  EXPECT_EQ(sink.received, "");
}

TEST(TelnetLine, RefusesWhatItDoesNotOffer) {
  AttachedTelnetLine attached;
  auto& [pair, line, sink] = attached;
  // DO asks the line to do something and is refused with WONT; WILL announces something the caller
  // would do and is refused with DONT. ECHO is refused here although the line offers it, because
  // this is the caller offering to echo, the opposite direction.
  Send(pair.peer, Command(kDo, kTtype) + Command(kWill, kNaws) + Command(kWill, kEcho));
  line.Pump();
  EXPECT_EQ(ReadAvailable(pair.peer),
            Command(kWont, kTtype) + Command(kDont, kNaws) + Command(kDont, kEcho));
}

TEST(TelnetLine, MeasuresTheRoundTripOfItsOffersAtTheFirstAnswer) {
  AttachedTelnetLine attached;
  auto& [pair, line, sink] = attached;
  Send(pair.peer, "hello");
  line.Pump();
  // -1 stands for "not measured yet". Plain data may be on its way before the offers arrive, so
  // only a telnet command counts as the answer.
  EXPECT_EQ(line.RoundTripMicros(), -1) << "data is no answer";
  SleepMicros(20'000);
  Send(pair.peer, Command(kDo, kBinary));
  line.Pump();
  int64_t measured = line.RoundTripMicros();
  // The answer is sent after a sleep of 20 ms, so the measured time cannot be shorter. The upper
  // bound of 2 s is wide, to allow for a busy machine.
  EXPECT_GE(measured, 20'000);
  EXPECT_LT(measured, 2'000'000);
  Send(pair.peer, Command(kDo, kSga));
  line.Pump();
  EXPECT_EQ(line.RoundTripMicros(), measured) << "the first answer only";
}

TEST(TelnetLine, AClientThatOffersItsTerminalTypeIsAskedForIt) {
  // The start and the end of a telnet subnegotiation. Inside it, the byte after the option is 0
  // when a terminal type is being given and 1 when it is asked for.
  const std::string kSb = "\xff\xfa", kSe = "\xff\xf0";
  struct Case {
    const char* what;
    std::string named;  // the terminal type as the client sends it
    std::string taken;  // as the line keeps it
  };
  // Only the control bytes and spaces go, not the whole escape sequence: of ESC "[2J" the "[2J"
  // stays in the name. The literals are split because a hex escape takes in every hex digit that
  // follows, so "\x07" directly before "color" would swallow the "c".
  const Case cases[] = {
      {"a plain name", "ANSI-BBS", "ANSI-BBS"},
      {"controls and spaces left out",
       "xterm\x1b[2J 256\x07"
       "color",
       "xterm[2J256color"},
      {"a doubled 0xFF is no character",
       "vt\xff\xff"
       "100",
       "vt100"},
      {"at most forty characters", std::string(100, 'a'), std::string(40, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AttachedTelnetLine attached;
    auto& [pair, line, sink] = attached;
    // A name sent before it was asked for is not taken.
    Send(pair.peer, kSb + char(kTtype) + '\0' + "early" + kSe);
    line.Pump();
    EXPECT_FALSE(line.TerminalTypeOffered());
    // The caller's offer is answered in one go with the agreement (DO) and the request for the
    // name. From here on a name counts as asked for, which the "early" one above did not.
    Send(pair.peer, Command(kWill, kTtype));
    line.Pump();
    EXPECT_TRUE(line.TerminalTypeOffered());
    EXPECT_EQ(ReadAvailable(pair.peer), Command(kDo, kTtype) + kSb + char(kTtype) + '\1' + kSe);
    // The "k" behind the end marker shows where the subnegotiation stops: the name goes to
    // TerminalName, and the first byte after it is a key again.
    Send(pair.peer, kSb + char(kTtype) + '\0' + c.named + kSe + "k");
    line.Pump();
    EXPECT_EQ(line.TerminalName(), c.taken);
    EXPECT_EQ(sink.received, "k") << "the subnegotiation never reaches the keys";
    Send(pair.peer, Command(kWill, kTtype));
    line.Pump();
    EXPECT_EQ(ReadAvailable(pair.peer), "") << "asked once";
  }
}

TEST(TelnetLine, ReceivedBytesLoseTelnetCommandsAndTheCallersLineEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;  // each arrives and is pumped on its own
    std::string expected;
  };
  // A doubled 0xFF inside a subnegotiation is data, so the 0xF0 after it is no end marker: in "x
  // IAC SB 24 FF FF F0 y IAC SE z" the "y" is still inside, and "xz" remains. After a CR one LF or
  // NUL is dropped, since telnet sends Enter as such a pair; "\r\r\n" therefore gives two CRs.
  const Case cases[] = {
      {"no operation", {"a\xff\xf1" "b"}, "ab"},
      {"subnegotiation", {std::string("x\xff\xfa\x18\x00VT100\xff\xf0y", 13)}, "xy"},
      {"subnegotiation across reads", {"x\xff", "\xfa\x1f\x00P", "\xff", "\xf0y"}, "xy"},
      {"doubled 0xFF inside a subnegotiation", {"x\xff\xfa\x18\xff\xff\xf0y\xff\xf0z"}, "xz"},
      {"a command breaks a subnegotiation off", {"x\xff\xfa\x18q\xff\xf1y"}, "xy"},
      // Inflating would make nothing of "plain", and the line would give up.
      {"compression started by the caller", {"x\xff\xfa\x56\xff\xf0", "plain"}, "xplain"},
      {"negotiation between data", {"h\xff\xfd\x03i"}, "hi"},
      {"doubled 0xFF", {"1\xff\xff" "2"}, "1\xff" "2"},
      {"command split across reads", {"q\xff", "\xf1r"}, "qr"},
      {"CR NUL", {std::string("a\r\0b", 4)}, "a\rb"},
      {"CR LF", {"a\r\nb"}, "a\rb"},
      {"CR, then LF in the next read", {"a\r", "\nb"}, "a\rb"},
      {"CR, then NUL in the next read", {"a\r", std::string("\0b", 2)}, "a\rb"},
      {"bare CRs", {"\r\r\n"}, "\r\r"},
      {"LF alone", {"a\nb"}, "a\nb"},
      {"NUL alone", {std::string("a\0b", 3)}, std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AttachedTelnetLine attached;
    auto& [pair, line, sink] = attached;
    // Pumping after every chunk forces a separate read, so the line has to remember a half-seen
    // command or a CR from one pump to the next.
    for (const std::string& chunk : c.chunks) {
      Send(pair.peer, chunk);
      line.Pump();
    }
    EXPECT_EQ(sink.received, c.expected);
  }
}

// Sends as much of bytes as the socket takes now.
size_t SendSome(int fd, const std::string& bytes) {
  // MSG_DONTWAIT keeps the single test thread from blocking, and MSG_NOSIGNAL turns a write to a
  // closed line into an error instead of a SIGPIPE. A full socket and an error both give 0, so a
  // caller of this function cannot tell them apart by the result.
  ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  return n > 0 ? size_t(n) : 0;
}

TEST(TelnetLine, AnEndlessSubnegotiationIsDiscardedAndTheLineGoesOn) {
  AttachedTelnetLine attached;
  auto& [pair, line, sink] = attached;
  // Opens a subnegotiation without its end. Everything up to the end marker sent after the loop
  // belongs to it and must be thrown away as it comes, not collected.
  Send(pair.peer, "\xff\xfa\x18");
  const std::string chunk(4000, 'x');
  for (int i = 0; i < 500; ++i) {  // 2 MB of it
    // The socket may take part of a chunk. The pump makes room, and the next turn sends what is
    // left of it.
    for (size_t sent = 0; sent < chunk.size();) {
      sent += SendSome(pair.peer, chunk.substr(sent));
      line.Pump();
    }
  }
  Send(pair.peer, "\xff\xf0k");
  // One pump need not reach the end of all that is still in the socket, so several are allowed
  // before the "k" is missed.
  for (int i = 0; i < 100 && sink.received.empty(); ++i) line.Pump();
  EXPECT_EQ(sink.received, "k");
  EXPECT_TRUE(line.Connected());
  EXPECT_LE(line.HeldBackBytes(), pc::StreamLine::kHeldLimit);
}

TEST(TelnetLine, ACallerWhoSendsCommandsWithoutReadingIsBusyThenHungUpOn) {
  SocketPair pair;
  // Small buffers on the way from the door to the caller let the unread answers back up into the
  // line's own queue quickly.
  int small = 4096;
  setsockopt(pair.door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(pair.peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  pc::TelnetLine line(pair.door);
  RecordingSink sink;
  line.Attach(&sink);
  std::string flood;
  // Option 99 is one the line does not offer, so each command asks for a three-byte refusal. One
  // flood is 6000 bytes and calls for as many in return, none of which the caller reads.
  for (int i = 0; i < 1000; ++i) flood += Command(kDo, 99) + Command(kWill, 99);
  bool busy = false;
  size_t most = 0;
  for (int round = 0; round < 10000 && line.Connected(); ++round) {
    SendSome(pair.peer, flood);
    line.Pump();
    // CTS is looked at only while the line is connected, so that the state after the hang-up
    // cannot pass for the busy stage that must come before it.
    if (line.Connected() && !sink.cts) busy = true;
    most = std::max(most, line.QueuedBytes());
  }
  EXPECT_TRUE(busy) << "CTS never dropped";
  EXPECT_FALSE(line.Connected());
  EXPECT_FALSE(sink.dcd);
  // Two limits work in turn: at the lower one CTS drops to hold back the door, but answers to the
  // caller still pile up, and the hard limit ends the call before the queue can grow further.
  EXPECT_LE(most, pc::StreamLine::kOutgoingHardLimit);
  // The caller sees the end, after what was already on its way.
  char b;
  ssize_t n;
  // recv returns 0 at an orderly end and -1 when the socket is open but empty. The line object
  // still exists here, so the 0 comes from its hanging up and not from its destructor.
  while ((n = recv(pair.peer, &b, 1, MSG_DONTWAIT)) > 0) {
  }
  EXPECT_EQ(n, 0);
}

TEST(TelnetLine, SentBytesDoubleFFAndKeepLineEndsAsTheyAre) {
  AttachedTelnetLine attached;
  auto& [pair, line, sink] = attached;
  // Five bytes go in and six come out: 0xFF is doubled so that the caller does not take it for the
  // start of a command, while CR and LF pass without an added NUL or LF.
  for (uint8_t b : {uint8_t('A'), uint8_t(0xFF), uint8_t('B'), uint8_t('\r'), uint8_t('\n')}) {
    line.Transmit(b);
  }
  line.SendQueued();
  EXPECT_EQ(ReadAvailable(pair.peer), "A\xff\xff" "B\r\n");
}

TEST(TelnetLine, BytesStoredInTheSendRoomGoOutInOrderWithFFDoubled) {
  AttachedTelnetLine attached;
  auto& [pair, line, sink] = attached;
  const std::string text = "A\xff" "B\r\n";
  // Send may put a byte straight into the room the line offers, past the step that doubles 0xFF.
  // The doubling then has to happen when the room is emptied, and the queue counts five bytes here
  // although six will leave.
  for (char c : text) line.Send(uint8_t(c));
  EXPECT_TRUE(line.OffersRoom()) << "the bytes after the first went into the room";
  EXPECT_EQ(line.QueuedBytes(), text.size());
  // A telnet answer queued meanwhile comes after them; then plain bytes again.
  Send(pair.peer, Command(kDo, kEcho));
  line.Pump();
  for (char c : std::string("xyz")) line.Send(uint8_t(c));
  line.SendQueued();
  // Only the two ends of the output are compared: the six bytes from before the telnet command and
  // the three from after it. What the line puts between them is left open.
  std::string got = ReadAvailable(pair.peer);
  ASSERT_GE(got.size(), 6u);
  EXPECT_EQ(got.substr(0, 6), "A\xff\xff" "B\r\n");
  EXPECT_EQ(got.substr(got.size() - 3), "xyz");
}

TEST(StreamLine, TheSendRoomEndsWhereTheQueueReachesItsLimit) {
  SocketPair pair;
  pc::StreamLine line(pair.door, pair.door, true);
  RecordingSink sink;
  line.Attach(&sink);
  size_t sent = 0;
  // The bound of twice the limit stops the loop if CTS never drops. The count then differs from
  // the limit and the test fails there.
  while (sink.cts && sent < 2 * pc::StreamLine::kOutgoingLimit) {
    line.Send(uint8_t('a' + sent % 26));
    ++sent;
  }
  EXPECT_EQ(sent, pc::StreamLine::kOutgoingLimit) << "CTS drops with the byte that fills it";
  // Equal counts mean that nothing has left yet: filling the room does not write to the socket by
  // itself.
  EXPECT_EQ(line.QueuedBytes(), sent);
  line.SendQueued();
  std::string got;
  while (got.size() < sent && WaitFor(pair.peer, POLLIN)) got += ReadAvailable(pair.peer);
  ASSERT_EQ(got.size(), sent);
  for (size_t i = 0; i < sent; ++i) ASSERT_EQ(got[i], char('a' + i % 26)) << i;
}

TEST(TelnetLine, CallerHangingUpDropsCarrier) {
  SocketPair pair;
  pc::TelnetLine line(pair.door);
  RecordingSink sink;
  line.Attach(&sink);
  EXPECT_TRUE(sink.dcd);
  pair.ClosePeer();
  line.Pump();
  EXPECT_FALSE(sink.dcd);
  EXPECT_EQ(line.WaitDescriptor(), -1);
}

TEST(TelnetListener, TakesOneCallerOnTheAddressAndRefusesABusyOne) {
  std::string why;
  // Port 0 lets the system choose a free port, so tests running side by side do not collide.
  // getsockname then tells which one it was.
  int listener = pc::ListenForCallers("127.0.0.1", 0, why);
  ASSERT_GE(listener, 0) << why;
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  int port = ntohs(address.sin_port);

  // The first listener is still open, so the port is surely taken, and the reason must name the
  // address and port as well as the system's error.
  EXPECT_EQ(pc::ListenForCallers("127.0.0.1", port, why), -1);
  EXPECT_EQ(why, "cannot listen on 127.0.0.1:" + std::to_string(port) +
                     ": Address already in use");

  int caller = socket(AF_INET, SOCK_STREAM, 0);
  // The kernel completes the connection while it waits in the listener's queue. That is why one
  // thread can connect first and accept afterwards.
  ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  int accepted = pc::AcceptCaller(listener, why);
  ASSERT_GE(accepted, 0) << why;
  // The accepted connection has its own descriptor and lives on. With the listener closed, a
  // second caller finds nobody there.
  close(listener);
  pc::TelnetLine line(accepted);
  ASSERT_TRUE(WaitFor(caller, POLLIN));
  EXPECT_EQ(ReadAvailable(caller), kOffers);
  // Screens leave whole; Nagle would hold all but their first piece for the caller's ACK.
  int noDelay = 0;
  socklen_t size = sizeof noDelay;
  ASSERT_EQ(getsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
  EXPECT_NE(noDelay, 0);
  close(caller);
}

TEST(TelnetListener, NamesAnAddressItCannotUse) {
  std::string why;
  EXPECT_EQ(pc::ListenForCallers("256.1.1.1", 2323, why), -1);
  // rfind with position 0 tests whether the text begins this way; the wording of the reason after
  // the colon is left open.
  EXPECT_EQ(why.rfind("cannot listen on 256.1.1.1:2323: ", 0), 0u) << why;
}

// --- a connection the door makes -------------------------------------------------------------

// A listener on 127.0.0.1 at a port the system picks; its number in port.
int LoopbackListener(int& port) {
  // Returns -1 if the port cannot be had, and port is then of no use, so the tests check the
  // result first. The caller closes the listener.
  std::string why;
  int listener = pc::ListenForCallers("127.0.0.1", 0, why);
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return listener;
}

TEST(ConnectLine, ConnectsCarriesRawBytesAndDropsCarrierWhenTheFarSideCloses) {
  int port = 0;
  int listener = LoopbackListener(port);
  ASSERT_GE(listener, 0);
  LineSetting setting;
  std::string why;
  ASSERT_TRUE(pc::ParseLineSetting("connect:127.0.0.1:" + std::to_string(port), setting, why));
  // With the caller's character set given as CP437 the line carries bytes as they are and asks the
  // caller nothing, so the comparisons below see exactly what was sent.
  setting.charset = pc::CallerCharset::Cp437;
  std::unique_ptr<pc::LineBackend> line = pc::OpenHostLine(setting, "COM1", why);
  ASSERT_TRUE(line) << why;
  // The line has already connected by now; accept picks the finished connection out of the
  // listener's queue.
  int bbs = accept(listener, nullptr, nullptr);
  ASSERT_GE(bbs, 0);
  close(listener);

  RecordingSink sink;
  line->Attach(&sink);
  EXPECT_TRUE(sink.dcd) << "carrier while the connection is open";
  Send(bbs, std::string("\xff\x01k\r", 4));
  ASSERT_TRUE(WaitFor(line->WaitDescriptor(), POLLIN));
  line->Pump();
  EXPECT_EQ(sink.received, std::string("\xff\x01k\r", 4)) << "no telnet: bytes as they came";
  for (char c : std::string("\xff\x1b[2J", 5)) line->Transmit(static_cast<uint8_t>(c));
  line->SendQueued();
  ASSERT_TRUE(WaitFor(bbs, POLLIN));
  EXPECT_EQ(ReadAvailable(bbs), std::string("\xff\x1b[2J", 5));

  close(bbs);
  // The end of a stream counts as readable, so the wait wakes up for it and the pump can find the
  // close.
  ASSERT_TRUE(WaitFor(line->WaitDescriptor(), POLLIN));
  line->Pump();
  EXPECT_FALSE(sink.dcd) << "the end of the connection is a carrier drop";
}

TEST(ConnectLine, ABbsThatListensAMomentLaterIsReached) {
  int port = 0;
  int early = LoopbackListener(port);
  ASSERT_GE(early, 0);
  close(early);  // nobody listens on the port for now
  // The first tries meet a closed port. The listener appears after 400 ms, well inside the 2 s for
  // which ConnectToPeer keeps trying.
  std::thread bbs([port] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::string why;
    int listener = pc::ListenForCallers("127.0.0.1", port, why);
    if (listener < 0) return;
    // Bounded to 10 s, so that join below comes back even if the connection never arrives.
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 10000) > 0) close(accept(listener, nullptr, nullptr));
    close(listener);
  });
  std::string why;
  int fd = pc::ConnectToPeer("127.0.0.1", port, why);
  // EXPECT and not ASSERT: leaving the test here would destroy a thread that has not been joined,
  // and that ends the whole program.
  EXPECT_GE(fd, 0) << why;
  if (fd >= 0) close(fd);
  bbs.join();
}

TEST(ConnectLine, NobodyListeningEndsInAClearReasonAfterTheTries) {
  int port = 0;
  int early = LoopbackListener(port);
  ASSERT_GE(early, 0);
  close(early);
  auto start = std::chrono::steady_clock::now();
  std::string why;
  EXPECT_EQ(pc::ConnectToPeer("127.0.0.1", port, why), -1);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(why, "cannot connect to 127.0.0.1:" + std::to_string(port) +
                     " (tried for 2 s): Connection refused");
  // The 100 ms of slack allow for the last try ending a little before the full time. Without any
  // retry the refusal on loopback would come back almost at once.
  EXPECT_GE(took, std::chrono::milliseconds(pc::kConnectTryingMillis - 100))
      << "tried again for the whole time";

  // 256 is no valid part of an IPv4 address. The expected text has no "tried for" part: waiting
  // cannot mend an address that is wrong.
  EXPECT_EQ(pc::ConnectToPeer("256.1.1.1", port, why), -1);
  EXPECT_EQ(why.rfind("cannot connect to 256.1.1.1:" + std::to_string(port) + ": ", 0), 0u) << why;
}

// --- pseudo-terminal ------------------------------------------------------------------------

int OpenSlave(const std::string& name) {
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test program, where
  // closing it could send a hang-up signal.
  return open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
}

TEST(PtyLine, CarrierFollowsWhetherTheOtherSideIsOpen) {
  std::string why;
  std::unique_ptr<pc::PtyLine> line = pc::PtyLine::Open(why);
  ASSERT_TRUE(line) << why;
  EXPECT_EQ(line->Name().rfind("/dev/pts/", 0), 0u) << line->Name();
  RecordingSink sink;
  line->Attach(&sink);
  line->Pump();
  EXPECT_FALSE(sink.dcd);
  EXPECT_TRUE(sink.cts);
  // Remembered to compare with the descriptor of an open line. With nobody on the other side the
  // line must wait on something else, because a pty master without a slave reports a hang-up again
  // and again.
  int closedWait = line->WaitDescriptor();

  int slave = OpenSlave(line->Name());
  ASSERT_GE(slave, 0);
  line->Pump();
  EXPECT_TRUE(sink.dcd);
  EXPECT_TRUE(sink.cts);
  EXPECT_NE(line->WaitDescriptor(), closedWait);

  close(slave);
  ASSERT_TRUE(WaitFor(line->WaitDescriptor(), POLLIN));  // the hang-up shows at once
  line->Pump();
  EXPECT_FALSE(sink.dcd);
  // A second pump on the closed side: the carrier must stay down and not flicker up because there
  // is nothing new to read.
  line->Pump();
  EXPECT_FALSE(sink.dcd);

  slave = OpenSlave(line->Name());  // a new caller on the same pty
  ASSERT_GE(slave, 0);
  line->Pump();
  EXPECT_TRUE(sink.dcd);
  close(slave);
}

TEST(PtyLine, BytesPassRawBothWays) {
  std::string why;
  std::unique_ptr<pc::PtyLine> line = pc::PtyLine::Open(why);
  ASSERT_TRUE(line) << why;
  RecordingSink sink;
  line->Attach(&sink);
  int slave = OpenSlave(line->Name());
  ASSERT_GE(slave, 0);
  line->WaitForPeer();  // already open: returns at once
  line->Pump();

  // A terminal in its usual mode would turn LF into CR LF on this path and CR into LF on the way
  // back. Both bytes are in the test data to show that neither happens.
  Send(slave, "a\nb\r");
  ASSERT_TRUE(WaitFor(line->WaitDescriptor(), POLLIN));
  line->Pump();
  EXPECT_EQ(sink.received, "a\nb\r");  // no CR added before LF

  for (uint8_t b : {uint8_t('c'), uint8_t('\r'), uint8_t('d'), uint8_t(0xFF)}) line->Transmit(b);
  line->SendQueued();
  ASSERT_TRUE(WaitFor(slave, POLLIN));
  EXPECT_EQ(ReadAvailable(slave), "c\rd\xff");  // CR not turned into LF
  line->Pump();
  EXPECT_EQ(sink.received, "a\nb\r");  // and nothing echoed back
  close(slave);
}

// --- termios device -------------------------------------------------------------------------

// A pseudo-terminal pair stands in for a serial port and its modem.
struct FakeSerialPort {
  int master = -1;
  std::string device;
  FakeSerialPort() {
    // If a step fails, device stays empty, and a test can check for that before it opens the port.
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) device = ptsname(master);
  }
  ~FakeSerialPort() {
    if (master >= 0) close(master);
  }
  // On Linux the mode asked for at the master is the one set on the slave, so a test sees what the
  // line did to its device without opening the device itself.
  termios Mode() const {
    termios mode{};
    tcgetattr(master, &mode);
    return mode;
  }
};

TEST(DeviceLine, OpensInRawModeAt9600EightNoneOne) {
  FakeSerialPort port;
  ASSERT_FALSE(port.device.empty());
  std::string why;
  std::unique_ptr<pc::DeviceLine> line = pc::DeviceLine::Open(port.device, why);
  ASSERT_TRUE(line) << why;
  termios mode = port.Mode();
  // Each of these flags would alter a binary stream: ICANON holds input until a line is complete,
  // ECHO sends it back, ISIG turns Ctrl-C into a signal, ICRNL changes CR to LF, IXON swallows XON
  // and XOFF, and OPOST rewrites output.
  EXPECT_FALSE(mode.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(mode.c_iflag & (ICRNL | IXON));
  EXPECT_FALSE(mode.c_oflag & OPOST);
  EXPECT_EQ(mode.c_cflag & CSIZE, tcflag_t(CS8));
  // Without HUPCL, closing the device does not drop DTR by itself, and CLOCAL keeps the driver
  // from hanging up the program when the carrier falls.
  EXPECT_FALSE(mode.c_cflag & (PARENB | CSTOPB | HUPCL));
  EXPECT_TRUE(mode.c_cflag & CLOCAL);
  EXPECT_EQ(cfgetospeed(&mode), speed_t(B9600));
}

TEST(DeviceLine, LineFormatFollowsTheUart) {
  struct Case {
    uint32_t bps;
    int dataBits;
    char parity;
    int stopBits;
    speed_t speed;
    tcflag_t size, parityBits;
    bool twoStops;
  };
  // Mark and space parity are the odd and even settings with CMSPAR added. Divisor 7 gives 115200
  // / 7 = 16457 bit/s, which lies 2743 below 19200 and 6857 above 9600, so 19200 is chosen.
  const Case cases[] = {
      {2400, 8, 'N', 1, B2400, CS8, 0, false},
      {19200, 7, 'E', 2, B19200, CS7, PARENB, true},
      {38400, 8, 'O', 1, B38400, CS8, PARENB | PARODD, false},
      {115200, 5, 'M', 1, B115200, CS5, PARENB | PARODD | CMSPAR, false},
      {16457, 6, 'S', 2, B19200, CS6, PARENB | CMSPAR, true},  // divisor 7: nearest speed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bps);
    termios mode{};
    // Starts with the parity and stop bits set, so a function that only adds flags and never
    // clears them fails. CLOCAL must come through untouched.
    mode.c_cflag = CS8 | PARENB | PARODD | CMSPAR | CSTOPB | CLOCAL | CREAD;  // all to change
    pc::ApplyLineFormat(mode, c.bps, c.dataBits, c.parity, c.stopBits);
    EXPECT_EQ(cfgetospeed(&mode), c.speed);
    EXPECT_EQ(cfgetispeed(&mode), c.speed);
    EXPECT_EQ(mode.c_cflag & CSIZE, c.size);
    EXPECT_EQ(mode.c_cflag & (PARENB | PARODD | CMSPAR), c.parityBits);
    EXPECT_EQ((mode.c_cflag & CSTOPB) != 0, c.twoStops);
    EXPECT_TRUE(mode.c_cflag & CLOCAL);
  }
}

TEST(DeviceLine, LineFormatReachesTheDevice) {
  FakeSerialPort port;  // a pty keeps 8 bits without parity whatever it is told
  std::string why;
  std::unique_ptr<pc::DeviceLine> line = pc::DeviceLine::Open(port.device, why);
  ASSERT_TRUE(line) << why;
  // Speed and stop bits are the parts of the format that a pty passes through, so they are what
  // shows that the call reached the device.
  line->SetLineFormat(38400, 8, 'N', 2);
  termios mode = port.Mode();
  EXPECT_EQ(cfgetospeed(&mode), speed_t(B38400));
  EXPECT_TRUE(mode.c_cflag & CSTOPB);
}

TEST(DeviceLine, NearestTermiosSpeed) {
  // A tie goes to the faster speed: 14400 is 4800 away from both 9600 and 19200 and becomes 19200,
  // and 28800 likewise becomes 38400. Below and above the table the ends are used, B50 and
  // B921600.
  const std::pair<uint32_t, speed_t> cases[] = {
      {1, B50},           {300, B300},         {2400, B2400},       {16457, B19200},
      {14400, B19200},    {28800, B38400},     {57600, B57600},     {115200, B115200},
      {4000000, B921600},
  };
  for (auto [bps, speed] : cases) {
    SCOPED_TRACE(bps);
    EXPECT_EQ(pc::NearestTermiosSpeed(bps), speed);
  }
}

TEST(DeviceLine, WithoutModemLinesCarrierFollowsTheDevice) {
  FakeSerialPort port;
  std::string why;
  std::unique_ptr<pc::DeviceLine> line = pc::DeviceLine::Open(port.device, why);
  ASSERT_TRUE(line) << why;
  RecordingSink sink;
  line->Attach(&sink);
  EXPECT_TRUE(sink.dcd);  // a pty answers no modem-line requests
  EXPECT_TRUE(sink.cts);
  line->SetControlLines(true, true);  // nothing to set there; harmless

  Send(port.master, "AT\r");
  ASSERT_TRUE(WaitFor(line->WaitDescriptor(), POLLIN));
  line->Pump();
  EXPECT_EQ(sink.received, "AT\r");
  line->Transmit('O');
  line->Transmit('K');
  line->SendQueued();
  ASSERT_TRUE(WaitFor(port.master, POLLIN));
  EXPECT_EQ(ReadAvailable(port.master), "OK");

  // Fetched while the device is still there, so the wait below is on the device's own descriptor
  // whatever the line would answer later.
  int device = line->WaitDescriptor();
  close(port.master);  // the device goes away
  // Keeps the destructor from closing the same number again, which could by then belong to another
  // open file.
  port.master = -1;
  ASSERT_TRUE(WaitFor(device, POLLIN));
  line->Pump();
  EXPECT_FALSE(sink.dcd);
}

TEST(DeviceLine, RefusesWhatItCannotUse) {
  std::string why;
  EXPECT_FALSE(pc::DeviceLine::Open("/nonexistent/ttyS9", why));
  EXPECT_EQ(why, "cannot open: No such file or directory");
  // /dev/null can be opened, so this refusal comes from the check for a terminal and not from
  // open.
  EXPECT_FALSE(pc::DeviceLine::Open("/dev/null", why));
  EXPECT_EQ(why, "not a serial device: Inappropriate ioctl for device");
}

// --- standard input and output --------------------------------------------------------------

TEST(StdioLine, TerminalOnStandardInputIsRawForTheRun) {
  FakeSerialPort terminal;
  int slave = open(terminal.device.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before{};
  tcgetattr(slave, &before);
  // The test means something only if the terminal starts in line mode; otherwise "raw during the
  // run" would hold without the line doing anything.
  ASSERT_TRUE(before.c_lflag & ICANON);
  int savedStdin = dup(STDIN_FILENO);
  ASSERT_EQ(dup2(slave, STDIN_FILENO), STDIN_FILENO);
  {
    // The line lives in this block alone: its constructor sets the terminal to raw, and the end of
    // the block puts it back before the mode is read again. The slave and standard input are the
    // same terminal, so either descriptor shows the mode.
    pc::StdioLine line;
    termios during{};
    tcgetattr(slave, &during);
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO));
    RecordingSink sink;
    line.Attach(&sink);
    Send(terminal.master, "k\r");
    ASSERT_TRUE(WaitFor(STDIN_FILENO, POLLIN));
    line.Pump();
    EXPECT_EQ(sink.received, "k\r");
  }
  termios after{};
  tcgetattr(slave, &after);
  // Standard input is put back before the comparisons, so the tests that follow get the real one
  // even if these fail.
  dup2(savedStdin, STDIN_FILENO);
  close(savedStdin);
  close(slave);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

// --- settings to backends -------------------------------------------------------------------

class LineSettingsTest : public ::testing::Test {
 protected:
  pc::SetupResult Setup(const pc::Environment& environment) {
    return pc::SetupFromSettings({"tollbell", "door.cfg"}, environment, cwd.path());
  }
  // Takes the opener from the test, so the order and number of openings can be checked without
  // real devices. The form above uses the program's own opener.
  pc::SetupResult Setup(const pc::Environment& environment, const pc::LineOpener& open) {
    return pc::SetupFromSettings({"tollbell", "door.cfg"}, environment, cwd.path(), open);
  }
  tbtest::TempDir cwd;
};

TEST_F(LineSettingsTest, FdAndTelnetFdBecomeWorkingLines) {
  SocketPair raw, telnet;
  // In CP437 the lines carry the door's bytes as they are, with no question to the caller.
  pc::SetupResult r = Setup({{"TOLLBELL_COM2", "fd:" + std::to_string(raw.door)},
                             {"TOLLBELL_COM3", "telnet-fd:" + std::to_string(telnet.door)},
                             {"TOLLBELL_CALLER_CHARSET", "cp437"}});
  ASSERT_EQ(r.error, "");
  // The array counts from 0, so lines[1] is COM2 and lines[2] is COM3. Ports without a setting
  // stay empty.
  EXPECT_FALSE(r.setup.lines[0]);
  EXPECT_FALSE(r.setup.lines[3]);
  ASSERT_TRUE(r.setup.lines[1]);
  ASSERT_TRUE(r.setup.lines[2]);
  EXPECT_TRUE(fcntl(raw.door, F_GETFD) & FD_CLOEXEC);  // not handed on to the sysop's shell

  RecordingSink sink;
  r.setup.lines[1]->Attach(&sink);
  Send(raw.peer, "k");
  r.setup.lines[1]->Pump();
  EXPECT_EQ(sink.received, "k");
  r.setup.lines[1]->Transmit('z');
  r.setup.lines[1]->SendQueued();
  EXPECT_EQ(ReadAvailable(raw.peer), "z");
  EXPECT_EQ(ReadAvailable(telnet.peer), kOffers);
}

TEST_F(LineSettingsTest, LinesThatCannotBeHadAreNamed) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // A duplicate that is closed again gives a number that was valid a moment ago and now names
  // nothing, without guessing at a free one.
  int closed = dup(STDERR_FILENO);
  close(closed);
  const std::pair<std::string, std::string> cases[] = {
      {"device:/dev/ttyS9x", "cannot open: No such file or directory"},
      {"device:/dev/null", "not a serial device: Inappropriate ioctl for device"},
      {"fd:" + std::to_string(closed),
       "descriptor " + std::to_string(closed) + " is not open"},
      {"telnet-fd:" + std::to_string(closed),
       "descriptor " + std::to_string(closed) + " is not open"},
      {"fd:" + std::to_string(ends[0]),
       "descriptor " + std::to_string(ends[0]) + " is not open for reading and writing"},
  };
  for (const auto& [value, why] : cases) {
    SCOPED_TRACE(value);
    pc::SetupResult r = Setup({{"TOLLBELL_COM1", value}});
    // The error repeats the setting as the user wrote it, then the reason, so it is clear which
    // port to correct.
    EXPECT_EQ(r.error, "TOLLBELL_COM1=" + value + ": " + why);
    EXPECT_FALSE(r.setup.lines[0]);
  }
  close(ends[0]);
  close(ends[1]);
}

// A backend that only says when it is gone.
struct MarkerLine : pc::LineBackend {
  // Points to a variable of the test, which has to outlive the line because the destructor writes
  // to it.
  bool* gone;
  explicit MarkerLine(bool* g) : gone(g) {}
  ~MarkerLine() override { *gone = true; }
  void Attach(pc::LineSink*) override {}
  void Transmit(uint8_t) override {}
  void SetControlLines(bool, bool) override {}
  void SetLineFormat(uint32_t, int, char, int) override {}
  void Pump() override {}
};

TEST_F(LineSettingsTest, EverySettingIsCheckedBeforeAnyLineIsOpened) {
  int opened = 0;
  // Would count an opening and then give no line. The test expects that it is never called: the
  // bad COM3 must be found before COM1, which comes first and is valid, is opened.
  auto open = [&](const LineSetting&, const std::string&, std::string&) {
    ++opened;
    return std::unique_ptr<pc::LineBackend>();
  };
  pc::SetupResult r = Setup({{"TOLLBELL_COM1", "pty"}, {"TOLLBELL_COM3", "serial"}}, open);
  EXPECT_EQ(r.error.rfind("TOLLBELL_COM3=serial: unknown line kind", 0), 0u) << r.error;
  EXPECT_EQ(opened, 0);  // the pty would have waited for its caller first
}

TEST_F(LineSettingsTest, EachAttachedPortIsOpenedInTurnWithItsName) {
  std::vector<std::string> calls;
  bool gone = false;
  auto open = [&](const LineSetting& s, const std::string& port, std::string&) {
    calls.push_back(port + " " + std::to_string(int(s.kind)));
    return std::unique_ptr<pc::LineBackend>(new MarkerLine(&gone));
  };
  pc::SetupResult r = Setup({{"TOLLBELL_COM2", "fd:5"}, {"TOLLBELL_COM4", "stdio"}}, open);
  ASSERT_EQ(r.error, "");
  // Ports are opened in ascending order, and the two without a setting cause no call. The kind is
  // compared as a number because that is how the opener recorded it.
  EXPECT_EQ(calls, (std::vector<std::string>{"COM2 " + std::to_string(int(LineSetting::Kind::Fd)),
                                             "COM4 " +
                                                 std::to_string(int(LineSetting::Kind::Stdio))}));
  EXPECT_FALSE(r.setup.lines[0]);
  EXPECT_TRUE(r.setup.lines[1]);
  EXPECT_FALSE(r.setup.lines[2]);
  EXPECT_TRUE(r.setup.lines[3]);
}

TEST_F(LineSettingsTest, ALaterFailureLetsGoOfLinesAlreadyOpened) {
  bool gone = false;
  auto open = [&](const LineSetting& s, const std::string&,
                  std::string& why) -> std::unique_ptr<pc::LineBackend> {
    // COM1 is a telnet setting and gets a line first; COM2 then fails here with a reason, which
    // must end up in the error behind the setting's name.
    if (s.kind == LineSetting::Kind::Device) {
      why = "cannot open: Permission denied";
      return nullptr;
    }
    return std::unique_ptr<pc::LineBackend>(new MarkerLine(&gone));
  };
  pc::SetupResult r =
      Setup({{"TOLLBELL_COM1", "telnet:127.0.0.1:2323"}, {"TOLLBELL_COM2", "device:/dev/ttyS1"}},
            open);
  EXPECT_EQ(r.error, "TOLLBELL_COM2=device:/dev/ttyS1: cannot open: Permission denied");
  EXPECT_TRUE(gone);  // the caller on COM1 is let go
  for (const auto& line : r.setup.lines) EXPECT_FALSE(line);
}

// A handle the program attaches once it runs (a descriptor a drop file names) opens the way
// the setting for that kind of line would.
TEST_F(LineSettingsTest, HandlesTheProgramAttachesBecomeLines) {
  // The caller's character set is as set for the ports; a device is not asked by default.
  pc::SetupResult r = Setup({{"TOLLBELL_CALLER_CHARSET", "cp437"}});
  ASSERT_EQ(r.error, "");
  ASSERT_TRUE(r.setup.openHandleLine);
  std::string why;

  SocketPair socket;
  std::unique_ptr<pc::LineBackend> telnet =
      r.setup.openHandleLine(pc::HandleLineKind::TelnetSocket, socket.door, "COM1", why);
  ASSERT_TRUE(telnet) << why;
  EXPECT_EQ(ReadAvailable(socket.peer), kOffers);
  EXPECT_TRUE(fcntl(socket.door, F_GETFD) & FD_CLOEXEC);

  FakeSerialPort port;
  ASSERT_FALSE(port.device.empty());
  int device = open(port.device.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(device, 0);
  // The mode before the line takes over. If the device were already raw, the checks for raw mode
  // and for its return would prove nothing.
  termios lent{};
  ASSERT_EQ(tcgetattr(device, &lent), 0);
  ASSERT_TRUE(lent.c_lflag & ICANON) << "the fixture starts in the terminal's cooked mode";
  std::unique_ptr<pc::LineBackend> serial =
      r.setup.openHandleLine(pc::HandleLineKind::SerialDevice, device, "COM1", why);
  ASSERT_TRUE(serial) << why;
  EXPECT_FALSE(port.Mode().c_lflag & ICANON);
  RecordingSink sink;
  serial->Attach(&sink);
  serial->Transmit('z');
  serial->SendQueued();
  EXPECT_EQ(ReadAvailable(port.master), "z");
  // Destroying the line is what restores the mode, so it has to happen before the last check.
  serial.reset();
  EXPECT_TRUE(port.Mode().c_lflag & ICANON) << "the device goes back as it was lent";
}

TEST_F(LineSettingsTest, HandlesThatNameNothingUsableAreRefusedWithTheReason) {
  pc::SetupResult r = Setup({});
  ASSERT_TRUE(r.setup.openHandleLine);
  SocketPair socket;
  int closed = dup(STDERR_FILENO);
  close(closed);
  struct Case {
    pc::HandleLineKind kind;
    int handle;
    std::string why;
  };
  // A number that is not open is refused for either kind, while an open socket fails only as a
  // serial device, since it is no terminal.
  const Case cases[] = {
      {pc::HandleLineKind::TelnetSocket, closed,
       "descriptor " + std::to_string(closed) + " is not open"},
      {pc::HandleLineKind::SerialDevice, closed,
       "descriptor " + std::to_string(closed) + " is not open"},
      {pc::HandleLineKind::SerialDevice, socket.door,
       "not a serial device: Inappropriate ioctl for device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string why;
    EXPECT_FALSE(r.setup.openHandleLine(c.kind, c.handle, "COM1", why));
    EXPECT_EQ(why, c.why);
  }
  EXPECT_GE(fcntl(socket.door, F_GETFD), 0) << "a refused descriptor stays open";
  close(socket.door);
}

}  // namespace
