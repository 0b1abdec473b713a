// Room-acoustic parameters against oracles written from their definitions: the
// octave filters against the class 1 acceptance mask, and synthetic decays of known
// reverberation time and noise against the energy sums of the clean decay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/records.h"
#include "support/fixture.h"
#include "support/silent_set.h"
#include "tools/room_parameters.h"

namespace zentor::test {
namespace {

class RoomParametersTest : public ZentorTest {};

// Octave filters, class 1: least and greatest relative attenuation (dB) at
// normalised frequencies G^x, G = 10^0.3, the same either side of mid-band.
struct MaskPoint {
  double x, least, greatest;
};
constexpr MaskPoint kClass1Mask[] = {{0, -0.4, 0.4},    {0.125, -0.4, 0.5}, {0.25, -0.4, 0.8},
                                     {0.375, -0.4, 1.6}, {0.5, 1.2, 5.3},    {1, 16.6, 1e9},
                                     {2, 40.5, 1e9},     {3, 60, 1e9},       {4, 70, 1e9}};

TEST_F(RoomParametersTest, OctaveFiltersStayWithinTheClass1Mask) {
  for (int32_t rate : {22050, 44100, 48000, 96000}) {
    const std::vector<OctaveFilter> filters = OctaveFilters(rate);
    ASSERT_EQ(filters.size(), rate == 22050 ? 7u : 8u) << rate;  // 8 kHz reaches 11.2 kHz
    for (const OctaveFilter& f : filters)
      for (const MaskPoint& m : kClass1Mask)
        for (double side : {-1.0, 1.0}) {
          const double hz = f.exactHz * std::pow(10.0, 0.3 * side * m.x);
          if (hz >= rate / 2.0) continue;
          const double attenuation = -20 * std::log10(std::abs(f.Response(hz, rate)));
          EXPECT_GE(attenuation, m.least) << rate << " " << f.nominalHz << " G^" << side * m.x;
          EXPECT_LE(attenuation, m.greatest) << rate << " " << f.nominalHz << " G^" << side * m.x;
        }
  }
}

// A tone at a band's mid frequency decaying 60 dB in t60, starting at `lead`, with
// white noise set for a given impulse-to-noise ratio in that band.
struct DecayCase {
  double nominal, t60, bandInr;  // Hz, s, dB
};
constexpr int32_t kRate = 48000, kLength = 1 << 17, kLead = 2400;

struct Synthetic {
  std::vector<float> impulse;
  std::vector<double> clean;  // the sound from its start
  double noiseVariance;
};

// `clean` from sample `lead` of `length`, with white noise `bandInr` below its mean
// square `meanSquare` in the octave band at hz: the band's share of the spectrum.
Synthetic WithNoise(std::vector<double> clean, double hz, double bandInr, double meanSquare, uint32_t seed,
                    int32_t lead = kLead, int32_t length = kLength) {
  Synthetic s;
  const double g = std::pow(10.0, 0.3);
  const double bandwidth = hz * (std::sqrt(g) - 1 / std::sqrt(g));
  s.noiseVariance = meanSquare / std::pow(10.0, bandInr / 10) / (2 * bandwidth / kRate);
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0, std::sqrt(s.noiseVariance));
  clean.resize(size_t(length - lead), 0.0);
  s.impulse.resize(size_t(length));
  for (int32_t i = 0; i < length; ++i)
    s.impulse[size_t(i)] = static_cast<float>(noise(gen) + (i >= lead ? clean[size_t(i - lead)] : 0));
  s.clean = std::move(clean);
  return s;
}

Synthetic MakeDecay(double hz, double t60, double bandInr, uint32_t seed, int32_t lead = kLead) {
  std::vector<double> tone(size_t(kLength - lead));
  for (size_t i = 0; i < tone.size(); ++i) {
    const double t = double(i) / kRate;
    tone[i] = std::exp(-3 * std::numbers::ln10 * t / t60) * std::cos(2 * std::numbers::pi * hz * t);
  }
  // The tone's mean square is 1/2.
  return WithNoise(std::move(tone), hz, bandInr, 0.5, seed, lead);
}

// Every value by its definition over the clean sound, timed from where it first
// comes within 20 dB of its peak: the decay times from least-squares lines through
// its Schroeder integral, C50, C80, D50 and Ts from its energy.
struct EnergyOracle {
  double edt, t20, t30, c50, c80, d50, ts;
};
EnergyOracle Oracle(const std::vector<double>& x) {
  double peak = 0;
  for (double v : x) peak = std::max(peak, v * v);
  size_t start = 0;
  while (x[start] * x[start] < peak / 100) ++start;
  std::vector<double> left(x.size() - start + 1, 0.0);
  for (size_t i = x.size(); i-- > start;) left[i - start] = left[i - start + 1] + x[i] * x[i];
  const double total = left[0], e50 = total - left[size_t(0.05 * kRate)], e80 = total - left[size_t(0.08 * kRate)];
  double moment = 0;
  for (size_t i = start; i < x.size(); ++i) moment += double(i - start) / kRate * x[i] * x[i];
  const auto time = [&](double top, double bottom) {
    double n = 0, st = 0, sl = 0, stt = 0, stl = 0;
    for (size_t k = 0; k + 1 < left.size(); ++k) {
      const double level = 10 * std::log10(left[k] / total), t = double(k) / kRate;
      if (level < bottom) break;
      if (level <= top) n += 1, st += t, sl += level, stt += t * t, stl += t * level;
    }
    return -60 / ((stl - st * sl / n) / (stt - st * st / n));
  };
  return {time(0, -10), time(-5, -25), time(-5, -35), 10 * std::log10(e50 / (total - e50)),
          10 * std::log10(e80 / (total - e80)), 100 * e50 / total, 1000 * moment / total};
}

constexpr DecayCase kDecays[] = {
    {63, 1.5, 56}, {125, 1.2, 50}, {250, 1.0, 50}, {500, 0.8, 50}, {1000, 0.7, 47},
    {2000, 0.6, 50}, {4000, 0.5, 50}, {8000, 0.4, 50}, {1000, 0.7, 40}, {500, 1.0, 30}};

TEST_F(RoomParametersTest, SyntheticDecaysGiveTheirTimesEnergiesAndNoise) {
  uint32_t seed = 11;
  for (const DecayCase& c : kDecays) {
    const double exact = 1000 * std::pow(10.0, 0.3 * std::round(std::log2(c.nominal / 1000)));
    const Synthetic s = MakeDecay(exact, c.t60, c.bandInr, ++seed);
    const RoomParameters p = ComputeRoomParameters(s.impulse, kRate);
    ASSERT_EQ(p.bands.size(), 8u);
    const RoomParameterValues* band = nullptr;
    for (const RoomParameterValues& b : p.bands)
      if (b.centreHz == c.nominal) band = &b;
    ASSERT_NE(band, nullptr);
    const std::string at = std::to_string(int(c.nominal)) + " Hz, INR " + std::to_string(int(c.bandInr));
    // The broadband noise over the tone's mean square is the broadband INR.
    const double broadInr = 10 * std::log10(0.5 / s.noiseVariance);
    ASSERT_TRUE(band->inr_db && p.broadband.inr_db) << at;
    if (c.bandInr >= 40) {
      EXPECT_NEAR(*band->inr_db, c.bandInr, 1.5) << at;
      EXPECT_NEAR(*p.broadband.inr_db, broadInr, 1.5) << at;
    }

    const EnergyOracle o = Oracle(s.clean);
    for (const RoomParameterValues* v : {band, &p.broadband}) {
      const double inr = *v->inr_db;
      const std::string where = at + (v == band ? " band" : " broadband");
      const bool noisyStart = v->Reason("c50_db").starts_with("The noise before the impulse") && inr >= 20;
      // Decay times within 2 % where the noise lies 45 dB down, 4 % where they are
      // not marked; marked when the range is too short for them.
      const struct { const std::optional<double>& t; const char* key; double needs; } times[] = {{v->edt_s, "edt_s", 20}, {v->t20_s, "t20_s", 35}, {v->t30_s, "t30_s", 45}};
      for (const auto& t : times) {
        if (inr < t.needs || (noisyStart && std::string(t.key) == "edt_s")) {
          EXPECT_TRUE(v->IsMarked(t.key)) << where << " " << t.key;
          continue;
        }
        EXPECT_FALSE(v->IsMarked(t.key)) << where << " " << t.key << " " << v->Reason(t.key);
        ASSERT_TRUE(t.t) << where << " " << t.key;
        EXPECT_NEAR(*t.t / c.t60, 1.0, inr >= 45 ? 0.02 : 0.04) << where << " " << t.key;
      }
      EXPECT_TRUE(!noisyStart || c.bandInr < 40) << where;
      if (inr < 45) continue;
      ASSERT_TRUE(v->c50_db && v->c80_db && v->d50_pct && v->ts_ms) << where;
      EXPECT_NEAR(*v->c50_db, o.c50, 0.2) << where;
      EXPECT_NEAR(*v->c80_db, o.c80, 0.2) << where;
      EXPECT_NEAR(*v->d50_pct, o.d50, 1.0) << where;
      EXPECT_NEAR(*v->ts_ms, o.ts, 2.0) << where;
      EXPECT_GE(std::fabs(*v->r_t30), 0.98) << where;
    }
  }
}

// A seat far back in a hall at one band's mid frequency: the direct sound, perhaps two
// early reflections (Hann tone bursts of eight periods), a quiet gap, then the
// reverberation, a tone decaying 60 dB in t60; white noise 55 dB below the
// reverberation's start in the band. Where the noise leaves a value its range, it is
// there and right, marked at most for a bent decay; a response cut short gives every
// value right or marked, and no clarity beyond 40 dB.
TEST_F(RoomParametersTest, GapsAfterTheDirectSoundAndCutsKeepTheValuesOrMarkThem) {
  struct Decay {
    double nominal, t60;
    int32_t length;  // to some 0.3 s of noise past the decay
  };
  constexpr Decay kHall[] = {{500, 2.5, kLength}, {1000, 1.0, kLength / 2}, {2000, 0.6, kLength / 2}, {8000, 0.3, kLength / 4}};
  constexpr double kBandInr = 55, kLevel = 0.4;
  uint32_t seed = 40;
  for (const double gapMs : {10.0, 25.0, 50.0, 100.0})
    for (const bool reflections : {false, true}) {
      const Decay& d = kHall[seed++ % 4];
      const double hz = 1000 * std::pow(10.0, 0.3 * std::round(std::log2(d.nominal / 1000)));
      const auto burst = static_cast<size_t>(std::lround(8 * kRate / hz));
      std::vector<double> clean(size_t(kLength), 0.0);
      std::vector<std::pair<double, double>> arrivals{{0, 1}};  // s, gain
      if (reflections) arrivals.insert(arrivals.end(), {{0.004, 0.7}, {0.009, -0.5}});
      size_t end = 0;
      for (const auto& [at, gain] : arrivals) {
        const auto from = static_cast<size_t>(at * kRate);
        for (size_t i = 0; i < burst; ++i)
          clean[from + i] += gain * 0.5 * (1 - std::cos(2 * std::numbers::pi * double(i) / double(burst))) *
                             std::sin(2 * std::numbers::pi * hz * double(i) / kRate);
        end = std::max(end, from + burst);
      }
      const size_t reverb = end + static_cast<size_t>(gapMs * kRate / 1000);
      for (size_t i = reverb; i < clean.size(); ++i)
        clean[i] += kLevel * std::exp(-3 * std::numbers::ln10 * double(i - reverb) / kRate / d.t60) *
                    std::sin(2 * std::numbers::pi * hz * double(i) / kRate);
      const Synthetic whole = WithNoise(clean, hz, kBandInr, kLevel * kLevel / 2, seed, kLead, d.length);
      const EnergyOracle o = Oracle(whole.clean);
      const double broadInr = 10 * std::log10(kLevel * kLevel / 2 / whole.noiseVariance);
      for (const double cutMs : {0.0, 50.0, 200.0, 400.0}) {
        Synthetic s = whole;
        if (cutMs > 0) std::fill(s.impulse.begin() + kLead + std::lround(cutMs * kRate / 1000), s.impulse.end(), 0.0f);
        const RoomParameters p = ComputeRoomParameters(s.impulse, kRate);
        for (const RoomParameterValues& v : p.bands) {
          if (v.centreHz != d.nominal) continue;
          for (const auto& [values, inr] : {std::pair{&v, kBandInr}, {&p.broadband, broadInr}}) {
            SCOPED_TRACE(std::to_string(d.nominal) + " Hz, T " + std::to_string(d.t60) + " s, gap " +
                         std::to_string(gapMs) + " ms" + (reflections ? " after reflections" : "") + ", cut " +
                         std::to_string(cutMs) + " ms" + (values == &v ? "" : ", broadband"));
            const struct {
              const char* key;
              double want, tolerance, needs;
              bool relative;
            } checks[] = {{"edt_s", o.edt, 0.05, 20, true},  {"t20_s", o.t20, 0.05, 35, true},
                          {"t30_s", o.t30, 0.05, 45, true},  {"c50_db", o.c50, 1, 20, false},
                          {"c80_db", o.c80, 1, 20, false},   {"d50_pct", o.d50, 5, 20, false},
                          {"ts_ms", o.ts, 10, 20, false}};
            for (const auto& c : checks) {
              const std::optional<double> x = RoomParameterValue(*values, c.key);
              const std::string why = values->Reason(c.key);
              const bool hasRange = cutMs == 0 && inr >= c.needs + 3;
              if (hasRange) {
                ASSERT_TRUE(x) << c.key << ": " << why;
                EXPECT_TRUE(why.empty() || why.starts_with("The decay is not straight")) << c.key << ": " << why;
              }
              if (x && std::string(c.key) == "c80_db") {
                EXPECT_LE(std::fabs(*x), 40);
              }
              if (!x || (!why.empty() && !hasRange)) continue;
              EXPECT_NEAR(c.relative ? *x / c.want : *x, c.relative ? 1 : c.want, c.tolerance) << c.key << " " << why;
            }
          }
        }
      }
    }
}

// The onset passes over lone noise samples, and the noise before it is judged only
// where there is some: a millisecond of it within 20 dB of the peak marks the values
// timed from the start, an onset at sample 0 is not marked. A DC offset leaves the
// broadband values as they were. Silence, short input, a sample that is not a number
// and no set give empty values, not failures.
TEST_F(RoomParametersTest, OnsetMarksANoisyStartAndEmptyOrBadInputGivesEmptyValues) {
  std::vector<float> x(4800, 0.0f);
  x[100] = 0.2f;  // a lone click, within 20 dB of the peak
  for (size_t i = 2000; i < 2100; ++i) x[i] = static_cast<float>(std::exp(-0.05 * double(i - 2000)));
  bool quiet = false;
  EXPECT_EQ(ImpulseOnset(x, kRate, &quiet), 2000);
  EXPECT_TRUE(quiet);
  // No sample within 20 dB of the peak, but every millisecond.
  for (size_t i = 0; i < 2000; ++i) x[i] = i % 2 ? -0.08f : 0.08f;
  EXPECT_EQ(ImpulseOnset(x, kRate, &quiet), 2000);
  EXPECT_FALSE(quiet);
  EXPECT_EQ(ImpulseOnset(std::span<const float>(x).subspan(2000), kRate, &quiet), 0);
  EXPECT_TRUE(quiet);
  // A noise 21 dB under the loudest millisecond may lift one of its own past the mark by
  // chance (a C50 of -5 dB for 9): the start is uncertain, whether one does or not.
  std::mt19937 hiss(3);
  std::normal_distribution<double> white(0, 0.042);
  for (uint32_t seed = 0; seed < 4; ++seed) {
    for (size_t i = 0; i < 2000; ++i) x[i] = static_cast<float>(white(hiss));
    ImpulseOnset(x, kRate, &quiet);
    EXPECT_FALSE(quiet) << seed;
  }

  const std::string noisyStart = "The noise before the impulse is within 20 dB of its peak";
  struct Start {
    const char* name;
    int32_t lead;
    double bandInr, dc, noiseBefore;
  };
  // At 1 kHz the broadband INR is 15.3 dB below the band's.
  for (const Start& c : {Start{"noise before", kLead, 60, 0, 0.08}, Start{"onset at sample 0", 0, 75, 0, 0},
                         Start{"0.5 % DC", kLead, 70, 0.005, 0}}) {
    Synthetic s = MakeDecay(1000, 0.7, c.bandInr, 3, c.lead);
    for (int32_t i = 0; i < kLength; ++i)
      s.impulse[size_t(i)] += static_cast<float>(c.dc + (i < c.lead ? (i % 2 ? -c.noiseBefore : c.noiseBefore) : 0));
    const RoomParameters p = ComputeRoomParameters(s.impulse, kRate);
    const EnergyOracle o = Oracle(s.clean);
    for (const RoomParameterValues* v : {&p.bands[4], &p.broadband}) {
      SCOPED_TRACE(std::string(c.name) + (v == &p.broadband ? " broadband" : " 1 kHz"));
      EXPECT_EQ(v->Reason("c50_db"), c.noiseBefore > 0 ? noisyStart : "");
      if (c.noiseBefore > 0) continue;
      EXPECT_TRUE(v->marked.empty()) << v->marked.front().name << ": " << v->marked.front().reason;
      ASSERT_TRUE(v->t30_s && v->edt_s && v->c50_db && v->c80_db && v->d50_pct && v->ts_ms);
      EXPECT_NEAR(*v->edt_s / 0.7, 1, 0.02);
      EXPECT_NEAR(*v->t30_s / 0.7, 1, 0.02);
      EXPECT_NEAR(*v->c50_db, o.c50, 0.2);
      EXPECT_NEAR(*v->c80_db, o.c80, 0.2);
      EXPECT_NEAR(*v->d50_pct, o.d50, 1.0);
      EXPECT_NEAR(*v->ts_ms, o.ts, 2.0);
    }
  }

  // 150 ms of decay whose last 15 ms catch the crest of a 5 Hz wander: no offset is
  // taken off; a steady one on the same decay is.
  std::vector<float> wander(kRate * 3 / 20), offset(wander.size());
  std::mt19937 gen(5);
  for (size_t i = 0; i < wander.size(); ++i) {
    const double t = double(i) / kRate, decay = std::normal_distribution<double>(0, 0.1)(gen) * std::pow(10.0, -10 * t);
    wander[i] = static_cast<float>(decay + 0.01 * std::cos(2 * std::numbers::pi * 5 * (t - 0.15)));
    offset[i] = static_cast<float>(decay + 0.02);
  }
  EXPECT_EQ(PrepareImpulse(wander, kRate).samples, wander);
  EXPECT_NEAR(PrepareImpulse(offset, kRate).samples[100], offset[100] - 0.02, 1e-3);

  std::vector<float> notANumber(1000, 0.5f);
  notANumber[10] = std::nanf("");
  for (const std::vector<float>& in :
       {std::vector<float>(1000, 0.0f), std::vector<float>(5, 1.0f), std::vector<float>{}, notANumber}) {
    const RoomParameters p = ComputeRoomParameters(in, kRate);
    for (const char* k : RoomParameterKeys()) {
      EXPECT_FALSE(RoomParameterValue(p.broadband, k)) << k;
      EXPECT_TRUE(p.broadband.IsMarked(k)) << k;
    }
  }
  EXPECT_TRUE(ComputeRoomParameters(std::vector<float>(100, 1.0f), 0).bands.empty());
  RoomParameters p;
  std::string error;
  for (const auto& [inSet, message] :
       {std::pair{0, "No measurement is loaded"}, {2, "There is no curve 3: the set holds 2 curves"}}) {
    ResultsDataSetInfo[0].NumInSet = inSet;
    EXPECT_FALSE(RoomParametersOfResult(3, p, error));
    EXPECT_EQ(error, message);
  }
  // A curve that is silent, holds a sample that is not a number or ends before the
  // 63 Hz filter (44 Hz wide, sixth order) has rung down is refused by name.
  struct Curve {
    int32_t exponent;
    float first, second;
    std::string message;  // its start; empty: computed
  };
  for (const Curve& c : {Curve{15, 0, 0, "Curve 2 is silent"}, Curve{15, 1, NAN, "Curve 2 holds samples that are not numbers"},
                         Curve{12, 1, 0, "Curve 2 is too short for the 63 Hz band's filter: 4096 samples, at least "},
                         Curve{13, 1, 0, ""}}) {
    LoadSilentSet(2, kRate, c.exponent, 20);
    ImpulseSet[0][10] = 1;
    ImpulseSet[1][10] = c.first;
    ImpulseSet[1][11] = c.second;
    error.clear();
    EXPECT_EQ(RoomParametersOfResult(2, p, error), c.message.empty()) << c.message;
    EXPECT_EQ(error.substr(0, c.message.size()), c.message);
  }
}

// The zero a measurement leaves at its end, or 32 after a long decay, are no cut:
// every value is what the response gives without them. An offset alone is silent.
TEST_F(RoomParametersTest, AFewTrailingZerosAreNoCutAndAnOffsetAloneIsSilent) {
  for (const auto& [nominal, t60, zeros] : {std::tuple{1000.0, 0.7, 1}, {63.0, 2.5, 32}}) {
    const double exact = 1000 * std::pow(10.0, 0.3 * std::round(std::log2(nominal / 1000)));
    Synthetic s = MakeDecay(exact, t60, 60, 31);
    const RoomParameters whole = ComputeRoomParameters(s.impulse, kRate);
    std::fill(s.impulse.end() - zeros, s.impulse.end(), 0.0f);
    const RoomParameters p = ComputeRoomParameters(s.impulse, kRate);
    for (size_t b = 0; b <= p.bands.size(); ++b) {
      const RoomParameterValues& v = b < p.bands.size() ? p.bands[b] : p.broadband;
      const RoomParameterValues& w = b < p.bands.size() ? whole.bands[b] : whole.broadband;
      for (const char* k : RoomParameterKeys()) {
        SCOPED_TRACE(std::to_string(zeros) + " zeros, band " + std::to_string(v.centreHz) + " " + k);
        const std::optional<double> x = RoomParameterValue(v, k), y = RoomParameterValue(w, k);
        ASSERT_EQ(x.has_value(), y.has_value()) << v.Reason(k);
        if (x) {
          EXPECT_NEAR(*x, *y, 0.01 * std::max(1.0, std::fabs(*y)));
        }
        EXPECT_EQ(v.Reason(k), w.Reason(k));
      }
    }
    if (nominal == 63) {
      ASSERT_TRUE(p.bands[0].t20_s && p.bands[0].t30_s);
      EXPECT_NEAR(*p.bands[0].t20_s / t60, 1, 0.03);
    }
  }
  LoadSilentSet(1, kRate, 15, 20);
  std::fill_n(ImpulseSet[0].begin(), 1 << 15, 0.3f);
  RoomParameters p;
  std::string error;
  EXPECT_FALSE(RoomParametersOfResult(1, p, error));
  EXPECT_EQ(error, "Curve 1 is silent");
}

// A short dead decay, 75 dB above its noise, cut 50 ms after its start: the noise
// before the onset shows the cut lies on the decay, so each time whose foot the decay
// falls well past by the cut is given, as the uncut response gives it; any other is
// given as well or marked for the cut.
TEST_F(RoomParametersTest, ADeadDecayCutAboveItsNoiseGivesTheTimesItHasTheRangeFor) {
  uint32_t seed = 60;
  // Below 500 Hz the band filters ring for as long as such a decay.
  for (const double nominal : {500.0, 1000.0, 2000.0, 4000.0})
    for (const double t60 : {0.05, 0.06, 0.07}) {
      // Noise decaying as a room's sound does, which a band's last few milliseconds
      // leave as uneven as noise.
      const double exact = 1000 * std::pow(10.0, 0.3 * std::round(std::log2(nominal / 1000)));
      std::mt19937 gen(seed++);
      std::normal_distribution<double> white(0, 1);
      std::vector<double> decay(size_t(kLength - kLead));
      for (size_t i = 0; i < decay.size(); ++i)
        decay[i] = white(gen) * std::exp(-3 * std::numbers::ln10 * double(i) / kRate / t60);
      const double share = 2 * exact * (std::pow(10.0, 0.15) - std::pow(10.0, -0.15)) / kRate;
      Synthetic s = WithNoise(std::move(decay), exact, 75, share, seed++);
      const RoomParameters whole = ComputeRoomParameters(s.impulse, kRate);
      std::fill(s.impulse.begin() + kLead + kRate / 20, s.impulse.end(), 0.0f);
      const RoomParameters p = ComputeRoomParameters(s.impulse, kRate);
      for (size_t b = 0; b < p.bands.size(); ++b) {
        const RoomParameterValues& v = p.bands[b];
        if (v.centreHz != nominal) continue;
        const double fell = 60 * 0.05 / t60;  // dB by the cut
        for (const auto& [key, foot] : {std::pair{"edt_s", 10.0}, {"t20_s", 25.0}, {"t30_s", 35.0}}) {
          SCOPED_TRACE(std::to_string(nominal) + " Hz, T " + std::to_string(t60) + " s, " + key);
          const std::optional<double> x = RoomParameterValue(v, key), want = RoomParameterValue(whole.bands[b], key);
          ASSERT_TRUE(want);
          if (fell >= foot + 16) {
            EXPECT_TRUE(x) << v.Reason(key);
          }
          if (x) {
            EXPECT_NEAR(*x / *want, 1, 0.05);
          } else {
            EXPECT_TRUE(v.Reason(key).starts_with("The response is cut at")) << v.Reason(key);
          }
        }
      }
    }
}

// Infrasound a deconvolution leaves, far above the late decay, is no part of broadband.
// A stored result from a noise-like test signal whose pre-excitation of 2^14 samples
// (0.34 s) a T = 1 s decay falls 20 dB in marks what needs more; a sweep's does not.
TEST_F(RoomParametersTest, InfrasoundIsNoSoundAndAShortPreExcitationOrALowRunSignalToNoiseMarksValues) {
  const Synthetic s = MakeDecay(1000, 1.0, 60, 9);
  std::vector<float> rumble = s.impulse;
  for (size_t i = 0; i < rumble.size(); ++i)
    rumble[i] += static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 4 * double(i) / kRate));
  const EnergyOracle o = Oracle(s.clean);
  const RoomParameterValues b = ComputeRoomParameters(rumble, kRate).broadband;
  EXPECT_NEAR(*b.edt_s / o.edt, 1, 0.05);
  EXPECT_NEAR(*b.c80_db, o.c80, 1);
  EXPECT_NEAR(*b.ts_ms, o.ts, 10);

  LoadSilentSet(1, kRate, 17, 20);
  std::copy(s.impulse.begin(), s.impulse.end(), ImpulseSet[0].begin());
  ResultsDataSetInfo[0].PreExcitationExponent = 14;
  for (const auto& [config, why] : {std::pair{43, "The test signal's pre-excitation of 0.34 s is too short for this decay: "
                                                  "it falls 20 dB in it"},
                                    {87, ""}}) {
    ResultsDataSetInfo[0].MeasConfig = config;
    RoomParameters p;
    std::string error;
    ASSERT_TRUE(RoomParametersOfResult(1, p, error)) << error;
    EXPECT_EQ(p.bands[4].Reason("t20_s"), why);
    EXPECT_EQ(p.bands[4].Reason("edt_s"), "");
  }
  // A run whose period ends nearly as loud as it began (a room ringing past the period)
  // has every value but the INR marked, broadband too, whatever the response shows.
  ResultsDataSetInfo[0].NoiseEnergy = 2.3f;
  RoomParameters p;
  std::string error;
  ASSERT_TRUE(RoomParametersOfResult(1, p, error)) << error;
  for (const RoomParameterValues& v : {p.bands[4], p.broadband})
    for (const char* k : {"edt_s", "c80_db", "ts_ms"})
      EXPECT_EQ(v.Reason(k), "The run's S/N is 2.3 dB: the room may ring longer than the 2.73 s period") << k;
  EXPECT_EQ(p.bands[4].Reason("inr_db"), "");
}

