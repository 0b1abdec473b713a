/*
 * Keeps a sound card list that is built lazily, on first use: the PortAudio devices come first,
 * then one JACK device if a server answers. Wave device numbers map onto this list, and the
 * simulated card always takes the number one past the last listed card. ResolveWaveDevice is the
 * lookup that the open and format checks go through. ForgetSoundDevices empties the list, so the
 * next lookup lists the cards again.
 */
#include "platform/audio/sound_devices.h"

#include <memory>
#include <vector>

#include "platform/audio/jack_device.h"
#include "platform/audio/portaudio_backend.h"
#include "platform/audio/simulated_sound_card.h"

namespace zentor {

namespace {

// built stays true after a listing that found nothing, so an empty result is not listed again on
// every lookup until ForgetSoundDevices resets it.
struct DeviceList {
  bool built = false;
  std::vector<std::unique_ptr<AudioDevice>> cards;
};

DeviceList& Storage() {
  static DeviceList list;
  return list;
}

DeviceList& List() {
  DeviceList& list = Storage();
  if (!list.built) {
    list.built = true;
    std::vector<PortAudioEntry> entries;
    PaDeviceIndex defaultIn = paNoDevice, defaultOut = paNoDevice;
    if (ListPortAudioDevices(entries, defaultIn, defaultOut)) {
      // Each PortAudio entry becomes one card in listing order, and that order fixes its device
      // number.
      for (auto& e : entries) list.cards.push_back(std::make_unique<PortAudioDevice>(e.name, e.input, e.output));
    }
    // After the ALSA cards, where PortAudio listed its JACK devices.
    if (JackServerInfo server; ProbeJackServer(server)) list.cards.push_back(std::make_unique<JackDevice>(server));
  }
  return list;
}

}  // namespace

// Gives an empty text when the card has at least two inputs and, if output is wanted, two outputs.
// Inputs are judged first: 1 input and 0 outputs gives "The sound card offers 1 input; 2 are
// needed".
std::string ChannelShortageText(int32_t inputs, int32_t outputs, bool withOutput) {
  auto offer = [](int32_t n, const char* side) {
    return "The sound card offers " + std::to_string(n) + " " + side + (n == 1 ? "" : "s") + "; 2 are needed";
  };
  if (inputs < 2) return offer(inputs, "input");
  if (withOutput && outputs < 2) return offer(outputs, "output");
  return "";
}

// One more than the listed cards: the extra number belongs to the simulated card.
int32_t RecordDeviceCount() { return static_cast<int32_t>(List().cards.size()) + 1; }

int32_t SimulatedCardIndex() { return static_cast<int32_t>(List().cards.size()); }

std::string RecordDeviceName(int32_t index, std::string& errorText) {
  errorText.clear();
  if (index < 0 || index >= RecordDeviceCount()) {
    errorText = "The device number " + std::to_string(index) + " is out of range";
    return "";
  }
  // Every number that passed the range check maps to a card, the last one to the simulated card,
  // so dev is not null here.
  AudioDevice* dev = ResolveWaveDevice(index);
  return dev->Name().substr(0, kDeviceNameLength);
}

bool IsFormatSupported(WaveDirection direction, int32_t device, int32_t rate) {
  AudioDevice* dev = ResolveWaveDevice(device);
  if (!dev || rate <= 0) return false;
  if (direction == WaveDirection::Output && !dev->HasOutput()) return false;
  return dev->SupportsRate(direction == WaveDirection::Input, rate);
}

// Gives -1 for a negative number and for any number from the simulated card's onward, which lie
// past the list.
int32_t RecordDeviceAlsaCard(int32_t index) {
  const DeviceList& list = List();
  if (index < 0 || index >= static_cast<int32_t>(list.cards.size())) return -1;
  return AlsaCardOfName(list.cards[static_cast<std::size_t>(index)]->Name());
}

// -1 means the first card, which is the simulated card when nothing was listed. Numbers below -1
// or past the simulated card's give null.
AudioDevice* ResolveWaveDevice(int32_t waveDeviceId) {
  DeviceList& list = List();
  // The card the sound-card window ticks when none was chosen.
  if (waveDeviceId == -1) waveDeviceId = 0;
  if (waveDeviceId < 0 || waveDeviceId > static_cast<int32_t>(list.cards.size())) return nullptr;
  // One past the last listed card is the simulated card, which is not stored in the list.
  if (waveDeviceId == static_cast<int32_t>(list.cards.size())) return &SimulatedSoundCard::Instance();
  return list.cards[static_cast<std::size_t>(waveDeviceId)].get();
}

// Only the list is reset here; the cards are listed again on the next lookup through List.
void ForgetSoundDevices() {
  DeviceList& list = Storage();
  list.cards.clear();
  list.built = false;
  // Started again, PortAudio would wait behind a call to a JACK server that does
  // not end (a close to a frozen one): the ALSA cards it listed stay listed until
  // the server answers.
  if (JackCallsSettled()) ShutDownPortAudio();
}

}  // namespace zentor
