// Filters written for other equalisers, read back by readers and an oracle of
// this file's own (the cookbook peaking biquad, the analogue section's
// magnitude), and filter text read in.
#include <fftw3.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QComboBox>
#include <QPushButton>
#include <clocale>
#include <cmath>
#include <complex>
#include <fstream>
#include <locale>
#include <map>
#include <numbers>
#include <sstream>
#include <unistd.h>

#include "core/emulation.h"
#include "core/records.h"
#include "exchange/filter_export.h"
#include "exchange/filter_import.h"
#include "mainwindow/filter_exchange.h"
#include "mainwindow/window_fixtures.h"
#include "support/file_faults.h"

namespace zentor::test {
namespace {

constexpr double kPi = std::numbers::pi;
using Cx = std::complex<double>;

// Gives decibels of a complex gain's magnitude; a zero magnitude yields minus infinity, so callers
// rely on no exact nulls on the grids they sample.
double Db(Cx h) { return 20 * std::log10(std::abs(h)); }
// The unit-circle value of z^-1 at hz for rate fs, e^(-j·2π·hz/fs); at hz = fs/4 it is -j, and at
// hz = 0 it is 1.
Cx Z1(double hz, double fs) { return std::polar(1.0, -2 * kPi * hz / fs); }

// |H| of b0 + b1 z^-1 + b2 z^-2 over a0 + a1 z^-1 + a2 z^-2.
Cx Biquad(const double (&b)[3], const double (&a)[3], double hz, double fs) {
  // z here already stands for z^-1, so b[1]·z and b[2]·z·z are the delayed taps and no inversion
  // is needed.
  const Cx z = Z1(hz, fs);
  return (b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z);
}

// The cookbook peaking equaliser.
double CookbookDb(double fc, double gain, double q, double hz, double fs) {
  // A is the square root of the linear gain and al sets the bandwidth; at hz = fc the section's
  // magnitude comes out as A², so gain 6 dB gives A ≈ 1.413 and a 6 dB peak. At hz = 0 numerator
  // and denominator both sum to 2 − 2cos(w0), so DC is 0 dB.
  const double A = std::pow(10, gain / 40), w0 = 2 * kPi * fc / fs, al = std::sin(w0) / (2 * q);
  const double b[3] = {1 + al * A, -2 * std::cos(w0), 1 - al * A}, a[3] = {1 + al / A, -2 * std::cos(w0), 1 - al / A};
  return Db(Biquad(b, a, hz, fs));
}

// The program's own response of the set at fs: each entry's analogue section
// (zeros over poles, pre-warped to its centre; the cookbook model's Q scaled by
// sin(w0)/w0) at the frequency the bilinear transform maps hz to.
double ReferenceDb(const std::vector<FilterRecord>& set, double hz, double fs) {
  double db = 0;
  // W is hz pre-warped by the bilinear transform, so the analogue section is sampled where the
  // digital filter's hz lands; W reaches infinity only at hz = fs/2.
  const double W = 2 * fs * std::tan(kPi * hz / fs);
  for (const FilterRecord& r : set) {
    // Freq1 is in radians per second, as MakeSet stores it, so dividing by fs gives the digital
    // angular centre; only model code 2 gets the sin(w0)/w0 widening of Q.
    const double w0 = r.Freq1 / fs, k = r.EQEmulationCode == 2 ? std::sin(w0) / w0 : 1;
    const double wp = 2 * fs * std::tan(w0 / 2), a = std::fabs(r.Q1) * k, b = r.Q2 * k;
    // A negative Q1 marks a boost: the zeros then take Q2·k and the poles |Q1|·k. At the centre
    // the magnitude is pq/zq, so Q1 = −1.413, Q2 = 0.708 gives 20·log10(1.995) ≈ 6 dB.
    const double zq = r.Q1 > 0 ? a : b, pq = r.Q1 > 0 ? b : a;
    // Each factor is (wp² + s·wp/Q + s²) at s = jW, for zeros over poles; the dB of the factors
    // add because the sections are cascaded.
    db += Db(Cx(wp * wp - W * W, W * wp / zq) / Cx(wp * wp - W * W, W * wp / pq));
  }
  return db;
}

// A set of n boosts and cuts of the model, on its steps.
std::vector<FilterRecord> MakeSet(int32_t code, int n) {
  // The seed depends only on model and count, so every parameterised case draws the same set on
  // every run.
  uint32_t seed = 977u * code + 31u * n;
  // A 32-bit linear congruential step wrapping mod 2^32; dividing by 2^32 maps it into [0, 1).
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) / 4294967296.0; };
  std::vector<FilterRecord> set;
  for (int i = 0; i < n; ++i) {
    FilterRecord r;
    r.Kind = 2;
    r.EQEmulationCode = code;
    // Centres span 20·800^u Hz, from 20 Hz up to 16 kHz, stored as radians per second.
    r.Freq1 = static_cast<float>(2 * kPi * 20 * std::pow(800.0, next()));
    // Magnitudes run from 1 to 12 dB, with even entries boosts and odd entries cuts; q runs from
    // 0.7 to 5.7 and s is the square root of the linear gain.
    const double gain = (1 + 11 * next()) * (i % 2 ? -1 : 1), q = 0.7 + 5 * next(), s = std::pow(10, std::fabs(gain) / 40);
    // The sign of Q1 carries boost or cut, and its size is q·s, so Q1/Q2 = s² is the linear gain
    // the oracle reads back.
    r.Q1 = static_cast<float>(gain > 0 ? -q * s : q * s);
    r.Q2 = static_cast<float>(q / s);
    // The band's centre and Qs are handed to the model's own emulation before the set is used, so
    // the oracle and every export see the same values.
    EmulateEQBand(code, r.Freq1, r.Q1, r.Q2);
    set.push_back(r);
  }
  // Only the first record carries the count of filters in the set.
  set[0].Count = n;
  return set;
}

