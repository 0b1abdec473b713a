// `zentor measure`: the measurement window's run, as its Start button does it.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/text_number.h"
#include "cli/commands.h"
#include "cli/headless.h"
#include "cli/outputs.h"
#include "core/helpers.h"
#include "core/records.h"
#include "core/results_store.h"
#include "mainwindow/data_plotter.h"
#include "mainwindow/main_window_links.h"
#include "mainwindow/measurement_file.h"
#include "measurement/audio_form.h"
#include "measurement/sound_card_selector.h"
#include "platform/audio/simulated_sound_card.h"
#include "platform/audio/sound_devices.h"
#include "platform/audio/wave_streaming.h"
#include "platform/forms.h"

namespace zentor::cli {

const SubcommandSpec kMeasureSpec{
    "measure",
    "--out OUT.cfa [OPTIONS] | --list-devices [--json]",
    "Measures as the measurement window's Start does and saves the results as a .cfa file.",
    {{"--out", "OUT.cfa", "the measurement file to write"},
     {"--device", "NAME", "the sound card, as the sound-card window names it"},
     {"--excitation", "hybrid|mls|sweep", "the test signal"},
     {"--period", "15..18", "log2 of the test signal's period in samples"},
     {"--rate", "44100|48000|96000", "the sample rate in Hz"},
     {"--room", "WAV", "the simulated card's room (mono, at the run's rate); selects the simulated card"},
     {"--repeat", "N", "measure N times (1 to 32)"},
     {"--append", "", "add the results to the existing OUT.cfa"},
     {"--force", "", "replace an existing OUT.cfa"},
     {"--strict", "", "fail, writing nothing, when a recording had dropouts"},
     {"--list-devices", "", "list the sound cards as the sound-card window does"},
     {"--json", "", "one JSON object on standard output"},
     {"--help", "", "this text"}},
    0,
    0};

namespace {

// The sound-card window, listed as a user opens it.
SoundCardSelectorForm& CardWindow() {
  // The hook, when one is set, opens the window as a user would. The form is then fetched and
  // hidden so a headless run shows nothing.
  if (MainWindowHooks.ShowSoundCardSelector) MainWindowHooks.ShowSoundCardSelector();
  SoundCardSelectorForm& cards = *Forms::Get<SoundCardSelectorForm>();
  cards.hide();
  return cards;
}

// i must be below InputCard.size(); each caller's loop checks that bound.
std::string CardName(const SoundCardSelectorForm& cards, size_t i) { return cards.InputCard[i]->text().toStdString(); }

int ListDevices(const Arguments& args) {
  HeadlessSession session(true);
  SoundCardSelectorForm& cards = CardWindow();
  Json list = Json::MakeArray();
  std::string text;
  // Only buttons below NumRecordDevices are listed, even if InputCard holds more.
  for (size_t i = 0; i < cards.InputCard.size() && static_cast<int32_t>(i) < cards.NumRecordDevices; ++i) {
    const auto id = static_cast<int32_t>(i);
    AudioDevice* device = ResolveWaveDevice(id);
    Json d = Json::MakeObject();
    d.Set("name", CardName(cards, i));
    d.Set("simulated", id == SimulatedCardIndex());
    d.Set("inputs", device != nullptr ? device->InputChannels() : 0);
    d.Set("outputs", device != nullptr ? device->OutputChannels() : 0);
    // A card with no resolved device counts as answering, with no channels; otherwise it answers
    // when it gives no not-answering text.
    const bool answering = device == nullptr || device->NotAnsweringText().empty();
    d.Set("answering", answering);
    Json rates = Json::MakeArray();
    std::string rateText;
    // A card of one rate lists that rate, whatever it is.
    const int32_t own = device != nullptr ? device->OwnRate() : 0;
    // A card with its own rate lists just that rate, unchecked. For example, a card with its own
    // rate of 88200 lists "88200". Other cards list those of 44100, 48000 and 96000 that the input
    // format check accepts. A card that does not answer lists none.
    for (int32_t rate : own > 0 ? std::vector<int32_t>{own} : std::vector<int32_t>{44100, 48000, 96000}) {
      if (!answering || (own == 0 && !IsFormatSupported(WaveDirection::Input, id, rate))) continue;
      rates.Push(rate);
      rateText += " " + std::to_string(rate);
    }
    d.Set("rates", rates);
    list.Push(d);
    // Each text line reads as, for example, "NAME (simulated): 44100 48000 Hz".
    text += CardName(cards, i) + (id == SimulatedCardIndex() ? " (simulated)" : "") +
            (answering ? "" : " (not answering)") + ":" + rateText + " Hz\n";
  }
  if (args.Has("--json")) {
    Json j = Json::MakeObject();
    j.Set("devices", list);
    PrintJson(j);
  } else {
    std::fputs(text.c_str(), stdout);
  }
  return 0;
}

// A run's figures as the window shows them, and as numbers from the stored result.
struct RunFigures {
  // These are the strings as the ShowMeasParms hook passes them, pushed while the run stores its
  // result. The numbers, dropouts and card are filled in after the run finishes.
  std::string rightSN, leftSN, distance, rightLevel, leftLevel;
  int64_t dropouts = 0;
  std::string card, room;  // the card that measured; the simulated card's room, "" on a real card
  bool simulated = false;
  struct {
    float rightLevelDb, rightSnDb, leftLevelDb, leftSnDb, distanceM;
  } numbers{};
};

// A room that rings past the pre-excitation runs into the recorded period.
void CheckRoomLength(const std::string& room) {
  // A zero rate or an unreadable room returns without a message; the card reports it when the
  // stream opens. The room must fit within 2 to the pre-excitation exponent samples.
  const int32_t rate = EQConfig.SampleRate;
  std::vector<double> samples;
  std::string why;
  if (rate <= 0 || !ReadRoomWave(room, rate, samples, why)) return;  // the card says why
  const int32_t longest = 1 << GetPreExcitationExponent(EQConfig.PeriodExponent);
  if (samples.size() <= static_cast<size_t>(longest)) return;
  // Seconds are floored to hundredths. For example, 100000 samples at 48000 Hz is 2.0833 s, shown
  // as 2.08.
  const auto seconds = [rate](double n) { return FormatDouble(std::floor(100 * n / rate) / 100); };
  throw CommandFailed("--room " + room + " is " + std::to_string(samples.size()) + " samples (" +
                      seconds(static_cast<double>(samples.size())) + " s) long; at --period " +
                      std::to_string(EQConfig.PeriodExponent) + " the room may be at most the pre-excitation, " +
                      std::to_string(longest) + " samples (" + seconds(longest) + " s at " + std::to_string(rate) +
                      " Hz); nothing written");
}

// Below this a run is worth measuring again, as the help says.
constexpr float kLowestGoodSnDb = 20;

}  // namespace

int Measure(const Arguments& args) {
  // --list-devices takes over the command; the other options are not read.
  if (args.Has("--list-devices")) return ListDevices(args);
  if (!args.Has("--out")) throw UsageError("--out OUT.cfa is needed (or --list-devices)");
  // An empty choice, and a period of 0, mean the option was not given. The window's current
  // setting is then left as it is.
  const std::string excitation = args.Choice("--excitation", {"hybrid", "mls", "sweep"}, "");
  const int32_t period = args.Whole("--period", 15, 18, 0);
  const std::string rateText = args.Choice("--rate", {"44100", "48000", "96000"}, "");
  const int32_t repeat = args.Whole("--repeat", 1, kMaxResults, 1);
  const bool append = args.Has("--append");
  // --append reads OUT.cfa and writes it back, so it cannot be combined with replacing it.
  if (append && args.Has("--force")) throw UsageError("--append and --force cannot be given together");
  const std::string room = args.Text("--room");
  if (args.Has("--room") && room.empty()) throw UsageError("--room needs a WAV file");
  // --room with a --device other than the simulated card's exact name is refused. --room alone
  // selects the simulated card below.
  if (args.Has("--room") && args.Has("--device") && args.Text("--device") != kSimulatedCardName)
    throw UsageError(std::string("--room applies to the simulated card (\"") + kSimulatedCardName +
                     "\") only, not to --device \"" + args.Text("--device") + "\"");

  const std::string out = Outputs::Named("--out", args.Text("--out"), "cfa");
  Outputs outputs(args.Has("--force"), {room}, append);
  outputs.Check({out});
  // The card reads its room when the stream opens.
  if (!room.empty()) SetSimulatedRoomFile(room, "--room");

  HeadlessSession session(true);
  session.Dialogs().MayReplace(outputs.Paths());
  DataPlotter& main = session.Main();
  HeadlessDialogs& dialogs = session.Dialogs();
  // With --append the existing file is opened first, so new runs add to its results. A file with
  // no results fails.
  if (append) {
    dialogs.QueueFile(out);
    main.OpenFile_Click();
    if (ResultsDataSetInfo[0].NumInSet < 1) throw CommandFailed("");
  }

  std::vector<RunFigures> figures;
  const auto shown = ResultsStoreHooks.ShowMeasParms;
  // The previous hook is wrapped so each stored run leaves one figure, and the window's own
  // display still runs. The previous hook is put back after the runs.
  ResultsStoreHooks.ShowMeasParms = [&](const std::string& rSN, const std::string& lSN, const std::string& d,
                                        const std::string& rL, const std::string& lL) {
    // A new figure starts with no dropouts, no card or room, not simulated, and numbers of zero.
    figures.push_back({rSN, lSN, d, rL, lL, {}, {}, {}, false, {}});
    if (shown) shown(rSN, lSN, d, rL, lL);
  };

  // The card, then the rate, in the sound-card window as a user sets them.
  if (args.Has("--device") || !room.empty()) {
    SoundCardSelectorForm& cards = CardWindow();
    const std::string wanted = args.Has("--device") ? args.Text("--device") : kSimulatedCardName;
    std::optional<size_t> found;
    for (size_t i = 0; i < cards.InputCard.size() && static_cast<int32_t>(i) < cards.NumRecordDevices; ++i)
      if (CardName(cards, i) == wanted.substr(0, kDeviceNameLength)) found = i;
    if (!found) throw UsageError("--device \"" + wanted + "\" is not a sound card here (see zentor measure --list-devices)");
    cards.InputCard[*found]->click();
  }
  // The rate is set after the card, so it applies to the card just chosen.
  if (!rateText.empty()) {
    const int32_t rate = std::atoi(rateText.c_str());
    SoundCardSelectorForm& cards = CardWindow();
    if (rate == 48000) cards.FortyEight_Click();
    else if (rate == 44100) cards.FortyFourPointOne_Click();
    else EQConfig.SampleRate = rate;  // the window offers no button for it
  }

  // A room the card refuses is not the room asked for: said once, before any run.
  if (!room.empty()) {
    // The room is described at the rate now set, which is why this check waits until after the
    // card and rate are chosen.
    const SimulatedRoom said = DescribeSimulatedRoom(EQConfig.SampleRate);
    if (!said.problem.empty()) throw CommandFailed(said.problem + "; nothing written");
  }

  main.NewMeasMenue_Click();
  // If the measurement window did not open, the run cannot start.
  if (!Forms::IsLoaded<AudioForm>()) throw CommandFailed("");
  AudioForm& form = *Forms::Get<AudioForm>();
  if (excitation == "hybrid") form.HybridBut_Click();
  else if (excitation == "mls") form.MLSXOver_Click();
  else if (excitation == "sweep") form.SweepsBut_Click();
  if (period != 0) {
    EQConfig.PeriodExponent = period;
    // The period is written to the shared config, and the window is refreshed so its run settings
    // follow it.
    form.RefreshRunSettings();
  }
  // This check follows the period change because the longest room allowed depends on
  // PeriodExponent.
  if (!room.empty()) CheckRoomLength(room);

  Progress progress;
  for (int32_t run = 1; run <= repeat; ++run) {
    const int32_t before = ResultsDataSetInfo[0].NumInSet;
    // Start is clicked, and the session is pumped until the sound card is no longer busy. For
    // example, a bar at 30 of 120 shows 25 %; max(1, ...) keeps an unset maximum from dividing by
    // zero.
    form.Test_Click();
    session.RunUntil([] { return !SoundCardBusy; }, [&] {
      progress.Show("run " + std::to_string(run) + " of " + std::to_string(repeat) + ": " +
                    std::to_string(form.ProgressBar1->value() * 100 / std::max(1, form.ProgressBar1->maximum())) +
                    " %");
    });
    // Each run must add exactly one result and must have called the hook at least once.
    if (ResultsDataSetInfo[0].NumInSet != before + 1 || figures.empty()) throw CommandFailed("");
    const MeasurementHeader& stored = ResultsDataSetInfo[static_cast<size_t>(before)];
    // The right channel's level and S/N come from the stored header; the left channel's come from
    // the window's last reference.
    figures.back().numbers = {stored.PeakLevel, stored.NoiseEnergy, form.LastReference.levelDb,
                              form.LastReference.snDb, stored.MeasuredDistance};
    figures.back().dropouts = RecordingDropouts();
    const AudioDevice* card = ResolveWaveDevice(WaveDeviceId);
    figures.back().card = card ? card->Name() : "";
    figures.back().simulated = card == &SimulatedSoundCard::Instance();
    if (figures.back().simulated) figures.back().room = form.SimRoomLabel->text().toStdString();
    if (args.Has("--strict") && figures.back().dropouts > 0) throw CommandFailed("nothing written");
    // The window stores a clipped result and lets the user decide; a script is
    // better stopped.
    for (const std::string& said : dialogs.Messages())
      if (said.rfind("Warning: the ", 0) == 0 && said.find(" clipped: ") != std::string::npos)
        throw CommandFailed("nothing written");
  }
  // The window is closed, and the original hook restored, before saving, so the save runs without
  // the wrapper.
  Forms::Unload<AudioForm>();
  ResultsStoreHooks.ShowMeasParms = shown;

  dialogs.QueueFile(out);
  // The queued name answers the save dialog.
  if (!SaveMeasurementFile()) throw CommandFailed("");

  Json runs = Json::MakeArray();
  std::string text;
  for (size_t i = 0; i < figures.size(); ++i) {
    const RunFigures& f = figures[i];
    Json r = Json::MakeObject();
    // The runs are the last figures.size() results in the set. For example, two runs appended to
    // four results number 5 and 6.
    r.Set("curve", ResultsDataSetInfo[0].NumInSet - static_cast<int32_t>(figures.size()) + static_cast<int32_t>(i) + 1);
    r.Set("right_level_db", f.numbers.rightLevelDb);
    r.Set("right_sn_db", f.numbers.rightSnDb);
    r.Set("left_level_db", f.numbers.leftLevelDb);
    r.Set("left_sn_db", f.numbers.leftSnDb);
    r.Set("distance_m", f.numbers.distanceM);
    r.Set("dropouts", f.dropouts);
    r.Set("card", f.card);
    r.Set("simulated", f.simulated);
    runs.Push(r);
    // A modelled room's figures read like a real one's: said before them.
    if (f.simulated)
      text += "Simulated on " + f.card + " at " + std::to_string(ResultsDataSetInfo[0].SampleRate) + " Hz" +
              (f.room.empty() ? "" : " (" + f.room + ")") + "\n";
    text += "R: Level = " + f.rightLevel + " S/N = " + f.rightSN + " dB\nL: Level = " + f.leftLevel +
            " S/N = " + f.leftSN + " dB\nMic-Spkr Dist = " + f.distance + " m\n" +
            (f.dropouts > 0 ? "Dropouts = " + std::to_string(f.dropouts) + "\n" : "");
    // Each side below 20 dB gets a warning. With --json the warnings go to standard error, so
    // standard output holds only the JSON object.
    for (const auto& [side, sn] : {std::pair{"R", f.numbers.rightSnDb}, std::pair{"L", f.numbers.leftSnDb}})
      if (sn < kLowestGoodSnDb) {
        const std::string low = std::string(side) + ": S/N below 20 dB: raise the level, quieten the room or choose a longer test time";
        if (args.Has("--json")) SayOnStderr(low);
        else text += low + "\n";
      }
  }
  if (args.Has("--json")) {
    Json j = Json::MakeObject();
    j.Set("out", out);
    j.Set("results", ResultsDataSetInfo[0].NumInSet);
    j.Set("sample_rate_hz", ResultsDataSetInfo[0].SampleRate);
    j.Set("mic_channel", MicChannel == 33 ? "left" : "right");
    j.Set("runs", runs);
    PrintJson(j);
  } else {
    std::fputs((text + "saved " + out + "\n").c_str(), stdout);
  }
  outputs.Keep();
  return 0;
}

}  // namespace zentor::cli
