#include "app/outputs/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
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
// folder and name are written before the slot is marked used and the mark
// is cleared before they are given up, so the handler sees whole names only.
// The name is relative to the folder's descriptor, which stays open while
// the slot is used: no path of the folder is needed, however long.
struct PendingSlot {
    std::atomic<bool> used{false};
    int folder = -1;
    char name[NAME_MAX + 1]{};
};
constexpr int PENDING_SLOTS = 512;
// Constant-initialized, so that no code touches it at start-up.
constinit PendingSlot pending_slots[PENDING_SLOTS];
// Set while commit_together() renames: a signal taken on another thread
// meanwhile waits for the renames to end, so that it finds all of them done.
constinit std::atomic<bool> committing{false};

// Standard input, output and error as the program found them: closed ones
// are held open on /dev/null, and their names write nowhere.
constinit bool standard_closed_at_start[3] = {false, false, false};

int take_slot(int folder, const std::string& name)
{
    if (name.size() > NAME_MAX) {
        return -1;  // the folder would have refused the name already
    }
    for (int i = 0; i < PENDING_SLOTS; ++i) {
        PendingSlot& slot = pending_slots[i];
        if (!slot.used.load(std::memory_order_acquire)) {
            slot.folder = folder;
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
            ::unlinkat(slot.folder, slot.name, 0);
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

// A name for the temporary file beside the output `name`: the name, cut to
// leave room, then ".part-" and six random letters and digits; never longer
// than a name may be.
std::string temporary_name(const std::string& final_name)
{
    static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<std::uint32_t> counter{0};
    const std::string suffix = ".part-";
    constexpr std::size_t RANDOM = 6;
    std::string name = final_name;
    const std::size_t room = NAME_MAX - suffix.size() - RANDOM;
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;  // not inside a UTF-8 sequence
        }
        name.resize(cut);
    }
    unsigned char random[RANDOM]{};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // No entropy yet: the process and a count still make names that
        // the exclusive create tells apart.
        const std::uint32_t mix = static_cast<std::uint32_t>(::getpid()) * 2654435761u + counter.fetch_add(1) * 40503u;
        for (std::size_t i = 0; i < RANDOM; ++i) {
            random[i] = static_cast<unsigned char>(mix >> (i * 5));
        }
    }
    name += suffix;
    for (unsigned char r : random) {
        name += LETTERS[r % (sizeof LETTERS - 1)];
    }
    return name;
}

// Follows the symlinks of the name's last part, as a shell's redirection
// would write through them, keeping a relative name relative (the
// kernel follows the folders' own symlinks). `path` unchanged when its
// last part is no symlink.
fs::path follow_final_links(const fs::path& path)
{
    fs::path at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info{};
        if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return at;
        }
        std::error_code ec;
        fs::path target = fs::read_symlink(at, ec);
        if (ec) {
            return at;
        }
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    return at;  // a loop: stat() of the output says so
}

// The files the run reads, which no output may replace or lead to.
struct RunInput {
    dev_t device;
    ino_t inode;
    bool folder;
    std::string shown;
};
std::vector<RunInput>& run_inputs()
{
    static std::vector<RunInput> inputs;
    return inputs;
}

const RunInput* input_at(dev_t device, ino_t inode)
{
    for (const RunInput& input : run_inputs()) {
        if (input.device == device && input.inode == inode) {
            return &input;
        }
    }
    return nullptr;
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

void protect_input(const fs::path& path, const std::string& shown)
{
    struct stat info{};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        return;  // not there: nothing of it to replace
    }
    run_inputs().push_back({info.st_dev, info.st_ino, S_ISDIR(info.st_mode), shown});
    if (!S_ISDIR(info.st_mode)) {
        return;
    }
    // Everything in a folder the run reads, and every folder inside it, where
    // no new file may go either. A folder holds a few dozen files; the bound
    // keeps a wrong folder from taking the start-up.
    constexpr std::size_t MOST_ENTRIES = 100000;
    std::error_code ec;
    fs::recursive_directory_iterator entries(path, fs::directory_options::skip_permission_denied, ec);
    std::size_t seen = 0;
    for (; !ec && entries != fs::recursive_directory_iterator() && seen < MOST_ENTRIES; entries.increment(ec), ++seen) {
        struct stat entry{};
        if (::stat(entries->path().c_str(), &entry) == 0) {
            run_inputs().push_back({entry.st_dev, entry.st_ino, S_ISDIR(entry.st_mode), entries->path().string()});
        }
    }
}

