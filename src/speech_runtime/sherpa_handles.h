#pragma once

#include <memory>

namespace kelvra::sherpa {

// The owner of one of the library's C handles: frees it with the library's matching destroy
// function when it goes; can be moved, not copied. The function groups of SherpaOnnxRuntime hand
// out their handles this way (one member per handle, which pairs the create call with its destroy
// call), so no caller writes such a pair by hand.
//
// An owner does not keep the library loaded: whoever holds one also holds the SherpaOnnxRuntime it
// came from, declared before the owner so that the owner goes first.
template <typename T>
class HandleDestroyer {
public:
    using Destroy = void (*)(const T*);

    HandleDestroyer() = default;
    explicit HandleDestroyer(Destroy destroy) : m_destroy(destroy) {}

    void operator()(const T* handle) const
    {
        if (handle != nullptr && m_destroy != nullptr) {
            m_destroy(handle);
        }
    }

private:
    Destroy m_destroy = nullptr;
};

template <typename T>
using Owned = std::unique_ptr<const T, HandleDestroyer<T>>;

// Takes `handle`, which may be null.
template <typename T>
Owned<T> own(const T* handle, void (*destroy)(const T*))
{
    return Owned<T>(handle, HandleDestroyer<T>(destroy));
}

} // namespace kelvra::sherpa
