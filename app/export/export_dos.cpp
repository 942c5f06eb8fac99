// The DOS program exported: the program the DOS build makes, its load image
// unchanged, with the folder's data image laid in after it in place of its
// own. No cross tools are needed: the image is the same bytes of the same
// record on either side.
#include "app/export/export.h"

#include <string>

#include "app/error.h"
#include "app/export/export_files.h"
#include "app/run/session.h"
#include "dos/tools/program_image.h"

namespace app {

std::filesystem::path dos_template() { return export_template("ZANTOFLX.EXE", "dos/ZANTOFLX.EXE"); }

std::vector<std::uint8_t> dos_export(const AssetImage& image, const std::filesystem::path& program_file,
                                     const std::filesystem::path& folder)
{
    DosProgram program;
    const std::string fault = lay_in_image(read_template(program_file), image, program);
    if (!fault.empty()) {
        throw Failure(program_file.string() + ": " + fault);
    }
    // The memory the demo starts with by default on the emulated PC stands
    // for what DOS leaves a program.
    const std::uint32_t free_bytes = SessionOptions{}.free_memory_kb * 1024u;
    if (program.memory_bytes > free_bytes) {
        throw Failure(folder.string() + ": the DOS program would need " + std::to_string(program.memory_bytes) +
                      " bytes of conventional memory, more than the " + std::to_string(free_bytes) +
                      " bytes free by default");
    }
    return std::move(program.bytes);
}

} // namespace app
