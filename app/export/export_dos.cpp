// The DOS program exported: the program the DOS build makes, its load image
// unchanged, with the folder's data image laid in after it in place of its
// own (page_making's make_dos_program). No cross tools are needed: the
// image is the same bytes of the same record on either side.
#include "app/export/export.h"

#include <string>

#include "app/error.h"
#include "app/export/export_files.h"
#include "app/export/page_making.h"

namespace app {

std::vector<std::uint8_t> dos_export(const AssetImage& image, const std::filesystem::path& folder)
{
    const std::filesystem::path program_file = export_template(DOS_INSTALLED, DOS_BUILT);
    std::vector<std::uint8_t> program;
    const std::string fault = make_dos_program(read_template(program_file), image, program);
    if (!fault.empty()) {
        // A fault of the folder (too large) or of the built program.
        throw Failure((fault.rfind("the DOS program would need", 0) == 0 ? folder.string() : program_file.string()) +
                      ": " + fault);
    }
    return program;
}

}  // namespace app