std::string Text(const FilterExport& made) { return std::string(made.bytes.begin(), made.bytes.end()); }

struct Peq {
  double fc, gain, q;
};

// Splits on '\n' only, so a CRLF line keeps its trailing '\r'; a last line without a newline is
// still returned.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Each text format's filters as this reader finds them, by the line's pattern
// (fc, gain, q in that order of the pointers).
std::vector<Peq> ReadPeqs(const std::string& text, const char* pattern, bool qBeforeGain = false) {
  std::vector<Peq> out;
  for (const std::string& line : Lines(text)) {
    Peq p{};
    // A line counts only if all three numbers convert, so headers, preamp lines and section lines
    // of other shapes drop out silently rather than failing.
    if (qBeforeGain ? std::sscanf(line.c_str(), pattern, &p.fc, &p.q, &p.gain) == 3
                    : std::sscanf(line.c_str(), pattern, &p.fc, &p.gain, &p.q) == 3)
      out.push_back(p);
  }
  return out;
}

struct Case {
  int32_t code, rate, size;
};

// Each instance takes one model, rate and set size from Cases.
class ExportAcceptance : public ZentorTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ExportAcceptance, EveryFormatReadsBackAsTheProgramsOwnResponse) {
  const auto [code, rate, size] = GetParam();
  const std::vector<FilterRecord> set = MakeSet(code, size);
  const double fs = rate, top = 0.45 * fs;
  std::vector<double> checks;
  // 240 log-spaced checks from 10 Hz to 0.45·fs; at 48 kHz the top is 21.6 kHz. Every filter
  // centre is added so each peak is tested at its tip.
  for (int i = 0; i < 240; ++i) checks.push_back(10 * std::pow(top / 10, i / 239.0));
  for (const FilterRecord& r : set) checks.push_back(r.Freq1 / (2 * kPi));
  auto compare = [&](const char* what, auto&& level, double offset) {
    for (double hz : checks) {
      // Centres above the top are skipped; the tolerance is 0.1 dB up to fs/8 (6 kHz at 48 kHz)
      // and 1 dB above. The offset is added to the oracle, which lets the FIR, carrying its
      // preamp, be compared.
      if (hz > top) continue;
      EXPECT_NEAR(level(hz), ReferenceDb(set, hz, fs) + offset, hz <= fs / 8 ? 0.1 : 1.0) << what << " at " << hz;
    }
  };
  // 131072 taps is 2^17; 75 sections matches the largest set, so the miniDSP export takes every
  // case. The format is filled in by the loop below.
  FilterExportOptions o{.rateHz = rate, .taps = 131072, .biquads = 75, .source = "room.EQ"};
  std::map<FilterFormat, FilterExport> made;
  for (FilterFormat f : {FilterFormat::Apo, FilterFormat::CamillaDsp, FilterFormat::Csv, FilterFormat::MiniDsp,
                         FilterFormat::Fir}) {
    o.format = f;
    made[f] = ExportFilters(set, o);
    // Any format failing to export stops the case, since every later check reads all five outputs.
    ASSERT_TRUE(made[f].ok()) << made[f].error;
  }
  const double preamp = made[FilterFormat::Apo].preamp_db;

