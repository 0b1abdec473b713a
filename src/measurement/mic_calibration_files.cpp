/*
 * Reads microphone calibration tables from .cal and .mic text files into a CalibrationReading, and
 * writes .cal files. LineSource splits a whole file, or a text about to be written, into lines and
 * builds the fault message from how far reading got. ReadMicCalLines and ReadTactMicLines pull
 * lines from it, and ReadCalibrationFile picks between them by extension. CommitCalibrationReading
 * copies a completed result into MicCalCount, MicCalFreq, MicCalLevel and MicCalFileName. A .cal
 * file is written only after MicCalFileRefusal has run its text through the same .cal line reader
 * and found the header lines and point count unchanged.
 */
#include "measurement/mic_calibration_files.h"

#include <QLocale>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "base/atomic_file.h"
#include "base/binary_io.h"
#include "base/text_number.h"
#include "core/helpers.h"
#include "platform/dialogs.h"

namespace zentor {

namespace {

// No calibration line comes near this; a longer one means the file is not one.
constexpr size_t kMaxLineLength = 4096;

// Lines of a text file, ended by CR LF or LF alone; the file is read whole
// within the bound of a text file, its byte-order mark dropped.
class LineSource {
 public:
  explicit LineSource(const std::string& path) : path_(path) {
    std::vector<uint8_t> bytes;
    // problem_ keeps ReadWholeFile's reason so Fault can report a file that did not open.
    open_ = ReadWholeFile(path, bytes, kLargestTextFileBytes, &problem_);
    text_ = TextFromFileBytes(bytes);
  }
  // A text about to be written, read as the file will be.
  LineSource(const std::string& path, const std::string& text)
      : path_(path),
        text_(TextFromFileBytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()})),
        open_(true) {}
  bool IsOpen() const { return open_; }
  int32_t LinesRead() const { return number_; }
  bool AtEnd() const { return at_ >= text_.size(); }
  // False past the end, and for a line too long to be a calibration line.
  bool Next(std::string& line) {
    line.clear();
    if (AtEnd()) return false;
    ++number_;
    // A last line without LF ends at the text's end; at_ then moves past the end, so AtEnd turns
    // true.
    size_t end = text_.find('\n', at_);
    if (end == std::string::npos) end = text_.size();
    // The line is counted before this check and at_ is not moved, so Fault names the too-long
    // line. Its CR, removed below, still counts towards the limit.
    if (end - at_ > kMaxLineLength) return false;
    line = text_.substr(at_, end - at_);
    at_ = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
  // Why the file was refused: "PATH: not found", "PATH: line 7 ...".
  std::string Fault() const {
    if (!open_) return path_ + ": " + problem_;
    if (AtEnd() && number_ > 0) return path_ + ": cut short after line " + std::to_string(number_);
    return path_ + ": line " + std::to_string(number_ + (number_ == 0)) + " is not a calibration line";
  }

 private:
  std::string path_, problem_, text_;
  size_t at_ = 0;
  int32_t number_ = 0;
  bool open_ = false;
};

enum class NumberText { Number, NotNumber, OutOfRange };

NumberText ReadNumber(const std::string& text, float& value) {
  value = 0.0f;
  std::string t = text;
  // With commas turned into full stops, "1,5" and "1.5" read alike, so numbers written with a
  // comma decimal mark read back.
  std::replace(t.begin(), t.end(), ',', '.');
  if (!IsNumeric(t)) return NumberText::NotNumber;
  const double v = Val(t);
  // A finite value beyond FLT_MAX is refused here, so the float cast below never gives infinity.
  if (!std::isfinite(v) || std::fabs(v) > FLT_MAX) return NumberText::OutOfRange;
  value = static_cast<float>(v);
  return NumberText::Number;
}

CalibrationRead ReadMicCalLines(LineSource& src, CalibrationReading& out);
CalibrationRead ReadTactMicLines(LineSource& src, CalibrationReading& out);

}  // namespace

bool CalibrationNumber(const std::string& text, float& value) {
  // Text that is no number passes with value 0; only OutOfRange gives false.
  return ReadNumber(text, value) != NumberText::OutOfRange;
}

std::string FormatCalibrationNumber(float value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(value));
  std::string s = buf;
  // A small negative such as -0.0004 prints as "-0.000" and is shown without its sign.
  if (s == "-0.000") s = "0.000";
  const std::string mark = QLocale().decimalPoint().toStdString();
  const size_t dot = s.find('.');
  // The first full stop becomes the locale's decimal mark, so "12.500" may become "12,500";
  // ReadNumber turns it back when reading.
  if (dot != std::string::npos) s.replace(dot, 1, mark);
  return s;
}

std::string CalibrationPointLine(float freq, float level) {
  // The phase column is always written as 0.0.
  return FormatSingle(freq) + "    " + FormatSingle(level) + "    0.0";
}

