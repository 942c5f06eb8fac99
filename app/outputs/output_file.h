// An output of the program. A regular file appears under its name only once
// it is complete: it is written to a temporary file of a unique name beside
// it, created exclusively, and renamed at the end; destroyed without
// commit(), it leaves nothing behind. When another program puts a file
// under the name meanwhile (another run writing the same output), the
// first to finish keeps it and the later one fails, saying so, as
// the name is replaced only while it holds what it held at the start.
// No output may be, or lead to, a file the run reads (protect_input()). An output that exists and is not a
// regular file (a device, a FIFO, a terminal) is written in place, front to
// back, and so is "-", standard output, and a name of an open descriptor
// (/dev/stdout, /dev/stderr, /dev/fd/N), which is written through that
// descriptor as it stands.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/os/files.h"

namespace app {

class OutputFile {
public:
    // `path` "-" stands for standard output.
    explicit OutputFile(std::filesystem::path path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The output as the user named it, and the name messages use for it.
    const std::filesystem::path& path() const { return path_; }
    const std::string& shown() const { return shown_; }

    // Opens the output for writing, so that one that cannot be written is
    // refused before any work is done. Throws Failure.
    void create();
    // Where the data goes until commit(), open for writing from create() on.
    int descriptor() const { return descriptor_; }
    // The same by name, for writers that open it themselves: the temporary
    // file, or the output itself when it is written in place.
    const std::filesystem::path& temporary() const { return temporary_; }
    // Whether the writer may go back to rewrite what it wrote (a temporary
    // file); an output written in place takes its bytes once, in order.
    // Known before create() from the output as it stands then.
    bool seekable() const { return !in_place_; }
    bool to_standard_output() const { return descriptor_named_ == 1; }

    // Whether both name one file, also through symlinks, ".." or another
    // hard link.
    bool same_file(const OutputFile& other) const;

    // Writes all of `bytes` to the descriptor. Throws Failure.
    void write(const void* bytes, std::size_t size);
    // Completes the output: closes it and renames the temporary file to the
    // final name. Throws Failure.
    void commit();
    // Throws Failure when another program has put a file under the name
    // since create() (a closed temporary file only).
    void check_unchanged() const;
    // Removes the temporary file, if any.
    void discard();
    // The first half of commit(): closes the temporary file, so that a
    // failure to complete it is known before any output takes its name.
    void close_for_commit();

private:
    // What the name stands for now: the file, the folder it goes in.
    void look();
    // Throws Failure when the output is, leads to or goes into what the
    // run reads.
    void refuse_inputs() const;

    std::filesystem::path path_;
    std::string shown_;
    int stat_error_ = 0;  // why the name could not be looked at, but "not there"
    os::Folder folder_;   // the folder the final name is in, held open
    int folder_error_ = 0;
    std::string name_;            // the final name, in that folder
    std::string temporary_name_;  // the temporary file's, in that folder
    std::filesystem::path temporary_;
    os::FileKind kind_ = os::FileKind::other;  // what the name leads to, where it exists
    unsigned permissions_ = 0;
    bool had_file_ = false;  // what was under the final name at create()
    os::FileIdentity had_identity_;
    int descriptor_ = -1;
    int descriptor_named_ = -1;  // the open descriptor the name stands for
    bool in_place_ = false;
    bool pending_ = false;
    bool closed_ = false;  // closed for the commit, the rename still to do
    int slot_ = -1;        // in the table of temporary files a signal removes
    bool exists_ = false;
    os::FileIdentity identity_;
};

// Notes `path` as read by the run, so that no output replaces it, leads to
// it (a symlink, a hard link, a descriptor's name) or, for a folder, goes
// anywhere inside it; `shown` names it in the refusal. A file that is not
// there is skipped.
void protect_input(const std::filesystem::path& path, const std::string& shown);
// Forgets every input noted, for the next run in the same process.
void forget_inputs();

// The open descriptor `path` stands for: 1 for "-" and /dev/stdout, 2 for
// /dev/stderr, N for /dev/fd/N; -1 for any other name.
int named_descriptor(const std::filesystem::path& path);

// "cannot write NAME: reason" for a failed output ("-" is standard output).
std::string cannot_write(const std::filesystem::path& path, const std::string& reason);
std::string cannot_write(const OutputFile& file, const std::string& reason);

// The extension of `file` in lower case (".mp4", or "" without one): the
// outputs whose format follows their name take it from here.
std::string lower_extension(const std::filesystem::path& file);

// Commits every one of `files` in one step that no signal splits: the
// handler meets either all of them committed or none. Throws Failure.
void commit_together(const std::vector<OutputFile*>& files);

// The outputs of one run: each file named once, created when it is claimed,
// and all committed together at the end; destroyed uncommitted, it leaves
// none of them.
class OutputSet {
public:
    // Creates the output `path`. Throws Failure when it cannot be written,
    // or when it names a file already claimed (also through another name).
    OutputFile& claim(const std::filesystem::path& path);
    // Commits every output claimed, as commit_together does.
    void commit();

private:
    std::vector<std::unique_ptr<OutputFile>> files_;
};

// Writes `text` to `path` through an OutputFile. Throws Failure.
void write_text_file(const std::filesystem::path& path, const std::string& text);

// From now on, a termination signal (SIGHUP, SIGINT, SIGQUIT, SIGTERM and
// the others whose default ends the process) removes every temporary file
// not yet committed, says so in one line and exits with 128 + the signal;
// a fault's signal (SIGSEGV, SIGABRT, ...) then ends the process by its
// default action, as it would have.
// SIGPIPE and SIGXFSZ are ignored, so that a closed pipe or a file size
// limit is a failed write with its own message.
// Signals keep the dispositions they had when the program started where
// that was to ignore them (nohup, a background job).
void remove_outputs_on_signals();

// Opens /dev/null on any of standard input, output and error that is
// closed, so that no output file takes the place of one and receives the
// demo's console text; an output named after one of them ("-",
// /dev/stdout) is then refused as not open.
void keep_standard_descriptors_open();

}  // namespace app
