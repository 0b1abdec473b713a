/*
 * Builds and runs the sound card settings dialog: a radio button per recording device, the
 * sample-rate buttons, the side the microphone is on and its calibration file.
 * SetUpSoundCardSelection fills the device list once per build, with DeviceListBuilt as its guard,
 * and picks the saved card. RefreshDeviceList tears the list down and rebuilds it, then picks the
 * same card again by its name. Picking a card runs CheckRateSupport, which enables the rates that
 * card takes, then KeepOfferedRate, which moves EQConfig.SampleRate onto an offered rate that
 * ShowSampleRateOption ticks. WaveDeviceId (-1 for the default device) and EQConfig.SampleRate are
 * the state the handlers share.
 */
#include "measurement/sound_card_selector.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "base/text_number.h"
#include "core/records.h"
#include "mainwindow/data_plotter.h"
#include "mainwindow/main_window_links.h"
#include "measurement/audio_form.h"
#include "measurement/auto_mixer.h"
#include "measurement/mic_calibration.h"
#include "platform/audio/sound_devices.h"
#include "platform/audio/wave_streaming.h"
#include "platform/dialogs.h"
#include "platform/forms.h"
#include "platform/help.h"

namespace zentor {

std::function<std::string(int32_t, std::string&)> SoundCardNameReader = RecordDeviceName;

namespace {

constexpr int kButtonTop = 22;
constexpr int kButtonHeight = 22;
constexpr int kHelpTopic = 920;

}  // namespace

// Only one input button is made here, with group id 0; SetUpSoundCardSelection adds the rest, and
// RefreshDeviceList deletes all but this one.
SoundCardSelectorForm::SoundCardSelectorForm(QWidget* parent) : QDialog(parent) {
  setObjectName("SoundCardSelectorForm");
  setWindowTitle("SoundCard Settings");

  Frame2 = new QGroupBox("Sound Card", this);
  InputGroup = new QButtonGroup(this);
  auto* first = new QRadioButton("Input", Frame2);
  first->setObjectName("InputCard");
  first->setGeometry(10, kButtonTop, 250, kButtonHeight);
  InputCard.push_back(first);
  InputGroup->addButton(first, 0);
  connect(InputGroup, &QButtonGroup::idClicked, this, [this](int id) { InputCard_Click(id); });

  Frame4 = new QGroupBox("Output Device", this);
  Frame4->setGeometry(284, 8, 150, 52);
  Outputcard = new QRadioButton("Output", Frame4);
  Outputcard->setGeometry(10, kButtonTop, 130, kButtonHeight);

  Frame5 = new QGroupBox("Sample Frequency", this);
  Frame5->setGeometry(284, 66, 150, 122);
  FortyEight = new QRadioButton("48", Frame5);
  FortyFourPointOne = new QRadioButton("44.1", Frame5);
  Twelve = new QRadioButton("12", Frame5);
  SevenFifty = new QRadioButton("0.75", Frame5);
  // OwnRate takes Twelve's place and starts hidden; CheckRateSupport swaps the two when a card
  // runs at a rate no fixed button offers.
  OwnRate = new QRadioButton(Frame5);
  int y = kButtonTop;
  for (QRadioButton* b : {FortyEight, FortyFourPointOne, Twelve, SevenFifty}) {
    b->setGeometry(10, y, 130, kButtonHeight);
    y += kButtonHeight + 2;
  }
  OwnRate->setGeometry(Twelve->geometry());
  OwnRate->hide();
  connect(OwnRate, &QRadioButton::clicked, this, [this] { OwnRate_Click(); });
  connect(FortyEight, &QRadioButton::clicked, this, [this] { FortyEight_Click(); });
  connect(FortyFourPointOne, &QRadioButton::clicked, this, [this] { FortyFourPointOne_Click(); });
  connect(Twelve, &QRadioButton::clicked, this, [this] { Twelve_Click(); });
  connect(SevenFifty, &QRadioButton::clicked, this, [this] { SevenFifty_Click(); });

  Frame6 = new QGroupBox("Room Corr", this);
  Frame6->setGeometry(284, 194, 150, 58);
  Label1 = new QLabel("(Hz)  Schroeder", Frame6);
  Label1->setGeometry(48, 24, 100, 22);
  SchroederFreqText = new QLineEdit(Frame6);
  SchroederFreqText->setGeometry(8, 24, 38, 22);
  // A field turns white again once edited, as after a rejected value.
  connect(SchroederFreqText, &QLineEdit::textEdited, this,
          [this] { SchroederFreqText->setStyleSheet("background-color: white;"); });

  Command2 = new QPushButton("Help", this);
  Command2->setGeometry(284, 260, 150, 28);
  connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });

  micInRightCheck = new QCheckBox(this);
  connect(micInRightCheck, &QCheckBox::clicked, this, [this] { micInRightCheck_Click(); });
  MicCaltext = new QLineEdit("No Mic Cal File Loaded", this);
  Calibration = new QPushButton("Open Microphone Calibration File", this);
  connect(Calibration, &QPushButton::clicked, this, [this] { Calibration_Click(); });

  Frame2->setObjectName("Frame2");
  Frame4->setObjectName("Frame4");
  Frame5->setObjectName("Frame5");
  Frame6->setObjectName("Frame6");
  Outputcard->setObjectName("Outputcard");
  FortyEight->setObjectName("FortyEight");
  FortyFourPointOne->setObjectName("FortyFourPointOne");
  Twelve->setObjectName("Twelve");
  SevenFifty->setObjectName("SevenFifty");
  OwnRate->setObjectName("OwnRate");
  micInRightCheck->setObjectName("micInRightCheck");
  MicCaltext->setObjectName("MicCaltext");
  Calibration->setObjectName("Calibration");
  Command2->setObjectName("Command2");
  Label1->setObjectName("Label1");
  SchroederFreqText->setObjectName("SchroederFreqText");
  // The frame must be sized here too: InputCard.back() needs at least one button, and the layout
  // needs one before any device is listed.
  FitDeviceFrame();
}

