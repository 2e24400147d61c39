// One owner for one operating-system handle, released exactly once: by Close, or else when the
// owner ends. What a handle is, which of its values mean "none" and how it is released come from
// Traits, so that the rule is written once for every kind (platform/win32/Handles.h):
//   using Value = ...;              the handle type
//   static Value Empty();           the value an owner holds when it holds nothing
//   static bool IsValid(Value);     false for every "none" value the system hands out
//   static bool Close(Value);       releases a valid handle; false when the system refuses
#pragma once

namespace platform {

template <typename Traits>
class OwnedHandle {
public:
    using Value = typename Traits::Value;

    OwnedHandle() = default;
    // Takes whatever a system call returned: a failed call's "none" value makes an empty owner.
    explicit OwnedHandle(Value value) : value_(Traits::IsValid(value) ? value : Traits::Empty()) {}
    ~OwnedHandle() { Close(); }

    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    OwnedHandle(OwnedHandle&& other) noexcept : value_(other.Release()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            Close();
            value_ = other.Release();
        }
        return *this;
    }

    explicit operator bool() const { return Traits::IsValid(value_); }
    Value Get() const { return value_; }

    // Hands the handle to an owner outside this family (a C runtime descriptor, say); this object
    // then holds none.
    Value Release() {
        const Value value = value_;
        value_ = Traits::Empty();
        return value;
    }

    // Releases now, for callers that must know whether the release worked (a written file's last
    // data may fail to reach the disk only there). True when there was nothing to release.
    bool Close() {
        if (!Traits::IsValid(value_)) return true;
        const bool released = Traits::Close(value_);
        value_ = Traits::Empty();
        return released;
    }

private:
    Value value_ = Traits::Empty();
};

}  // namespace platform