// Decaying white noise, 60 dB in t60 from kLead on, over white noise `floorDb` below
// the decay's start.
std::vector<float> NoiseDecay(double t60, double floorDb, uint32_t seed, int32_t length) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> white(0, 1);
  const double floor = std::pow(10.0, -floorDb / 20);
  std::vector<float> x(static_cast<size_t>(length));
  for (int32_t i = 0; i < length; ++i) {
    const double t = double(i - kLead) / kRate;
    const double v = t >= 0 ? white(gen) * std::exp(-3 * std::numbers::ln10 * t / t60) : 0;
    x[size_t(i)] = static_cast<float>(0.1 * (v + floor * white(gen)));
  }
  return x;
}

// A click `direct` times the decay's first samples at kLead, then decaying white noise,
// 60 dB in t60 (a share `slow` of its energy three times slower), over white noise
// `floorDb` below the decay's start: the response and the same without the noise.
std::pair<std::vector<float>, std::vector<float>> ClickAndDecay(double t60, double direct, double floorDb,
                                                                uint32_t seed, size_t length, double slow = 0) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> white(0, 1);
  std::vector<float> noisy(length), clean(length);
  for (size_t i = 0; i < length; ++i) {
    const double t = (double(i) - kLead) / kRate;
    const double level = slow > 0 ? std::sqrt((1 - slow) * std::pow(10.0, -6 * t / t60) + slow * std::pow(10.0, -2 * t / t60))
                                  : std::pow(10.0, -3 * t / t60);
    const double decay = t >= 0 ? white(gen) * level : 0, noise = white(gen);
    clean[i] = static_cast<float>(0.01 * (decay + (i == size_t(kLead) ? direct : 0)));
    noisy[i] = static_cast<float>(clean[i] + 0.01 * std::pow(10.0, -floorDb / 20) * noise);
  }
  return {noisy, clean};
}

