/*
 * Serves the ALSA sound cards through PortAudio, started on first need with its JACK host steered
 * away from any real server. ListPortAudioDevices pairs each capture device with a stereo output
 * on the same card. PortAudioDevice plays and records 16-bit stereo into a StreamCycle. g_api
 * picks the function table in use, and g_initialized records which table PortAudio was started
 * with. g_generation counts starts: a device's indices hold only within the start it was bound in,
 * so Bind finds them again by name. Bind never restarts PortAudio while any stream is open.
 */
#include "platform/audio/portaudio_backend.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/audio/jack_device.h"
#include "platform/audio/sound_system_messages.h"

namespace zentor {

namespace {

// The functions linked in; RealPortAudio hands out this table, and UsePortAudioApi can put another
// in its place.
const PortAudioApi kLinked{
    Pa_Initialize,
    Pa_Terminate,
    Pa_GetDeviceCount,
    Pa_GetDeviceInfo,
    Pa_HostApiTypeIdToHostApiIndex,
    Pa_GetDefaultInputDevice,
    Pa_GetDefaultOutputDevice,
    Pa_IsFormatSupported,
    Pa_OpenStream,
    Pa_SetStreamFinishedCallback,
    Pa_StartStream,
    Pa_StopStream,
    Pa_CloseStream,
    Pa_GetStreamInfo,
    Pa_GetErrorText,
    Pa_IsStreamActive,
};

// Null means the linked table is in use.
const PortAudioApi* g_api = nullptr;
// The table that PortAudio was started with, so that the matching Terminate runs.
const PortAudioApi* g_initialized = nullptr;
// A device built in an earlier generation holds indices from another start, and Bind looks them up
// again by name.
int g_generation = 0;  // counts the starts of PortAudio
// Streams opened and not yet closed. ShutDownPortAudio zeroes it, and Bind refuses a restart while
// it is above zero.
int g_openStreams = 0;

// Sets an environment variable for the life of the object, then puts it back.
class EnvFor {
 public:
  // The old value is kept only if the variable was set, so the destructor knows whether to restore
  // it or remove it.
  EnvFor(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value, 1);
  }
  ~EnvFor() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }
  EnvFor(const EnvFor&) = delete;
  EnvFor& operator=(const EnvFor&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// Starts PortAudio when it is not running; false when it fails.
bool StartPortAudio() {
  // Already started, whichever table it was: UsePortAudioApi shuts PortAudio down before a switch.
  if (g_initialized) return true;
  const PortAudioApi& pa = CurrentPortAudio();
  QuietSoundSystemMessages();
  // PortAudio serves the ALSA cards only. Its JACK host would join a running
  // server as a client of its own for as long as PortAudio runs, and abort the
  // program at its end when that server went away: pointed at a server that
  // cannot exist, it finds none (nor does an ALSA device routed to JACK).
  // Its JACK host's look waits on libjack's lock, which a call to a frozen server
  // holds: it runs beside our own calls to the server, within their deadline.
  const PortAudioApi* api = &pa;
  // Empty when Initialize outlasts the deadline, which counts as a failure here. If Initialize
  // succeeds after that, the undo terminates it, so no start goes unrecorded in g_initialized.
  const std::optional<bool> started = CallBesideJackServer(
      [api] {
        const EnvFor noServer("JACK_DEFAULT_SERVER", "zentor-no-server/");
        const EnvFor noStart("JACK_NO_START_SERVER", "1");
        return api->Initialize() == paNoError;
      },
      [api](bool late) {
        if (late) api->Terminate();
      });
  if (!started.value_or(false)) return false;
  // Recorded so that ShutDownPortAudio terminates this table even after UsePortAudioApi has
  // switched to another.
  g_initialized = &pa;
  ++g_generation;
  return true;
}

// A static whose destructor terminates PortAudio at program exit.
struct TerminateAtExit {
  ~TerminateAtExit() { ShutDownPortAudio(); }
};
TerminateAtExit g_terminateAtExit;

constexpr int kChannels = 2;
// A callback longer than this runs as several engine cycles.
constexpr int32_t kChunkFrames = 4096;

// Two 16-bit channels at the device's default high latency, or 0.1 s when PortAudio has no info
// for the device.
PaStreamParameters Params(PaDeviceIndex device, bool input) {
  PaStreamParameters p{};
  p.device = device;
  p.channelCount = kChannels;
  p.sampleFormat = paInt16;
  const PaDeviceInfo* info = CurrentPortAudio().GetDeviceInfo(device);
  p.suggestedLatency = info ? (input ? info->defaultHighInputLatency : info->defaultHighOutputLatency) : 0.1;
  p.hostApiSpecificStreamInfo = nullptr;
  return p;
}

std::string ErrorText(PaError err) {
  const char* text = CurrentPortAudio().GetErrorText(err);
  return text ? text : "unknown PortAudio error";
}

}  // namespace

const PortAudioApi& RealPortAudio() { return kLinked; }

void UsePortAudioApi(const PortAudioApi* api) {
  if (g_initialized != (api ? api : &RealPortAudio())) ShutDownPortAudio();
  g_api = api;
}

void ShutDownPortAudio() {
  if (g_initialized) g_initialized->Terminate();
  g_initialized = nullptr;
  g_openStreams = 0;
}

const PortAudioApi& CurrentPortAudio() { return g_api ? *g_api : RealPortAudio(); }

// Card number from a name such as "USB Audio (hw:2,0)", which gives 2. Returns -1 with no "(hw:",
// no digits, or no comma after them. The digits stop once card reaches 100000, so "hw:1234567,"
// stops at 123456 with a digit next and gives -1.
int32_t AlsaCardOfName(const std::string& name) {
  const auto at = name.find("(hw:");
  if (at == std::string::npos) return -1;
  std::size_t i = at + 4;
  int32_t card = 0;
  bool digits = false;
  while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && card < 100000) {
    card = card * 10 + (name[i] - '0');
    digits = true;
    ++i;
  }
  return digits && i < name.size() && name[i] == ',' ? card : -1;
}

