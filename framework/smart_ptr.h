// A shared owning pointer for the factory's filter items and the registered parameters.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

// The control block: an atomic count that starts at 1 and the owned object.
class refcount_ptr_base {
public:
    // Deletes the owned object.
    virtual ~refcount_ptr_base() = default;
    // Deletes the control block itself; called when the count reaches 0.
    virtual void destroy() = 0;

    void addRef() { count_.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy();
    }
    int32_t useCount() const { return count_.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> count_{1};
};

template <class T>
class smart_ptr {
public:
    smart_ptr() = default;

    // Takes ownership of `object`. The control block deletes it as the type it was
    // created with, so T needs no virtual destructor.
    template <class U>
    explicit smart_ptr(U* object) : object_(object), control_(controlFor(object))
    {
    }

    smart_ptr(const smart_ptr& other) : object_(other.object_), control_(other.control_)
    {
        if (control_) control_->addRef();
    }
    smart_ptr(smart_ptr&& other) noexcept
        : object_(std::exchange(other.object_, nullptr)), control_(std::exchange(other.control_, nullptr))
    {
    }
    smart_ptr& operator=(smart_ptr other) noexcept
    {
        std::swap(object_, other.object_);
        std::swap(control_, other.control_);
        return *this;
    }
    ~smart_ptr()
    {
        if (control_) control_->release();
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    int32_t useCount() const { return control_ ? control_->useCount() : 0; }

private:
    template <class U>
    class refcount_ptr final : public refcount_ptr_base {
    public:
        explicit refcount_ptr(U* object) : object_(object) {}
        ~refcount_ptr() override { delete object_; }
        void destroy() override { delete this; }

    private:
        U* object_;
    };

    // The object is deleted when its control block cannot be allocated.
    template <class U>
    static refcount_ptr_base* controlFor(U* object)
    {
        try {
            return new refcount_ptr<U>(object);
        } catch (...) {
            delete object;
            throw;
        }
    }

    T* object_ = nullptr;
    refcount_ptr_base* control_ = nullptr;
};
