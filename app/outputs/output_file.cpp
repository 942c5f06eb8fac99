#include "app/outputs/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <system_error>
#include <vector>

#include "app/error.h"

namespace app {

namespace {

namespace fs = std::filesystem;

// The temporary files not yet committed, for the signal handler: a handler
// can reach only static storage, and must not allocate or lock. A slot's
// name is written before the slot is marked used and the mark is cleared
// before the name is given up, so the handler sees whole names only.
struct PendingSlot {
    std::atomic<bool> used{false};
    char name[PATH_MAX]{};
};
constexpr int PENDING_SLOTS = 512;
// Constant-initialized, so that no code touches its 2 MB at start-up.
constinit PendingSlot pending_slots[PENDING_SLOTS];
// Set while commit_together() renames: a signal taken on another thread
// meanwhile waits for the renames to end, so that it finds all of them done.
constinit std::atomic<bool> committing{false};

int take_slot(const fs::path& temporary)
{
    const std::string& name = temporary.native();
    if (name.size() >= PATH_MAX) {
        return -1;  // mkstemp would have refused the name already
    }
    for (int i = 0; i < PENDING_SLOTS; ++i) {
        PendingSlot& slot = pending_slots[i];
        if (!slot.used.load(std::memory_order_acquire)) {
            std::memcpy(slot.name, name.c_str(), name.size() + 1);
            slot.used.store(true, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void give_slot(int slot)
{
    if (slot >= 0) {
        pending_slots[slot].used.store(false, std::memory_order_release);
    }
}

// The signals whose default action ends the process, with their names for
// the one-line message. SIGPIPE and SIGXFSZ are not among them: they are
// ignored, so that the write fails and says why. The signals of a fault
// (a bad access, a failed check) end the process by their default action
// once the outputs are removed, so that the fault still shows as such.
struct CaughtSignal {
    int number;
    const char* name;
    bool fault;
};
constexpr CaughtSignal CAUGHT_SIGNALS[] = {
    {SIGHUP, "SIGHUP", false},     {SIGINT, "SIGINT", false},     {SIGQUIT, "SIGQUIT", false},
    {SIGTERM, "SIGTERM", false},   {SIGUSR1, "SIGUSR1", false},   {SIGUSR2, "SIGUSR2", false},
    {SIGALRM, "SIGALRM", false},   {SIGVTALRM, "SIGVTALRM", false}, {SIGPROF, "SIGPROF", false},
    {SIGXCPU, "SIGXCPU", false},   {SIGPOLL, "SIGPOLL", false},   {SIGABRT, "SIGABRT", true},
    {SIGBUS, "SIGBUS", true},      {SIGFPE, "SIGFPE", true},      {SIGILL, "SIGILL", true},
    {SIGSEGV, "SIGSEGV", true},    {SIGSYS, "SIGSYS", true},      {SIGTRAP, "SIGTRAP", true},
};

void write_out(const char* text)
{
    ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

extern "C" void on_termination_signal(int number)
{
    while (committing.load(std::memory_order_acquire)) {
        // The committing thread holds every signal off, so it is never the
        // one waiting here.
    }
    for (PendingSlot& slot : pending_slots) {
        if (slot.used.load(std::memory_order_acquire)) {
            ::unlink(slot.name);
        }
    }
    const CaughtSignal* caught = nullptr;
    for (const CaughtSignal& s : CAUGHT_SIGNALS) {
        if (s.number == number) {
            caught = &s;
        }
    }
    write_out("zantofluxer: interrupted by ");
    write_out(caught != nullptr ? caught->name : "a signal");
    write_out("\n");
    if (caught != nullptr && caught->fault) {
        // Delivered again once this handler returns (it is blocked here),
        // or met again at the faulting instruction: either way by default.
        ::signal(number, SIG_DFL);
        ::raise(number);
        return;
    }
    ::_exit(128 + number);
}

// The temporary file's name: the final name, cut to leave room, then
// ".part-" and six characters mkstemp picks; never longer than a name may be.
fs::path temporary_pattern(const fs::path& resolved)
{
    const std::string suffix = ".part-XXXXXX";
    std::string name = resolved.filename().string();
    const std::size_t room = NAME_MAX - suffix.size();
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;  // not inside a UTF-8 sequence
        }
        name.resize(cut);
    }
    return resolved.parent_path() / (name + suffix);
}

// What a symlink that leads nowhere names: its target, followed through
// further symlinks, as a shell's redirection would create it. `path`
// unchanged when it is no such symlink.
fs::path dangling_target(const fs::path& path)
{
    fs::path at = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(at, ec))) {
            return at;
        }
        fs::path target = fs::read_symlink(at, ec);
        if (ec) {
            return at;
        }
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    return at;
}

// The mode a newly created file gets from this process's umask.
mode_t new_file_mode()
{
    static const mode_t mode = [] {
        mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

} // namespace

std::string lower_extension(const fs::path& file)
{
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

std::string cannot_write(const fs::path& path, const std::string& reason)
{
    return "cannot write " + (path == "-" ? std::string("standard output") : path.string()) + ": " + reason;
}

std::string cannot_write(const OutputFile& file, const std::string& reason)
{
    return "cannot write " + file.shown() + ": " + reason;
}

int named_descriptor(const fs::path& path)
{
    if (path == "-") {
        return STDOUT_FILENO;
    }
    if (path.empty() || path.native().rfind("/dev/", 0) != 0) {
        return -1;
    }
    const fs::path name = path.lexically_normal();
    if (name == "/dev/stdout") {
        return STDOUT_FILENO;
    }
    if (name == "/dev/stderr") {
        return STDERR_FILENO;
    }
    const std::string number = name.filename().string();
    if (name.parent_path() == "/dev/fd" && !number.empty() && number.size() <= 4 &&
        number.find_first_not_of("0123456789") == std::string::npos) {
        return std::stoi(number);
    }
    return -1;
}

OutputFile::OutputFile(fs::path path) : path_(std::move(path)), descriptor_named_(named_descriptor(path_))
{
    shown_ = path_ == "-" ? std::string("standard output") : path_.string();
    struct stat info{};
    if (descriptor_named_ >= 0) {
        resolved_ = "/dev/fd/" + std::to_string(descriptor_named_);
        exists_ = ::fstat(descriptor_named_, &info) == 0;
    } else if (!path_.empty()) {
        // What the name leads to: through symlinks for the identity, and
        // the final name a temporary file is renamed to.
        exists_ = ::stat(path_.c_str(), &info) == 0;
        std::error_code ec;
        fs::path absolute = fs::absolute(path_, ec);
        resolved_ = absolute.lexically_normal();
        if (!exists_) {
            absolute = fs::absolute(dangling_target(absolute), ec);
        }
        if (!exists_ || S_ISREG(info.st_mode)) {
            fs::path canonical = fs::weakly_canonical(absolute, ec);
            if (!ec) {
                resolved_ = canonical;
            }
        }
    }
    if (exists_) {
        device_ = info.st_dev;
        inode_ = info.st_ino;
    }
    // As the output stands now; create() looks again.
    in_place_ = descriptor_named_ >= 0 || (exists_ && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode));
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::same_file(const OutputFile& other) const
{
    if (exists_ && other.exists_) {
        return device_ == other.device_ && inode_ == other.inode_;
    }
    return resolved_ == other.resolved_;
}

void OutputFile::create()
{
    if (path_.empty()) {
        throw Failure("an output needs a file name");
    }
    if (descriptor_named_ >= 0) {
        if (!exists_) {
            throw Failure(cannot_write(*this, "the descriptor is not open"));
        }
        in_place_ = true;
        temporary_ = resolved_;
        descriptor_ = descriptor_named_;
        return;
    }
    struct stat info{};
    if (::stat(path_.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            throw Failure(cannot_write(*this, "it is a directory"));
        }
        if (!S_ISREG(info.st_mode)) {
            // A device, a FIFO or a terminal is written as it is; a FIFO
            // waits here for its reader.
            int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) {
                throw Failure(cannot_write(*this, std::strerror(errno)));
            }
            in_place_ = true;
            temporary_ = path_;
            descriptor_ = fd;
            return;
        }
        // A file this user may not write is not replaced behind its back,
        // although the folder would let the rename through.
        if (::access(path_.c_str(), W_OK) != 0) {
            throw Failure(cannot_write(*this, std::strerror(errno)));
        }
    }
    // A replaced file keeps its permissions; a new one gets the umask's.
    const bool replacing = ::stat(resolved_.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    const mode_t mode = replacing ? static_cast<mode_t>(info.st_mode & 0777) : new_file_mode();
    in_place_ = false;
    std::string pattern = temporary_pattern(resolved_).string();
    // No signal between making the file and noting it for the handler.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    int error = errno;
    if (fd >= 0) {
        slot_ = take_slot(pattern);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) {
        throw Failure(cannot_write(*this, std::strerror(error)));
    }
    temporary_ = pattern;
    descriptor_ = fd;
    pending_ = true;
    if (slot_ < 0) {
        discard();
        throw Failure(cannot_write(*this, "too many outputs at once"));
    }
    ::fchmod(fd, mode);
}

void OutputFile::write(const void* bytes, std::size_t size)
{
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t done = ::write(descriptor_, at, size);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw Failure(cannot_write(*this, std::strerror(errno)));
        }
        at += done;
        size -= static_cast<std::size_t>(done);
    }
}

void commit_together(const std::vector<OutputFile*>& files)
{
    // Each file is closed first, where a failure still leaves none in
    // place; the renames then happen with every signal held off on this
    // thread and waited for on any other, so that an interruption finds
    // either all of them done or none.
    for (OutputFile* file : files) {
        file->close_for_commit();
    }
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    committing.store(true, std::memory_order_release);
    auto done = [&] {
        committing.store(false, std::memory_order_release);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    };
    try {
        for (OutputFile* file : files) {
            file->commit();
        }
    } catch (...) {
        done();
        throw;
    }
    done();
}

OutputFile& OutputSet::claim(const fs::path& path)
{
    auto file = std::make_unique<OutputFile>(path);
    for (const auto& other : files_) {
        if (file->same_file(*other)) {
            throw Failure(file->shown() + ": named as more than one output" +
                          (other->path() == path ? "" : " (also as " + other->shown() + ")"));
        }
    }
    files_.push_back(std::move(file));
    files_.back()->create();
    return *files_.back();
}

void OutputSet::commit()
{
    std::vector<OutputFile*> files;
    for (const auto& file : files_) {
        files.push_back(file.get());
    }
    commit_together(files);
}

void OutputFile::close_for_commit()
{
    if (descriptor_ < 0 || in_place_) {
        return;
    }
    const int fd = descriptor_;
    descriptor_ = -1;
    if (::close(fd) != 0) {
        int error = errno;
        discard();
        throw Failure(cannot_write(*this, std::strerror(error)));
    }
    closed_ = true;
}

void OutputFile::commit()
{
    close_for_commit();
    if (descriptor_ < 0 && !closed_) {
        return;
    }
    if (in_place_) {
        int fd = descriptor_;
        descriptor_ = -1;
        if (fd != descriptor_named_ && ::close(fd) != 0) {
            throw Failure(cannot_write(*this, std::strerror(errno)));
        }
        return;
    }
    closed_ = false;
    if (::rename(temporary_.c_str(), resolved_.c_str()) != 0) {
        int error = errno;
        discard();
        throw Failure(cannot_write(*this, std::strerror(error)));
    }
    pending_ = false;
    give_slot(slot_);
    slot_ = -1;
}

void OutputFile::discard()
{
    if (descriptor_ >= 0 && descriptor_ != descriptor_named_) {
        ::close(descriptor_);
    }
    descriptor_ = -1;
    closed_ = false;
    if (pending_) {
        ::unlink(temporary_.c_str());
        pending_ = false;
    }
    give_slot(slot_);
    slot_ = -1;
}

void write_text_file(const fs::path& path, const std::string& text)
{
    OutputFile file(path);
    file.create();
    file.write(text.data(), text.size());
    file.commit();
}

void keep_standard_descriptors_open()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // Opened without O_CLOEXEC: a child started with the closed
            // descriptor would expect it in the same place.
            int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (null >= 0 && null != fd) {
                ::dup2(null, fd);
                ::close(null);
            }
        }
    }
}

void remove_outputs_on_signals()
{
    struct sigaction action{};
    action.sa_handler = on_termination_signal;
    sigfillset(&action.sa_mask);  // one handler at a time
    for (const CaughtSignal& s : CAUGHT_SIGNALS) {
        // A signal ignored when the program started (nohup, a background
        // job of a script) stays ignored: whoever started it asked for that.
        struct sigaction before{};
        if (::sigaction(s.number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(s.number, &action, nullptr);
    }
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

} // namespace app
