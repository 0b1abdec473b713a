// Modelled rooms measured as a user measures them: `zentor measure` through the
// simulated card into a file, then `zentor room-parameters` of that file, against
// each room's own decay by the definitions (ISO 3382-1); the results cut short to
// exact zeros; results that hold only a DC offset or nothing.
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/binary_io.h"
#include "core/records.h"
#include "mainwindow/measurement_file.h"
#include "platform/numeric/numeric.h"
#include "support/fixture.h"
#include "support/silent_set.h"
#include "tools/room_parameters.h"
#include "tools/wav_file.h"

namespace zentor::test {
namespace {

constexpr double kCentres[] = {63, 125, 250, 500, 1000, 2000, 4000, 8000};

// A shoebox room (metres) whose walls reflect beta[b] of the pressure in octave b.
struct RoomModel {
  const char* name;
  double size[3], source[3], mic[3];
  double beta[8];
  double seconds;
};
constexpr RoomModel kSmall{"small room", {5.2, 4.1, 2.8}, {1.1, 1.3, 1.2}, {3.9, 2.7, 1.3},
                           {0.9, 0.9, 0.88, 0.86, 0.84, 0.82, 0.8, 0.76}, 0.6};
constexpr RoomModel kMedium{"medium room", {12.3, 8.9, 4.1}, {2.2, 3.1, 1.5}, {8.8, 5.2, 1.2},
                            {0.88, 0.88, 0.87, 0.86, 0.85, 0.83, 0.81, 0.78}, 1.0};
constexpr RoomModel kHall{"hall", {30, 20, 12}, {5, 10, 1.5}, {25, 8, 1.2},
                          {0.86, 0.86, 0.85, 0.84, 0.83, 0.81, 0.78, 0.74}, 1.36};
constexpr RoomModel kDead{"dead room", {5.2, 4.1, 2.8}, {1.1, 1.3, 1.2}, {3.9, 2.7, 1.3},
                          {0.45, 0.45, 0.45, 0.42, 0.4, 0.38, 0.36, 0.34}, 0.3};

// The model at `rate`: each octave's image sources (1/r, nearest sample), kept to
// that octave in the spectrum, its edges faded over a sixth of an octave either
// side so that the octaves' energies add to the whole; room is their sum, bands[b]
// the room in octave b, meterBands[b] as a meter's causal band filter passes it;
// arrival is the direct sound's sample.
struct Model {
  std::vector<std::vector<double>> bands, meterBands;
  std::vector<double> room;
  size_t arrival = 0;
};
Model MakeModel(const RoomModel& m, int32_t rate) {
  const double c = 343.0, reach = c * m.seconds;
  const auto n = static_cast<size_t>(m.seconds * rate);
  int32_t order = 1;
  while ((size_t{1} << order) < 2 * n) ++order;
  const size_t size = size_t{1} << order;
  std::vector<std::vector<float>> spikes(8, std::vector<float>(size, 0.0f));
  int orders[3];
  for (int a = 0; a < 3; ++a) orders[a] = static_cast<int>(reach / (2 * m.size[a])) + 1;
  std::vector<std::vector<double>> powers(8);
  for (size_t b = 0; b < 8; ++b)
    for (int k = 0; k <= 2 * (orders[0] + orders[1] + orders[2]) + 3; ++k) powers[b].push_back(std::pow(m.beta[b], k));
  double nearest = 1e9;
  for (int nx = -orders[0]; nx <= orders[0]; ++nx)
    for (int ny = -orders[1]; ny <= orders[1]; ++ny)
      for (int nz = -orders[2]; nz <= orders[2]; ++nz)
        for (int parity = 0; parity < 8; ++parity) {
          const int at3[3] = {nx, ny, nz};
          double d2 = 0;
          int reflections = 0;
          for (int a = 0; a < 3; ++a) {
            const bool mirrored = (parity >> a) & 1;
            const double image = 2 * at3[a] * m.size[a] + (mirrored ? -m.source[a] : m.source[a]);
            d2 += (image - m.mic[a]) * (image - m.mic[a]);
            reflections += std::abs(2 * at3[a] - (mirrored ? 1 : 0));
          }
          const double r = std::sqrt(d2);
          const auto at = static_cast<size_t>(std::lround(r / c * rate));
          if (at >= n) continue;
          nearest = std::min(nearest, r);
          for (size_t b = 0; b < 8; ++b) spikes[b][at] += static_cast<float>(0.05 / r * powers[b][size_t(reflections)]);
        }
  Model out;
  out.arrival = static_cast<size_t>(std::lround(nearest / c * rate));
  out.room.assign(n, 0.0);
  for (size_t b = 0; b < 8; ++b) {
    std::vector<float> re = spikes[b], im(size, 0.0f);
    EXPECT_TRUE(fft(re, im, order));
    const double exact = 1000 * std::pow(10.0, 0.3 * (double(b) - 4));
    const double lo = exact / std::pow(10.0, 0.15), hi = exact * std::pow(10.0, 0.15);
    const double fade = std::log(2.0) / 6, quarter = std::numbers::pi / 4;
    for (size_t k = 0; k < size; ++k) {
      const size_t bin = std::min(k, size - k);
      const double hz = double(bin) * rate / double(size);
      const double above = std::clamp(std::log(std::max(hz, 1e-9) / lo) / fade, -1.0, 1.0),
                   below = std::clamp(std::log(std::max(hz, 1e-9) / hi) / fade, -1.0, 1.0);
      const double w = bin == 0 ? 0 : std::sin(quarter * (1 + above)) * std::cos(quarter * (1 + below));
      re[k] = float(w * re[k]), im[k] = float(w * im[k]);
    }
    EXPECT_TRUE(ifft(re, im, order));
    for (size_t i = 0; i < n; ++i) out.room[i] += re[i];
  }
  // The fades spread the direct sound about its arrival; a room's sound does not come
  // before it: nothing is kept before the sound first comes within 20 dB of its peak.
  double peak = 0;
  for (double x : out.room) peak = std::max(peak, x * x);
  for (size_t i = 0; i < n && out.room[i] * out.room[i] < peak / 100; ++i) out.room[i] = 0;
  // Each octave of the whole room as the analogue sixth-order Butterworth band-pass,
  // edges at the octave's limits, passes it: in magnitude alone for bands (the times
  // are the room's, not a filter's), with its phase for meterBands.
  std::vector<float> roomRe(size, 0.0f), roomIm(size, 0.0f);
  std::copy(out.room.begin(), out.room.end(), roomRe.begin());
  EXPECT_TRUE(fft(roomRe, roomIm, order));
  for (size_t b = 0; b < 8; ++b) {
    const double exact = 1000 * std::pow(10.0, 0.3 * (double(b) - 4));
    const double lo = exact / std::pow(10.0, 0.15), hi = exact * std::pow(10.0, 0.15);
    std::vector<float> re(size), im(size), causalRe(size), causalIm(size);
    for (size_t k = 0; k < size; ++k) {
      const double hz = (k <= size / 2 ? double(k) : double(k) - double(size)) * rate / double(size);
      const double x = hz != 0 ? (hz / exact - exact / hz) * exact / (hi - lo) : 1e9;
      const std::complex<double> jx(0, x), h = 1.0 / ((1.0 + jx) * (1.0 + jx + jx * jx));
      const std::complex<double> bin(roomRe[k], roomIm[k]), causal = h * bin;
      re[k] = float(std::abs(h) * bin.real()), im[k] = float(std::abs(h) * bin.imag());
      causalRe[k] = float(causal.real()), causalIm[k] = float(causal.imag());
    }
    EXPECT_TRUE(ifft(re, im, order));
    EXPECT_TRUE(ifft(causalRe, causalIm, order));
    out.bands.emplace_back(re.begin(), re.begin() + static_cast<std::ptrdiff_t>(n));
    out.meterBands.emplace_back(causalRe.begin(), causalRe.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return out;
}

// The values by the definitions, timed from the direct sound: the backward
// integral of the model's own (noiseless) response and lines through it.
using Truth = std::map<std::string, double>;  // by key
Truth Definitions(const std::vector<double>& h, size_t arrival, int32_t rate) {
  std::vector<double> left(h.size() + 1, 0.0);
  for (size_t i = h.size(); i-- > 0;) left[i] = left[i + 1] + h[i] * h[i];
  const double total = left[0];
  const auto lateFrom = [&](double s) { return left[std::min(h.size(), arrival + size_t(s * rate))]; };
  double moment = 0;
  for (size_t i = 0; i < h.size(); ++i) moment += (double(i) - double(arrival)) / rate * h[i] * h[i];
  const auto time = [&](double top, double bottom) {
    double n = 0, st = 0, sl = 0, stt = 0, stl = 0;
    for (size_t k = arrival; k < h.size(); ++k) {
      const double level = 10 * std::log10(left[k] / total), t = double(k) / rate;
      if (level < bottom) break;
      if (level <= top) n += 1, st += t, sl += level, stt += t * t, stl += t * level;
    }
    return -60 / ((stl - st * sl / n) / (stt - st * st / n));
  };
  return {{"edt_s", time(0, -10)},
          {"t20_s", time(-5, -25)},
          {"t30_s", time(-5, -35)},
          {"c50_db", 10 * std::log10((total - lateFrom(0.05)) / lateFrom(0.05))},
          {"c80_db", 10 * std::log10((total - lateFrom(0.08)) / lateFrom(0.08))},
          {"d50_pct", 100 * (total - lateFrom(0.05)) / total},
          {"ts_ms", 1000 * moment / total}};
}

// The values by the definitions of octave b, 8 for broadband. Where the direct
// sound holds most of the first 10 dB (a dead room, a low octave of a few modes),
// how it is spread sets the early decay's line: in an octave it is read through a
// meter's causal band filter, which spreads it after the arrival, not about it;
// broadband, whose direct sound the model spreads about the arrival, from where it
// first comes within 20 dB of its peak.
Truth BandTruth(const Model& m, size_t b, int32_t rate) {
  if (b >= 8) {
    double peak = 0;
    for (double x : m.room) peak = std::max(peak, x * x);
    size_t start = 0;
    while (m.room[start] * m.room[start] < peak / 100) ++start;
    return Definitions(m.room, start, rate);
  }
  Truth t = Definitions(m.bands[b], m.arrival, rate);
  t["edt_s"] = Definitions(m.meterBands[b], m.arrival, rate).at("edt_s");
  return t;
}

struct Check {
  const char* key;
  double tolerance;
  bool relative;
};
constexpr Check kChecks[] = {{"edt_s", 0.05, true},  {"t20_s", 0.05, true}, {"t30_s", 0.05, true},
                             {"c50_db", 1, false},   {"c80_db", 1, false},  {"d50_pct", 5, false},
                             {"ts_ms", 10, false}};
bool Within(const Check& c, double got, double want) {
  return c.relative ? std::fabs(got / want - 1) <= c.tolerance : std::fabs(got - want) <= c.tolerance;
}

// Where the command's JSON object of `band` (its centre; 0 broadband) starts.
size_t JsonObject(const std::string& json, double band) {
  return band > 0 ? json.find("{\"centre_hz\": " + std::to_string(int(band)) + ",") : json.find("\"broadband\": {");
}
// A value of that object.
std::optional<double> JsonValue(const std::string& json, double band, const std::string& key) {
  const size_t from = JsonObject(json, band);
  if (from == std::string::npos) return std::nullopt;
  const size_t at = json.find("\"" + key + "\": ", from);
  if (at == std::string::npos) return std::nullopt;
  double v = 0;
  const char* p = json.data() + at + key.size() + 4;
  if (std::from_chars(p, json.data() + json.size(), v).ec != std::errc()) return std::nullopt;
  return v;
}
// The object's "marked" reasons as one text.
std::string JsonMarked(const std::string& json, double band) {
  const size_t at = json.find("\"marked\": {", JsonObject(json, band));
  return at == std::string::npos ? "" : json.substr(at, json.find('}', at) - at);
}

// The reason the command's JSON gives for a marked value; empty for none.
std::string JsonReason(const std::string& json, double band, const std::string& key) {
  const std::string marked = JsonMarked(json, band), name = "\"" + key + "\": \"";
  const size_t at = marked.find(name);
  if (at == std::string::npos) return "";
  const size_t from = at + name.size();
  return marked.substr(from, marked.find('"', from) - from);
}

void WriteFloatWav(const std::string& path, const std::vector<double>& h, int32_t rate) {
  WavHeader head = MakeWavHeader(1, rate, static_cast<int32_t>(h.size()));
  head.FormatCode = 3;
  head.BitsPerSample = 32;
  head.BlockAlign = 4;
  head.ByteRate = 4 * rate;
  head.DataSize = static_cast<int32_t>(4 * h.size());
  head.RiffChunkSize = head.DataSize + 36;
  BinaryWriter w;
  WriteWavHeader(w, head);
  for (double v : h) w.Single(static_cast<float>(v));
  ASSERT_TRUE(WriteWholeFileAtomic(path, w.data()));
}

struct Command {
  int status = -1;
  std::string out, err;
};
Command RunZentor(const std::string& dir, const QStringList& args) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ZENTOR_SIM_ROOM"}) env.remove(name);
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(dir));
  QProcess p;
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(QString::fromStdString(dir));
  p.start(ZENTOR_PROGRAM, args);
  p.waitForFinished(-1);
  Command r;
  r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  return r;
}

using RoomMeasurementTest = ZentorTest;

// Every room, excitation and rate measured into a file and read back by the
// command: every octave 125 Hz to 8 kHz and broadband within the tolerances of the
// model's own decay, nothing marked as cut, and the same values as the stored
// result whose trailing zeros take the sample before them. make test measures one
// excitation and rate per room; ZENTOR_ALL_ROOM_MEASUREMENTS=1 measures them all.
TEST_F(RoomMeasurementTest, MeasuredRoomsGiveTheirOwnDecayAndNoCut) {
  const std::string dir = tempDir.path().toStdString();
  const bool all = std::getenv("ZENTOR_ALL_ROOM_MEASUREMENTS") != nullptr;
  const char* excitations[] = {"hybrid", "mls", "sweep"};
  const int32_t rates[] = {96000, 44100, 48000};
  int turn = 0;
  for (const RoomModel* room : {&kSmall, &kMedium, &kHall}) {
    ++turn;  // make test: the small room by hybrid at 96 kHz, the medium by MLS at 44.1, the hall by sweep at 48
    for (const int32_t rate : rates) {
      if (!all && rate != rates[turn - 1]) continue;
      // A room longer than the pre-excitation (2^16 samples at periods 17 and 18) is refused.
      if (room->seconds * rate > 65536) continue;
      const Model model = MakeModel(*room, rate);
      double peak = 0;
      for (double x : model.room) peak = std::max(peak, std::fabs(x));
      // Noise some 80 dB below the peak.
      std::vector<double> h = model.room;
      std::mt19937 gen(static_cast<uint32_t>(rate));
      std::normal_distribution<double> white(0, 1e-4 * peak);
      for (double& x : h) x = x * (0.05 / peak) + white(gen) * (0.05 / peak);
      ASSERT_NO_FATAL_FAILURE(WriteFloatWav(dir + "/room.wav", h, rate));
      std::vector<Truth> truths;
      for (size_t b = 1; b <= 8; ++b) truths.push_back(BandTruth(model, b, rate));
      for (size_t e = 0; e < 3; ++e) {
        if (!all && e != size_t(turn - 1)) continue;
        SCOPED_TRACE(std::string(room->name) + ", " + excitations[e] + ", " + std::to_string(rate) + " Hz");
        const Command measured = RunZentor(dir, {"measure", "--room", "room.wav", "--excitation", excitations[e], "--rate",
                                             QString::number(rate), "--period", rate > 48000 ? "18" : "17", "--out",
                                             "m.cfa", "--force"});
        ASSERT_EQ(measured.status, 0) << measured.err;
        const Command json = RunZentor(dir, {"room-parameters", "m.cfa", "--json"});
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_EQ(json.err.find("zentor: "), std::string::npos) << json.err;

        // The stored result, its trailing zeros replaced by the sample before them.
        std::vector<uint8_t> bytes;
        MeasurementSetImage image;
        std::string why;
        ASSERT_TRUE(ReadMeasurementSetFile(dir + "/m.cfa", bytes, image, why)) << why;
        std::vector<float> filled(size_t(image.SamplesPerResult));
        for (int32_t j = 0; j < image.SamplesPerResult; ++j) filled[size_t(j)] = image.StoredSample(0, j);
        const size_t n = std::min(filled.size(), size_t{1} << std::min(image.Headers[0].PeriodExponent, kMaxSamplesExponent));
        filled.resize(n);
        size_t last = n;
        while (last > 0 && filled[last - 1] == 0) --last;
        ASSERT_GT(last, 0u);
        for (size_t j = last; j < n; ++j) filled[j] = filled[last - 1];
        const RoomParameters unzeroed = ComputeRoomParameters(filled, rate);

        for (size_t b = 0; b < truths.size(); ++b) {
          const double centre = b + 1 < truths.size() ? kCentres[b + 1] : 0;
          const RoomParameterValues& u = b + 1 < truths.size() ? unzeroed.bands[b + 1] : unzeroed.broadband;
          const std::string marked = JsonMarked(json.out, centre);
          EXPECT_EQ(marked.find("cut"), std::string::npos) << centre << " Hz: " << marked;
          // The MLS run's crossover (300 Hz) takes out what lies below 150 Hz: its 125 Hz
          // octave and broadband are not the room's, and say so.
          EXPECT_EQ(marked.find("crossover at 300 Hz") != std::string::npos, e == 1 && (centre == 125 || centre == 0))
              << centre << " Hz: " << marked;
          for (const Check& c : kChecks) {
            const std::optional<double> got = JsonValue(json.out, centre, c.key);
            const double want = truths[b].at(c.key);
            const std::optional<double> same = RoomParameterValue(u, c.key);
            // What the noise leaves a value is no cut's doing, and moves with a sample.
            const std::string said = JsonReason(json.out, centre, c.key);
            bool noisy = false;
            for (const std::string& why : {u.Reason(c.key), said})
              noisy = noisy || why.starts_with("The impulse-to-noise") || why.ends_with("before the noise");
            if (noisy) continue;
            ASSERT_TRUE(got) << centre << " Hz " << c.key << ": " << marked;
            EXPECT_TRUE(same && (Within(c, *got, *same) || !u.Reason(c.key).empty())) << centre << " Hz " << c.key << " " << *got << " against "
                                                        << same.value_or(NAN) << " without the zeros";
            // Values the program marks as untrusted are compared with the result
            // without its zeros, not with the model.
            if (said.empty()) {
              EXPECT_TRUE(Within(c, *got, want)) << centre << " Hz " << c.key << " " << *got << ", model " << want;
            }
            if (std::getenv("ZENTOR_ROOM_FIGURES"))
              std::printf("%s %s %d %g %s %.4f %.4f %s\n", room->name, excitations[e], rate, centre, c.key, *got, want,
                          said.empty() ? "given" : "marked");
          }
        }
      }
    }
  }
}

// The rooms with noise 60 dB below the peak, cut to exact zeros: every value within
// the tolerances of the uncut response's, or marked for the range fallen before the cut
// or emptied for another reason naming the cut, no
// clarity, definition or centre time whose window the cut reaches into; a dead room,
// noise 80 dB down, cut at 50 ms gives the values its decay has the range for. make
// test cuts the rooms but the hall at 48 kHz; ZENTOR_ALL_ROOM_MEASUREMENTS=1 every
// room at every rate.
TEST_F(RoomMeasurementTest, CutResponsesKeepTheirValuesOrNameTheCut) {
  const bool all = std::getenv("ZENTOR_ALL_ROOM_MEASUREMENTS") != nullptr;
  const struct {
    const RoomModel* room;
    double noise;  // below the peak
    std::vector<double> cutsMs;
  } cases[] = {{&kSmall, 1e-3, {50, 150, 300, 400}}, {&kMedium, 1e-3, {50, 150, 300, 400}},
               {&kHall, 1e-3, {50, 150, 300, 400}}, {&kDead, 1e-4, {50}}};  // it falls some 45 dB before its cut
  int ranged = 0;  // dead-room values the cut leaves the range for
  for (const auto& [room, noise, cutsMs] : cases)
    for (const int32_t rate : {44100, 48000, 96000}) {
      if (!all && (rate != 48000 || room == &kHall)) continue;
      const Model model = MakeModel(*room, rate);
      double peak = 0;
      for (double x : model.room) peak = std::max(peak, std::fabs(x));
      // 50 ms of noise before the direct sound, to the model's end.
      const auto lead = static_cast<size_t>(0.05 * rate);
      std::vector<float> h(lead + model.room.size());
      std::mt19937 gen(static_cast<uint32_t>(rate + 1));
      std::normal_distribution<double> white(0, noise * peak);
      for (size_t i = 0; i < h.size(); ++i)
        h[i] = static_cast<float>((i >= lead ? model.room[i - lead] : 0) + white(gen));
      const RoomParameters uncut = ComputeRoomParameters(h, rate);
      const double onsetMs = 1000.0 * double(lead + model.arrival) / rate;
      for (const double cutMs : cutsMs) {
        SCOPED_TRACE(std::string(room->name) + ", " + std::to_string(rate) + " Hz, cut " + std::to_string(int(cutMs)) +
                     " ms after the direct sound");
        std::vector<float> cut = h;
        const auto at = static_cast<size_t>((onsetMs + cutMs) * rate / 1000);
        if (at >= cut.size()) continue;
        std::fill(cut.begin() + static_cast<std::ptrdiff_t>(at), cut.end(), 0.0f);
        const RoomParameters p = ComputeRoomParameters(cut, rate);
        for (size_t b = 1; b <= 8; ++b) {
          const RoomParameterValues& v = b < 8 ? p.bands[b] : p.broadband;
          const RoomParameterValues& u = b < 8 ? uncut.bands[b] : uncut.broadband;
          const Truth truth = BandTruth(model, b, rate);
          SCOPED_TRACE(b < 8 ? std::to_string(int(kCentres[b])) + " Hz" : std::string("broadband"));
          for (const Check& c : kChecks) {
            const std::optional<double> x = RoomParameterValue(v, c.key), whole = RoomParameterValue(u, c.key);
            const std::string why = v.Reason(c.key);
            if (why.starts_with("The response is cut at") && why.find("has fallen only") == std::string::npos) {
              EXPECT_FALSE(x) << c.key << ": " << why;
            } else if (x && why.empty()) {
              ASSERT_TRUE(whole) << c.key;
              EXPECT_TRUE(Within(c, *x, *whole)) << c.key << " " << *x << ", uncut " << *whole << " " << why;
            }
            const std::string key = c.key;
            if ((cutMs < 80 && key == "c80_db") || (cutMs < 50 && (key == "c50_db" || key == "d50_pct"))) {
              EXPECT_FALSE(x) << c.key;
            }
          }
          // The dead room's decay falls far enough before the cut for its times
          // where the model's own decay has fallen 10 dB past their foot by then;
          // below 500 Hz the band filters' own ringing takes up too much of 50 ms.
          if (room != &kDead || (b < 8 && kCentres[b] < 500)) continue;
          const std::vector<double>& own = b < 8 ? model.bands[b] : model.room;
          double total = 0, after = 0;
          for (size_t i = model.arrival; i < own.size(); ++i) {
            total += own[i] * own[i];
            if (i >= model.arrival + size_t(cutMs * rate / 1000)) after += own[i] * own[i];
          }
          const double fallen = 10 * std::log10(after / total);
          // ... and where the noise lies far enough below for the decay to reach the cut.
          const double inr = u.inr_db.value_or(0);
          for (const auto& [key, foot] : {std::pair{"edt_s", -10.0}, {"t20_s", -25.0}}) {
            if (fallen > foot - 10 || inr < -fallen + 10) continue;
            ++ranged;
            const std::optional<double> x = RoomParameterValue(v, key);
            EXPECT_TRUE(x) << key << ": " << v.Reason(key) << ", the model fell " << fallen << " dB";
            if (x) {
              EXPECT_NEAR(*x / truth.at(key), 1, 0.05) << key << ", uncut " << RoomParameterValue(u, key).value_or(0);
            }
          }
        }
      }
    }
  EXPECT_GT(ranged, 0);
}

}  // namespace
}  // namespace zentor::test