// The device frame grows with its buttons; the microphone controls stand below it.
void SoundCardSelectorForm::FitDeviceFrame() {
  const QRadioButton* last = InputCard.back();
  // Worked example with 6 devices: the last button sits at 22 + 5·22 = 132, so its bottom is 153.
  // The frame is then 163 high, which is above the 120 minimum.
  const int frameHeight = std::max(last->geometry().bottom() + 10, 120);
  Frame2->setGeometry(8, 8, 270, frameHeight);
  // With that 163-high frame the controls go at max(179, 200) = 200 and the dialog is 298 high.
  // With 9 devices the frame is 229, the controls go at 245 and the dialog grows to 309.
  const int y = std::max(8 + frameHeight + 8, 200);
  micInRightCheck->setGeometry(8, y, 20, 22);
  MicCaltext->setGeometry(30, y, 248, 22);
  Calibration->setGeometry(8, y + 28, 270, 28);
  setFixedSize(442, std::max(y + 64, 298));
}

void SoundCardSelectorForm::SetUpSoundCardSelection() {
  // A failed count returns before DeviceListBuilt is set, so DeviceListReady stays false. The next
  // call then tries the whole build again.
  if (DeviceListBuilt == 0) {
    InputCard[0]->setChecked(true);
    NumRecordDevices = RecordDeviceCount();
    if (NumRecordDevices <= 0) {
      MsgBox("There are no sound cards that accept recording input connected to this computer");
      return;
    }
    for (int32_t i = 0; i < NumRecordDevices; ++i) {
      if (i > 0) {
        auto* b = new QRadioButton(Frame2);
        b->setObjectName("InputCard");
        b->setGeometry(10, kButtonTop, 250, kButtonHeight);
        InputCard.push_back(b);
        InputGroup->addButton(b, i);
      }
      QRadioButton* b = InputCard[static_cast<size_t>(i)];
      std::string error;
      const std::string name = SoundCardNameReader(i, error);
      // A name that cannot be read leaves the button with its old text: "Input" for the first
      // button, blank for a new one.
      if (!error.empty()) {
        MsgBox(error);
      } else {
        b->setEnabled(true);
        b->setVisible(true);
        b->setText(QString::fromStdString(name.substr(0, kDeviceNameLength)));
      }
      // Buttons stack one button-height apart, starting from the first button's top.
      b->move(b->x(), b->height() * i + InputCard[0]->y());
    }
    FitDeviceFrame();
    WaveDeviceId = RestoreAutoMixerSettings();
    // A saved id of 0, -1 or one past the list all tick the first button. Only an id past the list
    // is turned into -1, the default device.
    const size_t selected = WaveDeviceId > 0 && WaveDeviceId < static_cast<int32_t>(InputCard.size())
                                ? static_cast<size_t>(WaveDeviceId)
                                : 0;
    // A saved device beyond the present list is not there: the default device.
    if (WaveDeviceId >= static_cast<int32_t>(InputCard.size())) WaveDeviceId = -1;
    InputCard[selected]->setChecked(true);
    // The same id serves as input and output, since each device entry pairs a recording device
    // with its output.
    CheckRateSupport(WaveDeviceId, WaveDeviceId);
    DeviceListBuilt = 1;
    KeepOfferedRate();
    // A server that is there but frozen is listed; the user may pick another card.
    for (int32_t i = 0; i < NumRecordDevices; ++i)
      if (const AudioDevice* dev = ResolveWaveDevice(i); dev && !dev->NotAnsweringText().empty())
        MsgBox(dev->NotAnsweringText());
  } else {
    // The card chosen in the window stays unless saved mixer settings name one.
    if (const int32_t saved = RestoreAutoMixerSettings(); saved >= 0) WaveDeviceId = saved;
    if (WaveDeviceId >= static_cast<int32_t>(InputCard.size())) WaveDeviceId = -1;
  }
  // Passes EQConfig.SampleRate by reference, so a rate of 0 is written back as 48000. This line is
  // not reached when no device was found.
  ShowSampleRateOption(EQConfig.SampleRate);
}

