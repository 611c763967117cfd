/*
 * Starts, feeds, reads and stops the programs that tests run beside them. Children start either
 * through spawn, which forks and sets up descriptors in execInChild, or through the lighter
 * posix_spawnp and plain fork helpers that wait for the end themselves. Pipes are made
 * close-on-exec, so a child keeps just the ends duplicated onto its standard streams, and the
 * parent closes its copy of those ends to be able to see end of file. A pid of -1 means there is
 * no child left to signal or wait for, and the stopping functions set it once they are done.
 */
#include "ChildProcesses.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tovra::testsupport {

namespace fs = std::filesystem;

namespace {

// "PATH=/bin" gives "PATH"; without a '=' find returns npos and the whole string is the name.
std::string nameOf(const std::string& variable) {
    return variable.substr(0, variable.find('='));
}

bool named(const std::vector<std::string>& variables, const std::string& name) {
    return std::any_of(variables.begin(), variables.end(),
                       [&name](const std::string& variable) { return nameOf(variable) == name; });
}

// In the child, between fork and exec: async-signal-safe calls only.
[[noreturn]] void execInChild(const ChildOptions& options, const char* log, char* const* argv,
                              char* const* envp) {
    // The setting survives a plain exec, but a change of user clears it, which is why asNobody has
    // an option of its own for it.
    if (options.deathSignal != 0) {
        prctl(PR_SET_PDEATHSIG, options.deathSignal);
    }
    // The log goes first so that output and error, when given, replace it stream by stream: with a
    // log and output set, only standard error reaches the file. The duplicates made by dup2 stay
    // open across exec, although fd itself closes.
    if (log != nullptr) {
        const int flags =
            O_WRONLY | O_CREAT | O_CLOEXEC | (options.appendToLog ? O_APPEND : O_TRUNC);
        const int fd = open(log, flags, 0644);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
        }
    }
    if (options.output >= 0) {
        dup2(options.output, STDOUT_FILENO);
    }
    if (options.error >= 0) {
        dup2(options.error, STDERR_FILENO);
    }
    if (options.input >= 0) {
        dup2(options.input, STDIN_FILENO);
    } else if (options.inputFromNull) {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
    }
    // dup2 of 3 onto itself would do nothing and leave close-on-exec set, so the flag is cleared
    // by hand; from another number, dup2 makes a copy without the flag.
    if (options.fd3 == 3) {
        fcntl(3, F_SETFD, 0);
    } else if (options.fd3 >= 0) {
        dup2(options.fd3, 3);
    }
    // Makes the child leader of a group whose id is its own pid, the id that stopProcessGroup
    // signals.
    if (options.ownProcessGroup) {
        setpgid(0, 0);
    }
    execvpe(argv[0], argv, envp);
    // Reached when exec failed. _exit skips the exit handlers and stdio buffers copied from the
    // parent, which exit would run and flush a second time; 127 is the shell's status for a
    // command not found.
    _exit(127);
}

// Reads what is ready on the descriptors still open into their sinks; a descriptor at its end is
// closed and set to -1. The number still open.
int readReady(pollfd (&descriptors)[2], std::string* (&sinks)[2], int open) {
    // The 50 ms limit gives the caller a regular chance to check its deadline. poll skips entries
    // whose fd is -1, so a stream already at its end is left alone.
    if (poll(descriptors, 2, 50) <= 0) {
        return open;
    }
    for (int i = 0; i < 2; ++i) {
        if (descriptors[i].fd >= 0 && descriptors[i].revents != 0) {
            char buffer[4096];
            // One read per call: 10000 waiting bytes take several rounds of the caller's loop. A
            // hang-up also sets revents, and read then returns 0 once the pipe is drained.
            const ssize_t got = read(descriptors[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                close(descriptors[i].fd);
                descriptors[i].fd = -1;
                --open;
            }
        }
    }
    return open;
}

// posix_spawnp with output and error to /dev/null, and standard input from input when >= 0; the
// child's pid, or -1.
pid_t spawnQuietly(std::vector<std::string>& command, int input) {
    // argv points into command's own strings, so command is taken by reference and must stay
    // unchanged until the spawn returns.
    std::vector<char*> argv = argvOf(command);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0) {
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    }
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : -1;
}

