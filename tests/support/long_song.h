// A run of about half an hour made from the shipped assets, for the costs
// and checks that must not grow with the moment of a run: the shipped
// orders without their text passes, over and over, then the shipped orders
// as they are, all three times slower (speed 6 in place of 2), so the
// script's four pages come in the last round and the demo ends on its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace test_support {

// The module of that run, made from the shipped module's bytes.
std::vector<std::uint8_t> long_song(const std::vector<std::uint8_t>& shipped);

// A copy of the asset folder `from` at `to` (which must not be there yet)
// with that module in place of its own.
void write_long_run_folder(const std::filesystem::path& from, const std::filesystem::path& to);

// The shipped data image with that module, packed.
std::shared_ptr<const std::vector<std::uint8_t>> long_run_image();

}  // namespace test_support