void forget_inputs() { run_inputs().clear(); }

OutputFile::OutputFile(fs::path path) : path_(std::move(path)), descriptor_named_(named_descriptor(path_))
{
    shown_ = path_ == "-" ? std::string("standard output") : path_.string();
    look();
}

OutputFile::~OutputFile()
{
    discard();
    if (folder_ >= 0) {
        ::close(folder_);
    }
}

void OutputFile::look()
{
    exists_ = false;
    stat_error_ = 0;
    struct stat info{};
    if (descriptor_named_ >= 0) {
        const bool closed = descriptor_named_ <= STDERR_FILENO && standard_closed_at_start[descriptor_named_];
        exists_ = !closed && ::fstat(descriptor_named_, &info) == 0;
    } else if (!path_.empty()) {
        if (::stat(path_.c_str(), &info) == 0) {
            exists_ = true;
        } else if (errno != ENOENT) {
            stat_error_ = errno;  // a loop of symlinks, a name too long, ...
        }
        // The folder the file is (or will be) in, held open: the temporary
        // file is made in it and renamed in it by names relative to it, so
        // that no path longer than a path may be is ever needed.
        const fs::path final_name = follow_final_links(path_);
        name_ = final_name.filename().string();
        const fs::path folder = final_name.has_parent_path() ? final_name.parent_path() : fs::path(".");
        if (folder_ >= 0) {
            ::close(folder_);
        }
        folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        folder_error_ = folder_ < 0 ? errno : 0;
        struct stat place{};
        if (folder_ >= 0 && ::fstat(folder_, &place) == 0) {
            folder_device_ = place.st_dev;
            folder_inode_ = place.st_ino;
        }
    }
    mode_ = exists_ ? info.st_mode : 0;
    if (exists_) {
        device_ = info.st_dev;
        inode_ = info.st_ino;
    }
    // As the output stands now; create() looks again.
    in_place_ = descriptor_named_ >= 0 || (exists_ && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode));
}

bool OutputFile::same_file(const OutputFile& other) const
{
    if (exists_ && other.exists_) {
        return device_ == other.device_ && inode_ == other.inode_;
    }
    if (exists_ != other.exists_) {
        return false;
    }
    if (descriptor_named_ >= 0 || other.descriptor_named_ >= 0) {
        return descriptor_named_ == other.descriptor_named_;
    }
    if (folder_ >= 0 && other.folder_ >= 0) {
        return folder_device_ == other.folder_device_ && folder_inode_ == other.folder_inode_ && name_ == other.name_;
    }
    return path_.lexically_normal() == other.path_.lexically_normal();
}

void OutputFile::refuse_inputs() const
{
    if (exists_) {
        if (const RunInput* input = input_at(device_, inode_)) {
            throw Failure(cannot_write(*this, input->shown == path_.string() ? std::string("the run reads it")
                                                                              : "the run reads it, as " + input->shown));
        }
    }
    if (descriptor_named_ < 0 && folder_ >= 0) {
        const RunInput* input = input_at(folder_device_, folder_inode_);
        if (input != nullptr && input->folder) {
            throw Failure(cannot_write(*this, "it would go into " + input->shown + ", which the run reads"));
        }
    }
}

