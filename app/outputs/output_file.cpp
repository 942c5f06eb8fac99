#include "app/outputs/output_file.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "app/error.h"
#include "app/os/interruptions.h"
#include "app/os/process.h"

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
    std::intptr_t folder = -1;
    char name[os::LONGEST_FILE_NAME + 1]{};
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

int take_slot(std::intptr_t folder, const std::string& name)
{
    if (name.size() > os::LONGEST_FILE_NAME) {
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
            os::remove_file_now(slot.folder, slot.name);
        }
    }
    os::report_now("zantofluxer: interrupted by ");
    os::report_now(interruption.name);
    os::report_now("\n");
    if (!interruption.fault) {
        os::end_now(interruption.exit_code);
    }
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
    const std::size_t room = os::LONGEST_FILE_NAME - suffix.size() - RANDOM;
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;  // not inside a UTF-8 sequence
        }
        name.resize(cut);
    }
    unsigned char random[RANDOM]{};
    if (!os::random_bytes(random, sizeof random)) {
        // No entropy yet: the process and a count still make names that
        // the exclusive create tells apart.
        const std::uint32_t mix =
            static_cast<std::uint32_t>(os::process_id()) * 2654435761u + counter.fetch_add(1) * 40503u;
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
    return at;  // a loop: stat() of the output says so
}

// The files the run reads, which no output may replace or lead to.
struct RunInput {
    os::FileIdentity identity;
    bool folder;
    std::string shown;
};
std::vector<RunInput>& run_inputs()
{
    static std::vector<RunInput> inputs;
    return inputs;
}

const RunInput* input_at(const os::FileIdentity& identity)
{
    for (const RunInput& input : run_inputs()) {
        if (input.identity == identity) {
            return &input;
        }
    }
    return nullptr;
}

}  // namespace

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

void protect_input(const fs::path& path, const std::string& shown)
{
    if (path.empty()) {
        return;
    }
    const os::FileFacts info = os::file_facts(path);
    if (info.error != 0) {
        return;  // not there: nothing of it to replace
    }
    run_inputs().push_back({info.identity, info.kind == os::FileKind::folder, shown});
    if (info.kind != os::FileKind::folder) {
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
        const os::FileFacts entry = os::file_facts(entries->path());
        if (entry.error == 0) {
            run_inputs().push_back({entry.identity, entry.kind == os::FileKind::folder, entries->path().string()});
        }
    }
}

void forget_inputs() { run_inputs().clear(); }

