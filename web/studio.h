// What the page's studio takes from the web frontend: the data image the
// power-ons load, that is the folder at hand.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace web {

// The packed data image taken last (a folder handed over, or an exported
// page's own); null while the built-in one plays.
std::shared_ptr<const std::vector<std::uint8_t>> image_in_use();

}  // namespace web
