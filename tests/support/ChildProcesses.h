#pragma once
// What the desktop harnesses share about the programs they start (servers, buses, peers): run as
// user nobody when the tests run as root, in folders of their own, their output in a log, and
// stopped by their process ids. All a child needs is made before fork, so that the child makes
// only async-signal-safe calls before exec.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovra::testsupport {

using Clock = std::chrono::steady_clock;

// The user that servers and their peers run as when the tests run as root.
constexpr uid_t kNobody = 65534;
// How long a stopped child has to end, after TERM and again after KILL.
constexpr auto kStopLimit = std::chrono::seconds(5);

bool runningAsRoot();

// Gives path to nobody when running as root, so that a server run as nobody may use it.
void handOver(const std::filesystem::path& path);

enum class Access { OwnerOnly, ReadableByAll };
enum class Owner { Us, Nobody };

// A new directory in the temporary folder, named prefix and six random characters. Removed
// again when it cannot be handed over.
std::filesystem::path makeDirectory(const std::string& prefix, Access access, Owner owner);

// A directory of makeDirectory's, removed with all it holds when its owner goes (after the owner
// has stopped what it ran there).
class OwnedDirectory {
  public:
    OwnedDirectory() = default;
    OwnedDirectory(const std::string& prefix, Access access, Owner owner)
        : path_(makeDirectory(prefix, access, owner)) {}
    OwnedDirectory(OwnedDirectory&& other) noexcept;
    OwnedDirectory& operator=(OwnedDirectory&& other) noexcept;
    OwnedDirectory(const OwnedDirectory&) = delete;
    OwnedDirectory& operator=(const OwnedDirectory&) = delete;
    ~OwnedDirectory();

    const std::filesystem::path& path() const { return path_; }

  private:
    void remove();

    std::filesystem::path path_;
};

std::string fileText(const std::filesystem::path& path);

// The pointers exec takes, into arguments (which must outlive them).
std::vector<char*> argvOf(std::vector<std::string>& arguments);

// Waits for a child to end, up to limit; true when it has been reaped (its wait status in
// *status, -1 when another waiter took it).
bool reaped(pid_t pid, Clock::duration limit, int* status = nullptr);

// True when a child waited for has ended already: reaped here, and pid is -1 after.
bool endedAlready(pid_t& pid);

// TERM, then KILL when it does not end in time; pid is -1 after. Nothing when pid is not one.
void stopProcess(pid_t& pid);
// The same for a child that leads a process group of its own (ChildOptions::ownProcessGroup),
// and then KILL to what is left in its group: what it forked and did not reap, such as a child
// that hung between fork and exec.
void stopProcessGroup(pid_t& leader);
// KILL at once, as a process that crashed; pid is -1 after.
void killProcess(pid_t& pid);

// The signal setpriv has the kernel send to a child run as nobody when its parent ends: only
// setpriv can set it, as a change of user clears what the parent set.
enum class DeathSignal { None, Term, Kill };

// command run as nobody through setpriv when running as root; otherwise command itself.
std::vector<std::string> asNobody(std::vector<std::string> command, DeathSignal signal);

// This process's environment with the variables of set replaced (or added) and those named in
// removed left out.
std::vector<std::string> environmentWith(const std::vector<std::string>& set,
                                         const std::vector<std::string>& removed = {});

// Both ends of a pipe for a child's standard stream, closed on exec and when it goes; close
// ours of the child's end once the child has it, so that the other side sees the end.
struct Pipe {
    Pipe();  // throws std::runtime_error when there is none
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void closeReader();
    void closeWriter();
    int ends[2] = {-1, -1};  // reader, writer
};

struct ChildOptions {
    std::filesystem::path log;  // standard output and error go to this file when it is named
    bool appendToLog = false;   // else the file is emptied first
    int output = -1;            // standard output, over the log, when >= 0
    int error = -1;             // standard error likewise
    bool inputFromNull = false;
    int input = -1;       // standard input, over inputFromNull, when >= 0
    int fd3 = -1;         // the child's fd 3 when >= 0 (where servers write that they are ready)
    int deathSignal = 0;  // sent to the child when the thread that started it ends, when not 0
    bool ownProcessGroup = false;
};

// Starts command (argv[0] looked up in $PATH) with exactly environment; -1 when fork failed.
pid_t spawn(std::vector<std::string> command, std::vector<std::string> environment,
            const ChildOptions& options);

// Writes all of bytes to fd; false when a write fails.
bool writeAll(int fd, const std::string& bytes);

// The first line written to fd, without its newline; empty when the writer closed it first or
// time ran out. When the process writer names ends first and is reaped here, *writer becomes -1.
std::string firstLine(int fd, Clock::duration limit, pid_t* writer = nullptr);

// Runs argv[0] (looked up in $PATH) with this process's environment and waits for it to end: its
// exit status, 1 when it did not exit normally.
int runToEnd(char* const* argv);

// The same with its output and error thrown away: its exit status, -1 when it did not start or
// exit normally. Started by posix_spawnp, which copies nothing of this process (as vfork), so that
// a benchmark may time it as a peer beside the library's own call.
int runQuietly(std::vector<std::string> command);
// The same with input written to its standard input, a pipe closed after it.
int runQuietly(std::vector<std::string> command, const std::string& input);

struct PeerResult {
    int status = -1;  // the exit status; -1 when it did not exit normally in time
    std::string output;
    std::string error;
};

// Runs a peer (xrandr, wayland-info ...) until it has closed its output and error and exited, and
// captures what it wrote; killed when the timeout passes first.
PeerResult runCapturing(std::vector<std::string> command, std::vector<std::string> environment,
                        std::chrono::milliseconds timeout, int deathSignal = 0);

// A child that keeps running beside the test (a client of ours), its standard output read by
// line; stopped by its process id when this goes.
class BackgroundChild {
  public:
    BackgroundChild(pid_t pid, int output) : pid_(pid), output_(output) {}
    BackgroundChild(BackgroundChild&& other) noexcept;
    BackgroundChild(const BackgroundChild&) = delete;
    BackgroundChild& operator=(const BackgroundChild&) = delete;
    ~BackgroundChild();

    pid_t pid() const { return pid_; }
    void stop();
    // The next line it writes, without its newline; none when none comes in time.
    std::optional<std::string> nextLine(
        std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Reads lines until one equals line; false when none does in time.
    bool waitFor(const std::string& line,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5));

  private:
    pid_t pid_;
    int output_;
    std::string buffer_;
};

// Starts command as spawn does, its standard output a pipe read by line; throws
// std::runtime_error when it cannot be started.
BackgroundChild startBackground(std::vector<std::string> command,
                                std::vector<std::string> environment, ChildOptions options);

}  // namespace tovra::testsupport
