// The text-file reading rules against a model of them. The first byte of the input chooses
// four reads (two bits each: a string field, a number field, skipping one line, skipping two);
// the rest is the file, read through the emulated DOS. The model: Ctrl-Z or the end ends the
// file; CR ends a line and a LF right after it belongs to it; a string field is its line's
// first 255 bytes; a number field skips bytes up to 32 across lines, takes a token of at most
// 32 bytes above 32 and converts it as the C library does (decimal, or hex after '$', optional
// sign, signed 32 bits), and a malformed number is error 106 from then on: every later read
// gives nothing and the close reports it. The same reads of a second file, whose lines end in
// CR LF where the first file's end in CR alone, give the same.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/setup/text_reader.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"

namespace {

using tbfuzz::Check;

constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr char kCtrlZ = 26;
constexpr int kInvalidNumericFormat = 106;

enum class Read { String, Number, SkipOne, SkipTwo };

struct Outcome {
  std::vector<std::string> strings;
  std::vector<int32_t> numbers;
  int closeError = 0;
};

// The model reader over the file's bytes.
class Model {
 public:
  explicit Model(const std::string& file) : text_(file.substr(0, file.find(kCtrlZ))) {}

  std::string StringField() {
    if (error_ != 0) return "";
    size_t end = text_.find(kCr, pos_);
    std::string line = text_.substr(pos_, end == std::string::npos ? std::string::npos : end - pos_);
    pos_ = end == std::string::npos ? text_.size() : end;
    SkipRestOfLine();
    return line.substr(0, 255);
  }

  int32_t NumberField() {
    if (error_ != 0) return 0;
    while (pos_ < text_.size() && static_cast<uint8_t>(text_[pos_]) <= ' ') ++pos_;
    if (pos_ == text_.size()) return 0;
    std::string token;
    while (pos_ < text_.size() && static_cast<uint8_t>(text_[pos_]) > ' ' && token.size() < 32) {
      token.push_back(text_[pos_++]);
    }
    int32_t value = 0;
    if (!Convert(token, value)) {
      error_ = kInvalidNumericFormat;
      return 0;
    }
    SkipRestOfLine();
    return value;
  }

  void SkipLines(int count) {
    for (int i = 0; i < count && error_ == 0; ++i) SkipRestOfLine();
  }

  int CloseError() const { return error_; }

 private:
  void SkipRestOfLine() {
    size_t end = text_.find(kCr, pos_);
    if (end == std::string::npos) {
      pos_ = text_.size();
      return;
    }
    pos_ = end + 1;
    if (pos_ < text_.size() && text_[pos_] == kLf) ++pos_;
  }

  static bool AllDigits(const std::string& s, bool hex) {
    if (s.empty()) return false;
    for (char c : s) {
      bool digit = c >= '0' && c <= '9';
      bool hexLetter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!digit && !(hex && hexLetter)) return false;
    }
    return true;
  }

  static bool Convert(const std::string& token, int32_t& value) {
    size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    bool hex = i < token.size() && token[i] == '$';
    if (hex) ++i;
    std::string digits = token.substr(i);
    if (!AllDigits(digits, hex)) return false;
    errno = 0;
    unsigned long long magnitude = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    if (errno == ERANGE) return false;
    unsigned long long limit = negative ? 2147483648ULL : 2147483647ULL;
    if (magnitude > limit) return false;
    long long signedValue = negative ? -static_cast<long long>(magnitude)
                                     : static_cast<long long>(magnitude);
    value = static_cast<int32_t>(signedValue);
    return true;
  }

  std::string text_;
  size_t pos_ = 0;
  int error_ = 0;
};

std::vector<Read> ReadsOf(uint8_t choice) {
  std::vector<Read> reads;
  for (int k = 0; k < 4; ++k) reads.push_back(static_cast<Read>((choice >> (2 * k)) & 3));
  return reads;
}

