/*
 * Reads equaliser text of the "Filter n: ON PK Fc ... Hz Gain ... dB Q ..." kind into
 * FilterRecords for one emulated model. ImportFilterText walks the text line by line. A Preamp
 * line is recorded, and Filter lines are parsed by ParseFilter and checked against the 48 kHz
 * range and the model's centre steps. Every other line is ignored, and the first refused line ends
 * the import with its number. Each accepted filter is then packed into the record's Freq1/Q1/Q2
 * form and snapped by EmulateEQBand, and the size of any move is kept for Summary;
 * ImportFilterFile adds reading from disk and the path in errors.
 */
#include "exchange/filter_import.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <numbers>

#include "base/binary_io.h"
#include "core/emulation.h"
#include "core/records.h"
#include "exchange/peaking_filters.h"

namespace zentor {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// The range checks assume this rate; no rate is read from the file.
constexpr double kImportRate = 48000;
constexpr double kLowestHz = 10, kHighestHz = kImportRate / 2;
constexpr double kLargestGain = 30, kSmallestQ = 0.01, kLargestQ = 100;
// Far more than 75 filter lines and any header a program writes around them.
constexpr int64_t kLongestFile = 1 << 20;

// Splits on runs of spaces and tabs, so no empty words are returned.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Compares case-insensitively through tolower on unsigned char values, byte by byte.
bool Same(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

bool Number(std::string_view word, double& v) {
  // from_chars does not take a leading '+', so one is dropped first. The whole word must parse and
  // be finite, so "inf" and "3dB" are refused.
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  const auto r = std::from_chars(word.data(), word.data() + word.size(), v);
  return !word.empty() && r.ec == std::errc() && r.ptr == word.data() + word.size() && std::isfinite(v);
}

// "Filter", "Filter 3", "Filter3" up to the colon: the rest of the line, or false.
bool FilterLineBody(std::string_view line, std::string_view& body) {
  size_t i = line.find_first_not_of(" \t");
  // The keyword is matched case-insensitively; "Filters:" fails because a letter follows, while
  // "Filter12:" and "filter :" pass.
  if (i == std::string_view::npos || line.size() - i < 6 || !Same(line.substr(i, 6), "Filter")) return false;
  i += 6;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i >= line.size() || line[i] != ':') return false;
  body = line.substr(i + 1);
  return true;
}

// Values as read from a line: fc in Hz, gain in dB, and Q as given or converted from a bandwidth.
struct ReadFilter {
  double fc = 0, gain = 0, q = 0;
};

// One filter line's body: "" and read/skip set, or the reason it is refused.
std::string ParseFilter(std::string_view body, bool& skip, ReadFilter& f) {
  const std::vector<std::string_view> w = Words(body);
  skip = false;
  if (w.empty()) return "the filter line is empty";
  // An OFF filter, whatever follows it, and the "ON None" placeholder are skipped rather than
  // refused.
  if (Same(w[0], "OFF") || (w.size() == 2 && Same(w[0], "ON") && Same(w[1], "None"))) {
    skip = true;
    return {};
  }
  if (!Same(w[0], "ON")) return "a filter is ON or OFF, not \"" + std::string(w[0]) + "\"";
  if (w.size() < 2) return "the filter has no type";
  // Only peaking types are taken, under either spelling.
  if (!Same(w[1], "PK") && !Same(w[1], "PEQ"))
    return "a filter of type " + std::string(w[1]) +
           " cannot be read; only peaking (PK) filters are read: remove the other filters from the file";
  bool fc = false, gain = false, q = false;
  size_t i = 2;
  // Reads the word after the key at i, then moves i past both and past an optional matching unit.
  // The message names the offending word when there is one.
  auto value = [&](const char* name, double& out, const char* unit) -> std::string {
    if (i + 1 >= w.size() || !Number(w[i + 1], out))
      return std::string(name) + " is not a number" + (i + 1 < w.size() ? ": " + std::string(w[i + 1]) : "");
    i += 2;
    if (unit && i < w.size() && Same(w[i], unit)) ++i;
    return {};
  };
  // Keys may come in any order, and a repeated key overwrites the earlier value.
  while (i < w.size()) {
    std::string bad;
    if (Same(w[i], "Fc")) {
      bad = value("Fc", f.fc, "Hz");
      fc = true;
    } else if (Same(w[i], "Gain")) {
      bad = value("Gain", f.gain, "dB");
      gain = true;
    } else if (Same(w[i], "Q")) {
      bad = value("Q", f.q, nullptr);
      q = true;
    } else if (Same(w[i], "BW") && i + 1 < w.size() && Same(w[i + 1], "Oct")) {
      ++i;
      double bw = 0;
      bad = value("BW Oct", bw, nullptr);
      if (bad.empty() && !(bw > 0)) return "BW Oct must be above 0";
      // Bandwidth in octaves becomes Q by 1 / (2 sinh(ln2/2 * bw)), so one octave gives about
      // 1.414.
      f.q = 1 / (2 * std::sinh(std::numbers::ln2 / 2 * bw));
      q = true;
    } else {
      return "\"" + std::string(w[i]) + "\" is not part of a peaking filter";
    }
    if (!bad.empty()) return bad;
  }
  // Missing keys are reported in the order Fc, Gain, Q.
  if (!fc || !gain || !q) return std::string("the filter lacks its ") + (!fc ? "Fc" : !gain ? "Gain" : "Q");
  if (f.fc < kLowestHz) return "Fc " + ShortFixedText(f.fc, 2) + " Hz lies below 10 Hz";
  if (f.fc >= kHighestHz) return "Fc " + ShortFixedText(f.fc, 2) + " Hz lies at or above 24000 Hz, half of 48 kHz";
  if (std::fabs(f.gain) > kLargestGain) return "Gain " + ShortFixedText(f.gain, 2) + " dB is beyond 30 dB";
  // Written as !(q >= min) so that a NaN Q is refused as well.
  if (!(f.q >= kSmallestQ) || f.q > kLargestQ) return "Q " + GeneralText(f.q, 6) + " lies outside 0.01 to 100";
  return {};
}

// "Preamp: -6.3 dB": true and the value; refused text in bad.
bool PreampLine(std::string_view line, double& db, std::string& bad) {
  size_t i = line.find_first_not_of(" \t");
  // False means this is not a Preamp line and the caller tries other forms; true with bad set
  // means it is one but malformed.
  if (i == std::string_view::npos || line.size() - i < 7 || !Same(line.substr(i, 7), "Preamp:")) return false;
  const std::vector<std::string_view> w = Words(line.substr(i + 7));
  // Accepts a number with or without a trailing dB and nothing more: "Preamp: -6" and "Preamp: -6
  // dB" pass, while "Preamp: -6 dB x" fails.
  if (w.empty() || !Number(w[0], db) || (w.size() > 1 && !Same(w[1], "dB")) || w.size() > 2)
    bad = "the preamp is not a number of dB";
  return true;
}

FilterImport Refuse(int32_t line, const std::string& reason) {
  FilterImport r;
  r.errorLine = line;
  r.error = line > 0 ? "Line " + std::to_string(line) + ": " + reason + "." : reason + ".";
  return r;
}

}  // namespace