// A response cut to zeros anywhere from 100 ms after its onset to well past its noise:
// each value is the uncut one's within its just-noticeable difference or is empty
// for a reason that names the cut, timed from the onset; past the noise nothing is
// refused; one the decay fell too little for before the cut is kept, marked. A dead
// decay cut at 50 ms keeps D50 but not C80.
TEST_F(RoomParametersTest, CutResponsesKeepTheirValuesOrNameTheCutFromTheOnset) {
  const std::pair<const char*, double> kJnd[] = {{"edt_s", 0.05}, {"t20_s", 0.05}, {"t30_s", 0.05}, {"c50_db", 1},
                                                 {"c80_db", 1},     {"d50_pct", 5},   {"ts_ms", 10}};
  uint32_t seed = 83;
  int keptShort = 0;
  for (const double t60 : {0.7, 1.3}) {
    const std::vector<float> whole = NoiseDecay(t60, 70, ++seed, 4 * kRate);
    const RoomParameters uncut = ComputeRoomParameters(whole, kRate);
    const int32_t onset = ImpulseOnset(whole, kRate);
    for (const double cutMs : {100.0, 150.0, 200.0, 300.0, 500.0, 800.0, 2000.0, 3000.0}) {
      std::vector<float> x = whole;
      std::fill(x.begin() + onset + std::lround(cutMs * kRate / 1000), x.end(), 0.0f);
      const RoomParameters p = ComputeRoomParameters(x, kRate);
      // The noise lies 70 dB down: past 70 / 60 t60 and 300 ms of noise, all is known.
      const bool pastNoise = cutMs > 1000 * (70.0 / 60 * t60 + 0.3);
      for (size_t b = 0; b <= p.bands.size(); ++b) {
        const RoomParameterValues& v = b < p.bands.size() ? p.bands[b] : p.broadband;
        const RoomParameterValues& u = b < p.bands.size() ? uncut.bands[b] : uncut.broadband;
        SCOPED_TRACE("T " + std::to_string(t60) + ", cut " + std::to_string(cutMs) + ", " + std::to_string(v.centreHz));
        for (const auto& [key, jnd] : kJnd) {
          const std::optional<double> got = RoomParameterValue(v, key), want = RoomParameterValue(u, key);
          const std::string why = v.Reason(key);
          // Every reason but the noise's names the cut, timed from the onset.
          EXPECT_TRUE(why.empty() || why.starts_with("The impulse-to-noise") || why.starts_with("The decay is not") ||
                      why.starts_with("The response is cut at " + std::to_string(int(cutMs)) + " ms after the onset"))
              << key << ": " << why;
          // Nor does it say it has not fallen 10 dB where it has (by a narrow band's swing).
          EXPECT_TRUE(why.find("has not fallen 10 dB") == std::string::npos || 60 * cutMs / 1000 / t60 < 13) << why;
          if (!want || u.IsMarked(key)) continue;
          EXPECT_TRUE(!pastNoise || (got && why.empty())) << key << ": " << why;
          const bool relative = std::string(key).ends_with("_s");
          if (got && why.empty()) {
            EXPECT_NEAR(relative ? *got / *want : *got - *want, relative ? 1 : 0, jnd) << key;
          }
          // The fall it states lies below the limit it states.
          int fell = 0, limit = 0;
          if (const size_t at = why.find("has fallen only "); at != std::string::npos)
            keptShort += got.has_value(), std::sscanf(why.c_str() + at, "has fallen only %d dB, less than %d", &fell, &limit);
          EXPECT_TRUE(limit == 0 || fell < limit) << why;
        }
      }
    }
  }
  EXPECT_GT(keptShort, 0);

  // A dead decay cut 50 ms after its onset: D50 is all but 100 % either way; C80
  // has nothing of its late energy.
  std::vector<float> dead = NoiseDecay(0.12, 90, ++seed, kRate);
  const RoomParameters deadWhole = ComputeRoomParameters(dead, kRate);
  std::fill(dead.begin() + ImpulseOnset(dead, kRate) + kRate / 20, dead.end(), 0.0f);
  const RoomParameters deadCut = ComputeRoomParameters(dead, kRate);
  for (size_t b = 3; b < deadCut.bands.size(); ++b) {
    SCOPED_TRACE(deadCut.bands[b].centreHz);
    ASSERT_TRUE(deadCut.bands[b].d50_pct) << deadCut.bands[b].Reason("d50_pct");
    EXPECT_NEAR(*deadCut.bands[b].d50_pct, *deadWhole.bands[b].d50_pct, 5);
    EXPECT_FALSE(deadCut.bands[b].c80_db);
    EXPECT_TRUE(deadCut.bands[b].Reason("c80_db").starts_with("The response is cut at 50 ms after the onset"));
  }
}