Outcome ReadWithDoor(const std::string& path, const std::vector<Read>& reads) {
  Outcome out;
  door::TextReader reader;
  Check(door::TextReaderOpen(reader, path) == 0, "the file does not open");
  for (Read r : reads) {
    switch (r) {
      case Read::String:
        out.strings.push_back(door::ReadStringField(reader));
        break;
      case Read::Number:
        out.numbers.push_back(door::ReadNumberField(reader));
        break;
      case Read::SkipOne:
        door::SkipLines(reader, 1);
        break;
      case Read::SkipTwo:
        door::SkipLines(reader, 2);
        break;
    }
  }
  out.closeError = door::TextReaderClose(reader);
  return out;
}

Outcome ReadWithModel(const std::string& file, const std::vector<Read>& reads) {
  Outcome out;
  Model model(file);
  for (Read r : reads) {
    switch (r) {
      case Read::String:
        out.strings.push_back(model.StringField());
        break;
      case Read::Number:
        out.numbers.push_back(model.NumberField());
        break;
      case Read::SkipOne:
        model.SkipLines(1);
        break;
      case Read::SkipTwo:
        model.SkipLines(2);
        break;
    }
  }
  out.closeError = model.CloseError();
  return out;
}

// The same lines with every CR that has no LF after it given one.
std::string WithCrLf(const std::string& file) {
  std::string out;
  for (size_t i = 0; i < file.size(); ++i) {
    out.push_back(file[i]);
    if (file[i] == kCr && (i + 1 == file.size() || file[i + 1] != kLf)) out.push_back(kLf);
  }
  return out;
}

void ExpectSame(const Outcome& door, const Outcome& model, const char* which) {
  for (size_t i = 0; i < model.strings.size(); ++i) {
    Check(door.strings[i] == model.strings[i],
          std::string(which) + ": string field " + std::to_string(i) + " is '" + door.strings[i] +
              "', the rules give '" + model.strings[i] + "'");
  }
  for (size_t i = 0; i < model.numbers.size(); ++i) {
    Check(door.numbers[i] == model.numbers[i],
          std::string(which) + ": number field " + std::to_string(i) + " is " +
              std::to_string(door.numbers[i]) + ", the rules give " +
              std::to_string(model.numbers[i]));
  }
  Check(door.closeError == model.closeError,
        std::string(which) + ": the close gives " + std::to_string(door.closeError) +
            ", the rules give " + std::to_string(model.closeError));
}

// Numbers written as text read back as the same number.
void CheckNumberRoundTrip(const std::string& file) {
  if (file.size() < 4) return;
  uint32_t bits = static_cast<uint8_t>(file[0]) | static_cast<uint8_t>(file[1]) << 8 |
                  static_cast<uint8_t>(file[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(file[3])) << 24;
  int32_t n = static_cast<int32_t>(bits);
  Check(door::TextToNumber("  " + std::to_string(n)) == n, "decimal " + std::to_string(n));
  char hex[16];
  long long magnitude = n < 0 ? -static_cast<long long>(n) : n;
  std::snprintf(hex, sizeof hex, "%s$%llX", n < 0 ? "-" : "", magnitude);
  int32_t back = 0;
  Check(door::ParseNumber(hex, back) && back == n, std::string("hex ") + hex);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<Read> reads = ReadsOf(data[0]);
  std::string file = tbfuzz::Bytes(data + 1, size - 1);
  CheckNumberRoundTrip(file);

  tbfuzz::FuzzPc pc;
  tbtest::WriteFile(pc.HostPath("IN.TXT"), file);
  tbtest::WriteFile(pc.HostPath("CRLF.TXT"), WithCrLf(file));

  Outcome model = ReadWithModel(file, reads);
  tbfuzz::RunWithoutRunTimeError([&] {
    ExpectSame(ReadWithDoor("C:\\IN.TXT", reads), model, "CR lines");
    ExpectSame(ReadWithDoor("crlf.txt", reads), model, "CR LF lines");
  });
  return 0;
}