// False when PortAudio does not start or reports a negative count. Only devices with at least one
// input channel get an entry.
bool ListPortAudioDevices(std::vector<PortAudioEntry>& entries, PaDeviceIndex& defaultIn, PaDeviceIndex& defaultOut) {
  entries.clear();
  defaultIn = defaultOut = paNoDevice;
  if (!StartPortAudio()) return false;
  const PortAudioApi& pa = CurrentPortAudio();
  const PaDeviceIndex count = pa.GetDeviceCount();
  if (count < 0) return false;
  // The cards themselves, not the other routes to the same cards PortAudio may
  // list (OSS); a JACK server is a device of its own (jack_device.h).
  const PaHostApiIndex alsa = pa.HostApiTypeIdToHostApiIndex(paALSA);
  // Filters out hosts other than ALSA. When PortAudio has no ALSA host (alsa < 0), every device
  // passes.
  auto info = [&](PaDeviceIndex d) -> const PaDeviceInfo* {
    const PaDeviceInfo* i = pa.GetDeviceInfo(d);
    return i && (alsa < 0 || i->hostApi == alsa) ? i : nullptr;
  };
  defaultIn = pa.GetDefaultInputDevice();
  defaultOut = pa.GetDefaultOutputDevice();
  for (PaDeviceIndex d = 0; d < count; ++d) {
    const PaDeviceInfo* in = info(d);
    if (!in || in->maxInputChannels < 1) continue;
    PortAudioEntry e;
    e.name = in->name ? in->name : "";
    e.input = d;
    // The output is the same device when it has stereo output. Otherwise it is the first stereo
    // output on the same hw card, and failing that the default output, which may be paNoDevice.
    if (in->maxOutputChannels >= kChannels) {
      e.output = d;
    } else {
      const int32_t card = AlsaCardOfName(e.name);
      for (PaDeviceIndex o = 0; card >= 0 && o < count && e.output == paNoDevice; ++o) {
        const PaDeviceInfo* out = info(o);
        if (out && out->maxOutputChannels >= kChannels && AlsaCardOfName(out->name ? out->name : "") == card)
          e.output = o;
      }
      if (e.output == paNoDevice) e.output = defaultOut;
    }
    entries.push_back(std::move(e));
  }
  return true;
}

