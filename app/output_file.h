// An output file that appears under its name only once it is complete: it is
// written under a temporary name beside the final one and renamed at the
// end. Destroyed without commit(), it leaves nothing behind.
#pragma once

#include <filesystem>
#include <string>

namespace app {

class OutputFile {
public:
    explicit OutputFile(std::filesystem::path path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Where the writer puts the data until commit().
    const std::filesystem::path& temporary() const { return temporary_; }

    // Creates the temporary file empty, so that an output that cannot be
    // written is refused before any work is done. Throws Failure.
    void create();
    // Renames the temporary file to the final name. Throws Failure.
    void commit();
    // Removes the temporary file, if any.
    void discard();

private:
    std::filesystem::path path_;
    std::filesystem::path temporary_;
    bool pending_ = false;
};

// "cannot write PATH: reason" for a failed output.
std::string cannot_write(const std::filesystem::path& path, const std::string& reason);

// Writes `text` to `path` through a temporary file. Throws Failure.
void write_text_file(const std::filesystem::path& path, const std::string& text);

} // namespace app
