#include "apps/window/QuitSignals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace isp::window {

namespace {
sigset_t handledSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    return set;
}
}  // namespace

void QuitSignals::block() {
    const sigset_t set = handledSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

QuitSignals::QuitSignals() {
    const sigset_t set = handledSignals();
    fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::readSignals);
}

QuitSignals::~QuitSignals() {
    // The notifier goes first, so it never watches a closed descriptor.
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
}

void QuitSignals::readSignals() {
    signalfd_siginfo info;
    while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        switch (info.ssi_signo) {
            case SIGTERM:
            case SIGINT:
            case SIGHUP:
                emit quitRequested();
                break;
            case SIGUSR1:
                emit unplugRequested();
                break;
            case SIGUSR2:
                emit plugRequested();
                break;
            default:
                break;
        }
    }
}

}  // namespace isp::window