CalibrationRead ReadMicCalFile(const std::string& path, CalibrationReading& out) {
  out = CalibrationReading{};
  LineSource src(path);
  const CalibrationRead result = ReadMicCalLines(src, out);
  if (result != CalibrationRead::Completed) out.Fault = src.Fault();
  else if (src.LinesRead() == 2) MsgBox("Calibration File Input Error 1");
  return result;
}

namespace {

CalibrationRead ReadMicCalLines(LineSource& src, CalibrationReading& out) {
  if (!src.IsOpen()) return CalibrationRead::NotOpened;
  // The first two lines are kept as free text and are not parsed.
  if (!src.Next(out.LineOne) || !src.Next(out.LineTwo)) return CalibrationRead::Failed;
  out.HasTextLines = true;
  std::string line, f1, f2, f3;
  // Reading stops after kMaxCalFilePoints points; any lines after that are left unread without a
  // fault.
  while (out.Count < kMaxCalFilePoints && !src.AtEnd()) {
    if (!src.Next(line)) return CalibrationRead::Failed;
    // Blank lines and notes are no points.
    if (SplitCalibrationLine(line, f1, f2, f3) < 2) continue;
    float f = 0, l = 0;
    // Because CalibrationNumber accepts non-numbers as 0, only an out-of-range field fails the
    // reading here.
    if (!CalibrationNumber(f1, f) || !CalibrationNumber(f2, l)) return CalibrationRead::Failed;
    out.Freq[static_cast<size_t>(out.Count)] = f;
    out.Level[static_cast<size_t>(out.Count)] = l;
    ++out.Count;
    out.PointsText += line + "\n";
  }
  return CalibrationRead::Completed;
}

}  // namespace

CalibrationRead ReadTactMicFile(const std::string& path, CalibrationReading& out) {
  out = CalibrationReading{};
  LineSource src(path);
  const CalibrationRead result = ReadTactMicLines(src, out);
  if (result != CalibrationRead::Completed) out.Fault = src.Fault();
  return result;
}

namespace {

CalibrationRead ReadTactMicLines(LineSource& src, CalibrationReading& out) {
  if (!src.IsOpen()) return CalibrationRead::NotOpened;
  std::string line;
  float value = 0;

  bool zeroFound = false;
  // The header is searched for the first line reading exactly 0, at most six lines. With "Serial
  // 123" then "0", two lines are used. If none is found, the next line is still taken as the 0 Hz
  // level.
  for (int32_t i = 0; i < kMicFileHeaderLines && !zeroFound; ++i) {
    if (!src.Next(line)) return CalibrationRead::Failed;
    const NumberText t = ReadNumber(line, value);
    if (t == NumberText::OutOfRange) return CalibrationRead::Failed;
    zeroFound = t == NumberText::Number && value == 0.0f;
  }
  if (!zeroFound) MsgBox("Error 7619");

  // The line after the 0 line is the level at 0 Hz.
  if (!src.Next(line)) return CalibrationRead::Failed;
  switch (ReadNumber(line, value)) {
    case NumberText::NotNumber: MsgBox("Error 3298"); return CalibrationRead::Abandoned;
    case NumberText::OutOfRange: return CalibrationRead::Failed;
    case NumberText::Number: break;
  }

  // Point 0 is 0 Hz; point i is pair i.
  std::vector<float> freq(kMaxMicFilePairs + 1, 0.0f), level(kMaxMicFilePairs + 1, 0.0f);
  level[0] = value;
  int32_t n = 0;
  // Each pair is a frequency line, then a level line. Reading stops at the end of the file or at
  // the first word that is no number. For example, "20", "-1.5", "31.5", "abc" gives n = 1, and
  // the lone 31.5 is dropped.
  for (int32_t i = 1; i <= kMaxMicFilePairs; ++i) {
    float pair[2] = {0, 0};
    bool complete = true;
    for (float& v : pair) {
      if (src.AtEnd()) {
        complete = false;
        break;
      }
      if (!src.Next(line)) return CalibrationRead::Failed;
      const NumberText t = ReadNumber(line, v);
      if (t == NumberText::OutOfRange) return CalibrationRead::Failed;
      if (t == NumberText::NotNumber) {
        complete = false;
        break;
      }
    }
    if (!complete) break;
    freq[static_cast<size_t>(i)] = pair[0];
    level[static_cast<size_t>(i)] = pair[1];
    n = i;
  }
  // n reaches the limit only when every pair slot was filled; any further lines are not read.
  if (n >= kMaxMicFilePairs) MsgBox("Error 9231");

  // The table keeps points 0 to n - 1: 0 Hz and the first n - 1 pairs. A complete
  // pair that ends the file counts towards n like the others: leaving it out would
  // lose a calibration point. From 1000 pairs on every step-th point, at most 1000.
  int32_t step = 1, count = n;
  // For n = 2500, step = 2500 / 1000 + 1 = 3 and count = CLng(833.33). For n = 1000, step = 2 and
  // count = 500.
  if (n >= kMaxMicFileKept) {
    step = n / kMaxMicFileKept + 1;
    count = CLng(static_cast<double>(n) / step);
  }
  count = std::min(count, kMaxMicFileKept);
  for (int32_t i = 0; i < count; ++i) {
    // The min keeps the source index within the n + 1 entries filled, even if CLng rounds count
    // up.
    const auto from = static_cast<size_t>(std::min<int64_t>(int64_t{i} * step, n));
    out.Freq[static_cast<size_t>(i)] = freq[from];
    out.Level[static_cast<size_t>(i)] = level[from];
    out.PointsText += CalibrationPointLine(freq[from], level[from]) + "\n";
  }
  out.Count = count;
  return CalibrationRead::Completed;
}

}  // namespace

