/*
 * Runs one shared duplex sound stream for a play job and a record job. Each job is kept in a Slot
 * that moves from idle to prepared, armed, running and done. The UI thread prepares a slot,
 * opening or reusing the stream, and then arms it. The device thread starts armed slots at the
 * next cycle, copies play frames out in RenderOutput and recorded frames in through CaptureInput,
 * and marks finished jobs done. A drain timer posts each finished job to the engine as a
 * RelayEvent, which event() hands to the job's window as a WaveEvent unless it was cancelled. A
 * lost stream or overdue recording cancels the jobs and sends each owning window a WaveError.
 */
#include "platform/audio/wave_streaming.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/audio/sound_devices.h"

namespace zentor {

// Registered once, on the first call, so every WaveEvent shares one type value.
QEvent::Type WaveEvent::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

namespace {

// Slot states in the order a job passes through them; Clean and Cancel return a slot to kIdle.
enum : int { kIdle, kPrepared, kArmed, kRunning, kDone };

constexpr int kDrainMs = 5;
constexpr int kIdleCloseMs = 1000;

// Set by SetWaveClock; while it is empty, NowMs reads the steady clock.
std::function<int64_t()> g_clock;

int64_t NowMs() {
  if (g_clock) return g_clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One job's buffer and progress. The UI thread writes it while it is prepared and the device
// thread while it runs; the atomic state carries the hand-over between the two.
struct Slot {
  std::atomic<int> state{kIdle};
  std::vector<int16_t> frames;  // interleaved left, right
  // Frames in the job; frames holds twice as many values.
  int32_t count = 0;
  // Frames already played or recorded.
  std::atomic<int32_t> done{0};
  // Device frame count at the start of the cycle in which the job started, or -1 before that.
  std::atomic<int64_t> startFrame{-1};
  // Cycle that handled the last frame. Drain posts the job only once cycle_ has moved past it.
  std::atomic<int64_t> endCycle{-1};
  // Taken from nextJob_, new for each preparation; relays and cancellations are matched by it.
  std::atomic<uint64_t> job{0};
  std::atomic<int64_t> waited{0};  // frames spent armed, waiting for the other slot
  // UI thread only.
  QPointer<QObject> owner;
  // Set once the completion is posted or the job cancelled, so Drain does not post it again.
  bool posted = false;
  int64_t deadlineMs = 0;  // record job: when it must have filled (wave clock)
};

// A done job is not in use, but it may still wait to be posted.
bool InUse(int state) { return state == kPrepared || state == kArmed || state == kRunning; }

// A completion on its way: posted to the engine, which hands it to the job's window
// unless the job was cancelled meanwhile or the window is gone.
class RelayEvent : public QEvent {
 public:
  RelayEvent(int32_t message, uint64_t job, QObject* target)
      : QEvent(Type()), message(message), job(job), target(target) {}
  static QEvent::Type Type() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  int32_t message;
  uint64_t job;
  // Guarded, so a window deleted before delivery is skipped.
  QPointer<QObject> target;
};

// The single engine behind the free functions. Its three StreamCycle overrides run on the device
// thread, and the rest runs on the UI thread.
class Streaming final : public QObject, public StreamCycle {
 public:
  // UpdateTimers starts these. The drain timer repeats every kDrainMs while a job is busy, and the
  // idle timer fires once, kIdleCloseMs after the stream was last left idle.
  explicit Streaming(QObject* parent) : QObject(parent) {
    drain_.setInterval(kDrainMs);
    QObject::connect(&drain_, &QTimer::timeout, this, [this] { Drain(); });
    idle_.setSingleShot(true);
    idle_.setInterval(kIdleCloseMs);
    QObject::connect(&idle_, &QTimer::timeout, this, [this] { CloseWhenIdle(); });
  }
  // Closes without draining, so a dying engine posts no completion.
  ~Streaming() override { CloseStream(false); }

  WaveStatus PlayPrep(QObject* window, int32_t id, int32_t rate, std::span<const int16_t> left,
                      std::span<const int16_t> right, int32_t count) {
    error_.clear();
    runLost_ = false;
    if (!window || count < 1 || count > kMaxWaveFrames || left.size() < static_cast<std::size_t>(count) ||
        right.size() < static_cast<std::size_t>(count))
      return Fail(WaveStatus::BadArgument, "The play buffers do not hold " + std::to_string(count) + " samples");
    // A job that is only prepared may be replaced by a new preparation; only an armed or running
    // one refuses.
    if (play_.state.load() == kArmed || play_.state.load() == kRunning)
      return Fail(WaveStatus::DeviceBusy, "The sound card is already playing");
    // The record slot is passed so that a stream it is using is kept rather than reopened.
    if (WaveStatus s = EnsureStream(window, id, rate, true, rec_); s != WaveStatus::Ok) return s;
    // Interleaves the two channels: left [1,2] and right [5,6] become [1,5,2,6].
    play_.frames.resize(static_cast<std::size_t>(count) * 2);
    for (int32_t i = 0; i < count; ++i) {
      play_.frames[2 * static_cast<std::size_t>(i)] = left[static_cast<std::size_t>(i)];
      play_.frames[2 * static_cast<std::size_t>(i) + 1] = right[static_cast<std::size_t>(i)];
    }
    Load(play_, window, count);
    return WaveStatus::Ok;
  }

  WaveStatus RecPrep(QObject* window, int32_t id, int32_t rate, int32_t count) {
    error_.clear();
    runLost_ = false;
    if (!window || count < 1 || count > kMaxWaveFrames)
      return Fail(WaveStatus::BadArgument, "A recording of " + std::to_string(count) + " samples cannot be made");
    if (rec_.state.load() == kArmed || rec_.state.load() == kRunning)
      return Fail(WaveStatus::DeviceBusy, "The sound card is already recording");
    if (WaveStatus s = EnsureStream(window, id, rate, false, play_); s != WaveStatus::Ok) return s;
    // The buffer is zeroed and sized for count stereo frames before capture writes into it.
    rec_.frames.assign(static_cast<std::size_t>(count) * 2, 0);
    Load(rec_, window, count);
    return WaveStatus::Ok;
  }

  WaveStatus Arm(Slot& s, const char* what) {
    error_.clear();
    runLost_ = false;
    if (s.state.load() != kPrepared || !open_)
      return Fail(WaveStatus::NotPrepared, std::string(what) + " was called before its preparation");
    s.waited.store(0);
    // The deadline is the job's length plus kRecordGraceMs. For example, 22050 frames at 44100 Hz
    // gives now + 500 ms + grace.
    if (&s == &rec_ && rate_ > 0) s.deadlineMs = NowMs() + int64_t{s.count} * 1000 / rate_ + kRecordGraceMs;
    // The xrun count is taken at arming, so the dropouts reported later count only what happened
    // since.
    if (&s == &rec_) xrunsAtArm_ = device_->Xruns();
    device_->JobArmed();
    // The device thread can start the job only after this store.
    s.state.store(kArmed);
    return WaveStatus::Ok;
  }

  // Returns a prepared or finished job to idle and leaves an armed or running one alone.
  void Clean(Slot& s) {
    const int st = s.state.load();
    if (st == kArmed || st == kRunning || st == kIdle) return;
    if (st == kDone) {
      // Waits until the cycle that finished the job has ended, so the drain below can see that
      // cycle as complete.
      WaitForCycle();
      Drain();  // a finished job delivers even when released before the timer saw it
    }
    s.state.store(kIdle);
    s.owner = nullptr;
    UpdateTimers();
  }

  void Cancel(Slot& s) {
    // Setting idle first stops the device thread from starting or continuing the job. WaitForCycle
    // then lets a cycle that may still be copying it end before the slot is touched.
    const int old = s.state.exchange(kIdle);
    WaitForCycle();
    if (old != kIdle) {
      const uint64_t job = s.job.load();
      // A completion that is posted but not yet delivered is marked here, so event() drops it.
      if (pending_.count(job)) cancelled_.insert(job);
    }
    s.owner = nullptr;
    // Marks the job as handled, so Drain never posts it.
    s.posted = true;
    UpdateTimers();
  }

  // Copies the interleaved 16-bit samples out as floats with unchanged values, so 16384 becomes
  // 16384.0f. It copies at most the smaller of the job length and the two spans, and gives 0 with
  // an error text unless a recording is done.
  int32_t RecData(std::span<float> left, std::span<float> right) {
    if (rec_.state.load() != kDone) {
      error_ = "No recording is ready";
      return 0;
    }
    const std::size_t n = std::min({static_cast<std::size_t>(rec_.count), left.size(), right.size()});
    for (std::size_t i = 0; i < n; ++i) {
      left[i] = rec_.frames[2 * i];
      right[i] = rec_.frames[2 * i + 1];
    }
    return static_cast<int32_t>(n);
  }

  // Counts played frames less the output latency, clamped to the job. With 1024 done and 256
  // latency it gives 768; with 100 done it gives 0.
  int32_t TimePointer() const {
    const int st = play_.state.load();
    if (st == kIdle || st == kPrepared || st == kArmed) return 0;
    const int32_t latency = device_ && open_ ? device_->OutputLatencyFrames() : 0;
    return std::clamp(play_.done.load() - latency, 0, play_.count);
  }

  StreamingView View() const {
    StreamingView v;
    v.play = static_cast<SlotState>(play_.state.load());
    v.record = static_cast<SlotState>(rec_.state.load());
    v.playJob = play_.job.load();
    v.recordJob = rec_.job.load();
    v.playStartFrame = play_.startFrame.load();
    v.recordStartFrame = rec_.startFrame.load();
    v.playFramesDone = play_.done.load();
    v.recordFramesDone = rec_.done.load();
    v.streamOpen = open_;
    v.streamDevice = deviceId_;
    v.streamRate = rate_;
    v.deviceFrames = frame_.load();
    v.xruns = device_ && open_ ? device_->Xruns() : 0;
    return v;
  }

  // ---- device thread ----
  Plan RenderOutput(int16_t* out, int32_t frames) override {
    // Marks a cycle in progress until CaptureInput clears it; WaitForCycle spins on this flag.
    cycleActive_.store(true);
    const int64_t frame = frame_.load(std::memory_order_relaxed);
    // Kept for CaptureInput, which advances the frame counter by this cycle's size.
    cycleFrames_ = frames;
    const int ps = play_.state.load(), rs = rec_.state.load();
    Plan plan;
    // Armed jobs start before the copy below, so a job started in this cycle already plays its
    // first frames in it.
    if (ps == kArmed) plan.started |= TryStart(play_, rs, frame, frames);
    if (rs == kArmed) plan.started |= TryStart(rec_, ps, frame, frames);
    const int64_t cycle = cycle_.load(std::memory_order_relaxed);
    int32_t n = 0;
    if (play_.state.load(std::memory_order_acquire) == kRunning) {
      const int32_t done = play_.done.load(std::memory_order_relaxed);
      // Fewer than frames only in the job's last cycle.
      n = std::min(frames, play_.count - done);
      std::memcpy(out, play_.frames.data() + 2 * static_cast<std::size_t>(done),
                  sizeof(int16_t) * 2 * static_cast<std::size_t>(n));
      play_.done.store(done + n, std::memory_order_release);
      plan.active = true;
      // Stamps the current cycle; Drain posts the job only after CaptureInput has counted that
      // cycle.
      if (done + n == play_.count) Finish(play_, cycle);
    }
    // The rest of the buffer is silence, and all of it is when nothing plays.
    std::memset(out + 2 * static_cast<std::size_t>(n), 0, sizeof(int16_t) * 2 * static_cast<std::size_t>(frames - n));
    if (rec_.state.load(std::memory_order_acquire) == kRunning) {
      plan.active = plan.recording = true;
      plan.recordJob = static_cast<int64_t>(rec_.job.load(std::memory_order_relaxed));
      plan.recordFrame = rec_.done.load(std::memory_order_relaxed);
    }
    return plan;
  }

  void CaptureInput(const int16_t* in, int32_t frames) override {
    const int64_t cycle = cycle_.load(std::memory_order_relaxed);
    // Input is copied only for a running record job, and frames past the job's end are dropped.
    // With count 1000, done 900 and 256 frames, 100 are copied.
    if (frames > 0 && rec_.state.load(std::memory_order_acquire) == kRunning) {
      const int32_t done = rec_.done.load(std::memory_order_relaxed);
      const int32_t n = std::min(frames, rec_.count - done);
      std::memcpy(rec_.frames.data() + 2 * static_cast<std::size_t>(done), in,
                  sizeof(int16_t) * 2 * static_cast<std::size_t>(n));
      rec_.done.store(done + n, std::memory_order_release);
      if (done + n == rec_.count) Finish(rec_, cycle);
    }
    // frame_ advances by the RenderOutput size and cycle_ after it, so the UI thread sees a cycle
    // as complete only once both halves ran.
    frame_.store(frame_.load(std::memory_order_relaxed) + cycleFrames_, std::memory_order_release);
    cycle_.store(cycle + 1, std::memory_order_release);
    cycleActive_.store(false);
  }

  // Only sets a flag on the device thread; Drain handles the loss on the UI thread.
  void StreamLost() override { lost_.store(true); }

  // ---- UI thread ----
  void Drain() {
    // Taken first, so a finished record job's dropouts are counted before it is posted or
    // cancelled.
    CountDropouts();
    // A lost stream is checked before an overdue recording; either one cancels the jobs through
    // HandleLoss.
    if (lost_.exchange(false) || (open_ && device_->Lost())) HandleLoss("The sound card stopped");
    else if (RecordOverdue()) HandleLoss(open_ ? device_->OverdueText() : kNoRecordingInTime);
    const int64_t completed = cycle_.load(std::memory_order_acquire);
    Slot* ready[2];
    int n = 0;
    for (Slot* s : {&play_, &rec_})
      if (s->state.load() == kDone && !s->posted && s->endCycle.load() < completed) ready[n++] = s;
    if (n == 2) {
      const bool recFirst = device_ && device_->RecordCompletionFirst();
      const int64_t pe = play_.endCycle.load(), re = rec_.endCycle.load();
      // Two completions go in end-cycle order: with pe 10 and re 9 the record job is posted first.
      // Equal cycles put the record job first only when the device asks for it.
      if (re < pe || (re == pe && recFirst)) std::swap(ready[0], ready[1]);
    }
    // The play job posts MM_WOM_DONE and the record job posts MM_WIM_DATA.
    for (int i = 0; i < n; ++i) Post(*ready[i], ready[i] == &play_ ? MM_WOM_DONE : MM_WIM_DATA);
    UpdateTimers();
  }

  void CloseWhenIdle() {
    // The stream stays open while any job is prepared, armed or running.
    if (InUse(play_.state.load()) || InUse(rec_.state.load())) return;
    CloseStream();
  }

  bool event(QEvent* e) override {
    if (e->type() != RelayEvent::Type()) return QObject::event(e);
    auto* r = static_cast<RelayEvent*>(e);
    pending_.erase(r->job);
    const bool cancelled = cancelled_.erase(r->job) > 0;
    // With no relay left in the queue, any leftover cancellation marks are dropped.
    if (pending_.empty()) cancelled_.clear();
    if (!cancelled && r->target) {
      WaveEvent wave(r->message, r->job);
      // What the window asks for while it takes a completion carries its run on.
      const QPointer<QObject> outer = delivering_, outerCut = cut_;
      // While the window handles a completion, though not an error, it counts as carrying its run
      // on. The outer values are restored after nested deliveries.
      delivering_ = r->message != WaveError ? r->target : nullptr;
      cut_ = nullptr;
      // sendEvent delivers at once, so a preparation made from the handler still sees delivering_.
      QCoreApplication::sendEvent(r->target, &wave);
      delivering_ = outer;
      cut_ = outerCut;
    }
    return true;
  }

  Slot play_, rec_;
  std::string error_;
  // The last call failed because the run it carried on had lost its stream.
  bool runLost_ = false;
  std::string lossWhy_;  // why the last stream was lost: later calls' failures do not replace it
  int64_t dropouts_ = 0;  // of the last record job done

 private:
  WaveStatus Fail(WaveStatus s, std::string text) {
    error_ = std::move(text);
    return s;
  }

  // Resets progress and takes a new job id; it runs only after EnsureStream succeeded.
  void Load(Slot& s, QObject* window, int32_t count) {
    s.count = count;
    s.done.store(0);
    s.startFrame.store(-1);
    s.endCycle.store(-1);
    s.waited.store(0);
    s.job.store(++nextJob_);
    s.owner = window;
    s.posted = false;
    s.state.store(kPrepared);
    UpdateTimers();
  }

  WaveStatus EnsureStream(QObject* window, int32_t id, int32_t rate, bool needOutput, const Slot& other) {
    // A run whose stream died as its last job ended is not carried on through a
    // stream opened afresh: it ends as lost, as it would have a moment earlier.
    if (window && window == delivering_) {
      // Checks for loss now rather than at the next drain tick, so HandleLoss can mark this window
      // as cut.
      if (open_ && (lost_.exchange(false) || device_->Lost())) HandleLoss("The sound card stopped");
      if (cut_ == window) {
        runLost_ = true;
        // runLost_ makes StreamRefusedText report a lost stream with the loss reason.
        return Fail(WaveStatus::OpenFailed, lossWhy_);
      }
    }
    AudioDevice* dev = ResolveWaveDevice(id);
    if (!dev) return Fail(WaveStatus::NoDevice, "There is no sound card number " + std::to_string(id));
    const bool otherInUse = InUse(other.state.load());
    // A stream that died while idle is opened afresh.
    if (open_ && !otherInUse && device_->Lost()) CloseStream();
    if (open_) {
      // A stream that died while no job ran is opened afresh, not reused.
      const bool lost = lost_.load();
      // Same card and rate, with output present when this job needs it.
      const bool same = dev == device_ && rate == rate_ && (!needOutput || withOutput_);
      // A card that needs reopening is reopened between jobs, but kept while the other job still
      // runs on it.
      if (same && !lost && (!dev->NeedsReopen() || otherInUse)) return WaveStatus::Ok;
      // Different settings cannot be served while the other job uses the stream.
      if (otherInUse && !lost) return Fail(WaveStatus::DeviceBusy, "The sound card is in use with other settings");
      CloseStream();
    }
    if (needOutput && !dev->HasOutput()) return Fail(WaveStatus::NoDevice, "The sound card has no output");
    // A card that did not answer when listed is asked again, not judged by that look.
    if (std::string s = dev->AskAgain(); !s.empty()) return Fail(WaveStatus::OpenFailed, std::move(s));
    // The stream opens with output whenever the card has one, so a record stream can serve a later
    // play job.
    const bool withOutput = dev->HasOutput();
    if (std::string s = ChannelShortageText(dev->InputChannels(), dev->OutputChannels(), withOutput); !s.empty())
      return Fail(WaveStatus::OpenFailed, std::move(s));
    // The input side must always take the rate, and the output side too when it is opened.
    if (rate <= 0 || !dev->SupportsRate(true, rate) || (withOutput && !dev->SupportsRate(false, rate)))
      return Fail(WaveStatus::RateNotSupported,
                  "The sound card does not support a sample rate of " + std::to_string(rate) + " Hz");
    std::string text;
    if (WaveStatus s = dev->Open(rate, withOutput, this, text); s != WaveStatus::Ok) return Fail(s, text);
    open_ = true;
    device_ = dev;
    deviceId_ = id;
    rate_ = rate;
    withOutput_ = withOutput;
    // Clears a loss flag left by the previous stream.
    lost_.store(false);
    return WaveStatus::Ok;
  }

  // After the device stops, every finished cycle is counted, so what ended in the
  // last one is posted too.
  void CloseStream(bool drain = true) {
    if (!open_) return;
    CountDropouts();
    device_->Close();
    open_ = false;
    idle_.stop();
    if (drain) Drain();
    device_ = nullptr;  // the list may be built afresh while no stream is open
  }

  // The device's xruns since the record job was armed, once it is done and until
  // it is posted: the next cycle's may belong to the next job.
  void CountDropouts() {
    if (open_ && rec_.state.load() == kDone && !rec_.posted) dropouts_ = device_->Xruns() - xrunsAtArm_;
  }

  bool TryStart(Slot& s, int otherState, int64_t frame, int32_t frames) {
    // While the other slot is only prepared, the job waits up to a quarter second of frames for it
    // to be armed, so both can start together. At 48000 Hz that is 12000 frames; after that it
    // starts alone.
    if (otherState == kPrepared && s.waited.load(std::memory_order_relaxed) < rate_ / 4) {
      s.waited.fetch_add(frames, std::memory_order_relaxed);
      return false;
    }
    int expected = kArmed;
    // Compare-exchange, so a Cancel that set the slot idle meanwhile is not overwritten.
    if (!s.state.compare_exchange_strong(expected, kRunning)) return false;
    s.startFrame.store(frame, std::memory_order_relaxed);
    return true;
  }

  static void Finish(Slot& s, int64_t cycle) {
    s.endCycle.store(cycle, std::memory_order_relaxed);
    int expected = kRunning;
    // Only a running job is marked done; a cancelled one stays idle.
    s.state.compare_exchange_strong(expected, kDone);
  }

  // The device cycle in progress, if any, ends before this returns.
  void WaitForCycle() const {
    while (cycleActive_.load()) std::this_thread::yield();
  }

  void Post(Slot& s, int32_t message) {
    s.posted = true;
    const uint64_t job = s.job.load();
    // Marked posted even without an owner, so a job whose window is gone is not offered again.
    if (!s.owner) return;
    // pending_ lets Cancel and HandleLoss find relays that are still queued.
    pending_.insert(job);
    QCoreApplication::postEvent(this, new RelayEvent(message, job, s.owner));
  }

  // A record job armed or running past its deadline: the card takes no input.
  bool RecordOverdue() const {
    const int st = rec_.state.load();
    return (st == kArmed || st == kRunning) && NowMs() >= rec_.deadlineMs;
  }

  void HandleLoss(std::string why) {
    std::vector<QPointer<QObject>> owners;
    for (Slot* s : {&play_, &rec_}) {
      // A job that ended but has not reached its window yet ends with the stream
      // too: the window would carry its run on from it, or judge it, unaware.
      const int st = s->state.load();
      // Posted but still queued counts as untaken.
      const bool untaken = st == kDone && (!s->posted || pending_.count(s->job.load()) > 0);
      if (!InUse(st) && !untaken) continue;
      // A window that owns both jobs gets one error.
      if (s->owner && std::find(owners.begin(), owners.end(), s->owner) == owners.end()) owners.push_back(s->owner);
      Cancel(*s);
    }
    CloseStream();
    error_ = why;
    lossWhy_ = std::move(why);
    // The window being handed a completion at this moment may not carry its run on through a new
    // stream.
    if (delivering_) cut_ = delivering_;
    for (const auto& owner : owners) {
      // Each error gets a fresh id that no slot holds, so a later Cancel cannot drop it.
      const uint64_t job = ++nextJob_;
      pending_.insert(job);
      QCoreApplication::postEvent(this, new RelayEvent(WaveError, job, owner));
    }
  }

  void UpdateTimers() {
    bool busy = false;
    for (const Slot* s : {&play_, &rec_}) {
      const int st = s->state.load();
      // A done job not yet posted keeps the drain timer running.
      busy = busy || InUse(st) || (st == kDone && !s->posted);
    }
    if (busy) {
      idle_.stop();
      if (!drain_.isActive()) drain_.start();
    } else {
      drain_.stop();
      // The idle timer runs only while a stream is open.
      if (open_ && !idle_.isActive()) idle_.start();
    }
  }

  AudioDevice* device_ = nullptr;
  bool open_ = false, withOutput_ = false;
  int32_t deviceId_ = 0, rate_ = 0;
  uint64_t nextJob_ = 0;
  int64_t xrunsAtArm_ = 0;
  std::unordered_set<uint64_t> pending_, cancelled_;
  QPointer<QObject> delivering_;  // the window taking a completion now
  QPointer<QObject> cut_;         // that window, when its stream died meanwhile
  QTimer drain_, idle_;
  // Shared with the device thread. The counters run over the engine's life.
  std::atomic<bool> cycleActive_{false};
  std::atomic<bool> lost_{false};
  std::atomic<int64_t> frame_{0};
  std::atomic<int64_t> cycle_{0};
  int32_t cycleFrames_ = 0;  // device thread only
};

Streaming& Engine() {
  // Created lazily as a child of the application object. The guarded pointer notices if that
  // deletes it, and the next call then makes a new engine.
  static QPointer<Streaming> engine;
  if (!engine) engine = new Streaming(QCoreApplication::instance());
  return *engine;
}

}  // namespace

WaveStatus PlayOutPrep(QObject* window, int32_t waveDeviceId, int32_t rate, std::span<const int16_t> left,
                       std::span<const int16_t> right, int32_t count) {
  return Engine().PlayPrep(window, waveDeviceId, rate, left, right, count);
}
WaveStatus PlayOut() { return Engine().Arm(Engine().play_, "PlayOut"); }
void CleanPlayOut() { Engine().Clean(Engine().play_); }
void ResetPlayAudio() { Engine().Cancel(Engine().play_); }
WaveStatus RecInPrep(QObject* window, int32_t waveDeviceId, int32_t rate, int32_t count) {
  return Engine().RecPrep(window, waveDeviceId, rate, count);
}
WaveStatus RecIn() { return Engine().Arm(Engine().rec_, "RecIn"); }
int32_t GetRecInData(std::span<float> left, std::span<float> right) { return Engine().RecData(left, right); }
void CleanRecIn() { Engine().Clean(Engine().rec_); }
void ResetAudio() {
  Engine().Cancel(Engine().play_);
  Engine().Cancel(Engine().rec_);
}
int32_t GetTimePointer() { return Engine().TimePointer(); }
void GetTimePointer(int32_t& position) { position = Engine().TimePointer(); }
std::string AudioLastErrorText() { return Engine().error_; }
std::string StreamLostText() { return "Error 3852: Sound card stopped during the recording: " + Engine().lossWhy_; }
std::string StreamRefusedText() {
  // A preparation refused because its run lost the stream reports the loss instead.
  if (Engine().runLost_) return StreamLostText();
  return "Error 3850: Sound card could not be started: " + Engine().error_;
}
StreamingView InspectStreaming() { return Engine().View(); }
int64_t RecordingDropouts() { return Engine().dropouts_; }
bool RefreshSoundDevices() {
  Streaming& e = Engine();
  // Refuses while a job is in use, and gives false.
  if (InUse(e.play_.state.load()) || InUse(e.rec_.state.load())) return false;
  // Closing the idle stream first clears device_, which points into the list about to be emptied.
  e.CloseWhenIdle();
  ForgetSoundDevices();
  return true;
}
void DrainWaveCompletions() { Engine().Drain(); }
void CloseIdleWaveStream() { Engine().CloseWhenIdle(); }
// An empty function makes NowMs read the steady clock again.
void SetWaveClock(std::function<int64_t()> nowMs) { g_clock = std::move(nowMs); }

}  // namespace zentor