// Waits for child to end: its exit status, -1 when there is none or it did not exit normally.
int exitStatusOf(pid_t child) {
    int status = -1;
    if (child > 0) {
        waitpid(child, &status, 0);
    }
    // A status still at -1 means no child or a failed wait. A child that exits with 3 has the wait
    // status 768, from which WEXITSTATUS takes 3; one ended by a signal gives -1.
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Pipe::Pipe() {
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe");
    }
}

Pipe::~Pipe() {
    closeReader();
    closeWriter();
}

void Pipe::closeReader() {
    if (ends[0] >= 0) {
        close(ends[0]);
        // Marks the end as closed, so that the destructor does not close the number again after it
        // may have been given to another file.
        ends[0] = -1;
    }
}

void Pipe::closeWriter() {
    if (ends[1] >= 0) {
        close(ends[1]);
        ends[1] = -1;
    }
}

bool runningAsRoot() {
    return geteuid() == 0;
}

void handOver(const fs::path& path) {
    if (runningAsRoot() && chown(path.c_str(), kNobody, kNobody) != 0) {
        throw std::runtime_error("cannot hand " + path.string() + " over to nobody");
    }
}

fs::path makeDirectory(const std::string& prefix, Access access, Owner owner) {
    // mkdtemp writes the six characters over the X's in place, so pattern holds the real name
    // afterwards.
    std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a directory " + pattern);
    }
    const fs::path directory(pattern);
    // Set explicitly to 0700 or 0755, as mkdtemp itself creates the directory for its owner alone.
    fs::permissions(directory, access == Access::OwnerOnly
                                   ? fs::perms::owner_all
                                   : fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
    if (owner == Owner::Nobody) {
        try {
            handOver(directory);
        } catch (...) {
            fs::remove_all(directory);
            throw;
        }
    }
    return directory;
}

OwnedDirectory::OwnedDirectory(OwnedDirectory&& other) noexcept : path_(std::move(other.path_)) {
    // A moved-from path has no specified value; clearing it leaves one owner, so the directory is
    // not removed twice.
    other.path_.clear();
}