// The names are kept for Bind, and the channel counts are read once at construction.
PortAudioDevice::PortAudioDevice(std::string name, PaDeviceIndex input, PaDeviceIndex output)
    : name_(std::move(name)),
      input_(input),
      output_(output),
      generation_(g_generation),
      silentIn_(static_cast<std::size_t>(kChunkFrames) * kChannels, 0),
      discardOut_(static_cast<std::size_t>(kChunkFrames) * kChannels, 0) {
  const PortAudioApi& pa = CurrentPortAudio();
  const PaDeviceInfo* info = input_ != paNoDevice ? pa.GetDeviceInfo(input_) : nullptr;
  const PaDeviceInfo* out = output_ != paNoDevice ? pa.GetDeviceInfo(output_) : nullptr;
  inputName_ = info && info->name ? info->name : "";
  outputName_ = out && out->name ? out->name : "";
  inputs_ = info ? info->maxInputChannels : 0;
  outputs_ = out ? out->maxOutputChannels : 0;
}

PortAudioDevice::~PortAudioDevice() { Close(); }

// The first pass looks the names up in the running PortAudio. If that fails, PortAudio was already
// running before this call, and no stream is open, it is shut down. The second pass then starts it
// again, which bumps the generation and rescans the cards.
bool PortAudioDevice::Bind() {
  if (generation_ == g_generation) return true;
  const bool fresh = !g_initialized;
  for (int pass = 0; pass < 2 && StartPortAudio(); ++pass) {
    const PortAudioApi& pa = CurrentPortAudio();
    auto find = [&](const std::string& name) {
      for (PaDeviceIndex d = 0; d < pa.GetDeviceCount(); ++d) {
        const PaDeviceInfo* i = pa.GetDeviceInfo(d);
        if (i && i->name && name == i->name) return d;
      }
      return paNoDevice;
    };
    const PaDeviceIndex in = find(inputName_), out = outputName_.empty() ? paNoDevice : find(outputName_);
    if (in != paNoDevice && (outputName_.empty() || out != paNoDevice)) {
      input_ = in;
      output_ = out;
      generation_ = g_generation;
      return true;
    }
    // PortAudio looks for cards only when it starts: one plugged in since is
    // found by starting it again.
    if (fresh || pass > 0 || g_openStreams > 0) break;
    ShutDownPortAudio();
  }
  return false;
}

bool PortAudioDevice::SupportsRate(bool input, int32_t rate) {
  const PaDeviceIndex d = input ? input_ : output_;
  if (d == paNoDevice || rate <= 0) return false;
  if (!Bind()) return true;  // Open says why it cannot
  const PaStreamParameters p = Params(input ? input_ : output_, input);
  return CurrentPortAudio().IsFormatSupported(input ? &p : nullptr, input ? nullptr : &p, rate) == paFormatIsSupported;
}

