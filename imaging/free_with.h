#pragma once

namespace lumeno::imaging {

// Frees a C library's object with the library's own function, for a
// std::unique_ptr: std::unique_ptr<heif_context, FreeWith<heif_context_free>>.
template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T *object) const
    {
        Free(object);
    }
};

} // namespace lumeno::imaging