// Every value `want` gives unmarked, `got` gives within its just-noticeable difference
// or marks.
void ExpectWithinJndOrMarked(const RoomParameterValues& got, const RoomParameterValues& want) {
  for (const auto& [key, jnd] : {std::pair{"edt_s", 0.05}, {"t20_s", 0.05}, {"t30_s", 0.05}, {"c50_db", 1.0},
                                 {"c80_db", 1.0}, {"d50_pct", 5.0}, {"ts_ms", 10.0}}) {
    const std::optional<double> a = RoomParameterValue(got, key), b = RoomParameterValue(want, key);
    if (!b || want.IsMarked(key) || got.IsMarked(key)) continue;
    ASSERT_TRUE(a) << got.centreHz << " " << key;
    const bool relative = std::string(key).ends_with("_s");
    EXPECT_NEAR(relative ? *a / *b : *a - *b, relative ? 1 : 0, jnd) << got.centreHz << " " << key;
  }
}

// Cut well above its noise, or long after it, a decay keeps what it has fallen for: a
// 63 Hz tone's EDT and a short decay's low-band energy values (its noise's line falls
// slower than any room's; 1.4 s long, 125 Hz, ten times slower than the decay before
// it) were refused "too soon after the decay meets the noise".
TEST_F(RoomParametersTest, CutsAboveOrLongAfterTheNoiseKeepTheirValues) {
  Synthetic tone = MakeDecay(1000 * std::pow(10.0, -1.2), 1.5, 56, 1);
  std::fill(tone.impulse.begin() + ImpulseOnset(tone.impulse, kRate) + 7 * kRate / 10, tone.impulse.end(), 0.0f);
  const RoomParameterValues a = ComputeRoomParameters(tone.impulse, kRate).bands[0];
  EXPECT_NEAR(a.edt_s.value_or(0) / Oracle(tone.clean).edt, 1, 0.05) << a.Reason("edt_s");
  for (const auto& [floorDb, seed, cutMs, band] : {std::tuple{30.0, 1u, 2900, 0u}, {35.0, 6u, 1600, 1u}}) {
    std::vector<float> decay = NoiseDecay(0.3, floorDb, seed, 3 * kRate);
    const RoomParameterValues uncut = ComputeRoomParameters(decay, kRate).bands[band];
    std::fill(decay.begin() + ImpulseOnset(decay, kRate) + cutMs * kRate / 1000, decay.end(), 0.0f);
    const RoomParameterValues b = ComputeRoomParameters(decay, kRate).bands[band];
    for (const char* key : {"c50_db", "c80_db", "d50_pct", "ts_ms"})
      EXPECT_TRUE(RoomParameterValue(b, key) && !b.Reason(key).starts_with("The response is cut")) << b.Reason(key);
    ExpectWithinJndOrMarked(b, uncut);
  }
}

