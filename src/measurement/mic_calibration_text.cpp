#include "measurement/mic_calibration_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "base/binary_io.h"
#include "base/text_number.h"

namespace zentor {

namespace {

constexpr size_t kMaxLineBytes = 4096;
constexpr double kLowestMicTextHz = 0.1, kHighestMicTextHz = 1e6;

std::string LineError(size_t line, const std::string& what) {
  return "User Error: Calibration text line " + std::to_string(line) + ": " + what;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == ';'; }

// The line's words: parted by blanks, tabs or semicolons, a comma that leads or
// ends a word parting it from its neighbour.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> wide;
  for (size_t i = 0; i < line.size();) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    std::string_view w = line.substr(start, i - start);
    while (!w.empty() && w.front() == ',') w.remove_prefix(1);
    while (!w.empty() && w.back() == ',') w.remove_suffix(1);
    if (!w.empty()) wide.push_back(w);
  }
  return wide;
}

// A finite number written with a full stop, in any locale.
std::optional<double> Number(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The two ways a text writes its numbers: a full stop marks the decimals and
// commas may part the thousands ("1,000.5"), or a comma marks them and full
// stops may part the thousands ("1.000,5").
enum Layout : size_t { kPointDecimals, kCommaDecimals };
constexpr size_t kLayouts = 2;

// The word as a number in the layout, or nothing.
std::optional<double> InLayout(std::string_view w, Layout layout) {
  const char decimal = layout == kPointDecimals ? '.' : ',', group = layout == kPointDecimals ? ',' : '.';
  std::string t(w);
  if (t.find(group) != std::string::npos) {
    // Groups of three after a first group of one to three digits, not led by a 0.
    std::string_view v = w;
    if (!v.empty() && (v.front() == '-' || v.front() == '+')) v.remove_prefix(1);
    const size_t mark = v.find(decimal);
    const std::string_view whole = v.substr(0, mark);
    const size_t first = whole.find(group);
    if (first == std::string_view::npos || first == 0 || first > 3 || whole.front() == '0' ||
        (whole.size() - first) % 4 != 0)
      return std::nullopt;
    for (size_t i = 0; i < whole.size(); ++i) {
      const bool parting = i >= first && (i - first) % 4 == 0;
      if (parting != (whole[i] == group) || (!parting && !std::isdigit(static_cast<unsigned char>(whole[i]))))
        return std::nullopt;
    }
    if (mark != std::string_view::npos) {
      const std::string_view fraction = v.substr(mark + 1);
      if (fraction.empty() || !std::all_of(fraction.begin(), fraction.end(),
                                           [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    }
    std::erase(t, group);
  }
  std::replace(t.begin(), t.end(), decimal, '.');
  return Number(t);
}

bool HasMark(std::string_view w) { return w.find_first_of(".,") != std::string_view::npos; }

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The sensitivity and serial a note gives, kept when first found.
void ReadNote(std::string_view line, MicTextReading& out) {
  const std::string low = Lower(line);
  if (const size_t at = low.find("sens factor"); at != std::string::npos && out.Sensitivity.empty()) {
    size_t i = low.find('=', at);
    if (i != std::string::npos) {
      ++i;
      while (i < low.size() && low[i] == ' ') ++i;
      size_t end = i;
      while (end < low.size() && (std::isdigit(static_cast<unsigned char>(low[end])) || low[end] == '.' ||
                                  low[end] == ',' || low[end] == '-' || low[end] == '+'))
        ++end;
      // "-1,2dB" as "-1.2dB": a comma between the digits of one number is its decimal mark.
      std::string value(line.substr(i, end - i));
      if (std::count(value.begin(), value.end(), ',') == 1 && value.find('.') == std::string::npos)
        std::replace(value.begin(), value.end(), ',', '.');
      if (Number(value)) out.Sensitivity = value + " dB";
    }
  }
  if (const size_t at = low.find("serno"); at != std::string::npos && out.Serial.empty()) {
    size_t i = at + 5;
    while (i < low.size() && (low[i] == ':' || low[i] == '=' || low[i] == ' ')) ++i;
    size_t end = i;
    while (end < low.size() && std::isalnum(static_cast<unsigned char>(low[end]))) ++end;
    out.Serial = std::string(line.substr(i, end - i));
  }
}

struct Point {
  double f, level, phase;
};

// Linear in log frequency between the points either side.
Point At(const std::vector<Point>& pts, double f) {
  const auto after = std::lower_bound(pts.begin(), pts.end(), f, [](const Point& p, double x) { return p.f < x; });
  if (after == pts.begin()) return pts.front();
  if (after == pts.end()) return pts.back();
  const Point& a = *(after - 1);
  const Point& b = *after;
  const double t = std::log(f / a.f) / std::log(b.f / a.f);
  return {f, a.level + t * (b.level - a.level), a.phase + t * (b.phase - a.phase)};
}

std::vector<Point> Resample(const std::vector<Point>& pts, int32_t n) {
  std::vector<Point> out(static_cast<size_t>(n));
  const double lo = pts.front().f, hi = pts.back().f;
  for (int32_t i = 0; i < n; ++i) out[static_cast<size_t>(i)] = At(pts, lo * std::pow(hi / lo, double(i) / (n - 1)));
  out.front() = pts.front();
  out.back() = pts.back();
  return out;
}

}  // namespace

namespace {

struct TextLine {
  size_t number;
  std::string_view text;
};

// The lines of numbers (notes read on the way), or a refusal.
std::string NumberLines(std::string_view text, MicTextReading& out, std::vector<TextLine>& lines) {
  size_t lineNo = 0;
  for (size_t at = 0; at < text.size();) {
    ++lineNo;
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxLineBytes)
      return "User Error: Calibration text line " + std::to_string(lineNo) + " is longer than 4096 characters";
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    if (std::string_view("*#;\"").find(line[first]) != std::string_view::npos) {
      ReadNote(line, out);
      continue;
    }
    lines.push_back({lineNo, line});
  }
  return "";
}

// A line's fields as written: its words, or a single word parted at its commas,
// whose full stops mark decimals whatever the layout ("31.5,-0.75", "1000,0").
struct Fields {
  std::vector<std::string> text;
  bool parted = false;
};

Fields FieldsOf(std::string_view line) {
  const std::vector<std::string_view> words = Words(line);
  Fields out;
  out.parted = words.size() == 1;
  if (out.parted) {
    for (size_t i = 0; i < words[0].size();) {
      const size_t end = std::min(words[0].find(',', i), words[0].size());
      if (end > i) out.text.emplace_back(words[0].substr(i, end - i));
      i = end + 1;
    }
  } else {
    for (std::string_view w : words) out.text.emplace_back(w);
  }
  return out;
}

std::optional<double> FieldValue(const Fields& f, size_t k, Layout layout) {
  return f.parted ? Number(f.text[k]) : InLayout(f.text[k], layout);
}

// The text read in one layout, up to its first fault.
struct Reading {
  std::vector<Point> pts;
  std::vector<size_t> from;  // the line of each point
  size_t failedAt = std::string::npos;  // the line of the fault
  bool unreadable = false;   // the fault is a word that is no number in the layout
  std::string why;
  bool ok() const { return failedAt == std::string::npos; }
};

Reading ReadAs(const std::vector<TextLine>& lines, Layout layout) {
  Reading r;
  const auto fail = [&r](size_t at, std::string why, bool unreadable = false) {
    r.failedAt = at;
    r.why = std::move(why);
    r.unreadable = unreadable;
    return r;
  };
  for (size_t at = 0; at < lines.size(); ++at) {
    const Fields fields = FieldsOf(lines[at].text);
    if (fields.text.empty()) continue;  // separators alone
    std::optional<double> values[3];
    for (size_t k = 0; k < std::min<size_t>(fields.text.size(), 3); ++k) {
      values[k] = FieldValue(fields, k, layout);
      if (!values[k]) return fail(at, "\"" + fields.text[k].substr(0, 40) + "\" is not a number", true);
    }
    if (fields.text.size() < 2) return fail(at, "a frequency and a level are needed");
    const double f = *values[0], level = *values[1];
    if (!(f > 0)) return fail(at, "the frequency must be above 0 Hz");
    // The table holds Singles: a frequency must stay a distinct, ordinary one there.
    if (!(f >= kLowestMicTextHz && f <= kHighestMicTextHz)) return fail(at, "the frequency must be within 0.1 Hz to 1 MHz");
    if (!r.pts.empty() && !(static_cast<float>(f) > static_cast<float>(r.pts.back().f)))
      return fail(at, "the frequency must be above the one before");
    if (std::fabs(level) > kMaxMicTextLevel) return fail(at, "the level must be within +/-50 dB");
    if (values[2] && std::fabs(*values[2]) > 1e5) return fail(at, "the phase must be within +/-100000 degrees");
    r.pts.push_back({f, level, values[2].value_or(0.0)});
    r.from.push_back(at);
  }
  return r;
}

bool Readable(const Fields& f, Layout layout) {
  for (size_t k = 0; k < std::min<size_t>(f.text.size(), 3); ++k)
    if (!FieldValue(f, k, layout)) return false;
  return true;
}

bool HasComma(const Fields& f) {
  return std::any_of(f.text.begin(), f.text.end(), [](const std::string& w) { return w.find(',') != w.npos; });
}

// Why a line neither layout reads is refused: a word neither reads, else the
// first that one of them does not.
std::string UnreadableLine(const Fields& f, const std::string& fallback) {
  if (f.parted) return fallback;
  const size_t n = std::min<size_t>(f.text.size(), 3);
  const auto said = [](const std::string& w) {
    return "\"" + w.substr(0, 40) + "\"" +
           (HasMark(w) ? " has no clear decimal mark; write the numbers with a full stop or one comma"
                       : " is not a number");
  };
  for (size_t k = 0; k < n; ++k)
    if (!InLayout(f.text[k], kPointDecimals) && !InLayout(f.text[k], kCommaDecimals)) return said(f.text[k]);
  for (size_t k = 0; k < n; ++k)
    if (HasMark(f.text[k]) && (!InLayout(f.text[k], kPointDecimals) || !InLayout(f.text[k], kCommaDecimals)))
      return said(f.text[k]);
  return fallback;
}

}  // namespace

std::string ParseMicCalibrationText(std::string_view text, MicTextReading& out) {
  out = MicTextReading{};
  std::vector<TextLine> lines;
  if (std::string why = NumberLines(WithoutByteOrderMark(text), out, lines); !why.empty()) return why;
  // What a comma or a full stop means is settled for the whole text: the layout
  // that reads every line, or the one of two whose table is good.
  const Reading read[kLayouts] = {ReadAs(lines, kPointDecimals), ReadAs(lines, kCommaDecimals)};
  std::vector<Point> pts;
  if (read[0].ok() && read[1].ok()) {
    for (size_t i = 0; i < read[0].pts.size(); ++i) {
      const Point &a = read[0].pts[i], &b = read[1].pts[i];
      if (a.f == b.f && a.level == b.level && a.phase == b.phase) continue;
      const TextLine& line = lines[read[0].from[i]];
      const Fields fields = FieldsOf(line.text);
      std::string word;
      for (size_t k = 0; k < fields.text.size() && word.empty(); ++k)
        if (FieldValue(fields, k, kPointDecimals) != FieldValue(fields, k, kCommaDecimals)) word = fields.text[k];
      const bool comma = word.find(',') != std::string::npos;
      return LineError(line.number, std::string("the ") + (comma ? "comma" : "full stop") + " in \"" + word.substr(0, 40) +
                                        "\" may part thousands or mark decimals, and no other line says which; write "
                                        "the numbers with a full stop and no thousands separators");
    }
    pts = read[0].pts;
  } else if (read[0].ok() || read[1].ok()) {
    pts = read[read[0].ok() ? 0 : 1].pts;
  } else {
    // The reading that came further names the fault; of two faults on one line,
    // one of a line that reads before one of a line that does not.
    const bool second = read[1].failedAt > read[0].failedAt ||
                        (read[1].failedAt == read[0].failedAt && read[0].unreadable && !read[1].unreadable);
    const Reading &r = read[second ? 1 : 0], &other = read[second ? 0 : 1];
    const Layout otherLayout = second ? kPointDecimals : kCommaDecimals;
    const TextLine& line = lines[r.failedAt];
    if (!r.unreadable) return LineError(line.number, r.why);
    const Fields fields = FieldsOf(line.text);
    if (!Readable(fields, otherLayout) || !other.unreadable) return LineError(line.number, UnreadableLine(fields, r.why));
    // Each line reads in one layout, but not all in the same.
    const TextLine& before = lines[other.failedAt];
    const bool beforeComma = HasComma(FieldsOf(before.text));
    std::string why;
    if (otherLayout == kPointDecimals)
      why = HasComma(fields) ? "a comma marks thousands here but decimals" : "a full stop marks decimals here but a comma";
    else
      why = beforeComma ? "a comma marks decimals here but thousands" : "a comma marks decimals here but a full stop";
    return LineError(line.number, why + " on line " + std::to_string(before.number) + "; write the numbers with a full stop");
  }
  if (pts.empty()) return "User Error: The calibration text holds no line of numbers";

  out.PointsInFile = static_cast<int32_t>(pts.size());
  if (out.PointsInFile > kMaxMicTextPoints) pts = Resample(pts, kMaxMicTextPoints);
  CalibrationReading& t = out.Table;
  t.Count = static_cast<int32_t>(pts.size());
  for (size_t i = 0; i < pts.size(); ++i) {
    t.Freq[i] = static_cast<float>(pts[i].f);
    t.Level[i] = static_cast<float>(pts[i].level);
    out.Phase[i] = static_cast<float>(pts[i].phase);
    t.PointsText +=
        FormatSingle(t.Freq[i]) + "    " + FormatSingle(t.Level[i]) + "    " + FormatSingle(out.Phase[i]) + "\n";
  }
  return "";
}

std::string ReadMicCalibrationText(const std::string& path, MicTextReading& out) {
  std::vector<uint8_t> bytes;
  if (std::string why; !ReadWholeFile(path, bytes, kLargestTextFileBytes, &why)) {
    out = MicTextReading{};
    return "Error 1 Opening Calibration File: " + path + ": " + why;
  }
  return ParseMicCalibrationText(TextFromFileBytes(bytes), out);
}

std::string MicTextResampledMessage(const MicTextReading& r) {
  return "The calibration text has " + std::to_string(r.PointsInFile) + " points: resampled to " +
         std::to_string(r.Table.Count) + " points spaced evenly in log frequency";
}

}  // namespace zentor
