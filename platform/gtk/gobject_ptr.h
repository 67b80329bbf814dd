#pragma once

// Owns one reference to a GObject. Each construction site says how it got the reference:
// adopt() takes over a reference the caller already owns (a "transfer full" return value),
// ref() adds a reference to a borrowed object, sink() claims a floating reference (widgets and
// menus that GTK creates floating).

#include <glib-object.h>

#include <utility>

namespace corvane::platform::gtk {

template <typename T> class GObjectPtr {
public:
    GObjectPtr() = default;
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    GObjectPtr(GObjectPtr&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    GObjectPtr& operator=(GObjectPtr&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_object, nullptr));
        return *this;
    }
    ~GObjectPtr() { reset(); }

    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    static GObjectPtr ref(T* object) { return GObjectPtr(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }
    static GObjectPtr sink(T* object)
    {
        return GObjectPtr(object ? static_cast<T*>(g_object_ref_sink(object)) : nullptr);
    }

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object; }

    // Drops the reference (and with it, maybe, the object) now.
    void reset(T* object = nullptr)
    {
        if (auto* old = std::exchange(m_object, object))
            g_object_unref(old);
    }

private:
    explicit GObjectPtr(T* object)
        : m_object(object)
    {
    }

    T* m_object = nullptr;
};

} // namespace corvane::platform::gtk
