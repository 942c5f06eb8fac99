// The demo's DOS entry, called by the start-up code in unreal mode.
#include "assets/asset_image.h"
#include "control/demo.h"
#include "image.h"
#include "platform/pc.h"

namespace {
// The demo's own memory message: DOS gives the program its largest free
// block, and when that cannot hold the unpacked data image the program
// stops here, before anything else, as the demo's budget check would.
const char not_enough_memory_message[] = "not enough mem!$";
}  // namespace

extern "C" [[noreturn]] void dos_main()
{
    switch (dos_load_data_image()) {
    case DOS_IMAGE_READY:
        break;
    case DOS_IMAGE_NO_MEMORY:
        dos_print(not_enough_memory_message);
        dos_exit();
    case DOS_IMAGE_UNREADABLE:
        dos_refuse_unreadable_image();
    }
    demo_reset_state();
    reset_work_palette();
    demo_main();
}
