#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace Corvane {

// The process-wide instance of T, created on first use. T derives from CSingleton<T>
// and makes CSingleton<T> a friend when its constructor is not public.
template <typename T>
class CSingleton
{
public:
    // The instance, created under mMutex when it does not exist yet. Any thread.
    static T* getInstance()
    {
        // The unlocked fast path reads an atomic copy of the pointer, so a thread that
        // finds it set also sees the fully constructed instance.
        if (T* instance = sInstance.load(std::memory_order_acquire)) {
            return instance;
        }
        std::lock_guard<std::mutex> lock(mMutex);
        if (!m_pSingleton) {
            m_pSingleton.reset(new T());
            sInstance.store(m_pSingleton.get(), std::memory_order_release);
        }
        return m_pSingleton.get();
    }

    // Ends the instance, if any: the pointer is cleared under mMutex and the instance
    // deleted. The deletion happens after the mutex is released, so a destructor that
    // reaches getInstance() of the same type cannot deadlock. No caller may still use
    // the old instance.
    static void destroyInstance()
    {
        std::unique_ptr<T> instance;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            sInstance.store(nullptr, std::memory_order_release);
            instance = std::move(m_pSingleton);
        }
        instance.reset();
    }

protected:
    CSingleton() = default;
    virtual ~CSingleton() = default;
    CSingleton(CSingleton const&) = delete;
    CSingleton& operator=(CSingleton const&) = delete;

    static std::unique_ptr<T> m_pSingleton;
    static std::mutex mMutex;

private:
    static std::atomic<T*> sInstance;
};

template <typename T>
std::unique_ptr<T> CSingleton<T>::m_pSingleton;
template <typename T>
std::mutex CSingleton<T>::mMutex;
template <typename T>
std::atomic<T*> CSingleton<T>::sInstance{nullptr};

} // namespace Corvane