OutputFile::OutputFile(fs::path path) : path_(std::move(path)), descriptor_named_(named_descriptor(path_))
{
    shown_ = path_ == "-" ? std::string("standard output") : path_.string();
    look();
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::look()
{
    exists_ = false;
    stat_error_ = 0;
    os::FileFacts info;
    if (descriptor_named_ >= 0) {
        const bool closed = descriptor_named_ <= 2 && standard_closed_at_start[descriptor_named_];
        if (!closed) {
            info = os::descriptor_facts(descriptor_named_);
            exists_ = info.error == 0;
        }
    } else if (!path_.empty()) {
        info = os::file_facts(path_);
        if (info.error == 0) {
            exists_ = true;
        } else if (info.error != ENOENT) {
            stat_error_ = info.error;  // a loop of symlinks, a name too long, ...
        }
        // The folder the file is (or will be) in, held open: the temporary
        // file is made in it and renamed in it by names relative to it, so
        // that no path longer than a path may be is ever needed.
        const fs::path final_name = follow_final_links(path_);
        name_ = final_name.filename().string();
        const fs::path folder = final_name.has_parent_path() ? final_name.parent_path() : fs::path(".");
        folder_error_ = folder_.open(folder);
    }
    kind_ = exists_ ? info.kind : os::FileKind::other;
    permissions_ = exists_ ? info.permissions : 0;
    if (exists_) {
        identity_ = info.identity;
    }
    // As the output stands now; create() looks again.
    in_place_ = descriptor_named_ >= 0 || (exists_ && info.kind == os::FileKind::other);
}

bool OutputFile::same_file(const OutputFile& other) const
{
    if (exists_ && other.exists_) {
        return identity_ == other.identity_;
    }
    if (exists_ != other.exists_) {
        return false;
    }
    if (descriptor_named_ >= 0 || other.descriptor_named_ >= 0) {
        return descriptor_named_ == other.descriptor_named_;
    }
    if (folder_.is_open() && other.folder_.is_open()) {
        return folder_.identity() == other.folder_.identity() && os::same_name(name_, other.name_);
    }
    return path_.lexically_normal() == other.path_.lexically_normal();
}

void OutputFile::refuse_inputs() const
{
    if (exists_) {
        if (const RunInput* input = input_at(identity_)) {
            throw Failure(cannot_write(*this, input->shown == path_.string() ? std::string("the run reads it")
                                                                             : "the run reads it, as " + input->shown));
        }
    }
    if (descriptor_named_ < 0 && folder_.is_open()) {
        const RunInput* input = input_at(folder_.identity());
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
        temporary_ = os::descriptor_name(descriptor_named_);
        descriptor_ = descriptor_named_;
        return;
    }
    if (stat_error_ != 0) {
        throw Failure(cannot_write(*this, std::strerror(stat_error_)));
    }
    if (exists_ && kind_ == os::FileKind::folder) {
        throw Failure(cannot_write(*this, "it is a directory"));
    }
    refuse_inputs();
    if (exists_ && kind_ != os::FileKind::regular) {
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
    if (!folder_.is_open()) {
        throw Failure(cannot_write(*this, std::strerror(folder_error_)));
    }
    if (name_.empty() || name_ == "." || name_ == "..") {
        throw Failure(cannot_write(*this, "it is a directory"));
    }
    // A file this user may not write is not replaced behind its back,
    // although the folder would let the rename through.
    if (const int error = exists_ ? folder_.may_write(name_) : 0; error != 0) {
        throw Failure(cannot_write(*this, std::strerror(error)));
    }
    // What is under the name now, to know at the end whether another
    // program wrote it meanwhile.
    const os::FileFacts before = folder_.facts_of(name_);
    had_file_ = before.error == 0;
    had_identity_ = before.identity;
    // A replaced file keeps its permissions; a new one gets the umask's.
    const unsigned mode = exists_ ? permissions_ : os::new_file_permissions();
    in_place_ = false;
    std::string name;
    int fd = -1;
    int error = 0;
    {
        // No interruption between making the file and noting it for the
        // handler.
        os::InterruptionsHeld held;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            name = temporary_name(name_);
            fd = folder_.create_exclusive(name, error);
            if (fd < 0 && error != EEXIST) {
                break;
            }
        }
        if (fd >= 0) {
            slot_ = take_slot(folder_.token(), name);
        }
    }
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
    os::set_permissions(fd, mode);
    // The temporary file by name, for writers that open it themselves.
    temporary_ = folder_.path_of(name);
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

void OutputFile::check_unchanged() const
{
    if (in_place_ || !closed_) {
        return;
    }
    const os::FileFacts now = folder_.facts_of(name_);
    const bool has_file = now.error == 0;
    const bool changed = had_file_ ? has_file && now.identity != had_identity_ : has_file;
    if (changed) {
        throw Failure(cannot_write(
            *this, "another program wrote it while this run was writing; it is left as that one wrote it"));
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
    try {
        check_unchanged();
    } catch (...) {
        discard();
        throw;
    }
    closed_ = false;
    // A name that was free takes the file only while it still is.
    if (const int error = folder_.rename(temporary_name_, name_, !had_file_); error != 0) {
        discard();
        throw Failure(cannot_write(
            *this, error == EEXIST
                       ? "another program wrote it while this run was writing; it is left as that one wrote it"
                       : std::strerror(error)));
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
        folder_.remove(temporary_name_);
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

// Closed ones are held open on the null device, and their names write
// nowhere.
void keep_standard_descriptors_open() { os::keep_standard_descriptors_open(standard_closed_at_start); }

void remove_outputs_on_signals() { os::on_interruption(on_interruption); }

}  // namespace app