FilterImport ImportFilterText(std::string_view text, int32_t modelCode) {
  // A code with no model name is refused before any text is read.
  if (EmulationModelName(modelCode).empty()) return Refuse(0, "No equaliser model has code " + std::to_string(modelCode));
  FilterImport result;
  const CentreRange steps = EmulatedCentreRange(modelCode);
  const std::string model(EmulationModelName(modelCode));
  std::vector<ReadFilter> read;
  int32_t number = 0;
  size_t pos = 0;
  text = WithoutByteOrderMark(text);
  // Splitting stops at the text's end, so a final newline adds no empty line; number counts lines
  // from 1 for messages.
  while (pos < text.size()) {
    ++number;
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // Dropping a trailing carriage return lets CRLF files through the control-character check
    // below.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Tab is the only control character let through. Bytes above 127 pass whether char is signed
    // or unsigned, so UTF-8 text is read.
    if (std::any_of(line.begin(), line.end(), [](char c) { return (c >= 0 && c < 32 && c != '\t') || c == 127; }))
      return Refuse(number, "this is not a text line");
    std::string bad;
    double preamp = 0;
    if (PreampLine(line, preamp, bad)) {
      if (!bad.empty()) return Refuse(number, bad);
      result.hasPreamp = true;
      // A later Preamp line replaces an earlier one, and the value is only reported, never applied
      // to the filters.
      result.preamp_db = preamp;
      continue;
    }
    std::string_view body;
    if (!FilterLineBody(line, body)) continue;  // headers, comments, Channel:, Device: ...
    bool skip = false;
    ReadFilter f;
    bad = ParseFilter(body, skip, f);
    if (!bad.empty()) return Refuse(number, bad);
    if (skip) continue;
    // Beyond the model's steps by more than half a step, the nearest is another filter.
    if (f.fc < steps.lowHz)
      return Refuse(number, "Fc " + ShortFixedText(f.fc, 2) + " Hz lies below " + ShortFixedText(steps.lowestHz, 2) +
                                " Hz, the lowest centre of the " + model + " model");
    if (f.fc > steps.highHz)
      return Refuse(number, "Fc " + ShortFixedText(f.fc, 2) + " Hz lies above " + ShortFixedText(steps.highestHz, 2) +
                                " Hz, the highest centre of the " + model + " model");
    // The limit is checked before adding, so the line holding filter kMaxFilters + 1 is the one
    // refused.
    if (read.size() == static_cast<size_t>(kMaxFilters))
      return Refuse(number, "more than " + std::to_string(kMaxFilters) + " filters; the set holds at most " +
                                std::to_string(kMaxFilters));
    read.push_back(f);
  }
  if (read.empty()) return Refuse(0, "The file holds no filter lines (Filter 1: ON PK Fc ... Hz Gain ... dB Q ...)");

  for (const ReadFilter& f : read) {
    FilterRecord r;
    r.Kind = 2;
    r.EQEmulationCode = modelCode;
    // Freq1 holds the centre in radians per second.
    r.Freq1 = static_cast<float>(kTwoPi * f.fc);
    // The cookbook model writes its section's Q scaled for the rate: undo it.
    const double centreQ =
        modelCode == 2 ? f.q / (std::sin(kTwoPi * f.fc / kImportRate) / (kTwoPi * f.fc / kImportRate)) : f.q;
    // Q1 and Q2 straddle the centre Q by 10^(|gain|/40), so |Q1|/Q2 is the linear gain and
    // sqrt(|Q1|·Q2) the centre Q; a negative Q1 marks a boost. Gain +6 dB at Q 2 gives spread ≈
    // 1.413, Q1 ≈ -2.825 and Q2 ≈ 1.416.
    const double spread = std::pow(10.0, std::fabs(f.gain) / 40);
    r.Q1 = static_cast<float>(f.gain > 0 ? -centreQ * spread : centreQ * spread);
    r.Q2 = static_cast<float>(centreQ / spread);
    // The record before snapping, kept to measure how far EmulateEQBand moved it.
    const FilterRecord before = r;
    EmulateEQBand(modelCode, r.Freq1, r.Q1, r.Q2);
    // Any change in the three fields counts as a move. The largest frequency, level and centre-Q
    // changes are kept across the whole set, not per filter.
    if (r.Freq1 != before.Freq1 || r.Q1 != before.Q1 || r.Q2 != before.Q2) {
      ++result.moved;
      // Inverts the packing above, giving the level in dB with a boost positive.
      auto level = [](const FilterRecord& x) { return (x.Q1 < 0 ? 20.0 : -20.0) * std::log10(std::fabs(x.Q1) / x.Q2); };
      auto centre = [](const FilterRecord& x) { return std::sqrt(std::fabs(double(x.Q1)) * x.Q2); };
      result.maxMovePercentHz =
          std::max(result.maxMovePercentHz, 100 * std::fabs(r.Freq1 / double(before.Freq1) - 1));
      result.maxMoveDb = std::max(result.maxMoveDb, std::fabs(level(r) - level(before)));
      result.maxMovePercentQ = std::max(result.maxMovePercentQ, 100 * std::fabs(centre(r) / centre(before) - 1));
    }
    result.filters.push_back(r);
  }
  // The count sits in the first record, as ToPeakingFilters also keeps it; read is non-empty here,
  // so the element exists.
  result.filters[0].Count = static_cast<int32_t>(result.filters.size());
  return result;
}