  // The preamp takes the set's peak (the oracle's, on a fine grid to just below half the rate) to 0 dB or
  // below, by less than a tenth more; a peak within a thousandth of a tenth counts as that tenth.
  double peak = -1e9;
  // The peak search runs on a 40000-point log grid from 10 Hz to just under half the rate, finer
  // than the check grid.
  for (int i = 0; i < 40000; ++i)
    peak = std::max(peak, ReferenceDb(set, 10 * std::pow(0.49999 * fs / 10, i / 39999.0), fs));
  // With a peak of 5.23 dB the preamp must lie above −5.330001 and at or below −5.229, so −5.3
  // passes; a peak at or below 0 dB is clamped to 0.
  EXPECT_LE(preamp + std::max(peak, 0.0), 1e-3);
  EXPECT_GT(preamp + std::max(peak, 0.0), -0.1 - 1e-6);
  // A set that never rises above −0.001 dB gets no preamp at all.
  if (peak < -1e-3) {
    EXPECT_EQ(preamp, 0);
  }

  const std::string apo = Text(made[FilterFormat::Apo]);
  // Initialised so a failed parse cannot leave the comparison on an undefined value.
  double stated = 1;
  // The preamp must be the Apo file's second line.
  ASSERT_EQ(std::sscanf(Lines(apo).at(1).c_str(), "Preamp: %lf dB", &stated), 1);
  EXPECT_NEAR(stated, preamp, 1e-9);
  // CamillaDsp lines give q before gain, hence the flag; the Apo pattern skips the filter number
  // with %*d.
  const std::vector<std::pair<const char*, std::vector<Peq>>> texts = {
      {"apo", ReadPeqs(apo, "Filter %*d: ON PK Fc %lf Hz Gain %lf dB Q %lf")},
      {"camilladsp", ReadPeqs(Text(made[FilterFormat::CamillaDsp]),
                              "    parameters: {type: Peaking, freq: %lf, q: %lf, gain: %lf}", true)},
      {"csv", ReadPeqs(Text(made[FilterFormat::Csv]), "%lf,%lf,%lf,")}};
  for (const auto& [name, peqs] : texts) {
    // Each reader must find exactly one line per filter, so no filter is dropped or doubled.
    ASSERT_EQ(peqs.size(), static_cast<size_t>(size)) << name;
    compare(name, [&](double hz) {
      double db = 0;
      // The three text formats are compared with no offset, so their filters alone must match the
      // oracle without the preamp.
      for (const Peq& p : peqs) db += CookbookDb(p.fc, p.gain, p.q, hz, fs);
      return db;
    }, 0);
  }

  // miniDSP: exactly the sections asked for, feedback negated, the unused ones passing.
  const std::string mini = Text(made[FilterFormat::MiniDsp]);
  const std::vector<std::string> lines = Lines(mini);
  // Each of the 75 sections takes six lines: a "biquadN," header and five coefficients.
  ASSERT_EQ(lines.size(), 75u * 6);
  std::vector<std::array<double, 5>> sections(75);
  for (size_t k = 0; k < 75; ++k) {
    EXPECT_EQ(lines[6 * k], "biquad" + std::to_string(k + 1) + ",");
    for (size_t c = 0; c < 5; ++c) {
      const std::string& l = lines[6 * k + 1 + c];
      // The prefix for coefficient c is built from "bbbaa" and "01212", giving b0=, b1=, b2=, a1=
      // and a2= in that order.
      EXPECT_EQ(l.substr(0, 3), std::string("bbbaa").substr(c, 1) + "01212"[c] + "=");
      // Every coefficient line ends with a comma except the last line of the last section.
      EXPECT_EQ(l.back() == ',', k < 74 || c < 4) << l;
      sections[k][c] = std::stod(l.substr(3));
    }
  }
  compare("minidsp", [&](double hz) {
    double db = 0;
    // The file stores the feedback coefficients negated, so the denominator restores them as 1 −
    // a1·z^-1 − a2·z^-2; unused sections must evaluate to 0 dB.
    for (const auto& s : sections) db += Db(Biquad({s[0], s[1], s[2]}, {1, -s[3], -s[4]}, hz, fs));
    return db;
  }, 0);