// A file trimmed 250 ms into a 0.7 s decay, with no zeros to show it, lacks what
// follows as a cut one does: its end is no noise (2 kHz EDT 0.641 s for 0.692).
// Trimmed 700 ms in, just past where the decay meets its noise, broadband
// reverberates as its bands do: no reverberation after a gap is missing.
TEST_F(RoomParametersTest, AResponseTrimmedInsideItsDecayIsReadAsCutThere) {
  const std::vector<float> whole = NoiseDecay(0.7, 60, 1, 3 * kRate);
  const RoomParameters uncut = ComputeRoomParameters(whole, kRate);
  for (const int32_t ms : {250, 700}) {
    const std::vector<float> x(whole.begin(), whole.begin() + ImpulseOnset(whole, kRate) + ms * kRate / 1000);
    const RoomParameters p = ComputeRoomParameters(x, kRate);
    for (size_t b = 0; b < p.bands.size(); ++b) ExpectWithinJndOrMarked(p.bands[b], uncut.bands[b]);
    ExpectWithinJndOrMarked(p.broadband, uncut.broadband);
    if (ms == 250) EXPECT_TRUE(p.broadband.Reason("inr_db").starts_with("The response is cut at 250 ms after"));
    else EXPECT_TRUE(p.broadband.t20_s) << p.broadband.Reason("t20_s");
  }
  // Nor is the end of a slow decay after a loud direct sound, where the stretch it would
  // take for noise is too short to hold level along the late line, or sinks steadily
  // (4 kHz D50 69.2 % for 63.8, 8 kHz Ts 46.1 ms for 58.5, 125 Hz C50 -2.3 dB for -4.3),
  // or stands far above the noise before the onset, past the direct sound's ring alone
  // (63 Hz Ts -1.3 ms for 30.8, D50 100 % for 84.1) or a short fall (63 Hz C80 25.6 dB
  // for -0.6).
  for (const auto& [t60, direct, floorDb, seed, ms] :
       {std::tuple{2.0, 100.0, 60.0, 3u, 600}, {2.5, 100.0, 60.0, 1u, 800}, {1.5, 30.0, 80.0, 3u, 600},
        {1.5, 100.0, 80.0, 1u, 300}, {2.5, 30.0, 60.0, 3u, 600}}) {
    const std::vector<float> untrimmed = ClickAndDecay(t60, direct, floorDb, seed, size_t(4 * kRate)).first;
    const RoomParameters want = ComputeRoomParameters(untrimmed, kRate);
    const RoomParameters p = ComputeRoomParameters(
        std::vector<float>(untrimmed.begin(), untrimmed.begin() + ImpulseOnset(untrimmed, kRate) + ms * kRate / 1000),
        kRate);
    SCOPED_TRACE(t60);
    for (size_t b = 0; b < p.bands.size(); ++b) ExpectWithinJndOrMarked(p.bands[b], want.bands[b]);
    ExpectWithinJndOrMarked(p.broadband, want.broadband);
  }
  // A noise that begins with the sound, its front gated 40 dB down, is still the noise
  // below a decay that falls 50 dB into it. Zeros long after it add nothing, gated or
  // not (T30 refused "before the decay reaches -35 dB", and at 63 and 125 Hz "too soon
  // after the decay meets the noise to tell the two apart").
  for (uint32_t seed = 1; seed <= 2; ++seed) {
    const std::vector<float> whole = NoiseDecay(0.5, 50, seed, kRate);
    const RoomParameters want = ComputeRoomParameters(whole, kRate);
    for (const auto& [gate, zeros] : {std::pair{true, false}, {false, true}, {true, true}}) {
      std::vector<float> x = whole;
      if (gate)
        for (int32_t i = 0; i < kLead; ++i) x[size_t(i)] *= 0.01f;
      if (zeros) x.resize(x.size() + kRate / 2, 0.0f);
      const RoomParameters p = ComputeRoomParameters(x, kRate);
      for (size_t b = 0; b <= p.bands.size(); ++b) {
        const RoomParameterValues& got = b < p.bands.size() ? p.bands[b] : p.broadband;
        const RoomParameterValues& w = b < p.bands.size() ? want.bands[b] : want.broadband;
        EXPECT_EQ(got.t30_s.has_value(), w.t30_s.has_value())
            << gate << zeros << " " << got.centreHz << ": " << got.Reason("t30_s");
        ExpectWithinJndOrMarked(got, w);
      }
    }
  }
}