void SoundCardSelectorForm::RefreshDeviceList() {
  // The chosen card's name is taken before the list is rebuilt, because the rebuild may renumber
  // the cards. The default device (-1) has no name to keep.
  const bool chosen = DeviceListBuilt != 0 && WaveDeviceId >= 0 && WaveDeviceId < static_cast<int32_t>(InputCard.size());
  const QString name = chosen ? InputCard[static_cast<size_t>(WaveDeviceId)]->text() : QString();
  // When the refresh fails, the old buttons and choice stay as they were.
  if (!RefreshSoundDevices()) return;
  while (InputCard.size() > 1) {
    delete InputCard.back();  // leaves its group as it goes
    InputCard.pop_back();
  }
  DeviceListBuilt = 0;
  SetUpSoundCardSelection();
  // The first button with the same text wins, and the click handler sets WaveDeviceId and the
  // rates. If no button has that name, the choice made by SetUpSoundCardSelection stands.
  for (size_t i = 0; chosen && i < InputCard.size() && static_cast<int32_t>(i) < NumRecordDevices; ++i) {
    if (InputCard[i]->text() != name) continue;
    InputCard[i]->setChecked(true);
    InputCard_Click(static_cast<int>(i));
    break;
  }
}

void SoundCardSelectorForm::Initialize() {
  MicCaltext->setText(QString::fromStdString(MicCalFileName));
  // Any other channel value leaves the checkbox as it was.
  const int32_t channel = GetMicChannel();
  if (channel == kMicOnRightInput) micInRightCheck->setChecked(true);
  if (channel == kMicOnLeftInput) micInRightCheck->setChecked(false);
}

std::string SoundCardSelectorForm::GetSoundCardNumDevices() const { return std::to_string(NumRecordDevices); }

int32_t SoundCardSelectorForm::ChosenCardRate() const {
  const AudioDevice* card = ResolveWaveDevice(WaveDeviceId);
  return card ? card->OwnRate() : 0;
}

// A card that runs at one rate (a JACK server) offers that rate alone, whatever it is.
void SoundCardSelectorForm::CheckRateSupport(int32_t inputDevice, int32_t outputDevice) {
  const AudioDevice* card = ResolveWaveDevice(inputDevice);
  const int32_t own = card ? card->OwnRate() : 0;
  // A card with its own rate first disables all four fixed buttons; without one, all four are
  // enabled again before 48 and 44.1 are checked.
  for (QRadioButton* b : {FortyEight, FortyFourPointOne, Twelve, SevenFifty}) b->setEnabled(own == 0);
  // Worked example: a card at 96000 hides Twelve and shows OwnRate with the text
  // FormatDouble(96.0). A card at 48000 shows no OwnRate button and enables only 48.
  const bool other = own > 0 && own != 48000 && own != 44100;
  OwnRate->setVisible(other);
  Twelve->setVisible(!other);
  if (other) OwnRate->setText(QString::fromStdString(FormatDouble(own / 1000.0)));
  if (own > 0) {
    FortyEight->setEnabled(own == 48000);
    FortyFourPointOne->setEnabled(own == 44100);
    return;
  }
  // Each of 48 and 44.1 must be supported both for recording and for playback on the card; 12 and
  // 0.75 are not checked.
  for (const auto& [rate, button] : {std::pair{48000, FortyEight}, std::pair{44100, FortyFourPointOne}}) {
    if (!IsFormatSupported(WaveDirection::Input, inputDevice, rate)) button->setEnabled(false);
    if (!IsFormatSupported(WaveDirection::Output, outputDevice, rate)) button->setEnabled(false);
  }
}

