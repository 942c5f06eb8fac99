/*
 * Data goes to a sibling file that a rename turns into the final one. Callers run create(), fill
 * and close temporary(), then commit(). The pending flag, set by create(), tells the destructor
 * whether a temporary file remains to be removed.
 */
#include "app/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "app/error.h"

namespace app {

std::string cannot_write(const std::filesystem::path& path, const std::string& reason)
{
    return "cannot write " + path.string() + ": " + reason;
}

OutputFile::OutputFile(std::filesystem::path path) : path_(std::move(path))
{
    temporary_ = path_;
    // "out.txt" becomes "out.txt.part", in the same folder.
    temporary_ += ".part";
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::create()
{
    std::error_code ec;
    // Creating the ".part" file can succeed beside a directory, which would then fail only at the
    // rename.
    if (std::filesystem::is_directory(path_, ec)) {
        throw Failure(cannot_write(path_, "it is a directory"));
    }
    std::FILE* file = std::fopen(temporary_.c_str(), "wb");
    if (file == nullptr) {
        throw Failure(cannot_write(path_, std::strerror(errno)));
    }
    std::fclose(file);
    pending_ = true;
}

void OutputFile::commit()
{
    std::error_code ec;
    std::filesystem::rename(temporary_, path_, ec);
    if (ec) {
        discard();
        throw Failure(cannot_write(path_, ec.message()));
    }
    pending_ = false;
}

void OutputFile::discard()
{
    if (pending_) {
        std::error_code ec;
        // The error code form does not throw, as the destructor comes through here.
        std::filesystem::remove(temporary_, ec);
        pending_ = false;
    }
}

void write_text_file(const std::filesystem::path& path, const std::string& text)
{
    OutputFile file(path);
    file.create();
    {
        std::ofstream out(file.temporary(), std::ios::binary | std::ios::trunc);
        out << text;
        // Buffered data must reach the file before the test, or a full disk would go unnoticed.
        out.flush();
        if (!out) {
            throw Failure(cannot_write(path, "write failed"));
        }
    }
    file.commit();
}

} // namespace app
