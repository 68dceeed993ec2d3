/*
 * Forks a child that runs the body and sends numbers through a pipe until the test kills it. The
 * parent keeps only the read end, so the pipe ends with the child. Kill must come before
 * LastReport, which reads what is left up to that end.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/killed_writer.hpp"

namespace vornex::testing {

struct KilledWriter::State {
    pid_t pid = -1;
    int reports = -1;  // read end of the writer's pipe
    bool ended = false;
};

// The fork runs the writer itself.
void KilledWriter::ServeAsWriter(Body) {}

KilledWriter::KilledWriter(Body body, const std::vector<std::string>& arguments) : state_(new State) {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("cannot create a pipe");
    state_->pid = ::fork();
    if (state_->pid < 0) throw std::runtime_error("cannot fork the writer");
    if (state_->pid == 0) {
        ::close(ends[0]);
        const int out = ends[1];
        try {
            body(arguments, [out](std::int64_t value) {
                // Eight bytes are below PIPE_BUF, so each number enters the pipe whole.
                if (::write(out, &value, sizeof value) != sizeof value) _exit(3);
            });
        } catch (...) {
            _exit(2);
        }
        // _exit keeps the child from running on into the rest of the test.
        _exit(2);
    }
    ::close(ends[1]);
    state_->reports = ends[0];
}

KilledWriter::~KilledWriter() {
    if (!state_->ended) Kill();
    if (state_->reports >= 0) ::close(state_->reports);
}

std::optional<std::int64_t> KilledWriter::NextReport() {
    std::int64_t value = 0;
    if (::read(state_->reports, &value, sizeof value) != sizeof value) return std::nullopt;
    return value;
}

bool KilledWriter::Kill() {
    ::kill(state_->pid, SIGKILL);
    int status = 0;
    ::waitpid(state_->pid, &status, 0);
    state_->ended = true;
    // False after _exit(2) or _exit(3): the writer was gone before the signal.
    return WIFSIGNALED(status);
}

std::int64_t KilledWriter::LastReport(std::int64_t fallback) {
    while (const auto value = NextReport()) fallback = *value;
    return fallback;
}

}  // namespace vornex::testing