OwnedDirectory& OwnedDirectory::operator=(OwnedDirectory&& other) noexcept {
    // Without this check, assigning an object to itself would delete its directory.
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

OwnedDirectory::~OwnedDirectory() {
    remove();
}

void OwnedDirectory::remove() {
    if (!path_.empty()) {
        // The error_code overload reports failure without throwing a filesystem error, as this
        // runs in a destructor and a noexcept assignment.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
        path_.clear();
    }
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The closing null pointer is what exec takes as the end of the list. Adding to arguments or
// resizing its strings afterwards may leave the pointers dangling.
std::vector<char*> argvOf(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return argv;
}

bool reaped(pid_t pid, Clock::duration limit, int* status) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int ended = 0;
        const pid_t result = waitpid(pid, &ended, WNOHANG);
        // ECHILD means there is no such child to wait for any more, so waiting longer would be
        // pointless; this too counts as ended, with status -1.
        if (result == pid || (result < 0 && errno == ECHILD)) {
            if (status != nullptr) {
                *status = result == pid ? ended : -1;
            }
            return true;
        }
        // Tested after waitpid, so a limit of zero still makes one attempt; endedAlready relies on
        // this.
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool endedAlready(pid_t& pid) {
    if (pid <= 0 || !reaped(pid, Clock::duration::zero())) {
        return false;
    }
    // Once reaped, the pid may be reused by the system, so forgetting it keeps a later stopProcess
    // from signalling a stranger.
    pid = -1;
    return true;
}

void stopProcess(pid_t& pid) {
    // More than a shortcut: kill with 0 would signal our own process group, and with -1 every
    // process we may signal.
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    // A child that ignores TERM costs the full kStopLimit of 5 seconds before KILL, so this can
    // take up to about 10 seconds in all.
    if (!reaped(pid, kStopLimit)) {
        kill(pid, SIGKILL);
        reaped(pid, kStopLimit);
    }
    pid = -1;
}

void stopProcessGroup(pid_t& leader) {
    if (leader <= 0) {
        return;
    }
    // Kept aside because stopProcess sets leader to -1.
    const pid_t group = leader;
    stopProcess(leader);
    // The group outlives its leader while any member is left, so its id cannot have been reused.
    kill(-group, SIGKILL);
}

void killProcess(pid_t& pid) {
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGKILL);
    reaped(pid, kStopLimit);
    pid = -1;
}

std::vector<std::string> asNobody(std::vector<std::string> command, DeathSignal signal) {
    if (!runningAsRoot()) {
        return command;
    }
    // With DeathSignal::Term, the command "wayland-info" becomes setpriv with its user options,
    // "--pdeathsig TERM", then "wayland-info". Our own options must come before the command, as
    // what follows it belongs to the command. When not root, signal has no effect.
    std::vector<std::string> full{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                  "--clear-groups"};
    if (signal != DeathSignal::None) {
        full.insert(full.end(), {"--pdeathsig", signal == DeathSignal::Term ? "TERM" : "KILL"});
    }
    full.insert(full.end(), command.begin(), command.end());
    return full;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& set,
                                         const std::vector<std::string>& removed) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable(*entry);
        const std::string name = nameOf(variable);
        // The filter applies to inherited variables alone: set is appended whole, so a name in
        // both set and removed ends up in the result. Dropping the inherited copy first avoids two
        // entries of one name.
        if (!named(set, name) && std::find(removed.begin(), removed.end(), name) == removed.end()) {
            environment.push_back(variable);
        }
    }
    environment.insert(environment.end(), set.begin(), set.end());
    return environment;
}

pid_t spawn(std::vector<std::string> command, std::vector<std::string> environment,
            const ChildOptions& options) {
    // Everything that allocates happens before fork: in the child, another thread's copied heap
    // lock might never be released.
    std::vector<char*> argv = argvOf(command);
    std::vector<char*> envp = argvOf(environment);
    const std::string log = options.log.string();
    const pid_t child = fork();
    if (child == 0) {
        execInChild(options, log.empty() ? nullptr : log.c_str(), argv.data(), envp.data());
    }
    // Tells whether fork worked, not exec: a command that cannot be run still gives a pid here and
    // then exits with 127.
    return child;
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than asked, as on a pipe, so each round goes on from where
        // the last one stopped.
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

std::string firstLine(int fd, Clock::duration limit, pid_t* writer) {
    std::string text;
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        pollfd descriptor{fd, POLLIN, 0};
        // Waits in slices of at most 50 ms, so that a writer that has died is noticed long before
        // a generous limit runs out.
        if (poll(&descriptor, 1, 50) > 0) {
            char buffer[256];
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0) {
                return {};
            }
            text.append(buffer, static_cast<std::size_t>(got));
            if (const auto end = text.find('\n'); end != std::string::npos) {
                // Whatever came after the newline in the same read is dropped, so this suits a
                // single message such as a ready line; BackgroundChild keeps the rest for its next
                // line.
                return text.substr(0, end);
            }
        }
        if (writer != nullptr && endedAlready(*writer)) {
            return {};
        }
    }
    return {};
}