WaveStatus PortAudioDevice::Open(int32_t rate, bool withOutput, StreamCycle* cycle, std::string& error) {
  // Any stream already open is closed first, so Open always replaces it.
  Close();
  if (input_ == paNoDevice || (withOutput && output_ == paNoDevice)) {
    error = "The sound card has no " + std::string(input_ == paNoDevice ? "input" : "output");
    return WaveStatus::NoDevice;
  }
  if (!Bind()) {
    error = "The sound card could not be opened: the sound system no longer lists it";
    return WaveStatus::OpenFailed;
  }
  const PortAudioApi& pa = CurrentPortAudio();
  const PaStreamParameters in = Params(input_, true);
  const PaStreamParameters out = withOutput ? Params(output_, false) : PaStreamParameters{};
  cycle_ = cycle;
  // Reset before the stream starts, so callbacks of the new stream count from zero and a finish is
  // taken as a loss.
  stopping_ = false;
  xruns_ = 0;
  PaError err = pa.OpenStream(&stream_, &in, withOutput ? &out : nullptr, rate, kPortAudioFramesPerBuffer,
                              paDitherOff, &PortAudioDevice::Callback, this);
  if (err == paNoError) err = pa.SetStreamFinishedCallback(stream_, &PortAudioDevice::Finished);
  if (err == paNoError) {
    const PaStreamInfo* info = pa.GetStreamInfo(stream_);
    // Seconds to frames, rounded. For example, 0.0213 s at 48000 Hz gives 1022.4 + 0.5, which
    // truncates to 1022. Without output the latency is 0.
    latencyFrames_ = info && withOutput ? static_cast<int32_t>(info->outputLatency * rate + 0.5) : 0;
    err = pa.StartStream(stream_);
  }
  if (err != paNoError) {
    error = "The sound card could not be opened: " + ErrorText(err);
    if (stream_) {
      // Set before CloseStream so Finished does not report the failed open as a lost stream.
      stopping_ = true;
      pa.CloseStream(stream_);
    }
    stream_ = nullptr;
    cycle_ = nullptr;
    return WaveStatus::OpenFailed;
  }
  // Close and Lost use the table the stream was opened with, even after UsePortAudioApi changes
  // the current one.
  api_ = &pa;
  ++g_openStreams;
  return WaveStatus::Ok;
}

// Lost only when IsStreamActive returns exactly 0; its negative error codes do not count.
bool PortAudioDevice::Lost() const { return stream_ && !stopping_.load() && api_->IsStreamActive(stream_) == 0; }

void PortAudioDevice::Close() {
  if (!stream_) return;
  // Set before StopStream so the Finished callback, run as the stream ends, does not call
  // StreamLost.
  stopping_ = true;
  api_->StopStream(stream_);
  api_->CloseStream(stream_);
  g_openStreams = std::max(0, g_openStreams - 1);
  stream_ = nullptr;
  cycle_ = nullptr;
}

// Any over- or underflow flag counts one xrun per callback. Frames are handed to the cycle in
// chunks of at most kChunkFrames, the size of the spare buffers; for example, 10000 frames go as
// 4096, 4096 and 1808. An input-only stream renders into discardOut_, and a missing input feeds
// silentIn_. Each chunk renders before it captures.
int PortAudioDevice::Callback(const void* in, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
                              PaStreamCallbackFlags flags, void* self) {
  auto* d = static_cast<PortAudioDevice*>(self);
  if (flags & (paInputOverflow | paInputUnderflow | paOutputUnderflow | paOutputOverflow))
    d->xruns_.fetch_add(1, std::memory_order_relaxed);
  const auto* input = static_cast<const int16_t*>(in);
  auto* output = static_cast<int16_t*>(out);
  for (unsigned long done = 0; done < frames;) {
    const auto n = static_cast<int32_t>(std::min<unsigned long>(frames - done, kChunkFrames));
    int16_t* o = output ? output + done * kChannels : d->discardOut_.data();
    const int16_t* i = input ? input + done * kChannels : d->silentIn_.data();
    d->cycle_->RenderOutput(o, n);
    d->cycle_->CaptureInput(i, n);
    done += static_cast<unsigned long>(n);
  }
  return paContinue;
}

// Reports a loss only for a stream that ended without Close or a failed Open setting stopping_.
void PortAudioDevice::Finished(void* self) {
  auto* d = static_cast<PortAudioDevice*>(self);
  if (!d->stopping_.load() && d->cycle_) d->cycle_->StreamLost();
}

}  // namespace zentor