// The 63 Hz band of a 1.3 s decay cut within 200 ms has hardly fallen and swings as
// much as noise: a dip just before the cut steepens the late line (seed 12, 150 ms),
// and an end that has not visibly sunk reads as noise met early (seed 4, 200 ms: C50
// 27.6 dB for -1.6 dB).
TEST_F(RoomParametersTest, CutNarrowBandsThatHaveHardlyFallenAreMarked) {
  for (const auto& [seed, cutMs] : {std::pair{12u, 150}, {4u, 200}}) {
    const std::vector<float> whole = NoiseDecay(1.3, 70, seed, 3 * kRate);
    std::vector<float> x = whole;
    std::fill(x.begin() + ImpulseOnset(whole, kRate) + cutMs * kRate / 1000, x.end(), 0.0f);
    SCOPED_TRACE(seed);
    ExpectWithinJndOrMarked(ComputeRoomParameters(x, kRate).bands[0], ComputeRoomParameters(whole, kRate).bands[0]);
  }
}

// A diffuse decay cut early holds few independent stretches in a narrow band: a line
// through them may by chance fall far faster than the decay (125 Hz Ts 23.8 ms given
// for 35.4 ms, a 0.7 s decay cut at 100 ms), and the energy past the cut is itself as
// uneven (125 Hz Ts 124 ms for 137 ms, a 2 s decay cut at 500 ms).
TEST_F(RoomParametersTest, CutDiffuseDecaysBoundWhatTheirFewStretchesCanTell) {
  for (const auto& [seed, t60, cutMs] : {std::tuple{39u, 0.7, 100}, {14u, 2.0, 500}}) {
    const std::vector<float> whole = NoiseDecay(t60, 70, seed, 4 * kRate);
    std::vector<float> x = whole;
    std::fill(x.begin() + ImpulseOnset(whole, kRate) + cutMs * kRate / 1000, x.end(), 0.0f);
    const RoomParameters p = ComputeRoomParameters(x, kRate), uncut = ComputeRoomParameters(whole, kRate);
    SCOPED_TRACE(seed);
    for (size_t b = 0; b < p.bands.size(); ++b) ExpectWithinJndOrMarked(p.bands[b], uncut.bands[b]);
    ExpectWithinJndOrMarked(p.broadband, uncut.broadband);
  }
}

// A click of high frequencies alone over a noise that swells 10 dB from 250 to 450 ms:
// a band whose first 50 ms hold less than the noise taken off gives no D50 or Ts (a
// hand-clap room's 63 Hz D50 read -4.2 % and Ts 342 ms).
TEST_F(RoomParametersTest, ABandThatIsAllNoiseGivesNoNegativeShare) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> white(0, 0.001);
    std::vector<float> x(static_cast<size_t>(kRate));
    for (size_t i = 0; i < x.size(); ++i)
      x[i] = static_cast<float>(white(gen) * (i >= kLead + kRate / 4 && i < kLead + 9 * kRate / 20 ? 3.16 : 1));
    x[kLead] = 1, x[kLead + 1] = -1;
    for (const RoomParameterValues& v : ComputeRoomParameters(x, kRate).bands)
      EXPECT_TRUE(!v.d50_pct || (*v.d50_pct >= 0 && *v.d50_pct <= 100)) << v.centreHz << " " << *v.d50_pct;
  }
}

// A response whose own noise stops 2.6 s in, leaving a floor 15 dB quieter (a room
// file that ends abruptly, measured through a card), gives what it gives over its own
// noise alone (125 Hz Ts read 252 ms for 27 ms: the late line ran through the floor).
TEST_F(RoomParametersTest, ANoiseThatStopsBeforeTheEndIsTheNoise) {
  const std::vector<float> one = NoiseDecay(0.2, 35, 1, 3 * kRate);
  std::vector<float> two = one;
  std::mt19937 gen(101);
  std::normal_distribution<double> quieter(0, 1e-4);
  for (size_t i = kLead + 13 * kRate / 5; i < two.size(); ++i) two[i] = static_cast<float>(quieter(gen));
  const RoomParameters p = ComputeRoomParameters(one, kRate), q = ComputeRoomParameters(two, kRate);
  for (size_t b = 0; b < p.bands.size(); ++b) ExpectWithinJndOrMarked(q.bands[b], p.bands[b]);
  ExpectWithinJndOrMarked(q.broadband, p.broadband);
}

// A slow room file whose noise lies only 36 dB under it, ending in a click, then 45 dB
// of quiet and the next period's run-in in the last 10 ms, gives what the file alone
// gives (a hand-clap room through a card: 500 Hz T20 0.98 s for 0.84 s); so does a
// 5 ms run-in past the last whole 10 ms, and one 50 dB over a noise it meets less than
// the longest gap before the click (T30s 5 to 12 % long) marks what it cannot tell.
TEST_F(RoomParametersTest, ARecordingThatEndsInAClickIsReadToItsEnd) {
  struct Run { uint32_t seed; double floorDb; int32_t runIn, quietFor; ptrdiff_t moreMarks; };
  for (const Run& r : {Run{3, 36, 480, 2 * kRate, 4}, Run{4, 36, 480, 2 * kRate, 4}, Run{1, 36, 240, 2 * kRate + 300, 4},
                       Run{2, 50, 480, 2 * kRate, 8}}) {
    const std::vector<float> room = NoiseDecay(0.9, r.floorDb, r.seed, kLead + kRate);
    std::vector<float> run = room;
    run.back() = 0.05f;
    std::mt19937 gen(r.seed);
    std::normal_distribution<double> quiet(0, 0.1 * std::pow(10.0, -(r.floorDb + 45) / 20));
    for (int32_t i = 0; i < r.quietFor; ++i)
      run.push_back(static_cast<float>(quiet(gen) * (i < r.quietFor - r.runIn ? 1 : 100)));
    const RoomParameters p = ComputeRoomParameters(room, kRate), q = ComputeRoomParameters(run, kRate);
    ptrdiff_t moreMarks = 0;
    for (size_t b = 0; b <= p.bands.size(); ++b) {
      const RoomParameterValues& v = b < p.bands.size() ? q.bands[b] : q.broadband;
      const RoomParameterValues& u = b < p.bands.size() ? p.bands[b] : p.broadband;
      ExpectWithinJndOrMarked(v, u);
      moreMarks += std::ssize(v.marked) - std::ssize(u.marked);
    }
    EXPECT_LE(moreMarks, r.moreMarks) << r.seed;
  }
}

