#include "app/outputs/output_file.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include "app/error.h"
#include "app/os/interruptions.h"
#include "app/os/text.h"

namespace app {

namespace {

namespace fs = std::filesystem;

// The temporary files not yet committed, for the signal handler: a handler
// can reach only static storage, and must not allocate or lock. A slot's
// name is written before the slot is marked used and the mark is cleared
// before the name is given up, so the handler sees whole names only.
struct PendingSlot {
    std::atomic<bool> used{false};
    char name[os::LONGEST_NAME]{};
};
constexpr int PENDING_SLOTS = 512;
// Constant-initialized, so that no code touches its 2 MB at start-up.
constinit PendingSlot pending_slots[PENDING_SLOTS];
// Set while commit_together() renames: a signal taken on another thread
// meanwhile waits for the renames to end, so that it finds all of them done.
constinit std::atomic<bool> committing{false};

int take_slot(const fs::path& temporary)
{
    const std::string name = os::utf8_text(temporary);
    if (name.size() >= os::LONGEST_NAME) {
        return -1;  // the system would have refused the name already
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

// An interruption (a termination signal, Ctrl+C, the console closed)
// removes every temporary file not yet committed, says so in one line and
// ends the process; a fault then takes its default course.
void on_interruption(const os::Interruption& interruption)
{
    while (committing.load(std::memory_order_acquire)) {
        // The committing thread holds interruptions off, so it is never the
        // one waiting here.
    }
    for (PendingSlot& slot : pending_slots) {
        if (slot.used.load(std::memory_order_acquire)) {
            os::remove_file_now(slot.name);
        }
    }
    os::report_now("zantofluxer: interrupted by ");
    os::report_now(interruption.name);
    os::report_now("\n");
    if (!interruption.fault) {
        os::end_now(interruption.exit_code);
    }
}

// The longest name of a file in a folder, in bytes (UTF-16 units on
// Windows), on the file systems the program writes to.
constexpr std::size_t LONGEST_FILE_NAME = 255;

// A temporary file's name: the final name, cut to leave room, then ".part-"
// and six random letters and digits; never longer than a name may be.
fs::path temporary_name(const fs::path& resolved)
{
    static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 random{std::random_device{}()};
    std::string suffix = ".part-";
    for (int i = 0; i < 6; ++i) {
        suffix += LETTERS[random() % (sizeof LETTERS - 1)];
    }
    std::string name = os::utf8_text(resolved.filename());
    const std::size_t room = LONGEST_FILE_NAME - suffix.size();
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;  // not inside a UTF-8 sequence
        }
        name.resize(cut);
    }
    return resolved.parent_path() / os::utf8_path(name + suffix);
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

int named_descriptor(const fs::path& path) { return os::named_descriptor(path); }

OutputFile::OutputFile(fs::path path) : path_(std::move(path)), descriptor_named_(named_descriptor(path_))
{
    shown_ = path_ == "-" ? std::string("standard output") : path_.string();
    os::FileFacts info;
    info.error = ENOENT;
    if (descriptor_named_ >= 0) {
        resolved_ = os::descriptor_name(descriptor_named_);
        info = os::descriptor_facts(descriptor_named_);
        exists_ = info.error == 0;
    } else if (!path_.empty()) {
        // What the name leads to: through symlinks for the identity, and
        // the final name a temporary file is renamed to.
        info = os::file_facts(path_);
        exists_ = info.error == 0;
        std::error_code ec;
        fs::path absolute = fs::absolute(path_, ec);
        resolved_ = absolute.lexically_normal();
        if (!exists_) {
            absolute = fs::absolute(dangling_target(absolute), ec);
        }
        if (!exists_ || info.kind == os::FileKind::regular) {
            fs::path canonical = fs::weakly_canonical(absolute, ec);
            if (!ec) {
                resolved_ = canonical;
            }
        }
    }
    if (exists_) {
        identity_ = info.identity;
    }
    // As the output stands now; create() looks again.
    in_place_ = descriptor_named_ >= 0 || (exists_ && info.kind == os::FileKind::other);
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::same_file(const OutputFile& other) const
{
    if (exists_ && other.exists_) {
        return identity_ == other.identity_;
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
    const os::FileFacts info = os::file_facts(path_);
    if (info.error == 0) {
        if (info.kind == os::FileKind::folder) {
            throw Failure(cannot_write(*this, "it is a directory"));
        }
        if (info.kind == os::FileKind::other) {
            // A device, a FIFO or a terminal is written as it is; a FIFO
            // waits here for its reader.
            int error = 0;
            const int fd = os::open_in_place(path_, error);
            if (fd < 0) {
                throw Failure(cannot_write(*this, std::strerror(error)));
            }
            in_place_ = true;
            temporary_ = path_;
            descriptor_ = fd;
            return;
        }
        // A file this user may not write is not replaced behind its back,
        // although the folder would let the rename through.
        if (const int error = os::may_write(path_); error != 0) {
            throw Failure(cannot_write(*this, std::strerror(error)));
        }
    }
    // A replaced file keeps its permissions; a new one gets the umask's.
    const os::FileFacts replaced = os::file_facts(resolved_);
    const bool replacing = replaced.error == 0 && replaced.kind == os::FileKind::regular;
    const unsigned mode = replacing ? replaced.permissions : os::new_file_permissions();
    in_place_ = false;
    fs::path name;
    int fd = -1;
    int error = 0;
    {
        // No interruption between making the file and noting it for the
        // handler.
        os::InterruptionsHeld held;
        for (int attempt = 0; attempt < 100 && (fd < 0 && (attempt == 0 || error == EEXIST)); ++attempt) {
            name = temporary_name(resolved_);
            fd = os::create_exclusive(name, error);
        }
        if (fd >= 0) {
            slot_ = take_slot(name);
        }
    }
    if (fd < 0) {
        throw Failure(cannot_write(*this, std::strerror(error)));
    }
    temporary_ = name;
    descriptor_ = fd;
    pending_ = true;
    if (slot_ < 0) {
        discard();
        throw Failure(cannot_write(*this, "too many outputs at once"));
    }
    os::set_permissions(fd, mode);
}

void OutputFile::write(const void* bytes, std::size_t size)
{
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const long long done = os::write_some(descriptor_, at, size);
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
    std::optional<os::InterruptionsHeld> held;
    held.emplace();
    committing.store(true, std::memory_order_release);
    auto done = [&] {
        committing.store(false, std::memory_order_release);
        held.reset();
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
    if (const int error = os::close_descriptor(fd); error != 0) {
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
        if (fd != descriptor_named_) {
            if (const int error = os::close_descriptor(fd); error != 0) {
                throw Failure(cannot_write(*this, std::strerror(error)));
            }
        }
        return;
    }
    closed_ = false;
    if (const int error = os::replace_file(temporary_, resolved_); error != 0) {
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
        os::close_descriptor(descriptor_);
    }
    descriptor_ = -1;
    closed_ = false;
    if (pending_) {
        os::remove_file(temporary_);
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

void keep_standard_descriptors_open() { os::keep_standard_descriptors_open(); }

void remove_outputs_on_signals() { os::on_interruption(on_interruption); }

} // namespace app
