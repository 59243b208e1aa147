// A program under test as a child process, started with a plain fork and exec.
//
// QProcess starts its children with clone(CLONE_VM | CLONE_VFORK): the child
// runs on the parent thread's memory until it execs, and under ThreadSanitizer
// the child's calls land in the parent thread's bookkeeping, which then stops
// seeing that thread's locks and hides its reports. fork is followed by
// ThreadSanitizer, so the thread check of a test program that starts other
// programs stays sound. The interface is the part of QProcess's the tests use.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <sys/types.h>

class QSocketNotifier;

namespace testing_support {

class ChildProcess {
public:
    ChildProcess();
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void setProcessEnvironment(const QProcessEnvironment& env) { env_ = env; }
    // Runs in the child between the fork and the exec (a limit to set, say);
    // it may call only what is safe after a fork.
    void setChildProcessModifier(const std::function<void()>& modifier) { modifier_ = modifier; }
    // Forks and execs; waitForStarted() tells whether the exec succeeded.
    void start(const QString& program, const QStringList& arguments);
    bool waitForStarted(int msecs = 30000) const;
    QProcess::ProcessState state() const;
    qint64 processId() const { return pid_; }
    void terminate();
    void kill();
    // False when the program had not ended within msecs or never ran.
    bool waitForFinished(int msecs = 30000);
    QProcess::ExitStatus exitStatus() const { return crashed_ ? QProcess::CrashExit : QProcess::NormalExit; }
    int exitCode() const { return exitCode_; }
    QByteArray readAllStandardError();
    QByteArray readAllStandardOutput();

private:
    struct Pipe {
        int fd = -1;
        QByteArray data;
        std::unique_ptr<QSocketNotifier> notifier;
    };
    void Watch(Pipe& p, int fd);
    static void Drain(Pipe& p);
    void Reap(bool block) const;

    QProcessEnvironment env_;
    std::function<void()> modifier_;
    pid_t pid_ = 0;
    bool started_ = false;
    // What waitpid told: state() may reap the ended child.
    mutable bool running_ = false;
    mutable bool crashed_ = false;
    mutable int exitCode_ = 0;
    Pipe out_, err_;
};

}  // namespace testing_support