// A room file, then a quieter stretch after a low step where its offset is cut off
// (63 Hz Ts 108 ms for 18 ms), or one that rises 6 dB across or sinks 6 or 10 dB as a
// pseudo-random sequence's run-in may (T30s 8 to 18 % long), gives what the file
// alone gives.
TEST_F(RoomParametersTest, ARoomFileFollowedByAQuieterStretchIsReadToItsEnd) {
  struct Run { double t60, floorDb, seconds, underDb, sinksDb, step; uint32_t seed; };
  for (const Run& r : {Run{0.3, 40, 0.9, 30, 0, 0.01, 1}, Run{0.3, 50, 0.9, 30, 0, 0.01, 1}, Run{0.5, 40, 0.9, 30, 0, 0.01, 1},
                       Run{0.5, 50, 1, 35, -6, 0, 1}, Run{0.5, 50, 1, 35, -6, 0, 2}, Run{0.9, 35, 1, 35, -6, 0, 2},
                       Run{0.5, 50, 1, 35, 6, 0, 1}, Run{0.5, 50, 1, 35, 10, 0, 1}, Run{0.5, 50, 1, 20, 10, 0, 1}}) {
    const std::vector<float> room = NoiseDecay(r.t60, r.floorDb, r.seed, kLead + static_cast<int32_t>(r.seconds * kRate));
    std::vector<float> run = room;
    std::mt19937 gen(r.seed + 50);
    std::normal_distribution<double> white(0, 1);
    for (int32_t i = 0; i < 2 * kRate; ++i)
      run.push_back(static_cast<float>(
          0.1 * std::pow(10.0, -(r.floorDb + r.underDb + r.sinksDb * i / (2 * kRate)) / 20) * white(gen) -
          r.step * std::exp(-double(i) / (0.02 * kRate))));
    const RoomParameters p = ComputeRoomParameters(room, kRate), q = ComputeRoomParameters(run, kRate);
    SCOPED_TRACE(testing::Message() << r.t60 << " s, " << r.floorDb << " dB, seed " << r.seed);
    for (size_t b = 0; b < p.bands.size(); ++b) ExpectWithinJndOrMarked(q.bands[b], p.bands[b]);
    ExpectWithinJndOrMarked(q.broadband, p.broadband);
  }
  // A floor that steps 15 dB down halfway along the stretch past the decay is no decay
  // going on under it: from 250 Hz up the step is plain (12 values were marked).
  std::vector<float> run = NoiseDecay(0.2, 40, 1, kLead + int32_t(0.9 * kRate));
  const RoomParameters room = ComputeRoomParameters(run, kRate);
  std::mt19937 gen(51);
  std::normal_distribution<double> white(0, 1);
  for (int32_t i = 0; i < kRate / 2; ++i) run.push_back(static_cast<float>(0.1 * std::pow(10.0, -55.0 / 20) * white(gen)));
  const RoomParameters stepped = ComputeRoomParameters(run, kRate);
  for (size_t b = 2; b <= room.bands.size(); ++b) {
    const RoomParameterValues& got = b < room.bands.size() ? stepped.bands[b] : stepped.broadband;
    const RoomParameterValues& want = b < room.bands.size() ? room.bands[b] : room.broadband;
    for (const char* k : RoomParameterKeys())
      EXPECT_TRUE(want.IsMarked(k) || got.Reason(k) != "Too much of the decay may lie under the noise") << b << k;
  }
}

// A 0.5 s decay under a direct sound, 40 dB over its noise: its 63 Hz band plunges
// 12 dB in 20 ms onto a stretch that starts 3 dB above where it ends, which must not
// be read as a recording's end (C80 22.4 dB for the noise-free 19.8 dB).
TEST_F(RoomParametersTest, ANarrowBandDecayThatPlungesOntoItsNoiseIsNotTakenForAnEnd) {
  const auto [noisy, clean] = ClickAndDecay(0.5, 100, 40, 1, size_t(2 * kRate));
  const RoomParameters p = ComputeRoomParameters(noisy, kRate), want = ComputeRoomParameters(clean, kRate);
  for (size_t b = 0; b < p.bands.size(); ++b) ExpectWithinJndOrMarked(p.bands[b], want.bands[b]);
  ExpectWithinJndOrMarked(p.broadband, want.broadband);
  // Nor, with their energy values given, a 125 Hz band that swings 10 dB from one 10 ms
  // to the next (C80 18.1 dB for 3.0 dB) or a 63 Hz band that falls 7 dB in 20 ms onto
  // it; nor a 63 Hz line whose passes do not settle drawn through it (Ts 55 ms for 30).
  for (const auto& [t60, floorDb, seed, band] :
       {std::tuple{0.8, 35.0, 6u, size_t(1)}, {0.8, 35.0, 5u, size_t(0)}, {0.5, 40.0, 6u, size_t(0)}}) {
    const RoomParameterValues got = ComputeRoomParameters(NoiseDecay(t60, floorDb, seed, 3 * kRate), kRate).bands[band];
    ExpectWithinJndOrMarked(got, ComputeRoomParameters(NoiseDecay(t60, 300, seed, 3 * kRate), kRate).bands[band]);
    for (const char* key : {"c50_db", "c80_db", "d50_pct", "ts_ms"}) EXPECT_FALSE(got.IsMarked(key)) << got.Reason(key);
  }
}

// Where the noise hides a decay's last stretch, how slowly that stretch may fall moves
// a value as much as the late line does: a 0.5 s decay 35 dB over its noise (63 Hz T20
// 0.345 s for the noise-free 0.420 s), and a 0.5 and a 1.5 s decay 20 dB over it under
// a direct sound (125 Hz C80 27.3 dB for 18.7, Ts 70 ms for 99) mark what it moves.
TEST_F(RoomParametersTest, ValuesTheDecayUnderTheNoiseMayMoveAreMarked) {
  const auto band = [](const std::vector<float>& x, size_t b) { return ComputeRoomParameters(x, kRate).bands[b]; };
  ExpectWithinJndOrMarked(band(NoiseDecay(0.5, 35, 2, 3 * kRate), 0), band(NoiseDecay(0.5, 300, 2, 3 * kRate), 0));
  for (const auto& [t60, direct, seed] : {std::tuple{0.5, 100.0, 2u}, {1.5, 30.0, 4u}}) {
    const auto [noisy, clean] = ClickAndDecay(t60, direct, 20, seed, size_t(3 * kRate));
    ExpectWithinJndOrMarked(band(noisy, 1), band(clean, 1));
  }
  // Nor may the noise's own swing under a short decay's late sound, 20 and 25 dB over it
  // (500 Hz C80 23.2 dB for 26.1, 125 Hz C50 25.3 dB for 22.7), nor a long decay after
  // the direct sound taken for noise (125 Hz Ts 7.5 ms for 33.5), nor a slow late decay
  // under a fast early one (0.6 s, a tenth of its energy three times slower) 25 dB over
  // it, for which the line through the whole decay is too steep (500 Hz EDT 0.795 s for
  // 0.887, broadband 0.847 for 0.908). Nor may the noise's swing under the foot of a
  // decay time, 25 and 30 dB under a decay's start (63 Hz EDT 1.361 s for 1.217, and
  // 0.583 s for 0.617 at 125 Hz under a slow late decay), nor, where the reading meets
  // the noise within 80 ms and no fall bounds what it hides, the decay under it (63 Hz
  // C80 25.9 dB for 4.7).
  for (const auto& [t60, direct, floorDb, seed, slow] :
       {std::tuple{0.3, 100.0, 20.0, 1u, 0.0}, {0.3, 100.0, 25.0, 2u, 0.0}, {1.5, 100.0, 30.0, 2u, 0.0},
        {0.6, 0.0, 25.0, 6u, 0.1}, {1.0, 0.0, 25.0, 1u, 0.0}, {0.3, 0.0, 30.0, 1u, 0.1}, {1.0, 0.0, 25.0, 3u, 0.0}}) {
    const auto [noisy, clean] = ClickAndDecay(t60, direct, floorDb, seed, size_t(3 * kRate), slow);
    const RoomParameters p = ComputeRoomParameters(noisy, kRate), want = ComputeRoomParameters(clean, kRate);
    for (size_t b = 0; b < p.bands.size(); ++b) ExpectWithinJndOrMarked(p.bands[b], want.bands[b]);
    ExpectWithinJndOrMarked(p.broadband, want.broadband);
  }
}

