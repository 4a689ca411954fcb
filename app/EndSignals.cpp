#include "EndSignals.h"

#include <QSocketNotifier>

#include "TransferStop.h"
#include "ui.h"
#include "ui_end.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

// The handler asks transfers to stop and writes a byte into a pipe; the event loop that runs next
// (the main loop, a dialog's, a transfer's drawing) reads it and ends the
// program from there. SA_RESETHAND: the second signal is not caught.
struct EndSignals::Impl {
  static constexpr int kCount = 3;
  static constexpr int kSignals[kCount] = {SIGTERM, SIGINT, SIGHUP};
  static inline volatile sig_atomic_t write_end = -1;

  int pipe[2] = {-1, -1};
  QSocketNotifier* notifier = nullptr;
  struct sigaction previous[kCount] {};
  bool received = false;

  Impl() {
    if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    write_end = pipe[1];
    notifier = new QSocketNotifier(pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] { end(); });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    for (int i = 0; i < kCount; ++i) sigaction(kSignals[i], &action, &previous[i]);
  }
  ~Impl() {
    if (pipe[0] < 0) return;
    for (int i = 0; i < kCount; ++i) sigaction(kSignals[i], &previous[i], nullptr);
    write_end = -1;
    delete notifier;
    ::close(pipe[0]);
    ::close(pipe[1]);
  }

  static void on_signal(int signal) {
    const int saved = errno;
    // Seen at once by a wait on a silent meter, which serves no pipe: it
    // gives the wait up, as the operator's stop does.
    transfer_stop::request_for_good();
    const char byte = static_cast<char>(signal);
    // A full pipe already holds a request to end.
    if (write_end >= 0 && ::write(write_end, &byte, 1) < 0) {
    }
    errno = saved;
  }

  void end() {
    char bytes[16];
    while (::read(pipe[0], bytes, sizeof bytes) > 0) {
    }
    if (received) return;
    received = true;
    transfer_stop::request_for_good();
    ui::cancel_modal_windows();
    ui::quit_event_loop();
  }
};
#else
struct EndSignals::Impl {
  bool received = false;
};
#endif

EndSignals::EndSignals() : impl_(std::make_unique<Impl>()) {}
EndSignals::~EndSignals() = default;
bool EndSignals::received() const { return impl_->received; }