FilterImport ImportFilterFile(const std::string& path, int32_t modelCode) {
  std::vector<uint8_t> bytes;
  // The file is read whole with a limit of 1 << 20 bytes passed to ReadWholeFile, and a read
  // failure is reported with the path and no line number.
  if (std::string why; !ReadWholeFile(path, bytes, kLongestFile, &why)) return Refuse(0, path + ": " + why);
  FilterImport read = ImportFilterText(TextFromFileBytes(bytes), modelCode);
  // Text errors keep their line prefix behind the path.
  if (!read.ok()) read.error = path + ": " + read.error;
  return read;
}

std::string FilterImport::Summary(int32_t modelCode) const {
  // The count comes from the first record's Count, and is 0 for an empty list.
  const int32_t count = filters.empty() ? 0 : filters[0].Count;
  std::string s = std::to_string(count) + (count == 1 ? " filter" : " filters") + " read into the " +
                  std::string(EmulationModelName(modelCode)) + " model.";
  // The file's preamp is only reported here, never applied.
  if (hasPreamp) s += " The file's preamp: " + FixedText(preamp_db, 1) + " dB.";
  if (moved > 0)
    s += " " + std::to_string(moved) + (moved == 1 ? " filter" : " filters") + " moved onto the model's steps, by at most " +
         FixedText(maxMovePercentHz, 1) + "% in frequency, " + FixedText(maxMoveDb, 2) + " dB in level and " +
         FixedText(maxMovePercentQ, 1) + "% in Q.";
  return s;
}

}  // namespace zentor