// The rate ticked is one the card offers; a card of one rate measures at it.
void SoundCardSelectorForm::KeepOfferedRate() {
  // Worked example: a rate of 48000 on a card that refuses it but takes 44100 becomes 44100. When
  // both are refused the rate stays unchanged, and 12000 or 750 are never changed here.
  if (const int32_t own = ChosenCardRate(); own > 0)
    EQConfig.SampleRate = own;
  else if (EQConfig.SampleRate == 48000 && !FortyEight->isEnabled() && FortyFourPointOne->isEnabled())
    EQConfig.SampleRate = 44100;
  else if (EQConfig.SampleRate == 44100 && !FortyFourPointOne->isEnabled() && FortyEight->isEnabled())
    EQConfig.SampleRate = 48000;
  ShowSampleRateOption(EQConfig.SampleRate);
}

void SoundCardSelectorForm::ShowSampleRateOption(int32_t& rate) {
  // SevenFifty is never ticked here, so a rate of 750 leaves the previous tick in place.
  if (rate == 0) rate = 48000;
  if (rate == 48000) FortyEight->setChecked(true);
  if (rate == 44100) FortyFourPointOne->setChecked(true);
  if (rate == 12000) Twelve->setChecked(true);
  // isHidden is used, not isVisible: the buttons may be set before the dialog is first shown, and
  // isVisible is false for every child of a hidden window.
  if (!OwnRate->isHidden() && OwnRate->text() == QString::fromStdString(FormatDouble(rate / 1000.0)))
    OwnRate->setChecked(true);
}

void SoundCardSelectorForm::InputCard_Click(int index) {
  // With only one recording device listed the default device (-1) is used, not index 0.
  WaveDeviceId = InputCard.size() >= 2 ? index : -1;
  CheckRateSupport(WaveDeviceId, WaveDeviceId);
  KeepOfferedRate();
}

void SoundCardSelectorForm::FortyEight_Click() { EQConfig.SampleRate = 48000; }
void SoundCardSelectorForm::FortyFourPointOne_Click() { EQConfig.SampleRate = 44100; }
void SoundCardSelectorForm::Twelve_Click() { EQConfig.SampleRate = 12000; }
void SoundCardSelectorForm::SevenFifty_Click() { EQConfig.SampleRate = 750; }
void SoundCardSelectorForm::OwnRate_Click() {
  // Does nothing when the chosen card no longer runs at a single rate of its own.
  if (const int32_t own = ChosenCardRate(); own > 0) EQConfig.SampleRate = own;
}

void SoundCardSelectorForm::micInRightCheck_Click() {
  SetMicChannel(micInRightCheck->isChecked() ? kMicOnRightInput : kMicOnLeftInput);
}

void SoundCardSelectorForm::Calibration_Click() { OpenSoundCardCalibration(this, MicCaltext); }

void SoundCardSelectorForm::Command2_Click() { ShowHelpTopic(kHelpTopic); }

// Cancel is left untouched; the form only hides.
void SoundCardSelectorForm::Form_Unload(int16_t&) { hide(); }

void SoundCardSelectorForm::closeEvent(QCloseEvent* e) {
  // The close is ignored, so the dialog and its device list live on and are shown again later.
  hide();
  e->ignore();
}

void InstallSoundCardLinks() {
  // A closing measurement window offers to keep the mixer settings it ran with.
  AudioFormHooks.SaveAutoMixerSettingsOnExit = [] { SaveAutoMixerSettingsOnExit(); };
  // Tells the main window whether any recording device was found.
  MainWindowHooks.SetUpSoundCardSelection = [] {
    SoundCardSelectorForm* form = Forms::Get<SoundCardSelectorForm>();
    form->SetUpSoundCardSelection();
    return form->DeviceListReady();
  };
  MainWindowHooks.ShowSoundCardSelector = [] {
    const bool fresh = !Forms::IsLoaded<SoundCardSelectorForm>();
    SoundCardSelectorForm* form = Forms::Get<SoundCardSelectorForm>();
    // Only on first creation, and only when the plotter exists: the dialog is given the plotter as
    // parent but stays its own window.
    if (fresh && Forms::IsLoaded<DataPlotter>()) form->setParent(Forms::Get<DataPlotter>(), Qt::Dialog);
    // Listed now, as they are: not left to the first measurement window, nor to
    // the list of an earlier opening.
    form->RefreshDeviceList();
    // Runs after the refresh, so the microphone controls show the present file name and input
    // side.
    form->Initialize();
    form->show();
    form->raise();
    form->activateWindow();
  };
}

}  // namespace zentor
