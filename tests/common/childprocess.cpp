#include "tests/common/childprocess.h"

#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

ChildProcess::ChildProcess() : env_(QProcessEnvironment::systemEnvironment()) {}

ChildProcess::~ChildProcess() {
    if (state() != QProcess::NotRunning) {
        kill();
        waitForFinished(5000);
    }
    for (Pipe* p : {&out_, &err_}) {
        p->notifier.reset();
        if (p->fd >= 0) ::close(p->fd);
    }
}

void ChildProcess::start(const QString& program, const QStringList& arguments) {
    if (running_) return;
    started_ = crashed_ = false;
    exitCode_ = 0;
    // Everything the child needs is made before the fork: after it, in a
    // program with threads, the child may only make async-signal-safe calls.
    std::vector<QByteArray> strings;
    strings.push_back(program.toLocal8Bit());
    for (const QString& a : arguments) strings.push_back(a.toLocal8Bit());
    const QStringList envList = env_.toStringList();
    const size_t argc = strings.size();
    for (const QString& e : envList) strings.push_back(e.toLocal8Bit());
    std::vector<char*> argv, envp;
    for (size_t i = 0; i < strings.size(); ++i) (i < argc ? argv : envp).push_back(strings[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    int out[2], err[2], status[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]), ::close(out[1]);
        return;
    }
    if (::pipe2(status, O_CLOEXEC) != 0) {
        for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
        return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // The test program ignores SIGPIPE (Qt does); the child starts as a
        // program started from a shell would.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (modifier_) modifier_();
        ::execve(argv[0], argv.data(), envp.data());
        // The exec failed: the parent reads why from the status pipe.
        const int e = errno;
        [[maybe_unused]] ssize_t n = ::write(status[1], &e, sizeof e);
        ::_exit(127);
    }
    for (int fd : {out[1], err[1], status[1]}) ::close(fd);
    if (pid < 0) {
        for (int fd : {out[0], err[0], status[0]}) ::close(fd);
        return;
    }
    pid_ = pid;
    running_ = true;
    // The status pipe closes at the exec, or carries the exec's errno.
    int childErrno = 0;
    ssize_t n;
    do n = ::read(status[0], &childErrno, sizeof childErrno);
    while (n < 0 && errno == EINTR);
    ::close(status[0]);
    started_ = n == 0;
    Watch(out_, out[0]);
    Watch(err_, err[0]);
    if (!started_) Reap(true);
}

// The output is gathered while the test runs the event loop, as QProcess does,
// so a talkative program never blocks on a full pipe.
void ChildProcess::Watch(Pipe& p, int fd) {
    p.notifier.reset();
    if (p.fd >= 0) ::close(p.fd);
    p.data.clear();
    p.fd = fd;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    p.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(p.notifier.get(), &QSocketNotifier::activated, [&p] { Drain(p); });
}

void ChildProcess::Drain(Pipe& p) {
    if (p.fd < 0) return;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(p.fd, buf, sizeof buf);
        if (n > 0) {
            p.data.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // At the end of the output the notifier would fire without end.
        if (n == 0 && p.notifier) p.notifier->setEnabled(false);
        return;
    }
}

bool ChildProcess::waitForStarted(int) const { return started_; }

void ChildProcess::Reap(bool block) const {
    if (!running_) return;
    int status = 0;
    pid_t r;
    do r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0) return;
    running_ = false;
    if (r == pid_ && WIFEXITED(status)) {
        exitCode_ = WEXITSTATUS(status);
    } else {
        crashed_ = true;
        exitCode_ = r == pid_ && WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }
}

QProcess::ProcessState ChildProcess::state() const {
    Reap(false);
    return running_ && started_ ? QProcess::Running : QProcess::NotRunning;
}

void ChildProcess::terminate() {
    if (state() == QProcess::Running) ::kill(pid_, SIGTERM);
}

void ChildProcess::kill() {
    if (state() == QProcess::Running) ::kill(pid_, SIGKILL);
}

bool ChildProcess::waitForFinished(int msecs) {
    if (!started_ || !running_) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(msecs);
    for (;;) {
        // The pipes are emptied meanwhile: a program that writes much at its
        // end would otherwise never get there.
        Drain(out_);
        Drain(err_);
        Reap(false);
        if (!running_) break;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Drain(out_);
    Drain(err_);
    return true;
}

QByteArray ChildProcess::readAllStandardError() {
    Drain(err_);
    return std::exchange(err_.data, {});
}

QByteArray ChildProcess::readAllStandardOutput() {
    Drain(out_);
    return std::exchange(out_.data, {});
}

}  // namespace testing_support
