// A copy of a processor fiber as every target's fiber makes it
// (Fiber::save): a head of the target's own (whether the body has started
// and ended, where its context stands), then pieces of memory one after
// another: the part of the stack in use, and whatever else the target
// keeps of the body. A copy goes back into the fiber it came from, so each
// piece goes back to where it was taken from.
#pragma once

#include <cstring>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <vector>

namespace machine::fiber_copy {

template <class Head>
std::vector<unsigned char> make(const Head& head, std::initializer_list<std::span<const unsigned char>> pieces)
{
    static_assert(std::is_trivially_copyable_v<Head>);
    std::size_t bytes = sizeof head;
    for (std::span<const unsigned char> piece : pieces) {
        bytes += piece.size();
    }
    std::vector<unsigned char> image(bytes);
    std::memcpy(image.data(), &head, sizeof head);
    unsigned char* at = image.data() + sizeof head;
    for (std::span<const unsigned char> piece : pieces) {
        std::memcpy(at, piece.data(), piece.size());
        at += piece.size();
    }
    return image;
}

template <class Head>
Head head_of(const std::vector<unsigned char>& image)
{
    Head head;
    std::memcpy(&head, image.data(), sizeof head);
    return head;
}

// Puts the pieces after the head back, each where it was taken from and as
// long as it was then.
template <class Head>
void put_back(const std::vector<unsigned char>& image, std::initializer_list<std::span<unsigned char>> pieces)
{
    const unsigned char* at = image.data() + sizeof(Head);
    for (std::span<unsigned char> piece : pieces) {
        std::memcpy(piece.data(), at, piece.size());
        at += piece.size();
    }
}

}  // namespace machine::fiber_copy