CalibrationRead ReadCalibrationFile(const std::string& path, CalibrationReading& out) {
  std::string ext = GetFileExtension(path);
  // Lowercasing the extension lets "X.CAL" and "x.Mic" pick their readers.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == "cal") return ReadMicCalFile(path, out);
  if (ext == "mic") return ReadTactMicFile(path, out);
  // The reading is reset so no earlier table or fault stays in out.
  out = CalibrationReading{};
  out.Fault = path + ": not a .cal or .mic file";
  return CalibrationRead::NotOpened;
}

std::string CalibrationFault(const std::string& code, const CalibrationReading& r) {
  // For example, "Error 5" with the fault "x.cal: not found" gives "Error 5: x.cal: not found".
  return r.Fault.empty() ? code : code + ": " + r.Fault;
}

void CommitCalibrationReading(const CalibrationReading& reading, const std::string& fileName) {
  // Count is clamped to the table's range before it becomes the shared point count; both arrays
  // are copied whole.
  MicCalCount = std::clamp(reading.Count, 0, kMaxMicCalPoints);
  MicCalFreq = reading.Freq;
  MicCalLevel = reading.Level;
  MicCalFileName = fileName;
}

namespace {

std::string MicCalFileText(const std::string& lineOne, const std::string& lineTwo, std::span<const float> freq,
                           std::span<const float> level, std::span<const float> phase, size_t n) {
  // Lines end in CR LF; the reader drops the CR, so each line reads back unchanged.
  std::string text = lineOne + "\r\n" + lineTwo + "\r\n";
  for (size_t i = 0; i < n; ++i)
    text += FormatCalibrationNumber(freq[i]) + "  " + FormatCalibrationNumber(level[i]) + "  " +
            FormatCalibrationNumber(phase[i]) + "\r\n";
  return text;
}

size_t PointsToWrite(std::span<const float> freq, std::span<const float> level, std::span<const float> phase,
                     int32_t count) {
  // Count is limited to the shortest span, and a negative count becomes 0. For example, a count of
  // 5 with a three-entry phase span gives 3.
  return static_cast<size_t>(std::clamp<int64_t>(count, 0, std::min({freq.size(), level.size(), phase.size()})));
}

std::string HeaderLineRefusal(const std::string& line, const char* which) {
  // The reader's limit holds the line's CR too.
  constexpr size_t kLongest = kMaxLineLength - 1;
  // A CR or LF inside a header line would split it when read back and shift every point line after
  // it.
  if (line.size() <= kLongest && line.find_first_of("\r\n") == std::string::npos) return "";
  return std::string("User Error: The ") + which + " line of a .cal file must be one line of at most " +
         std::to_string(kLongest) + " characters";
}

}  // namespace

std::string MicCalFileRefusal(const std::string& lineOne, const std::string& lineTwo, std::span<const float> freq,
                              std::span<const float> level, std::span<const float> phase, int32_t count) {
  const size_t n = PointsToWrite(freq, level, phase, count);
  if (n == 0) return "User Error: A .cal file needs at least one line of frequency and level";
  for (const std::string& why : {HeaderLineRefusal(lineOne, "first"), HeaderLineRefusal(lineTwo, "second")})
    if (!why.empty()) return why;
  // The text is read back as the reader will read the file.
  LineSource src("", MicCalFileText(lineOne, lineTwo, freq, level, phase, n));
  CalibrationReading back;
  if (ReadMicCalLines(src, back) != CalibrationRead::Completed || back.LineOne != lineOne ||
      back.LineTwo != lineTwo || back.Count != static_cast<int32_t>(n))
    return "User Error: The table would not read back from a .cal file as it stands";
  return "";
}

bool WriteMicCalFile(const std::string& path, const std::string& lineOne, const std::string& lineTwo,
                     std::span<const float> freq, std::span<const float> level, std::span<const float> phase,
                     int32_t count) {
  // A file the reader would refuse never replaces one it reads.
  if (!MicCalFileRefusal(lineOne, lineTwo, freq, level, phase, count).empty()) return false;
  // n is worked out as MicCalFileRefusal did, so the text written is the one that was checked.
  const size_t n = PointsToWrite(freq, level, phase, count);
  // Written whole or not at all: a failed save keeps the old file.
  return WriteWholeFileAtomic(path, MicCalFileText(lineOne, lineTwo, freq, level, phase, n));
}

}  // namespace zentor
