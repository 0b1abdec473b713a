/*
 * Turns the applied filter set into the bytes of one export format, plus a JSON summary of what
 * was written. ExportFilters checks the options and converts the records once through
 * ToPeakingFilters into an ExportSet. It then rounds each filter to the decimals the text carries,
 * derives the preamp from the snapped records, and hands the set to the writer for the chosen
 * format. The channel-list parser and printer round-trip each other. The name and extension
 * helpers map FilterFormat values to the text and file suffix callers use.
 */
#include "exchange/filter_export.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "core/filter_run.h"
#include "exchange/filter_writers.h"
#include "exchange/peaking_filters.h"

namespace zentor {

namespace {

// The upper bound ParseChannelList accepts, so channels run from 0 to this value.
constexpr int32_t kHighestChannel = 63;

// The value a text of `decimals` places reads back as.
double AsWritten(double v, int decimals) {
  // The value goes through FixedText and is parsed back, so 1234.5678 at 2 places reads as
  // 1234.57; if parsing fails the result stays 0.
  const std::string s = FixedText(v, decimals);
  double out = 0;
  std::from_chars(s.data(), s.data() + s.size(), out);
  return out;
}

std::string Range(const char* what, int32_t lo, int32_t hi) {
  return std::string(what) + " must lie between " + std::to_string(lo) + " and " + std::to_string(hi) + ".";
}

std::string CheckOptions(const FilterExportOptions& o) {
  if (o.rateHz < kExportRateLowest || o.rateHz > kExportRateHighest)
    return Range("The sample rate (Hz)", kExportRateLowest, kExportRateHighest);
  // The tap count is checked only for FIR and the biquad count only for MiniDSP; other formats
  // ignore those fields.
  if (o.format == FilterFormat::Fir && (o.taps < kFirTapsLowest || o.taps > kFirTapsHighest))
    return Range("The number of taps", kFirTapsLowest, kFirTapsHighest);
  if (o.format == FilterFormat::MiniDsp && (o.biquads < kBiquadsLowest || o.biquads > kBiquadsHighest))
    return Range("The number of biquads", kBiquadsLowest, kBiquadsHighest);
  if (o.format == FilterFormat::CamillaDsp) {
    std::string error;
    std::vector<int32_t> channels;
    // The channels are printed and re-parsed, so an empty list, a duplicate or a channel above 63
    // is refused with the parser's own message.
    if (!ParseChannelList(ChannelListText(o.channels), channels, error)) return error;
  }
  return {};
}

}  // namespace

// Indexes the name table by the enum's value, so the table's order must follow FilterFormat's.
std::string_view FilterFormatName(FilterFormat format) { return kFilterFormatNames[static_cast<size_t>(format)]; }

// The match is exact and case-sensitive, and format is left unchanged when no name fits.
bool ParseFilterFormat(std::string_view name, FilterFormat& format) {
  for (size_t i = 0; i < std::size(kFilterFormatNames); ++i)
    if (kFilterFormatNames[i] == name) {
      format = static_cast<FilterFormat>(i);
      return true;
    }
  return false;
}

std::string_view FilterFormatExtension(FilterFormat format) {
  switch (format) {
    case FilterFormat::CamillaDsp: return "yml";
    case FilterFormat::Fir: return "wav";
    case FilterFormat::Csv: return "csv";
    // Formats not listed here, Apo and MiniDsp among them, are written as plain text.
    default: return "txt";
  }
}

bool ParseChannelList(std::string_view text, std::vector<int32_t>& channels, std::string& error) {
  std::vector<int32_t> out;
  size_t pos = 0;
  // The loop runs while pos <= size so the piece after the last comma is read too: a trailing
  // comma or an empty text yields an empty item and is refused.
  while (pos <= text.size()) {
    size_t end = text.find(',', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = text.substr(pos, end - pos);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    // Only spaces are trimmed. A tab or a leading '+' leaves characters from_chars does not
    // consume, so the item is refused, and a '-' parses but fails the c < 0 test.
    int32_t c = -1;
    const auto r = std::from_chars(item.data(), item.data() + item.size(), c);
    if (item.empty() || r.ec != std::errc() || r.ptr != item.data() + item.size() || c < 0 || c > kHighestChannel) {
      error = "Channels are numbers from 0 to " + std::to_string(kHighestChannel) + " separated by commas, as 0,1.";
      return false;
    }
    if (std::find(out.begin(), out.end(), c) != out.end()) {
      error = "Channel " + std::to_string(c) + " is listed twice.";
      return false;
    }
    out.push_back(c);
    pos = end + 1;
  }
  // channels is written only on success, so a refused text leaves the caller's list as it was.
  channels = std::move(out);
  return true;
}

std::string ChannelListText(std::span<const int32_t> channels) {
  std::string s;
  // Joins with a comma and space, which ParseChannelList accepts back: {0, 1} gives "0, 1".
  for (int32_t c : channels) s += (s.empty() ? "" : ", ") + std::to_string(c);
  return s;
}

std::string PreampText(double preampDb) { return "Preamp: " + FixedText(preampDb, 1) + " dB"; }

PeakLevel AppliedSetPeak(std::span<const FilterRecord> applied, int32_t rateHz) {
  // Every entry as it runs, whatever its level: a level no export takes is
  // refused by the export, never left out of the set's boost.
  return AppliedSetLevel(applied, rateHz).Peak();
}

std::string NetBoostText(const PeakLevel& peak) {
  // A peak with no positive frequency, NaN included, means nothing rises above 0 dB.
  if (!(peak.hz > 0)) return "Largest net boost: none (the set only cuts)";
  // The boost is shown as the negated preamp so both round alike: a 5.93 dB peak gives PreampFor
  // -6.0, shown as 6.0 dB.
  return "Largest net boost: " + FixedText(-PreampFor(peak.db), 1) + " dB at " + ShortFixedText(peak.hz, 1) + " Hz";
}

FilterExport ExportFilters(std::span<const FilterRecord> applied, const FilterExportOptions& options) {
  FilterExport made;
  made.error = CheckOptions(options);
  if (!made.ok()) return made;
  ExportSet set;
  set.rateHz = options.rateHz;
  set.source = options.source.empty() ? "applied filters" : options.source;
  // Fills the snapped records and exact filters, or stops with the converter's error; entries at 0
  // dB are dropped there, so the set may be smaller than applied.
  if (!ToPeakingFilters(applied, options.rateHz, set.snapped, set.filters, made.error)) return made;
  std::vector<int32_t> codes;
  // Distinct model codes in first-seen order, joined with " + " for the comment line.
  for (const PeakingFilter& f : set.filters)
    if (std::find(codes.begin(), codes.end(), f.code) == codes.end()) codes.push_back(f.code);
  for (int32_t c : codes) set.models += (set.models.empty() ? "" : " + ") + std::string(EmulationModelName(c));
  if (codes.empty()) set.models = "no filters";
  // The preamp comes from the snapped records, the levels actually written, not from the records
  // as applied.
  set.preampDb = PreampFor(AppliedSetLevel(set.snapped, options.rateHz).Peak().db);
  for (const PeakingFilter& f : set.filters) {
    // Frequency and gain are rounded to two places and Q to three, as the writers print them, and
    // the summary reports these rounded values.
    set.written.push_back({AsWritten(f.fcHz, 2), AsWritten(f.gainDb, 2), AsWritten(f.q, 3), f.code});
    made.filters.push_back({set.written.back().fcHz, set.written.back().gainDb, set.written.back().q});
  }
  made.preamp_db = set.preampDb;
  std::string text;
  switch (options.format) {
    case FilterFormat::Apo: text = ApoText(set); break;
    case FilterFormat::CamillaDsp: text = CamillaDspYaml(set, options.channels); break;
    case FilterFormat::Csv: text = FilterCsv(set); break;
    case FilterFormat::MiniDsp:
      if (set.filters.size() > static_cast<size_t>(options.biquads)) {
        made.error = "The set has " + std::to_string(set.filters.size()) + " filters but the unit takes " +
                     std::to_string(options.biquads) + " biquads.";
        // With more filters than biquads the export is refused, and the list is emptied so a
        // failed export reports no filters.
        made.filters.clear();
        return made;
      }
      text = MiniDspBiquads(set, options.biquads);
      break;
    case FilterFormat::Fir:
      // The FIR writer fills the bytes itself and may lower preamp_db; on failure its error stands
      // and the filter list is cleared.
      if (!FirWav(set, options.taps, made.bytes, made.error, made.preamp_db)) made.filters.clear();
      return made;
  }
  made.bytes.assign(text.begin(), text.end());
  return made;
}

std::string ExportSummaryJson(const FilterExport& made, const FilterExportOptions& options) {
  // Numbers go through ShortFixedText, so trailing zeros are dropped: a preamp of -6.0 is written
  // as -6.
  std::string json = "{\"format\": \"" + std::string(FilterFormatName(options.format)) +
                     "\", \"rate_hz\": " + std::to_string(options.rateHz) +
                     ", \"preamp_db\": " + ShortFixedText(made.preamp_db, 1) + ", \"filters\": [";
  for (size_t i = 0; i < made.filters.size(); ++i) {
    const WrittenFilter& f = made.filters[i];
    json += (i ? ", " : "") + std::string("{\"fc_hz\": ") + ShortFixedText(f.fc_hz, 2) +
            ", \"gain_db\": " + ShortFixedText(f.gain_db, 2) + ", \"q\": " + ShortFixedText(f.q, 3) + "}";
  }
  return json + "]}";
}

}  // namespace zentor