  // FIR: libsndfile reads it; its spectrum is the set's with the preamp, never above 0 dB.
  const std::string wav = TempPath("fir.wav");
  // The FIR export is written out so libsndfile reads it as a file on disk.
  std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char*>(made[FilterFormat::Fir].bytes.data()),
                                             static_cast<std::streamsize>(made[FilterFormat::Fir].bytes.size()));
  SF_INFO info{};
  SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // The FIR must be a mono 32-bit float WAV at the case's rate with exactly the taps asked for.
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.samplerate, rate);
  ASSERT_EQ(info.frames, o.taps);
  std::vector<double> h(static_cast<size_t>(o.taps));
  EXPECT_EQ(sf_read_double(file, h.data(), o.taps), o.taps);
  sf_close(file);
  // A real-to-complex transform of N points gives N/2 + 1 bins.
  std::vector<fftw_complex> spectrum(h.size() / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(o.taps, h.data(), spectrum.data(), FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  double firPeak = -1e9;
  // Bin k lies at k·fs/taps Hz, about 0.366 Hz at 48 kHz; the DC bin is skipped and bins stop at
  // the top check frequency.
  for (size_t k = 1; k < spectrum.size() && k * fs / o.taps <= top; ++k)
    firPeak = std::max(firPeak, Db(Cx(spectrum[k][0], spectrum[k][1])));
  EXPECT_LE(firPeak, 0);
  const double firPreamp = made[FilterFormat::Fir].preamp_db;
  // The FIR preamp is either the Apo one or that value less a tenth, rounded to tenths: −5.3 gives
  // round(−54)/10 = −5.4.
  EXPECT_TRUE(firPreamp == preamp || firPreamp == std::round(10 * preamp - 1) / 10) << firPreamp;
  // Each check is moved onto its nearest bin, never below bin 1, so the lookup below reads a bin
  // exactly rather than between two.
  for (double& hz : checks) hz = std::max(1.0, std::round(hz * o.taps / fs)) * fs / o.taps;  // onto the bins
  compare("fir", [&](double hz) {
    const auto k = static_cast<size_t>(std::lround(hz * o.taps / fs));
    return Db(Cx(spectrum[k][0], spectrum[k][1]));
  }, firPreamp);
}

// 5 models × 3 rates × 3 sizes makes 45 cases.
std::vector<Case> Cases() {
  std::vector<Case> c;
  for (int32_t code = 1; code <= 5; ++code)
    for (int32_t rate : {44100, 48000, 96000})
      for (int32_t size : {1, 10, 75}) c.push_back({code, rate, size});
  return c;
}

// Names each case as model, rate and size, such as model2_48000_10.
INSTANTIATE_TEST_SUITE_P(ModelsRatesSizes, ExportAcceptance, ::testing::ValuesIn(Cases()), [](const auto& i) {
  return "model" + std::to_string(i.param.code) + "_" + std::to_string(i.param.rate) + "_" + std::to_string(i.param.size);
});

// The centres each stepped unit has, from its own laying out (Hz): the DSP 1124P in whole
// sixtieths of an octave around the ISO bands, the FBQ2496 and DCX 2496 evenly in log frequency.
bool UnitHasCentre(int32_t code, double hz) {
  const double bands[] = {20,   25,   31.5, 40,   50,   63,   80,    100,   125,   160,  200,
                          250,  315,  400,  500,  630,  800,  1000,  1250,  1600,  2000, 2500,
                          3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};
  std::vector<double> steps;
  if (code == 1) {
    // The lowest band starts at its own centre and the 31st (20 kHz) stops one sixtieth up; every
    // other band spans −9 to +10 sixtieths, so neighbouring bands do not overlap.
    for (size_t b = 0; b < std::size(bands); ++b)
      for (int j = b == 0 ? 0 : -9; j <= (b == 30 ? 1 : 10); ++j) steps.push_back(bands[b] * std::pow(2, j / 60.0));
  }
  // Code 4 has 601 steps of 1/200 decade and the others 319 of 1/106 decade; both series end at
  // 20·10³ = 20 kHz.
  for (int k = 0; code != 1 && k <= (code == 4 ? 600 : 318); ++k)
    steps.push_back(20 * std::pow(10, k / (code == 4 ? 200.0 : 106.0)));
  // A centre matches a step within 0.006 Hz, absolute at any frequency.
  return std::any_of(steps.begin(), steps.end(), [hz](double s) { return std::fabs(s - hz) < 0.006; });
}

TEST(FilterCentres, BeyondAUnitsStepsRefusedByExportAndImportOnThemWrittenAtOneItHas) {
  const auto one = [](int32_t code, double hz) {
    std::vector<FilterRecord> set(1);
    set[0].Count = 1;
    set[0].Kind = 2;
    set[0].EQEmulationCode = code;
    set[0].Freq1 = static_cast<float>(2 * kPi * hz);
    // By ReferenceDb's reading Q1 = −4 with Q2 = 1 is a 12 dB boost, 20·log10(4/1).
    set[0].Q1 = -4;
    set[0].Q2 = 1;
    return set;
  };
  // Only models 1, 4 and 5 are tested, the ones UnitHasCentre gives steps for.
  for (int32_t code : {1, 4, 5}) {
    const CentreRange steps = EmulatedCentreRange(code);
    for (double hz : {9.0, 11.0, 19.0, 30000.0, 90000.0, steps.lowHz * 0.999, steps.highHz * 1.001}) {
      for (int32_t rate : {44100, 48000, 96000, 192000})
        for (size_t f = 0; f < std::size(kFilterFormatNames); ++f) {
          FilterExportOptions o;
          o.format = static_cast<FilterFormat>(f);
          o.rateHz = rate;
          const FilterExport made = ExportFilters(one(code, hz), o);
          EXPECT_TRUE(made.bytes.empty()) << code << " " << hz << " " << rate;
          EXPECT_TRUE(made.error.starts_with("Filter 1 at ")) << made.error;
        }
      // std::to_string writes six decimals, so the refused centre is read back as given.
      const FilterImport read = ImportFilterText("Filter 1: ON PK Fc " + std::to_string(hz) + " Hz Gain 6 dB Q 2\n", code);
      EXPECT_EQ(read.errorLine, 1) << code << " " << hz << ": " << read.error;
    }
    // Within half a step of the ends, and beside a band a quarter up, the centre goes onto a step.
    for (double hz : {steps.lowHz * 1.001, steps.highHz * 0.999, steps.highestHz, 1122.46, 18045.0}) {
      FilterExportOptions o;
      o.rateHz = 96000;
      const FilterExport made = ExportFilters(one(code, hz), o);
      ASSERT_TRUE(made.ok()) << code << " " << hz << ": " << made.error;
      EXPECT_TRUE(UnitHasCentre(code, made.filters[0].fc_hz)) << code << " " << made.filters[0].fc_hz;
      // The move onto a step may be no wider, in octaves, than the gap between the highest step
      // and the range's upper end.
      EXPECT_LE(std::fabs(std::log2(made.filters[0].fc_hz / hz)), std::log2(steps.highHz / steps.highestHz) + 1e-4)
          << code << " " << hz;
      const FilterImport read = ImportFilterText(Text(made), code);
      ASSERT_TRUE(read.ok()) << read.error;
      // Imported centres come back in radians per second and are turned into Hz before comparing.
      EXPECT_NEAR(read.filters[0].Freq1 / (2 * kPi), made.filters[0].fc_hz, 0.01);
      if (code != 1) continue;
      // The CSV's setting names the same step in the unit's own terms.
      o.format = FilterFormat::Csv;
      double band = 0, sixtieths = 0;
      const std::string csv = Text(ExportFilters(one(code, hz), o));
      // The CSV names the centre as an ISO band plus a whole number of sixtieths of an octave.
      ASSERT_EQ(std::sscanf(csv.substr(csv.find("ISO Freq")).c_str(), "ISO Freq = %lfHz + %lf/60", &band, &sixtieths), 2);
      EXPECT_EQ(sixtieths, std::round(sixtieths)) << csv;
      EXPECT_TRUE(sixtieths >= -9 && sixtieths <= 10) << csv;
      // band · 2^(sixtieths/60) must rebuild the exported centre within 0.01 Hz.
      EXPECT_NEAR(band * std::pow(2, sixtieths / 60), made.filters[0].fc_hz, 0.01) << csv;
    }
  }
}

// A decimal comma in the C and C++ locales of the process.
struct CommaPoint : std::numpunct<char> {
  // Installed below as the global C++ locale so any stream formatting that follows the locale
  // would write commas.
  char do_decimal_point() const override { return ','; }
};

using FilterExchangeWindowTest = MainWindowTest;

TEST_F(FilterExchangeWindowTest, RoundTripRefusalsAndTheWindowsCommandsKeepTheSetAndTheOldFile) {
  for (int32_t code = 1; code <= 5; ++code) {
    const std::vector<FilterRecord> ten = MakeSet(code, 10);
    FilterExportOptions o;
    const FilterExport first = ExportFilters(ten, o);
    const FilterImport read = ImportFilterText(Text(first), code);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_TRUE(read.hasPreamp);
    EXPECT_EQ(read.preamp_db, first.preamp_db);
    // Reading a file back and exporting again must reproduce each filter within the tolerances
    // below, for every model.
    const FilterExport again = ExportFilters(read.filters, o);
    ASSERT_EQ(again.filters.size(), first.filters.size());
    for (size_t i = 0; i < first.filters.size(); ++i) {
      EXPECT_NEAR(again.filters[i].fc_hz, first.filters[i].fc_hz, 0.0101) << code;
      EXPECT_NEAR(again.filters[i].gain_db, first.filters[i].gain_db, 0.0101) << code;
      EXPECT_NEAR(again.filters[i].q, first.filters[i].q, 0.00101) << code;
    }
  }
  const std::vector<FilterRecord> ten = MakeSet(2, 10);
  const auto bytes = [&ten](std::string_view name) {
    FilterExportOptions o;
    ParseFilterFormat(name, o.format);
    return ExportFilters(ten, o).bytes;
  };
  std::vector<std::vector<uint8_t>> plain;
  for (std::string_view name : kFilterFormatNames) plain.push_back(bytes(name));
  const std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
  // If neither locale is installed only the C++ locale is changed, and a failure is tagged to say
  // so.
  const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8");
  for (size_t i = 0; i < plain.size(); ++i)
    EXPECT_EQ(bytes(kFilterFormatNames[i]), plain[i]) << kFilterFormatNames[i] << (comma ? "" : " (C++ locale only)");
  // Both locales are put back so later tests format numbers with a point.
  std::setlocale(LC_ALL, "C");
  std::locale::global(before);

  // What cannot be written is refused, with the numbers named.
  FilterExportOptions o;
  o.format = FilterFormat::MiniDsp;
  // With default options the miniDSP export refuses 12 filters, naming both counts, and writes
  // nothing.
  const FilterExport tooMany = ExportFilters(MakeSet(1, 12), o);
  EXPECT_TRUE(tooMany.bytes.empty());
  EXPECT_EQ(tooMany.error, "The set has 12 filters but the unit takes 10 biquads.");

  // A narrow low boost rings past 4096 taps: the count named is the smallest that holds it.
  std::vector<FilterRecord> ring = MakeSet(3, 1);
  ring[0].Freq1 = static_cast<float>(2 * kPi * 100);
  // Q1 = −10 with Q2 = 2.5 gives q = √(10·2.5) = 5 and s = 2, a boost of 40·log10(2) ≈ 12 dB.
  ring[0].Q1 = -5 * 2;
  ring[0].Q2 = 5 / 2.0f;
  o.format = FilterFormat::Fir;
  o.taps = 4096;
  const FilterExport shortTaps = ExportFilters(ring, o);
  // The count named in the refusal is parsed straight into o.taps for the next export.
  ASSERT_EQ(std::sscanf(shortTaps.error.c_str(), "The filters ring for longer than 4096 taps: %d taps or more are needed.",
                        &o.taps), 1) << shortTaps.error;
  EXPECT_GT(o.taps, 4096);
  // That count succeeds and one fewer fails, so the named count is the least that works.
  EXPECT_TRUE(ExportFilters(ring, o).ok());
  --o.taps;
  EXPECT_FALSE(ExportFilters(ring, o).ok());

  ring[0].Freq1 = static_cast<float>(2 * kPi * 23000);
  o.rateHz = 44100;
  // 23 kHz lies above 22050 Hz, half of 44.1 kHz.
  EXPECT_EQ(ExportFilters(ring, o).error, "Filter 1 at 23000 Hz lies at or above half the sample rate of 44100 Hz.");

  // Malformed filter text is refused whole, with its line.
  struct BadFile {
    const char* text;
    int32_t line;
    const char* reason;
  };
  std::string many = "Preamp: -3 dB\n";
  for (int i = 1; i <= 76; ++i) many += "Filter " + std::to_string(i) + ": ON PK Fc 100 Hz Gain 1 dB Q 1\n";
  const std::string goodLine = "Filter 1: ON PK Fc 100 Hz Gain -3 dB Q 2\n";
  const std::vector<BadFile> table = {
      {"Filter 1: ON LS Fc 100 Hz Gain 3 dB Q 0.7", 1, "type LS"},
      {"# REW\nFilter 1: ON HS Fc 100 Hz Gain 3 dB Q 0.7", 2, "type HS"},
      {"Filter: ON LP Fc 100 Hz", 1, "type LP"},
      {"Filter 1: ON PK Fc 1O0 Hz Gain 3 dB Q 1", 1, "Fc is not a number"},
      {"Filter 1: ON PK Fc 100 Hz Gain 3,5 dB Q 1", 1, "Gain is not a number"},
      {"Filter 1: ON PK Fc 100 Hz Gain 3 dB Q", 1, "Q is not a number"},
      {"Filter 1: ON PK Fc 9.9 Hz Gain 3 dB Q 1", 1, "Fc 9.9 Hz lies below 10 Hz"},
      {"Filter 1: ON PK Fc 24000 Hz Gain 3 dB Q 1", 1, "Fc 24000 Hz lies at or above 24000 Hz"},
      {"Filter 1: ON PK Fc 100 Hz Gain -30.5 dB Q 1", 1, "beyond 30 dB"},
      {"Filter 1: ON PK Fc 100 Hz Gain 3 dB Q 0", 1, "Q 0 lies outside"},
      {"Filter 1: ON PK Fc 100 Hz Gain 3 dB Q 100.5", 1, "Q 100.5 lies outside"},
      {"Filter 1: ON PK Fc 100 Hz Gain 3 dB BW Oct 0", 1, "BW Oct must be above 0"},
      {"Filter 1: ON PK Fc 100 Hz Gain 3 dB", 1, "lacks its Q"},
      {"Filter 1: MAYBE PK Fc 100 Hz Gain 3 dB Q 1", 1, "ON or OFF"},
      {"Preamp: loud", 1, "preamp is not a number"},
      {many.c_str(), 76, "more than 75 filters"},
      {"\x1f\x8b\x08\x00\x9c\x01Filter 1: ON PK", 1, "not a text line"},
      {"", 0, "no filter lines"},
      {"Filter Settings file\n# only comments\nFilter 3: OFF PK Fc 100 Hz Gain 3 dB Q 1\n", 0, "no filter lines"},
  };
  for (const BadFile& b : table) {
    // A refused line after good ones throws the good ones away too.
    const FilterImport r = ImportFilterText((b.line ? goodLine : "") + b.text, 3);
    const int32_t line = b.line ? b.line + 1 : 0;
    EXPECT_EQ(r.errorLine, line) << b.text;
    EXPECT_TRUE(r.filters.empty());
    EXPECT_NE(r.error.find(b.reason), std::string::npos) << r.error;
    EXPECT_EQ(r.error.rfind("Line " + std::to_string(line) + ": ", 0), b.line ? 0 : std::string::npos) << r.error;
  }
  // A directory given as the path cannot be read as filter text.
  EXPECT_FALSE(ImportFilterFile(tempDir.path().toStdString(), 2).ok());

  // REW's generic text: its header, unused slots and OFF filters pass, BW Oct is a width.
  const FilterImport rew = ImportFilterText(
      "Filter Settings file\r\nEqualiser: Generic\r\nPreamp: -1.7 dB\r\nFilter  1: ON  PK  Fc 50.0 Hz  Gain -6.0 dB  BW Oct 1\r\n"
      "Filter  2: OFF PK Fc 90 Hz Gain 3 dB Q 2\r\nFilter 3: ON None\r\n", 3);
  ASSERT_TRUE(rew.ok()) << rew.error;
  ASSERT_EQ(rew.filters.size(), 1u);
  EXPECT_EQ(rew.preamp_db, -1.7);
  // For a cut, Q1 = q·s and Q2 = q/s, so their geometric mean is q; a width of 1 octave gives q =
  // √2.
  EXPECT_NEAR(std::sqrt(rew.filters[0].Q1 * rew.filters[0].Q2), std::sqrt(2.0), 1e-5);  // 1 octave
  // Q1/Q2 = s² is the linear gain, so 20·log10 of it must give the 6 dB of the cut.
  EXPECT_NEAR(20 * std::log10(rew.filters[0].Q1 / rew.filters[0].Q2), 6, 1e-4);

  DataPlotter* w = Start();
  w->SetParametricEmulation(2);
  const std::vector<FilterRecord> set = MakeSet(2, 3);
  std::copy(set.begin(), set.end(), AppliedFilters.begin());
  // Cleared so the checks below show whether a read marks the results as unsaved.
  w->EQResultsTakenButNotSaved = kFalse;
  const std::string bad = TempPath("bad.txt"), good = TempPath("good.txt"), out = TempPath("out.txt");
  std::ofstream(bad) << "Filter 1: ON PK Fc 100 Hz Gain 3 dB Q 1\nFilter 2: ON LS Fc 80 Hz Gain 3 dB Q 0.7\n";
  std::ofstream(good) << "Filter 1: ON PK Fc 100 Hz Gain 3 dB Q 1\n";
  std::ofstream(out) << "old";
  // The first message is answered Yes, then the file is chosen and the error message shown; after
  // each, the applied set, its count and the unsaved flag stay as they were.
  for (const std::string& path : {bad, TempPath("missing.txt")}) {
    dialogs.ExpectMessage(MsgAnswer::Yes);
    dialogs.ExpectOpenFile(path);
    dialogs.ExpectMessage();
    w->OpenOtherFilters->trigger();
    EXPECT_EQ(AppliedFilters[0].Count, 3);
    EXPECT_EQ(AppliedFilters[2].Freq1, set[2].Freq1);
    EXPECT_EQ(w->EQResultsTakenButNotSaved, kFalse);
  }
  // The second recorded message is the refusal of the bad file, naming the file and the line.
  EXPECT_EQ(dialogs.MessageTexts()[1], bad + ": Line 2: a filter of type LS cannot be read; only peaking (PK) filters are "
                                       "read: remove the other filters from the file.");

  for (FileFault fault : kEveryFileFault) {
    dialogs.ExpectModal([&](QDialog* d) {
      auto* e = static_cast<FilterExportDialog*>(d);
      e->FormatList->setCurrentIndex(2);
      // The fault stays in force only while Save is clicked, within this dialog handler.
      InjectedFileFault injected(fault);
      e->SaveBut->click();
      return 0;
    });
    dialogs.ExpectSaveFile(out);
    dialogs.ExpectMessage(MsgAnswer::Yes);
    dialogs.ExpectMessage();
    w->SaveOtherFilters->trigger();
    // For every injected fault the file already at the path must keep its old bytes.
    EXPECT_EQ(dialogs.MessageTexts().back(), "The filters could not be written to " + out + ". Any file there is unchanged.")
        << FaultName(fault);
    std::ifstream in(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  }
  // Never over the .EQ file the filters came from, by whatever name.
  EQFileName = TempPath("open.EQ");
  std::ofstream(EQFileName) << "EQ";
  // A hard link gives the open EQ file a second name, so the refusal must recognise the file
  // itself rather than its name.
  ASSERT_EQ(::link(EQFileName.c_str(), TempPath("alias.txt").c_str()), 0);
  dialogs.ExpectModal([&](QDialog* d) {
    auto* e = static_cast<FilterExportDialog*>(d);
    e->FormatList->setCurrentIndex(0);
    e->SaveBut->click();
    return 0;
  });
  dialogs.ExpectSaveFile(TempPath("alias"));
  dialogs.ExpectMessage();
  w->SaveOtherFilters->trigger();
  // The name chosen gains .txt, and the refusal names that file.
  EXPECT_EQ(dialogs.MessageTexts().back(),
            "User Error: " + TempPath("alias.txt") + " is the open EQ file. Save the filters under another name");
  std::ifstream open(EQFileName);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(open), {}), "EQ");
  // The name suggested keeps every dot of an open file's name that is no extension.
  for (const auto& [opened, suggested] : {std::pair{"room.v1.2", "room.v1.2.txt"}, std::pair{"room.EQ", "room.txt"}}) {
    EQFileName = TempPath(opened);
    dialogs.ExpectModal([&](QDialog* d) {
      auto* e = static_cast<FilterExportDialog*>(d);
      e->FormatList->setCurrentIndex(0);
      e->SaveBut->click();
      return 0;
    });
    // No file is chosen; only the name the save dialog offered is checked.
    dialogs.ExpectSaveFile(std::nullopt);
    w->SaveOtherFilters->trigger();
    EXPECT_EQ(dialogs.calls().back().fileName, TempPath(suggested));
  }

  dialogs.ExpectMessage(MsgAnswer::Yes);
  dialogs.ExpectOpenFile(good);
  dialogs.ExpectMessage();
  w->OpenOtherFilters->trigger();
  EXPECT_EQ(AppliedFilters[0].Count, 1);
  // Only a successful read marks the results as taken but not saved.
  EXPECT_EQ(w->EQResultsTakenButNotSaved, kTrue);
  EXPECT_EQ(dialogs.MessageTexts().back(), "1 filter read into the Bristow-Johnson model.");
  // Every queued dialog expectation must have been used.
  EXPECT_EQ(dialogs.Unused(), 0u);
}

}  // namespace
}  // namespace zentor::test