// Broadband, what follows the decay swings as its few hundred hertz of width make it,
// not as the whole range would: a noise in the 63 Hz octave 20 dB under a decay's start,
// and the end of a room whose octaves ring for their own times, trimmed on its decay
// (C50 and C80 were given 1.1 to 1.9 dB off, EDT 5 to 8 % off).
TEST_F(RoomParametersTest, BroadbandSpreadsFollowTheWidthOfWhatFollowsTheDecay) {
  const std::vector<OctaveFilter> filters = OctaveFilters(kRate);
  for (const auto& [t60, direct, seed] : {std::tuple{0.3, 0.0, 4u}, {0.3, 100.0, 2u}, {1.0, 0.0, 3u}}) {
    auto [noisy, clean] = ClickAndDecay(t60, direct, 300, seed, size_t(3 * kRate));
    std::vector<double> low(clean.size());
    std::mt19937 gen(seed);
    std::normal_distribution<double> white(0, 1);
    for (double& v : low) v = white(gen);
    filters[0].Run(low);
    for (size_t i = 0; i < low.size(); ++i) noisy[i] += static_cast<float>(0.025 * low[i]);
    ExpectWithinJndOrMarked(ComputeRoomParameters(noisy, kRate).broadband,
                            ComputeRoomParameters(clean, kRate).broadband);
  }
  for (const auto& [t60, seed, ms] : {std::tuple{0.3, 3u, 100}, {0.3, 8u, 100}, {1.2, 9u, 400}}) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> white(0, 1);
    const size_t lead = kRate / 20, n = lead + size_t((t60 * 1.6 + 0.4) * kRate);
    std::vector<double> y(n, 0.0);
    for (size_t b = 0; b < filters.size(); ++b) {
      std::vector<double> w(n - lead);
      const double times[] = {1.4, 1.25, 1.1, 1.0, 0.95, 0.85, 0.75, 0.6};
      for (size_t i = 0; i < w.size(); ++i)
        w[i] = white(gen) * std::exp(-6.9078 * double(i) / kRate / (t60 * times[b]));
      filters[b].Run(w);
      for (size_t i = 0; i < w.size(); ++i) y[lead + i] += w[i];
    }
    double peak = 0;
    for (const double v : y) peak = std::max(peak, std::fabs(v));
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
      x[i] = float(y[i] / (2 * peak) + (i == lead ? 0.5 : 0) + std::pow(10.0, -2.25) * white(gen));
    const RoomParameters want = ComputeRoomParameters(x, kRate);
    x.resize(size_t(ImpulseOnset(x, kRate) + ms * kRate / 1000));
    ExpectWithinJndOrMarked(ComputeRoomParameters(x, kRate).broadband, want.broadband);
  }
}

// A direct sound and a 0.25 s decay 35 dB under it, in a noise that swells and fades
// by up to 6 dB every 20 ms (a living room's hiss above the top band): cut after the
// decay meets it, the noise before the cut tells its mean too loosely for the clarity
// of what lies under it (250 Hz C50 31.4 dB given for 33.7 dB at 250 ms).
TEST_F(RoomParametersTest, CutResponsesInANoiseThatSwellsAndFadesMarkWhatItsMeanDecides) {
  std::mt19937 gen(2);
  std::normal_distribution<double> white(0, 1);
  std::uniform_real_distribution<double> swing(-6, 6);
  std::vector<double> clean(size_t(kRate), 0.0);
  clean[size_t(kLead)] = 1;
  for (size_t i = size_t(kLead) + 1; i < clean.size(); ++i)
    clean[i] = 0.005 * white(gen) * std::pow(10.0, -3.0 * double(i - size_t(kLead)) / kRate / 0.25);
  std::vector<float> whole(clean.size());
  double level = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i % size_t(kRate / 50) == 0) level = -75 + swing(gen);
    whole[i] = static_cast<float>(clean[i] + std::pow(10.0, level / 20) * white(gen));
  }
  const RoomParameters uncut = ComputeRoomParameters(whole, kRate);
  for (const int32_t cutMs : {250, 300, 400, 800}) {
    std::vector<float> x = whole;
    std::fill(x.begin() + ImpulseOnset(whole, kRate) + cutMs * kRate / 1000, x.end(), 0.0f);
    const RoomParameters p = ComputeRoomParameters(x, kRate);
    SCOPED_TRACE(cutMs);
    for (size_t b = 0; b < p.bands.size(); ++b) ExpectWithinJndOrMarked(p.bands[b], uncut.bands[b]);
    ExpectWithinJndOrMarked(p.broadband, uncut.broadband);
  }
}

// A direct sound 20 times the peak of a 500 Hz band's 0.9 s reverberation, in a noise
// the reverberation stands little above in the bands beside it: cut, the first reading
// follows the direct sound alone and takes the reverberation for noise (1 kHz D50 100 %
// given for 92 %, 250 Hz Ts 2.7 ms for 28 ms).
TEST_F(RoomParametersTest, CutResponsesWhoseReverberationIsTakenForNoiseMarkWhatItDecides) {
  for (uint32_t seed : {1u, 2u}) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> white(0, 1);
    std::vector<double> band(size_t(2 * kRate), 0.0);
    for (size_t i = size_t(kLead); i < band.size(); ++i)
      band[i] = white(gen) * std::pow(10.0, -3.0 * double(i - size_t(kLead)) / kRate / 0.9);
    OctaveFilters(kRate)[3].Run(band);
    std::vector<float> whole(band.size());
    for (size_t i = 0; i < whole.size(); ++i)
      whole[i] = static_cast<float>(0.05 * (band[i] + 0.063 * white(gen) + (i == size_t(kLead) ? 20 : 0)));
    const RoomParameters uncut = ComputeRoomParameters(whole, kRate);
    for (const int32_t cutMs : {200, 250, 300, 400, 500, 700}) {
      std::vector<float> x = whole;
      std::fill(x.begin() + ImpulseOnset(whole, kRate) + cutMs * kRate / 1000, x.end(), 0.0f);
      const RoomParameters p = ComputeRoomParameters(x, kRate);
      SCOPED_TRACE(std::to_string(seed) + ", " + std::to_string(cutMs));
      for (size_t b = 0; b < p.bands.size(); ++b) ExpectWithinJndOrMarked(p.bands[b], uncut.bands[b]);
      ExpectWithinJndOrMarked(p.broadband, uncut.broadband);
    }
  }
}

TEST_F(RoomParametersTest, CsvAndJsonHoldEveryValueWithFullStopsAndNulls) {
  const Synthetic s = MakeDecay(1000, 0.7, 40, 5);
  RoomParameters p = ComputeRoomParameters(s.impulse, kRate);
  p.curve = 2;
  const std::string csv = RoomParametersCsv(p);
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "band,edt_s,t20_s,t30_s,r_edt,r_t20,r_t30,c50_db,c80_db,d50_pct,ts_ms,inr_db,marked");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 10);
  const std::string broadband = csv.substr(csv.rfind("broadband"));
  // Eleven values and the marks, no comma inside a number.
  EXPECT_EQ(std::count(broadband.begin(), broadband.end(), ','), 12);
  EXPECT_NE(broadband.find("0.7"), std::string::npos);
  const std::string json = RoomParametersJson(p);
  EXPECT_EQ(json.rfind("{\"curve\": 2, \"bands\": [{\"centre_hz\": 63, \"edt_s\": ", 0), 0u);
  EXPECT_NE(json.find("\"broadband\": {\"centre_hz\": null, "), std::string::npos);
  // Broadband INR is 25 dB: neither line reaches its foot before the noise.
  EXPECT_NE(json.find("\"t30_s\": null, \"r_edt\": -0.99"), std::string::npos) << json;
  EXPECT_NE(json.find("\"marked\": {\"t20_s\": \"The decay does not fall to -25 dB before the noise\", \"r_t20\": "
                      "\"The decay does not fall to -25 dB before the noise\", \"t30_s\": \"The decay does not fall to "
                      "-35 dB before the noise\", \"r_t30\": \"The decay does not fall to -35 dB before the noise\"}}}"),
            std::string::npos)
      << json;
  const std::string path = TempPath("room.csv");
  ASSERT_TRUE(SaveRoomParametersCsv(path, p));
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), csv);
}

}  // namespace
}  // namespace zentor::test