int runToEnd(char* const* argv) {
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    // A failed fork and a failed wait both count as status 1, so the caller sees a failure either
    // way.
    if (child < 0 || waitpid(child, &status, 0) != child) {
        return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int runQuietly(std::vector<std::string> command) {
    return exitStatusOf(spawnQuietly(command, -1));
}

int runQuietly(std::vector<std::string> command, const std::string& input) {
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t child = spawnQuietly(command, in[0]);
    // Closed before writing: while we held a read end, a write to a full pipe would block even
    // after the child had gone.
    close(in[0]);
    if (child > 0) {
        writeAll(in[1], input);
    }
    // Must come before the wait, as a child that reads to the end of its input would otherwise
    // never finish. The child holds no copy of this end, since it is close-on-exec.
    close(in[1]);
    return exitStatusOf(child);
}

PeerResult runCapturing(std::vector<std::string> command, std::vector<std::string> environment,
                        std::chrono::milliseconds timeout, int deathSignal) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return {};
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return {};
    }
    ChildOptions options;
    options.output = out[1];
    options.error = err[1];
    options.deathSignal = deathSignal;
    pid_t child = spawn(std::move(command), std::move(environment), options);
    // While we held these, the pipes would never reach end of file and the loop below would run to
    // the deadline.
    close(out[1]);
    close(err[1]);
    PeerResult result;
    pollfd descriptors[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.error};
    const auto deadline = Clock::now() + timeout;
    int open = 2;
    // Both streams are drained in turn, as a child blocked on a full error pipe would never close
    // its output. A descendant that inherited a pipe also keeps it open, even when the child
    // itself has ended.
    while (child > 0 && open > 0 && Clock::now() < deadline) {
        open = readReady(descriptors, sinks, open);
    }
    for (const pollfd& descriptor : descriptors) {
        if (descriptor.fd >= 0) {
            close(descriptor.fd);
        }
    }
    if (child <= 0) {
        return result;
    }
    int status = -1;
    // The exit shares the one timeout: of 2000 ms, if the streams closed after 1500, 500 are left.
    // Clamped to zero, it still allows one check.
    const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
    // Streams still open mean that time ran out, so the wait is skipped and the child killed. What
    // was captured so far is returned with status -1.
    if (open > 0 || !reaped(child, left, &status)) {
        killProcess(child);
        return result;
    }
    if (status >= 0 && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    return result;
}

BackgroundChild::BackgroundChild(BackgroundChild&& other) noexcept
    : pid_(other.pid_), output_(other.output_), buffer_(std::move(other.buffer_)) {
    // Leaves other with nothing to stop or close when its destructor runs.
    other.pid_ = -1;
    other.output_ = -1;
}

BackgroundChild::~BackgroundChild() {
    // Stopped before the pipe is closed, so that the child is not met by a broken pipe while it is
    // still writing. After an earlier stop(), pid_ is -1 and this does nothing.
    stop();
    if (output_ >= 0) {
        close(output_);
    }
}

void BackgroundChild::stop() {
    stopProcess(pid_);
}

std::optional<std::string> BackgroundChild::nextLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The buffer is searched before the clock is looked at: after a read of "a\nb\n" this call
        // returns "a", and the next returns "b" without touching the pipe, even with no time left.
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd descriptor{output_, POLLIN, 0};
        // left is in whole milliseconds, so a remainder under one counts as none. An unfinished
        // line stays in buffer_ for the next call.
        if (left.count() <= 0 || poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        char chunk[1024];
        const ssize_t got = read(output_, chunk, sizeof chunk);
        if (got <= 0) {
            return std::nullopt;
        }
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

BackgroundChild startBackground(std::vector<std::string> command,
                                std::vector<std::string> environment, ChildOptions options) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe for " + command.front());
    }
    // Replaces any output the caller set. A log in options still receives standard error, unless
    // options.error takes that too.
    options.output = out[1];
    // Copied for the error message, since command is moved from in the next step.
    const std::string name = command.front();
    const pid_t child = spawn(std::move(command), std::move(environment), options);
    close(out[1]);
    if (child < 0) {
        close(out[0]);
        throw std::runtime_error("cannot start " + name);
    }
    return BackgroundChild(child, out[0]);
}

bool BackgroundChild::waitFor(const std::string& line, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Each call gets just the time left, so the timeout covers the whole search and not each
        // line. Lines that do not match are consumed and cannot be read again.
        const std::optional<std::string> next = nextLine(left);
        if (!next) {
            return false;
        }
        if (*next == line) {
            return true;
        }
    }
    return false;
}

}  // namespace tovra::testsupport
