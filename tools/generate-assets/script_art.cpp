#include "art.h"

namespace gen {

// Four pages, each closed by "$", the last by "g". "#" starts a line,
// "_" is half a space.
std::string make_script()
{
    return "#_ZANTOFLUXER#     II##   KORVUD$"
           "#_  CREDITZ##CODE WOLBEN#VOD  UNKNOWN$"
           "#    ARE#    YOU#   STILL#_  ALIVEQ$"
           "## KORVUD SUX#_  THE ENDg";
}

}  // namespace gen