void OutputFile::create()
{
    if (path_.empty()) {
        throw Failure("an output needs a file name");
    }
    look();
    if (descriptor_named_ >= 0) {
        if (!exists_) {
            throw Failure(cannot_write(*this, "the descriptor is not open"));
        }
        refuse_inputs();
        in_place_ = true;
        temporary_ = "/dev/fd/" + std::to_string(descriptor_named_);
        descriptor_ = descriptor_named_;
        return;
    }
    if (stat_error_ != 0) {
        throw Failure(cannot_write(*this, std::strerror(stat_error_)));
    }
    if (exists_ && S_ISDIR(mode_)) {
        throw Failure(cannot_write(*this, "it is a directory"));
    }
    refuse_inputs();
    if (exists_ && !S_ISREG(mode_)) {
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
    if (folder_ < 0) {
        throw Failure(cannot_write(*this, std::strerror(folder_error_)));
    }
    if (name_.empty() || name_ == "." || name_ == "..") {
        throw Failure(cannot_write(*this, "it is a directory"));
    }
    // A file this user may not write is not replaced behind its back,
    // although the folder would let the rename through.
    if (exists_ && ::faccessat(folder_, name_.c_str(), W_OK, 0) != 0) {
        throw Failure(cannot_write(*this, std::strerror(errno)));
    }
    // What is under the name now, to know at the end whether another
    // program wrote it meanwhile.
    struct stat before{};
    had_file_ = ::fstatat(folder_, name_.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0;
    had_device_ = before.st_dev;
    had_inode_ = before.st_ino;
    // A replaced file keeps its permissions; a new one gets the umask's.
    const mode_t mode = exists_ ? static_cast<mode_t>(mode_ & 0777) : new_file_mode();
    in_place_ = false;
    // No signal between making the file and noting it for the handler.
    sigset_t all;
    sigset_t blocked_before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &blocked_before);
    std::string name;
    int fd = -1;
    int error = 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        name = temporary_name(name_);
        fd = ::openat(folder_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        error = errno;
        if (fd < 0 && error != EEXIST) {
            break;
        }
    }
    if (fd >= 0) {
        slot_ = take_slot(folder_, name);
    }
    pthread_sigmask(SIG_SETMASK, &blocked_before, nullptr);
    if (fd < 0) {
        throw Failure(cannot_write(*this, std::strerror(error)));
    }
    temporary_name_ = name;
    descriptor_ = fd;
    pending_ = true;
    if (slot_ < 0) {
        discard();
        throw Failure(cannot_write(*this, "too many outputs at once"));
    }
    ::fchmod(fd, mode);
    // The temporary file by name, for writers that open it themselves: by
    // the folder's own path where that is short enough, else through the
    // descriptor held open on the folder.
    const std::string held = "/proc/self/fd/" + std::to_string(folder_);
    std::error_code ec;
    const fs::path place = fs::read_symlink(held, ec);
    if (!ec && place.is_absolute() && place.native().size() + 1 + name.size() < PATH_MAX) {
        temporary_ = place / name;
    } else {
        temporary_ = fs::path(held) / name;
    }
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

void OutputFile::check_unchanged() const
{
    if (in_place_ || !closed_) {
        return;
    }
    struct stat now{};
    const bool has_file = ::fstatat(folder_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    const bool changed = had_file_ ? has_file && (now.st_dev != had_device_ || now.st_ino != had_inode_) : has_file;
    if (changed) {
        throw Failure(cannot_write(*this, "another program wrote it while this run was writing; it is left as that one wrote it"));
    }
}

void commit_together(const std::vector<OutputFile*>& files)
{
    // Each file is closed first, where a failure still leaves none in
    // place, and each name is looked at again: one another program wrote
    // meanwhile is left to it, and then none is committed. The renames then
    // happen with every signal held off on this thread and waited for on
    // any other, so that an interruption finds either all of them done or
    // none.
    for (OutputFile* file : files) {
        file->close_for_commit();
    }
    for (OutputFile* file : files) {
        file->check_unchanged();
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
    try {
        check_unchanged();
    } catch (...) {
        discard();
        throw;
    }
    closed_ = false;
    // A name that was free takes the file only while it still is.
    int done = had_file_ ? -1 : ::renameat2(folder_, temporary_name_.c_str(), folder_, name_.c_str(), RENAME_NOREPLACE);
    if (done != 0 && (had_file_ || errno == EINVAL || errno == ENOSYS)) {
        done = ::renameat(folder_, temporary_name_.c_str(), folder_, name_.c_str());
    }
    if (done != 0) {
        int error = errno;
        discard();
        throw Failure(cannot_write(*this, error == EEXIST ? "another program wrote it while this run was writing; it is left as that one wrote it"
                                                          : std::strerror(error)));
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
        ::unlinkat(folder_, temporary_name_.c_str(), 0);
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
            standard_closed_at_start[fd] = true;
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
