// The demo's DOS entry, called by the start-up code in unreal mode. The data
// image is already in place: the build lays the packed assets into the
// storage of asset_image itself.
#include "assets/asset_image.h"
#include "control/demo.h"

extern "C" [[noreturn]] void dos_main()
{
    demo_reset_state();
    reset_work_palette();
    demo_main();
}
