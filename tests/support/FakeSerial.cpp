/*
 * Implements the recording serial backend and the scripted meter line that answers through it. The
 * backend and every channel it opens hold one `State` through a shared pointer, so a test reads
 * counters, written bytes and settings from the backend while the driver still owns its channels.
 * A write appends to the record, and the responder's reply is appended to the shared input at
 * once. Reads drain that input without waiting. `FakeMeterLine` supplies such a responder: it
 * feeds each written byte through a small state machine that records frames, acknowledges them and
 * serves scripted answers on EOT.
 */
#include "FakeSerial.h"

#include <algorithm>
#include <cstring>

namespace fake {

// Lives as long as the backend or any open channel, since each holds a shared pointer to it.
struct FakeSerialBackend::State {
  std::string written;
  std::string input;  // one line shared by every channel, as on one cable
  Responder responder;
  // `fail_open` is cleared after one failing open; `fail_write` and `fail_read` stay in force
  // until set to 0.
  int fail_open = 0;
  int fail_write = 0;
  int fail_read = 0;
  int open_calls = 0;
  int open_channels = 0;
  int discard_calls = 0;
  std::vector<std::string> opened_devices;
  rs232::LineSettings last_settings;
};

namespace {

class FakeChannel : public rs232::Channel {
 public:
  // Each channel counts itself in on creation and out in its destructor, so `open_channels` is the
  // number of channels alive.
  explicit FakeChannel(std::shared_ptr<FakeSerialBackend::State> s) : s_(std::move(s)) {
    ++s_->open_channels;
  }
  ~FakeChannel() override { --s_->open_channels; }

  int write(const uint8_t* data, size_t count, double) override {
    if (s_->fail_write) return s_->fail_write;
    const std::string chunk(reinterpret_cast<const char*>(data), count);
    s_->written += chunk;
    // The reply is queued before the write returns, so the driver's next read finds it with no
    // delay.
    if (s_->responder) s_->input += s_->responder(chunk);
    return 0;
  }

  long read(uint8_t* data, size_t max, double) override {
    if (s_->fail_read) return s_->fail_read;
    // An empty input gives 0 bytes, a time-out at once; with max 4 and input "AB", 2 bytes come
    // back and the input empties.
    const size_t n = std::min(max, s_->input.size());
    std::memcpy(data, s_->input.data(), n);
    s_->input.erase(0, n);
    return static_cast<long>(n);
  }

  void discard_input() override {
    ++s_->discard_calls;
    s_->input.clear();
  }

 private:
  std::shared_ptr<FakeSerialBackend::State> s_;
};

}  // namespace

FakeSerialBackend::FakeSerialBackend() : state_(std::make_shared<State>()) {}

std::unique_ptr<rs232::Channel> FakeSerialBackend::open(const std::string& device,
                                                        const rs232::LineSettings& s,
                                                        int& error) {
  ++state_->open_calls;
  state_->opened_devices.push_back(device);
  state_->last_settings = s;
  // The call, device and settings are recorded even when this open fails.
  if (state_->fail_open) {
    error = state_->fail_open;
    state_->fail_open = 0;
    return nullptr;
  }
  error = rs232::kNoError;
  return std::make_unique<FakeChannel>(state_);
}

void FakeSerialBackend::set_responder(Responder r) { state_->responder = std::move(r); }
void FakeSerialBackend::push_input(const std::string& bytes) { state_->input += bytes; }
void FakeSerialBackend::fail_open(int error) { state_->fail_open = error; }
void FakeSerialBackend::fail_write(int error) { state_->fail_write = error; }
void FakeSerialBackend::fail_read(int error) { state_->fail_read = error; }
const std::string& FakeSerialBackend::written() const { return state_->written; }
void FakeSerialBackend::clear_written() { state_->written.clear(); }
int FakeSerialBackend::open_calls() const { return state_->open_calls; }
int FakeSerialBackend::open_channels() const { return state_->open_channels; }
int FakeSerialBackend::discard_calls() const { return state_->discard_calls; }
std::vector<std::string> FakeSerialBackend::opened_devices() const {
  return state_->opened_devices;
}
rs232::LineSettings FakeSerialBackend::last_settings() const { return state_->last_settings; }
std::shared_ptr<FakeSerialBackend::State> FakeSerialBackend::state() const { return state_; }

// --- FakeMeterLine ---------------------------------------------------------

namespace {

constexpr char STX = 0x02, ETX = 0x03, EOT = 0x04, ACK = 0x06;

// A query asks for something: "X?" or "X? parameters".
bool is_query(const std::string& text) { return text.find('?') != std::string::npos; }

// Keeps the last element, so with answers {"1","2"} the takes give "1", then "2" forever; the
// caller makes sure the queue is not empty.
std::string take(std::deque<std::string>& queue) {
  std::string front = queue.front();
  if (queue.size() > 1) queue.pop_front();
  return front;
}

}  // namespace

void FakeMeterLine::on_query(const std::string& query, std::vector<std::string> answers) {
  answers_[query] = std::deque<std::string>(answers.begin(), answers.end());
}

void FakeMeterLine::next_frame_reply(const std::string& bytes) { frame_replies_.push_back(bytes); }

void FakeMeterLine::next_answer_reply(const std::string& bytes) {
  answer_replies_.push_back(bytes);
}

FakeSerialBackend::Responder FakeMeterLine::responder() {
  // Captures `this`, so the line must outlive every write that reaches the backend.
  return [this](const std::string& chunk) { return handle(chunk); };
}

std::string FakeMeterLine::handle(const std::string& chunk) {
  std::string reply;
  for (const char c : chunk) reply += feed(static_cast<unsigned char>(c));
  return reply;
}

std::string FakeMeterLine::feed(unsigned char byte) {
  if (in_frame_) {
    if (byte == STX) {  // a new frame start abandons the broken one
      frame_.clear();
      return {};
    }
    if (byte != ETX) {
      frame_ += static_cast<char>(byte);
      return {};
    }
    in_frame_ = false;
    messages_.push_back(frame_);
    std::string text = frame_;
    // The key is stripped of its line feed to match the text given to `on_query`.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // A new message discards an answer that was never fetched.
    answer_pending_ = is_query(text);
    // Cleared so a host ACK left from an earlier answer gets no EOT.
    answered_ = false;
    pending_ = answer_pending_ ? text : std::string();
    if (frame_replies_.empty()) return std::string(1, ACK);
    std::string reply = frame_replies_.front();
    frame_replies_.pop_front();
    return reply;
  }

  switch (byte) {
    case STX:
      in_frame_ = true;
      frame_.clear();
      return {};
    case EOT: {
      // Taken before clearing, so a second EOT without a new query gets a lone EOT.
      const bool pending = answer_pending_;
      answer_pending_ = false;
      if (!answer_replies_.empty()) {
        std::string reply = answer_replies_.front();
        answer_replies_.pop_front();
        // Only an override that begins with STX counts as an answer that the host's ACK closes.
        answered_ = !reply.empty() && reply.front() == STX;
        return reply;
      }
      const auto it = answers_.find(pending_);
      if (!pending || it == answers_.end() || it->second.empty()) return std::string(1, EOT);
      answered_ = true;
      return std::string(1, STX) + take(it->second) + "\r\n" + ETX;
    }
    case ACK:
      // An ACK with no answer outstanding is ignored.
      if (!answered_) return {};
      answered_ = false;
      return std::string(1, EOT);
    default:
      return {};  // noise outside a frame
  }
}

}  // namespace fake
