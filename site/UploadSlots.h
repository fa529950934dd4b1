#pragma once

#include <QString>

// A cap on the uploads one server handles at once, so that their memory (each holds its body,
// about twice its size at the most) stays within what the machine has. Each slot is a file in
// `folder` locked while an upload holds it; the operating system lets go of the lock when the
// receiver ends however it ends, so a crashed receiver never keeps a slot.
class UploadSlots
{
public:
    UploadSlots() = default;
    ~UploadSlots();
    UploadSlots(UploadSlots &&other) noexcept;
    UploadSlots &operator=(UploadSlots &&other) noexcept;
    UploadSlots(const UploadSlots &) = delete;
    UploadSlots &operator=(const UploadSlots &) = delete;

    // Takes a free one of `count` slots in `folder` (made when missing) without waiting; the
    // result holds none (`held()` false) when all are taken or the folder cannot be used.
    static UploadSlots take(const QString &folder, int count);

    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
